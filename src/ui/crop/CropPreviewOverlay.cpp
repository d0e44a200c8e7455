/*
 * Paints over the video item's whole area: a black mask outside the crop box while preview mode is
 * on, and dashed centre guides while the box is being dragged. It holds guarded pointers to the
 * video item and the box and reads the box's rectangle, drag state and guide flags at paint time,
 * so its owners only need to call refresh after a change.
 */
#include "ui/crop/CropPreviewOverlay.h"

#include <QGraphicsVideoItem>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "ui/crop/CropBoxGraphicsItem.h"

CropPreviewOverlay::CropPreviewOverlay(QGraphicsVideoItem* video_item, CropBoxGraphicsItem* crop_box_item,
    QGraphicsItem* parent)
    : QObject()
    , QGraphicsItem(parent)
    , m_video_item(video_item)
    , m_crop_box_item(crop_box_item)
{
    setFlag(ItemHasNoContents, false);
    setZValue(50);
}

void CropPreviewOverlay::set_preview_mode(bool enabled)
{
    m_preview_mode = enabled;
    refresh();
}

void CropPreviewOverlay::refresh()
{
    prepareGeometryChange();
    update();
}

QRectF CropPreviewOverlay::boundingRect() const
{
    return m_video_item ? m_video_item->boundingRect() : QRectF();
}

void CropPreviewOverlay::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!m_video_item || !m_crop_box_item)
        return;
    const QRectF picture = m_video_item->boundingRect();
    const QRectF box = m_crop_box_item->rect();
    // An empty picture or an empty box draws nothing at all, not even a fully black mask.
    if (picture.isEmpty() || box.isEmpty())
        return;

    painter->save();
    if (m_preview_mode) {
        QPainterPath outside;
        outside.addRect(picture);
        QPainterPath inside;
        inside.addRect(box);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 255));
        // Painting the picture minus the box leaves only the box's area uncovered, so the video
        // shows through there alone.
        painter->drawPath(outside.subtracted(inside));
    }
    if (m_crop_box_item->dragging()) {
        // Each guide is drawn only if the box reports that its centre is aligned on that axis.
        painter->setPen(QPen(QColor(0, 200, 255, 180), 1, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        const QPointF centre = picture.center();
        if (m_crop_box_item->show_center_guide_x())
            painter->drawLine(QPointF(centre.x(), picture.top()), QPointF(centre.x(), picture.bottom()));
        if (m_crop_box_item->show_center_guide_y())
            painter->drawLine(QPointF(picture.left(), centre.y()), QPointF(picture.right(), centre.y()));
    }
    painter->restore();
}
