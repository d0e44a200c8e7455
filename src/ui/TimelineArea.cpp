/*
 * Paints the timeline's track, cut clips, unsaved draft, playhead and ruler, and turns mouse and
 * wheel input into seeks, drags, pans and zooms. Each paint and each event builds a fresh
 * TimeMapper from the current width, so pixel and time conversions follow the size at that moment.
 * A left press picks what to drag by storing a drag type in the TimelineWidget, moves act on that
 * type, and the release emits the final change and clears it. A middle-button pan measures each
 * move against last_mouse_x, which every pan step updates.
 */
#include "ui/TimelineArea.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QWheelEvent>

#include "core/Errors.h"
#include "core/Logger.h"
#include "ui/TimelineMath.h"
#include "ui/TimelineWidget.h"

using timeline_math::TimeMapper;

namespace {

const QColor BACKGROUND(35, 35, 35);
const QColor TRACK(30, 30, 30);
const QColor CLIP_FILL(100, 150, 255, 60);
const QColor ACTIVE_CLIP_FILL(100, 150, 255, 90);
const QColor DRAFT_FILL(100, 150, 255, 80);
const QColor IN_MARKER(100, 180, 255);
const QColor OUT_MARKER(255, 120, 120);
const QColor PLAYHEAD_SHADOW(0, 0, 0, 100);
const QColor PLAYHEAD(255, 255, 0);
const QColor TICK(150, 150, 150);
const QColor LABEL_BACKGROUND(30, 30, 30, 200);
const QColor LABEL_TEXT(200, 200, 200);
const QColor SUB_TICK(100, 100, 100);
const QColor BASELINE(80, 80, 80);

// Each Ctrl+wheel event zooms by exactly one factor of 1.15, whatever its size. WHEEL_NOTCH is the
// angleDelta of one standard notch, and a notch scrolls by a tenth of the visible duration.
constexpr double ZOOM_WHEEL_FACTOR = 1.15;
constexpr double WHEEL_NOTCH = 120.0;
constexpr double WHEEL_SCROLL_FRACTION = 0.1;
// Where an absent selection bound counts as lying.
constexpr double ABSENT_X = -1000.0;

// The test is strict: with a handle at x = 100, a press at 94.5 is near but one at 94 is not.
bool near(double x, double target)
{
    return std::fabs(x - target) < TimelineArea::HANDLE_DISTANCE;
}

// One clip or the draft: its fill and, for each edge inside the view, its marker.
void paint_span(QPainter& painter, const TimeMapper& mapper, int width, int baseline, double start, double end,
    const QColor& fill, const QFont& marker_font)
{
    // The fill is always painted from clip_fill_span's rectangle, while each marker is drawn only
    // for an edge inside [0, width]; a clip half scrolled off keeps its visible edge's label.
    const double x1 = mapper.x_of(start);
    const double x2 = mapper.x_of(end);
    const auto span = timeline_math::clip_fill_span(x1, x2, width);
    painter.fillRect(span.x, 0, span.width, baseline, fill);
    const auto marker = [&](double x, const QColor& color, const QString& text) {
        if (x < 0.0 || x > width)
            return;
        const int xi = int(x);
        painter.setPen(QPen(color, 3));
        painter.drawLine(xi, 0, xi, baseline);
        painter.setFont(marker_font);
        // The label sits 4 px right of the marker line, 18 px from the top.
        painter.drawText(QPointF(xi + 4, 18), text);
    };
    marker(x1, IN_MARKER, QStringLiteral("IN"));
    marker(x2, OUT_MARKER, QStringLiteral("OUT"));
}

} // namespace

// Both fonts are Arial 9, and only the marker font is bold, so IN/OUT stand out from the ruler
// labels.
TimelineArea::TimelineArea(TimelineWidget* timeline_widget, QWidget* parent)
    : QWidget(parent), timeline(timeline_widget), m_marker_font(QStringLiteral("Arial"), 9),
      m_label_font(QStringLiteral("Arial"), 9)
{
    m_marker_font.setBold(true);
}

void TimelineArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint_timeline(painter);
}

void TimelineArea::paint_timeline(QPainter& painter) const
{
    const TimelineWidget& t = *timeline;
    const int width = this->width();
    const int height = this->height();
    // The track fills the area above the baseline and the ruler strip fills the area below it; for
    // example, a height of 100 puts the baseline at 75.
    const int baseline = height - RULER_HEIGHT;

    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.fillRect(0, 0, width, height, BACKGROUND);
    painter.fillRect(0, 0, width, baseline, TRACK);
    // With no duration, only the empty track is painted and no TimeMapper is built.
    if (t.duration <= 0.0)
        return;

    const TimeMapper mapper = t.time_mapper(width);
    const double visible_start = mapper.visible_start;
    const double visible_end = mapper.visible_end();
    const double scale = mapper.scale();

    if (t.cut_mode) {
        for (std::size_t i = 0; i < t.cut_segments.size(); ++i) {
            const auto [start, end] = t.cut_segments[i];
            // Clips lying wholly outside the window are skipped, and one that only touches a
            // window edge is still painted.
            if (end < visible_start || start > visible_end)
                continue;
            const bool active = t.active_cut_index && *t.active_cut_index == int(i);
            paint_span(painter, mapper, width, baseline, start, end, active ? ACTIVE_CLIP_FILL : CLIP_FILL,
                m_marker_font);
        }
        // The draft is painted only when it equals no saved segment, so a draft that was just
        // saved is not laid a second time over its own clip.
        if (const auto draft = t.get_stored_draft_segment()) {
            const bool saved = std::find(t.cut_segments.begin(), t.cut_segments.end(), *draft) != t.cut_segments.end();
            if (!saved && draft->second >= visible_start && draft->first <= visible_end)
                paint_span(painter, mapper, width, baseline, draft->first, draft->second, DRAFT_FILL, m_marker_font);
        }
    }

    if (t.current_position >= visible_start && t.current_position <= visible_end) {
        // The x is clamped to [0, width], and the dark shadow drawn 1 px to the right comes first
        // so the yellow line lies on top of it. The head is a triangle 16 px wide and 8 px tall.
        const int xp = int(std::clamp(mapper.x_of(t.current_position), 0.0, double(width)));
        painter.setPen(QPen(PLAYHEAD_SHADOW, 3));
        painter.drawLine(xp + 1, 0, xp + 1, baseline);
        painter.setPen(QPen(PLAYHEAD, 2.5));
        painter.drawLine(xp, 0, xp, baseline);
        painter.setBrush(PLAYHEAD);
        const QPoint head[] = {{xp, 0}, {xp - 8, 8}, {xp + 8, 8}};
        painter.drawPolygon(head, 3);
        painter.setBrush(Qt::NoBrush);
    }

    // Ruler: only the ticks inside the visible window are walked.
    const double step = timeline_math::ruler_time_step(scale);
    const double major_step = timeline_math::get_major_time_step(step);
    const QPen tick_pen(TICK, 1);
    painter.setFont(m_label_font);
    const QFontMetricsF metrics(m_label_font, painter.device());
    painter.setPen(tick_pen);
    // The loop covers whole multiples of the step around the window; for example, a window from
    // 3.2 to 7.9 with step 1 walks i = 3 through 8. Ticks before 0, past the duration or
    // off-screen are skipped.
    const double first = std::floor(visible_start / step);
    const double last = std::ceil(visible_end / step);
    for (double i = first; i <= last; ++i) {
        const double time = timeline_math::tick_time(i, step);
        if (time < 0.0 || time > t.duration)
            continue;
        const double x = mapper.x_of(time);
        if (x < 0.0 || x > width)
            continue;
        const int xi = int(x);
        if (timeline_math::is_major_tick(time, major_step)) {
            painter.drawLine(xi, baseline - 12, xi, baseline);
            const QString label = timeline_math::format_time_for_timeline(time, step);
            const double label_width = metrics.horizontalAdvance(label);
            const int tx = xi + 2;
            // A label is drawn only when it ends before the right edge. Its dark background pads
            // it by 2 px on each side.
            if (tx + label_width < width) {
                painter.fillRect(QRectF(tx - 2, baseline + 2, label_width + 4, 16), LABEL_BACKGROUND);
                painter.setPen(LABEL_TEXT);
                painter.drawText(QPointF(tx, baseline + 14), label);
                // The label changed the pen, so the tick pen goes back on for the next tick.
                painter.setPen(tick_pen);
            }
        } else {
            painter.drawLine(xi, baseline - 6, xi, baseline);
        }
    }

    // Minor ticks are added only when zoomed in past a scale of 100 with a step of at most 1. They
    // fall every fifth of a step, and those on a whole step are skipped because a ruler tick is
    // already there.
    if (scale > 100.0 && step <= 1.0) {
        const double sub_step = step / 5.0;
        painter.setPen(QPen(SUB_TICK, 1));
        const double sub_first = std::floor(visible_start / sub_step);
        const double sub_last = std::ceil(visible_end / sub_step);
        for (double j = sub_first; j <= sub_last; ++j) {
            const double time = timeline_math::tick_time(j, sub_step);
            if (time < 0.0 || time > t.duration || timeline_math::is_major_tick(time, step))
                continue;
            const double x = mapper.x_of(time);
            if (x < 0.0 || x > width)
                continue;
            const int xi = int(x);
            painter.drawLine(xi, baseline - 3, xi, baseline);
        }
    }

    // The baseline is drawn last so it lies over the bottom ends of all the ticks.
    painter.setPen(QPen(BASELINE, 1));
    painter.drawLine(0, baseline, width, baseline);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TimelineArea::mousePressEvent(QMouseEvent* event)
{
    // Any exception from handling the press is logged at debug level and goes no further than this
    // handler.
    try {
        _press(event);
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error en mousePressEvent: ") + error_text(e));
    }
}

void TimelineArea::_start_drag(const QString& type)
{
    // _move acts on a drag only while dragging is set and the type is not empty, so both must be
    // set together.
    timeline->dragging = true;
    timeline->drag_type = type;
}

void TimelineArea::_press(QMouseEvent* event)
{
    const double x = event->position().x();
    // A middle press starts a pan even when the area is disabled or has no duration; those checks
    // come only afterwards, for the left button.
    if (event->button() == Qt::MiddleButton) {
        panning = true;
        last_mouse_x = x;
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    TimelineWidget& t = *timeline;
    if (!isEnabled() || width() <= 0 || t.duration <= 0.0)
        return;
    const TimeMapper mapper = t.time_mapper(width());
    // Clamping makes a press beyond either end seek to 0 or to the duration.
    const double time = std::clamp(mapper.time_at(x), 0.0, t.duration);
    const double playhead_x = mapper.x_of(t.current_position);

    if (t.cut_mode) {
        _press_in_cut_mode(x, time);
    } else if (near(x, playhead_x)) {
        _start_drag(TimelineWidget::drag_playhead());
    } else {
        t.set_position(time);
        emit t.position_changed(time);
    }
    last_mouse_x = x;
}

void TimelineArea::_press_in_cut_mode(double x, double time)
{
    TimelineWidget& t = *timeline;
    const TimeMapper mapper = t.time_mapper(width());
    // Saved segments are tried in order, and the first hit wins. An edge within reach starts an
    // edge drag and makes that segment active, while a press between its edges makes it active and
    // seeks there.
    for (std::size_t i = 0; i < t.cut_segments.size(); ++i) {
        const double start_x = mapper.x_of(t.cut_segments[i].first);
        const double end_x = mapper.x_of(t.cut_segments[i].second);
        if (near(x, start_x) || near(x, end_x)) {
            // When a clip is so short that both edges are near, the start edge is dragged.
            const QString type = near(x, start_x) ? TimelineWidget::drag_cut_start() : TimelineWidget::drag_cut_end();
            t._set_active_segment(int(i));
            _start_drag(type);
            return;
        }
        if (x >= start_x && x <= end_x) {
            t._set_active_segment(int(i));
            t.set_position(time);
            emit t.position_changed(time);
            return;
        }
    }
    // Absent bounds are placed at ABSENT_X, far left of any pixel in the widget, so near() cannot
    // match them. The start bound is tested before the end bound.
    const double start_x = t.cut_start ? mapper.x_of(*t.cut_start) : ABSENT_X;
    const double end_x = t.cut_end ? mapper.x_of(*t.cut_end) : ABSENT_X;
    const bool draft = t.get_draft_segment().has_value();
    if (draft && near(x, start_x)) {
        _start_drag(TimelineWidget::drag_cut_start());
    } else if (draft && near(x, end_x)) {
        _start_drag(TimelineWidget::drag_cut_end());
    } else if (t.cut_start && near(x, start_x)) {
        _start_drag(TimelineWidget::drag_cut_start());
    } else if (t.cut_end && near(x, end_x)) {
        _start_drag(TimelineWidget::drag_cut_end());
    } else if (near(x, mapper.x_of(t.current_position))) {
        // Grabbing the playhead or seeking elsewhere deselects any active segment.
        t._clear_active_segment();
        _start_drag(TimelineWidget::drag_playhead());
    } else {
        t._clear_active_segment();
        t.set_position(time);
        emit t.position_changed(time);
    }
}

// Serves only the hover cursor in _move, and checks the same saved edges and loose bounds that a
// press would grab.
bool TimelineArea::_near_cut_handle(double x) const
{
    const TimelineWidget& t = *timeline;
    const TimeMapper mapper = t.time_mapper(width());
    for (const auto& [start, end] : t.cut_segments) {
        if (near(x, mapper.x_of(start)) || near(x, mapper.x_of(end)))
            return true;
    }
    return (t.cut_start && near(x, mapper.x_of(*t.cut_start))) || (t.cut_end && near(x, mapper.x_of(*t.cut_end)));
}

void TimelineArea::mouseMoveEvent(QMouseEvent* event)
{
    try {
        _move(event);
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error en mouseMoveEvent: ") + error_text(e));
    }
}

void TimelineArea::_move(QMouseEvent* event)
{
    TimelineWidget& t = *timeline;
    // These checks stop pan moves too, so a pan begun on a disabled or empty timeline does
    // nothing.
    if (!isEnabled() || width() <= 0 || t.duration <= 0.0)
        return;
    const double x = event->position().x();
    const TimeMapper mapper = t.time_mapper(width());

    if (panning) {
        // Pixels turn into time through the scale: for example, a 50 px move to the left at a
        // scale of 100 adds 0.5 to scroll_offset.
        const double delta = last_mouse_x - x;
        t.set_scroll_offset(t.scroll_offset + delta / mapper.scale());
        last_mouse_x = x;
        return;
    }
    if (t.dragging && !t.drag_type.isEmpty()) {
        const double time = std::clamp(mapper.time_at(x), 0.0, t.duration);
        // A playhead drag moves the position silently, and its single position_changed comes on
        // release. An edge drag sets the edge, moves the playhead with it and emits on every move.
        if (t.drag_type == TimelineWidget::drag_playhead()) {
            t.set_position(time);
        } else if (t.drag_type == TimelineWidget::drag_cut_start()) {
            t.set_cut_start(time);
            t.set_position(time);
            emit t.position_changed(time);
        } else if (t.drag_type == TimelineWidget::drag_cut_end()) {
            t.set_cut_end(time);
            t.set_position(time);
            emit t.position_changed(time);
        }
        return;
    }
    // The cursor shows a horizontal resize near the playhead, or near any cut handle in cut mode.
    // setCursor runs only when the shape actually changes.
    const bool near_playhead = near(x, mapper.x_of(t.current_position));
    const bool resize = near_playhead || (t.cut_mode && _near_cut_handle(x));
    const Qt::CursorShape shape = resize ? Qt::SizeHorCursor : Qt::ArrowCursor;
    if (cursor().shape() != shape)
        setCursor(shape);
}

void TimelineArea::mouseReleaseEvent(QMouseEvent* event)
{
    TimelineWidget& t = *timeline;
    if (event->button() == Qt::LeftButton) {
        // Releasing the left button clears the drag state even when nothing was dragged. An edge
        // drag reports its new cut through _emit_cut_changed, once.
        if (t.drag_type == TimelineWidget::drag_playhead())
            emit t.position_changed(t.current_position);
        else if (t.drag_type == TimelineWidget::drag_cut_start() || t.drag_type == TimelineWidget::drag_cut_end())
            t._emit_cut_changed();
        t.dragging = false;
        t.drag_type.clear();
    } else if (event->button() == Qt::MiddleButton) {
        panning = false;
    }
}

void TimelineArea::wheelEvent(QWheelEvent* event)
{
    TimelineWidget& t = *timeline;
    if (t.duration <= 0.0 || width() <= 0) {
        // An ignored event propagates to the parent widget.
        event->ignore();
        return;
    }
    const TimeMapper mapper = t.time_mapper(width());
    if (event->modifiers() & Qt::ControlModifier) {
        const double mouse_time = mapper.time_at(event->position().x());
        const double notches = event->angleDelta().y() / WHEEL_NOTCH;
        // Any event whose vertical delta is not positive zooms out. The zoom is centred on the
        // time under the mouse; for example, 1.0 becomes 1.15 and then 1.3225, within
        // MIN_ZOOM..MAX_ZOOM.
        const double factor = notches > 0 ? ZOOM_WHEEL_FACTOR : 1.0 / ZOOM_WHEEL_FACTOR;
        const double zoom = std::clamp(t.zoom_level * factor, TimelineWidget::MIN_ZOOM, TimelineWidget::MAX_ZOOM);
        t.set_zoom_and_center(zoom, mouse_time);
    } else {
        // A horizontal delta takes precedence over a vertical one. With a visible duration of 20,
        // a delta of +120 lowers scroll_offset by 2.
        const int delta = event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y();
        t.set_scroll_offset(t.scroll_offset - delta / WHEEL_NOTCH * WHEEL_SCROLL_FRACTION * mapper.visible_duration);
    }
    event->accept();
}
