#pragma once

#include <optional>

#include <QGraphicsRectItem>
#include <QObject>

#include "core/model/EditGraph.h"

// The interactive crop rectangle of the crop editor. It is a child of the video item, so its
// rectangle is in the video item's coordinates (scene units, about one screen pixel each).
// Three spaces meet here: that rectangle, the normalised crop (fractions of the video item's
// bounding rectangle) and source-video pixels (the x/y/width/height of the crop record).
// Dragging the inside moves the box; corners and edges resize it, keeping the preset's ratio
// when it has one. The geometry lives in static functions; the mouse handlers only route.
class CropBoxGraphicsItem final : public QObject, public QGraphicsRectItem {
    Q_OBJECT

public:
    enum { Type = UserType + 71 };

    enum class DragMode { move, resize_tl, resize_tr, resize_bl, resize_br, resize_t, resize_b, resize_l, resize_r };

    static constexpr double kMinimumSize = 20.0;
    static constexpr int kCornerHitMargin = 18;
    static constexpr int kEdgeHitMargin = 14;
    static constexpr int kHandleSize = 5;
    static constexpr double kCenterGuideTolerance = 6.0;

    CropBoxGraphicsItem(int video_width, int video_height, const CropSettings& crop_settings,
        QGraphicsItem* parent = nullptr);

    int type() const override { return Type; }

    // Adopts the record, then lays the box out from it.
    void set_crop_settings(const CropSettings& crop_settings);
    // Record to normalised crop: the largest centred box for a ratio preset, the stored
    // rectangle (or a 10 % inset without one) for CUSTOM, the whole picture for ORIGINAL.
    void update_from_settings();
    // Normalised crop to the box's rectangle; nothing without a scene, a parent or a picture.
    void update_rect();
    // The box's rectangle to pixels (truncated), written into the held record and returned.
    CropSettings get_crop_settings();

    const CropSettings& crop_settings() const { return m_crop_settings; }
    int video_width() const { return m_video_width; }
    int video_height() const { return m_video_height; }
    double crop_x() const { return m_crop_x; }
    double crop_y() const { return m_crop_y; }
    double crop_width() const { return m_crop_width; }
    double crop_height() const { return m_crop_height; }
    bool dragging() const { return m_dragging; }
    std::optional<DragMode> drag_mode() const { return m_drag_mode; }
    bool show_center_guide_x() const { return m_show_center_guide_x; }
    bool show_center_guide_y() const { return m_show_center_guide_y; }

    // Covers the handles as well, so moving the box leaves nothing behind; the hit area
    // (shape) stays the rectangle.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // --- geometry, pure -------------------------------------------------------------------
    static DragMode _detect_drag_mode(const QPointF& pos, const QRectF& rect);
    static Qt::CursorShape _cursor_for_drag_mode(std::optional<DragMode> mode);
    // The start rectangle of the drag changed by the pointer's travel, before any bounding;
    // it may come out inverted.
    static QRectF _dragged_rect(const QRectF& start_rect, DragMode mode, const QPointF& delta);
    // Pushes the rectangle back inside `bounds`, size kept (right and bottom win when larger).
    static QRectF _bounded_move_rect(const QRectF& rect, const QRectF& bounds);
    // Free resize: flips an inverted rectangle, clips it to `bounds`, keeps 20 units measured
    // from the fixed side; falls back to `start_rect` when nothing is left.
    static QRectF _bounded_freeform_rect(const QRectF& rect, const QRectF& bounds, std::optional<DragMode> mode,
        const QRectF& start_rect);
    // Ratio-locked resize anchored on the side or corner of `start_rect` opposite the dragged
    // one; `move` (or no mode) only bounds the rectangle.
    static QRectF _bounded_aspect_rect(const QRectF& rect, const QRectF& bounds, double ratio,
        std::optional<DragMode> mode, const QRectF& start_rect);
    static QRectF _build_rect_from_anchor(const QPointF& anchor, double width, double height, int sx, int sy);
    static double _clamp(double value, double lo, double hi);

signals:
    void crop_changed(const CropSettings& crop_settings);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    // The parent video item's bounding rectangle, or empty when the box cannot be laid out.
    QRectF _picture_rect() const;
    void _update_center_guides(const QRectF& rect, const QRectF& picture);
    // Asks the preview overlays of the scene to repaint; `preview_only` limits it to those
    // whose preview mode is on.
    void _refresh_overlays(bool preview_only) const;

    int m_video_width;
    int m_video_height;
    CropSettings m_crop_settings;
    double m_crop_x = 0.0;
    double m_crop_y = 0.0;
    double m_crop_width = 1.0;
    double m_crop_height = 1.0;
    bool m_dragging = false;
    QPointF m_drag_start_pos;
    QRectF m_drag_start_rect;
    std::optional<DragMode> m_drag_mode;
    bool m_show_center_guide_x = false;
    bool m_show_center_guide_y = false;
};
