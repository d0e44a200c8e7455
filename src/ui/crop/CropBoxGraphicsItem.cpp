/*
 * The crop box drawn over a picture item: it holds the crop as fractions of the picture, derives
 * them from CropSettings by preset, lays them onto the parent's bounding rect, and reads them back
 * into pixel settings. A left-button press picks a drag mode from where it lands on the box. Each
 * move rebuilds the box from the start rect plus the scene delta, then bounds it to the picture:
 * ratio presets keep their ratio about the handle's opposite corner or edge, while others resize
 * freely with a minimum size. Release writes the settings back, emits crop_changed and repaints
 * the scene's preview overlays, which are refreshed as the box changes.
 */
#include "ui/crop/CropBoxGraphicsItem.h"

#include <algorithm>
#include <cmath>

#include <QBrush>
#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>

#include "ui/crop/CropPreviewOverlay.h"

namespace {

using DragMode = CropBoxGraphicsItem::DragMode;

// Outline colour of the box and fill colour of its handles.
const QColor kBoxColor(0, 200, 255);

// Pixel value of a normalised coordinate, truncated. The read-back of an untouched box goes
// through a division and a multiplication; the allowance keeps that round trip on the pixel it
// started from instead of one below it.
int to_pixels(double fraction, int size)
{
    // Example with a 1920-wide video: 0.25 gives exactly 480, 479.9999999 rounds to 480, and
    // 480.768 truncates to 480.
    const double value = fraction * size;
    const double nearest = std::round(value);
    if (std::abs(value - nearest) < 1e-6)
        return static_cast<int>(nearest);
    return static_cast<int>(value);
}

} // namespace

CropBoxGraphicsItem::CropBoxGraphicsItem(int video_width, int video_height, const CropSettings& crop_settings,
    QGraphicsItem* parent)
    : QObject()
    , QGraphicsRectItem(parent)
    , m_video_width(video_width)
    , m_video_height(video_height)
    , m_crop_settings(crop_settings)
{
    // ItemSendsGeometryChanges is what makes itemChange receive ItemPositionHasChanged.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    setPen(QPen(kBoxColor, 1));
    setBrush(Qt::NoBrush);
    // Sits above sibling items of lower z, so the box and its handles are drawn over the picture.
    setZValue(100);
    // Without a scene or parent yet, update_rect leaves the rect untouched; only the fractions are
    // set here.
    update_from_settings();
}

void CropBoxGraphicsItem::set_crop_settings(const CropSettings& crop_settings)
{
    // Replaces the stored settings and rebuilds the fractions and rect from them.
    m_crop_settings = crop_settings;
    update_from_settings();
}

void CropBoxGraphicsItem::update_from_settings()
{
    const CropSettings& crop = m_crop_settings;
    switch (crop.preset) {
    // The whole picture.
    case CropPreset::ORIGINAL:
        m_crop_x = 0.0;
        m_crop_y = 0.0;
        m_crop_width = 1.0;
        m_crop_height = 1.0;
        break;
    case CropPreset::CUSTOM:
        // Pixel values become fractions only when width and height are nonzero and the video size
        // is known; otherwise a centred box of 80% per side is used.
        if (crop.width.value_or(0) != 0 && crop.height.value_or(0) != 0 && m_video_width > 0 && m_video_height > 0) {
            m_crop_x = static_cast<double>(crop.x) / m_video_width;
            m_crop_y = static_cast<double>(crop.y) / m_video_height;
            m_crop_width = static_cast<double>(*crop.width) / m_video_width;
            m_crop_height = static_cast<double>(*crop.height) / m_video_height;
        } else {
            m_crop_x = 0.1;
            m_crop_y = 0.1;
            m_crop_width = 0.8;
            m_crop_height = 0.8;
        }
        break;
    default: {
        // A preset without a ratio falls back to square; the box is the largest centred one of
        // that ratio. Example: 1920x1080 (aspect ≈1.778) at ratio 1.0 gives width 0.5625 and x
        // 0.21875; at ratio 2.35 it gives height ≈0.756 and y ≈0.122.
        const double ratio = crop.get_aspect_ratio().value_or(1.0);
        const double video_aspect
            = m_video_height != 0 ? static_cast<double>(m_video_width) / m_video_height : 1.0;
        if (video_aspect > ratio) {
            m_crop_height = 1.0;
            m_crop_width = ratio / video_aspect;
            m_crop_x = (1.0 - m_crop_width) / 2.0;
            m_crop_y = 0.0;
        } else {
            m_crop_width = 1.0;
            m_crop_height = video_aspect / ratio;
            m_crop_x = 0.0;
            m_crop_y = (1.0 - m_crop_height) / 2.0;
        }
        break;
    }
    }
    update_rect();
}

// An empty rect stands for "no picture yet"; every caller checks isEmpty before using it.
QRectF CropBoxGraphicsItem::_picture_rect() const
{
    if (!scene() || !parentItem())
        return {};
    return parentItem()->boundingRect();
}

void CropBoxGraphicsItem::update_rect()
{
    const QRectF picture = _picture_rect();
    // With no picture the fractions are kept and applied on a later call.
    if (picture.isEmpty())
        return;
    // Fractions scale to the parent's bounding rect. Example: picture 0,0 to 960x540 with x 0.25
    // and width 0.5 gives left 240 and width 480.
    setRect(picture.left() + m_crop_x * picture.width(), picture.top() + m_crop_y * picture.height(),
        m_crop_width * picture.width(), m_crop_height * picture.height());
    _refresh_overlays(false);
}

// Not const: the fractions and the stored settings are both refreshed from the current rect before
// they are returned.
CropSettings CropBoxGraphicsItem::get_crop_settings()
{
    const QRectF picture = _picture_rect();
    // Without a picture the last known settings come back unchanged.
    if (picture.isEmpty())
        return m_crop_settings;
    const QRectF box = rect();
    m_crop_x = (box.left() - picture.left()) / picture.width();
    m_crop_y = (box.top() - picture.top()) / picture.height();
    m_crop_width = box.width() / picture.width();
    m_crop_height = box.height() / picture.height();

    // Example: box left 240 on a 960-wide picture gives 0.25, which is 480 on a 1920-wide video.
    m_crop_settings.x = to_pixels(m_crop_x, m_video_width);
    m_crop_settings.y = to_pixels(m_crop_y, m_video_height);
    m_crop_settings.width = to_pixels(m_crop_width, m_video_width);
    m_crop_settings.height = to_pixels(m_crop_height, m_video_height);
    return m_crop_settings;
}

QRectF CropBoxGraphicsItem::boundingRect() const
{
    // Half a corner square plus half the handles' 2-unit outline, and one unit for smoothing.
    const qreal reach = kHandleSize + 2;
    return QGraphicsRectItem::boundingRect().adjusted(-reach, -reach, reach, reach);
}

void CropBoxGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    // The base draws the one-unit outline; the handles are painted over it.
    QGraphicsRectItem::paint(painter, option, widget);

    const QRectF box = rect();
    // save/restore keeps the handles' pen and brush from leaking into later painting.
    painter->save();
    painter->setPen(QPen(QColor(255, 255, 255), 2));
    painter->setBrush(kBoxColor);
    // Corner squares of side 2*kHandleSize are centred on each corner; edge circles of radius
    // 0.75*kHandleSize sit on each edge's midpoint.
    const double side = 2.0 * kHandleSize;
    for (const QPointF& corner : {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()})
        painter->drawRect(QRectF(corner.x() - kHandleSize, corner.y() - kHandleSize, side, side));
    const double radius = 0.75 * kHandleSize;
    const QPointF middles[] = {
        {box.center().x(), box.top()},
        {box.right(), box.center().y()},
        {box.center().x(), box.bottom()},
        {box.left(), box.center().y()},
    };
    for (const QPointF& middle : middles)
        painter->drawEllipse(middle, radius, radius);
    painter->restore();
}

// Corners are tested first and need both distances within kCornerHitMargin. The edge tests look at
// one coordinate only, so a point within kEdgeHitMargin of the top line's height counts as top
// whatever its x. Top and bottom come before left and right, and anything else moves the box.
CropBoxGraphicsItem::DragMode CropBoxGraphicsItem::_detect_drag_mode(const QPointF& pos, const QRectF& rect)
{
    const double dl = std::abs(pos.x() - rect.left());
    const double dr = std::abs(pos.x() - rect.right());
    const double dt = std::abs(pos.y() - rect.top());
    const double db = std::abs(pos.y() - rect.bottom());
    const double corner = kCornerHitMargin;
    const double edge = kEdgeHitMargin;

    if (dl <= corner && dt <= corner)
        return DragMode::resize_tl;
    if (dr <= corner && dt <= corner)
        return DragMode::resize_tr;
    if (dl <= corner && db <= corner)
        return DragMode::resize_bl;
    if (dr <= corner && db <= corner)
        return DragMode::resize_br;
    if (dt <= edge)
        return DragMode::resize_t;
    if (db <= edge)
        return DragMode::resize_b;
    if (dl <= edge)
        return DragMode::resize_l;
    if (dr <= edge)
        return DragMode::resize_r;
    return DragMode::move;
}

// No mode means no drag is possible, so the plain arrow is shown.
Qt::CursorShape CropBoxGraphicsItem::_cursor_for_drag_mode(std::optional<DragMode> mode)
{
    if (!mode)
        return Qt::ArrowCursor;
    switch (*mode) {
    case DragMode::resize_tl:
    case DragMode::resize_br:
        return Qt::SizeFDiagCursor;
    case DragMode::resize_tr:
    case DragMode::resize_bl:
        return Qt::SizeBDiagCursor;
    case DragMode::resize_t:
    case DragMode::resize_b:
        return Qt::SizeVerCursor;
    case DragMode::resize_l:
    case DragMode::resize_r:
        return Qt::SizeHorCursor;
    case DragMode::move:
        return Qt::SizeAllCursor;
    }
    // Reached only by a value outside the enum.
    return Qt::ArrowCursor;
}

// Always applied to the rect at press time with the total delta since the press, so rounding does
// not build up over moves. A handle dragged past its opposite side gives an inverted rect, which
// the bounding functions deal with.
QRectF CropBoxGraphicsItem::_dragged_rect(const QRectF& start_rect, DragMode mode, const QPointF& delta)
{
    QRectF r = start_rect;
    switch (mode) {
    case DragMode::move:
        r.translate(delta);
        break;
    case DragMode::resize_tl:
        r.setTopLeft(start_rect.topLeft() + delta);
        break;
    case DragMode::resize_tr:
        r.setTopRight(start_rect.topRight() + delta);
        break;
    case DragMode::resize_bl:
        r.setBottomLeft(start_rect.bottomLeft() + delta);
        break;
    case DragMode::resize_br:
        r.setBottomRight(start_rect.bottomRight() + delta);
        break;
    case DragMode::resize_t:
        r.setTop(start_rect.top() + delta.y());
        break;
    case DragMode::resize_b:
        r.setBottom(start_rect.bottom() + delta.y());
        break;
    case DragMode::resize_l:
        r.setLeft(start_rect.left() + delta.x());
        break;
    case DragMode::resize_r:
        r.setRight(start_rect.right() + delta.x());
        break;
    }
    return r;
}

// Shifts without resizing. If the rect is larger than the bounds, the right and bottom moves come
// last and win.
QRectF CropBoxGraphicsItem::_bounded_move_rect(const QRectF& rect, const QRectF& bounds)
{
    QRectF r = rect;
    if (r.left() < bounds.left())
        r.moveLeft(bounds.left());
    if (r.right() > bounds.right())
        r.moveRight(bounds.right());
    if (r.top() < bounds.top())
        r.moveTop(bounds.top());
    if (r.bottom() > bounds.bottom())
        r.moveBottom(bounds.bottom());
    return r;
}

QRectF CropBoxGraphicsItem::_bounded_freeform_rect(const QRectF& rect, const QRectF& bounds,
    std::optional<DragMode> mode, const QRectF& start_rect)
{
    // Normalising turns a handle dragged across its opposite side into a valid rect before it is
    // clipped to the bounds.
    const QRectF n = rect.normalized();
    double left = std::max(bounds.left(), n.left());
    double top = std::max(bounds.top(), n.top());
    double right = std::min(bounds.right(), n.right());
    double bottom = std::min(bounds.bottom(), n.bottom());

    // A too-narrow box grows away from the dragged side, so the fixed side stays put. Example:
    // bounds 0..100, right at 100, left dragged to 95, minimum 20: left becomes 80.
    const bool left_side = mode == DragMode::resize_l || mode == DragMode::resize_bl || mode == DragMode::resize_tl;
    if (right - left < kMinimumSize) {
        if (left_side)
            left = std::max(bounds.left(), right - kMinimumSize);
        else
            right = std::min(bounds.right(), left + kMinimumSize);
    }
    const bool top_side = mode == DragMode::resize_t || mode == DragMode::resize_tl || mode == DragMode::resize_tr;
    if (bottom - top < kMinimumSize) {
        if (top_side)
            top = std::max(bounds.top(), bottom - kMinimumSize);
        else
            bottom = std::min(bounds.bottom(), top + kMinimumSize);
    }
    // If the bounds are smaller than the minimum size, the box stays as it was at press time.
    if (right <= left || bottom <= top)
        return start_rect;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QRectF CropBoxGraphicsItem::_bounded_aspect_rect(const QRectF& rect, const QRectF& bounds, double ratio,
    std::optional<DragMode> mode, const QRectF& start_rect)
{
    // A move keeps its size, so it is only shifted back inside the picture.
    if (!mode || *mode == DragMode::move)
        return _bounded_move_rect(rect, bounds);

    const QRectF& s = start_rect;
    QPointF anchor;
    // sx and sy give the direction the box grows from the anchor, the corner or edge opposite the
    // dragged handle: -1 for leftward or upward.
    int sx = 1;
    int sy = 1;
    switch (*mode) {
    case DragMode::resize_tl:
        anchor = s.bottomRight();
        sx = -1;
        sy = -1;
        break;
    case DragMode::resize_tr:
        anchor = s.bottomLeft();
        sy = -1;
        break;
    case DragMode::resize_bl:
        anchor = s.topRight();
        sx = -1;
        break;
    case DragMode::resize_br:
        anchor = s.topLeft();
        break;
    case DragMode::resize_t:
        anchor = QPointF(s.center().x(), s.bottom());
        sy = -1;
        break;
    case DragMode::resize_b:
        anchor = QPointF(s.center().x(), s.top());
        break;
    case DragMode::resize_l:
        anchor = QPointF(s.right(), s.center().y());
        sx = -1;
        break;
    case DragMode::resize_r:
        anchor = QPointF(s.left(), s.center().y());
        break;
    case DragMode::move:
        break;
    }

    const bool vertical_edge = *mode == DragMode::resize_t || *mode == DragMode::resize_b;
    const bool horizontal_edge = *mode == DragMode::resize_l || *mode == DragMode::resize_r;

    // Room from the anchor to the picture's borders; an edge drag grows about its centre line.
    double max_w = vertical_edge ? 2.0 * std::min(anchor.x() - bounds.left(), bounds.right() - anchor.x())
                                 : (sx >= 0 ? bounds.right() - anchor.x() : anchor.x() - bounds.left());
    double max_h = horizontal_edge ? 2.0 * std::min(anchor.y() - bounds.top(), bounds.bottom() - anchor.y())
                                   : (sy >= 0 ? bounds.bottom() - anchor.y() : anchor.y() - bounds.top());
    max_w = std::max(kMinimumSize, max_w);
    max_h = std::max(kMinimumSize, max_h);

    // An inverted or tiny drag is lifted to the minimum size before the ratio is applied.
    double dw = std::max(kMinimumSize, rect.width());
    double dh = std::max(kMinimumSize, rect.height());
    if (vertical_edge) {
        dw = dh * ratio;
    } else if (horizontal_edge) {
        dh = dw / ratio;
    } else {
        // A corner drag keeps whichever dimension needs the smaller change. Example at ratio 2,
        // dragged to 100x80: 160 wide would change the width by 60, 50 high changes the height by
        // 30, so the box becomes 100x50.
        const double wh = dh * ratio;
        const double hw = dw / ratio;
        if (std::abs(wh - dw) < std::abs(hw - dh))
            dw = wh;
        else
            dh = hw;
    }

    // Fit the box into the room by width first; if the height then overflows, fit it by height
    // instead.
    double fw = std::min({dw, max_w, max_h * ratio});
    double fh = fw / ratio;
    if (fh > max_h) {
        fh = std::min({dh, max_h, max_w / ratio});
        fw = fh * ratio;
    }
    // The minimum-size clamp can break the ratio when the room is smaller than kMinimumSize.
    fw = std::max(kMinimumSize, std::min(fw, max_w));
    fh = std::max(kMinimumSize, std::min(fh, max_h));

    if (vertical_edge) {
        // An edge drag keeps its centre line on the anchor, moved only as far as needed to keep
        // the box inside the picture.
        const double cx = _clamp(anchor.x(), bounds.left() + fw / 2.0, bounds.right() - fw / 2.0);
        const double top = sy < 0 ? anchor.y() - fh : anchor.y();
        return QRectF(cx - fw / 2.0, top, fw, fh);
    }
    if (horizontal_edge) {
        const double cy = _clamp(anchor.y(), bounds.top() + fh / 2.0, bounds.bottom() - fh / 2.0);
        const double left = sx < 0 ? anchor.x() - fw : anchor.x();
        return QRectF(left, cy - fh / 2.0, fw, fh);
    }
    return _build_rect_from_anchor(anchor, fw, fh, sx, sy);
}

QRectF CropBoxGraphicsItem::_build_rect_from_anchor(const QPointF& anchor, double width, double height, int sx, int sy)
{
    // Each sign chooses which side of the anchor the box extends to.
    const double left = sx >= 0 ? anchor.x() : anchor.x() - width;
    const double right = sx >= 0 ? anchor.x() + width : anchor.x();
    const double top = sy >= 0 ? anchor.y() : anchor.y() - height;
    const double bottom = sy >= 0 ? anchor.y() + height : anchor.y();
    return QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
}

double CropBoxGraphicsItem::_clamp(double value, double lo, double hi)
{
    // If lo exceeds hi, lo wins.
    return std::max(lo, std::min(value, hi));
}

void CropBoxGraphicsItem::_update_center_guides(const QRectF& rect, const QRectF& picture)
{
    // A guide shows when the box centre is within kCenterGuideTolerance of the picture centre on
    // that axis. Both flags are cleared on release.
    m_show_center_guide_x = std::abs(rect.center().x() - picture.center().x()) <= kCenterGuideTolerance;
    m_show_center_guide_y = std::abs(rect.center().y() - picture.center().y()) <= kCenterGuideTolerance;
}

void CropBoxGraphicsItem::_refresh_overlays(bool preview_only) const
{
    if (!scene())
        return;
    // Every item in the scene is scanned on each call. With preview_only, only overlays in preview
    // mode are refreshed.
    const auto items = scene()->items();
    for (QGraphicsItem* item : items) {
        auto* overlay = qgraphicsitem_cast<CropPreviewOverlay*>(item);
        if (overlay && (!preview_only || overlay->preview_mode()))
            overlay->refresh();
    }
}

void CropBoxGraphicsItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Other buttons fall through to the base handling.
    if (event->button() != Qt::LeftButton) {
        QGraphicsRectItem::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_drag_start_pos = event->scenePos();
    m_drag_start_rect = rect();
    // The mode is found in item coordinates, while the drag delta is measured in scene coordinates
    // from m_drag_start_pos.
    m_drag_mode = _detect_drag_mode(event->pos(), rect());
    setCursor(_cursor_for_drag_mode(m_drag_mode));
    // Accepting makes this item receive the following moves and the release.
    event->accept();
}

void CropBoxGraphicsItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Without a drag under way, the base item handles the move.
    if (!m_dragging || !m_drag_mode) {
        QGraphicsRectItem::mouseMoveEvent(event);
        return;
    }
    const bool guides_before_x = m_show_center_guide_x;
    const bool guides_before_y = m_show_center_guide_y;
    const QPointF delta = event->scenePos() - m_drag_start_pos;
    QRectF next = _dragged_rect(m_drag_start_rect, *m_drag_mode, delta);

    if (parentItem()) {
        const QRectF picture = parentItem()->boundingRect();
        const CropPreset preset = m_crop_settings.preset;
        const std::optional<double> ratio = m_crop_settings.get_aspect_ratio();
        // Ratio presets keep their ratio. Custom and original crops move inside the picture, or
        // else resize freely.
        if (preset != CropPreset::CUSTOM && preset != CropPreset::ORIGINAL && ratio)
            next = _bounded_aspect_rect(next, picture, *ratio, m_drag_mode, m_drag_start_rect);
        else if (*m_drag_mode == DragMode::move)
            next = picture.contains(next) ? next : _bounded_move_rect(next, picture);
        else
            next = _bounded_freeform_rect(next, picture, m_drag_mode, m_drag_start_rect);
        _update_center_guides(next, picture);
    }
    setRect(next);
    // The mask follows the box in preview mode; the guides are drawn in either mode, so a
    // guide that comes or goes needs the overlay repainted too.
    const bool guides_changed
        = guides_before_x != m_show_center_guide_x || guides_before_y != m_show_center_guide_y;
    _refresh_overlays(!guides_changed);
    event->accept();
}

void CropBoxGraphicsItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_dragging) {
        QGraphicsRectItem::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    m_drag_mode.reset();
    m_show_center_guide_x = false;
    m_show_center_guide_y = false;
    setCursor(Qt::ArrowCursor);
    // Brings the fractions and m_crop_settings up to date with the final rect before they are
    // emitted.
    get_crop_settings();
    emit crop_changed(m_crop_settings);
    // A full refresh, so overlays outside preview mode also lose the cleared guides.
    _refresh_overlays(false);
    event->accept();
}

void CropBoxGraphicsItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    // The cursor shows the mode a press at this point would pick.
    setCursor(_cursor_for_drag_mode(_detect_drag_mode(event->pos(), rect())));
    QGraphicsRectItem::hoverMoveEvent(event);
}

void CropBoxGraphicsItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    // A drag keeps its cursor while the pointer leaves the box.
    if (!m_dragging)
        setCursor(Qt::ArrowCursor);
    QGraphicsRectItem::hoverLeaveEvent(event);
}

QVariant CropBoxGraphicsItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Re-reads the settings whenever the item's position changes; this needs the flag set in the
    // constructor.
    if (change == ItemPositionHasChanged)
        get_crop_settings();
    return QGraphicsRectItem::itemChange(change, value);
}
