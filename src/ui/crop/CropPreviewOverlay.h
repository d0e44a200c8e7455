#pragma once

#include <QGraphicsItem>
#include <QObject>
#include <QPointer>

class CropBoxGraphicsItem;
class QGraphicsVideoItem;

// Sits between the picture and the crop box. In preview mode it blacks out everything outside
// the box; while the box is dragged it draws the dashed centre guides the box reports.
class CropPreviewOverlay final : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    enum { Type = UserType + 72 };

    CropPreviewOverlay(QGraphicsVideoItem* video_item, CropBoxGraphicsItem* crop_box_item,
        QGraphicsItem* parent = nullptr);

    int type() const override { return Type; }

    void set_preview_mode(bool enabled);
    bool preview_mode() const { return m_preview_mode; }
    // Repaints; the covered area follows the video item, whose size may have changed.
    void refresh();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QPointer<QGraphicsVideoItem> m_video_item;
    QPointer<CropBoxGraphicsItem> m_crop_box_item;
    bool m_preview_mode = false;
};
