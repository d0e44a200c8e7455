/*
 * Paints the timeline and turns mouse and wheel input into seeks, clip selection, handle drags,
 * panning and zoom, reading and changing all of that state through the TimelineWidget. A paint
 * first lays down the track's stills when there are any, then has the TrackCompositor build
 * background, track, clip spans, markers and the playhead's lines into one image, and then draws
 * the playhead's head and the ruler straight onto the painter on top of it. The IN and OUT texts
 * and the ruler labels are rendered once into images and cached, and the cache is rebuilt when the
 * device pixel ratio changes. A left press picks a drag type and hands it to
 * TimelineWidget::start_drag, each move applies it, and the release ends it and sends the closing
 * signal; the two drag flags keep a press-and-release without movement from announcing its seek
 * twice.
 */
#include "ui/timeline/TimelineArea.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QWheelEvent>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "ui/timeline/TimelineMath.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/timeline/TrackCompositor.h"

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

constexpr double MARKER_PEN_WIDTH = 3.0;
constexpr double PLAYHEAD_SHADOW_WIDTH = 3.0;
constexpr double PLAYHEAD_WIDTH = 2.5;
constexpr int MARKER_TEXT_BASELINE = 18;
constexpr int MARKER_TEXT_GAP = 4;
// Least free space between two ruler labels.
constexpr int RULER_LABEL_GAP = 12;
constexpr int LABEL_HEIGHT = 16;
// Transparent margin around pre-rendered texts, so glyphs that overhang their advance stay whole.
constexpr int TEXT_MARGIN = 3;
// Pre-rendered ruler labels kept at most (a few KB each); a view shows at most a few hundred.
constexpr int LABEL_CACHE_LIMIT = 1024;

constexpr double ZOOM_WHEEL_FACTOR = 1.15;
constexpr double WHEEL_NOTCH = 120.0;
constexpr double WHEEL_SCROLL_FRACTION = 0.1;
// Where an absent selection bound counts as lying.
constexpr double ABSENT_X = -1000.0;

// Strictly closer than HANDLE_DISTANCE: a point exactly 6 px away is not near.
bool near(double x, double target)
{
    return std::fabs(x - target) < TimelineArea::HANDLE_DISTANCE;
}

// The buffer holds device pixels, logical size times ratio rounded by toSize (20x16 at 1.5 gives
// 30x24). Setting the ratio on the image lets painters keep working in logical units.
QImage transparent_image(QSize logical_size, double ratio)
{
    QImage image((QSizeF(logical_size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

// Cuts the fully transparent rows and columns off a pre-rendered text (at ratio 1), so that
// drawing it touches only the pixels that show.
void TimelineArea::trim_transparent(PreparedText& text)
{
    const QImage& image = text.image;
    // Offsets are logical units while the scan below finds device pixels; only at ratio 1 are the
    // two the same, so other ratios keep the image untrimmed.
    if (image.devicePixelRatio() != 1.0)
        return;
    // The bounds start inverted so that the first opaque pixel sets all four of them.
    int left = image.width();
    int right = -1;
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Reading rows as QRgb relies on the 32-bit format made by transparent_image;
        // premultiplied or not, alpha 0 is a fully transparent pixel.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // No opaque pixel at all: the image is kept as rendered.
    if (right < left)
        return;
    // A QRect built from two points includes both, so the copy is right-left+1 wide. Shifting the
    // offset by (left, top) keeps each kept pixel where it was drawn, e.g. a trim of 3 columns and
    // 2 rows adds (3, 2).
    text.image = image.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
    text.offset += QPoint(left, top);
}

TimelineArea::TimelineArea(TimelineWidget* timeline_widget, QWidget* parent)
    : QWidget(parent), m_timeline(timeline_widget), m_marker_font(QStringLiteral("Arial"), 9),
      m_label_font(QStringLiteral("Arial"), 9), m_compositor(std::make_unique<TrackCompositor>())
{
    // Only the IN/OUT markers are bold; the ruler labels use the same font plain.
    m_marker_font.setBold(true);
    // Every pixel is painted, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TimelineArea::~TimelineArea() = default;

void TimelineArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint_timeline(painter);
}

void TimelineArea::_prepare_texts(double ratio) const
{
    // The cache holds while the ratio is unchanged and IN has been rendered. On any change the
    // ruler labels are dropped as well, since _ruler_label renders them at m_text_ratio.
    if (ratio == m_text_ratio && !m_in_text.image.isNull())
        return;
    m_text_ratio = ratio;
    m_labels.clear();
    const QFontMetrics metrics(m_marker_font);
    const auto render = [&](const QString& text, const QColor& color) {
        PreparedText prepared;
        // Room for the advance and font height plus the transparent margin on every side.
        const QSize size(metrics.horizontalAdvance(text) + 2 * TEXT_MARGIN, metrics.height() + 2 * TEXT_MARGIN);
        prepared.image = transparent_image(size, ratio);
        // The text's baseline is drawn ascent+margin below the image top, so this offset puts the
        // baseline at the anchor: with ascent 12 and margin 3 the image top lies 15 px above it.
        prepared.offset = QPoint(-TEXT_MARGIN, -(metrics.ascent() + TEXT_MARGIN));
        QPainter painter(&prepared.image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setFont(m_marker_font);
        painter.setPen(color);
        painter.drawText(QPointF(TEXT_MARGIN, metrics.ascent() + TEXT_MARGIN), text);
        painter.end();
        trim_transparent(prepared);
        return prepared;
    };
    m_in_text = render(QStringLiteral("IN"), IN_MARKER);
    m_out_text = render(QStringLiteral("OUT"), OUT_MARKER);
}

const TimelineArea::PreparedText& TimelineArea::_ruler_label(const QString& text) const
{
    auto found = m_labels.find(text);
    if (found != m_labels.end())
        return found.value();
    // A full cache is emptied in one go rather than losing single entries.
    if (m_labels.size() >= LABEL_CACHE_LIMIT)
        m_labels.clear();
    const QFontMetrics metrics(m_label_font);
    PreparedText prepared;
    // The advance, not the image width, is what callers use for fit and spacing tests.
    prepared.width = metrics.horizontalAdvance(text);
    // The background box (w + 4) x 16 with the text 2 px in and its baseline 12 px down.
    const QSize box(prepared.width + 4, LABEL_HEIGHT);
    prepared.image = transparent_image(box + QSize(2 * TEXT_MARGIN, 2 * TEXT_MARGIN), m_text_ratio);
    // The box starts 2 px left of the anchor and 2 px below the baseline, the margin widening both
    // sides. The caller anchors at tick x + 2, so a tick at x 100 gets a box from 100 with its
    // text from 102.
    prepared.offset = QPoint(-2 - TEXT_MARGIN, 2 - TEXT_MARGIN);
    QPainter painter(&prepared.image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.fillRect(QRect(QPoint(TEXT_MARGIN, TEXT_MARGIN), box), LABEL_BACKGROUND);
    painter.setFont(m_label_font);
    painter.setPen(LABEL_TEXT);
    painter.drawText(QPointF(TEXT_MARGIN + 2, TEXT_MARGIN + 12), text);
    painter.end();
    // insert hands back the stored copy, which is what the reference points at.
    return m_labels.insert(text, prepared).value();
}

void TimelineArea::paint_timeline(QPainter& painter) const
{
    const TimelineWidget& t = *m_timeline;
    const int width = this->width();
    const int height = this->height();
    // The ruler strip takes the bottom RULER_HEIGHT pixels; the track fills everything above.
    const int baseline = height - RULER_HEIGHT;

    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // With no duration only the empty background and track are drawn: no clips, playhead or ruler.
    if (t.duration() <= 0.0) {
        painter.fillRect(0, 0, width, height, BACKGROUND);
        painter.fillRect(0, 0, width, baseline, TRACK);
        return;
    }

    const TimeMapper mapper = t.time_mapper(width);
    const double visible_start = mapper.visible_start;
    const double visible_end = mapper.visible_end();
    const double scale = mapper.scale();
    // Falls back to ratio 1 when the painter has no device.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    _prepare_texts(ratio);

    // Background, track, clips and the stored draft, in this order, as one image.
    const auto text_bottom = [](const PreparedText& text) {
        return text.offset.y() + int(std::ceil(text.image.deviceIndependentSize().height()));
    };
    // The vertical band covered by the IN/OUT images when their baseline sits at
    // MARKER_TEXT_BASELINE, from the higher top to the lower bottom; it is passed on to the
    // compositor's begin.
    const int band_top = MARKER_TEXT_BASELINE + std::min(m_in_text.offset.y(), m_out_text.offset.y());
    const int band_bottom = MARKER_TEXT_BASELINE + std::max(text_bottom(m_in_text), text_bottom(m_out_text));
    TrackCompositor& layer = *m_compositor;
    // With stills on the track the layer's shapes go over them: the layer is then translucent.
    const bool stills = !t.thumbnails().empty();
    // Background, track and stills go straight onto the painter first, so the layer image drawn
    // later lies over them.
    if (stills) {
        painter.fillRect(0, 0, width, height, BACKGROUND);
        painter.fillRect(0, 0, width, baseline, TRACK);
        _paint_thumbnails(painter, mapper, baseline);
    }
    layer.begin(width, height, ratio, baseline, stills ? QColor(Qt::transparent) : BACKGROUND,
        stills ? QColor(Qt::transparent) : TRACK, band_top, band_bottom);
    // Times become x positions; the fill is clamped to the widget and is at least 1 px wide, and
    // each end gets its marker line and, when there is room, its label.
    const auto paint_span = [&](double start, double end, const QColor& fill) {
        const double x1 = mapper.x_of(start);
        const double x2 = mapper.x_of(end);
        const auto span = timeline_math::clip_fill_span(x1, x2, width);
        layer.fill_span(span.x, span.width, fill);
        const auto marker = [&](double x, const QColor& color, const PreparedText* text) {
            // A marker off the widget is skipped, while its span's fill still shows clamped at the
            // edge.
            if (x < 0.0 || x > width)
                return;
            const int xi = int(x);
            layer.vertical_line(xi, MARKER_PEN_WIDTH, color);
            if (text)
                layer.draw_image(
                    text->image, xi + MARKER_TEXT_GAP + text->offset.x(), MARKER_TEXT_BASELINE + text->offset.y());
        };
        // A clip too narrow for its labels shows only its markers: the labels would run into
        // each other.
        const bool labelled = timeline_math::marker_labels_fit(x1, x2, m_in_text.width, MARKER_TEXT_GAP);
        // Both labels are shown or neither, judged from the span's width in pixels.
        marker(x1, IN_MARKER, labelled ? &m_in_text : nullptr);
        marker(x2, OUT_MARKER, labelled ? &m_out_text : nullptr);
    };
    if (t.cut_mode()) {
        for (std::size_t i = 0; i < t.cut_segments().size(); ++i) {
            const auto [start, end] = t.cut_segments()[i];
            // Segments wholly outside the visible window are not painted.
            if (end < visible_start || start > visible_end)
                continue;
            const bool active = t.active_cut_index() && *t.active_cut_index() == int(i);
            paint_span(start, end, active ? ACTIVE_CLIP_FILL : CLIP_FILL);
        }
        if (const auto draft = t.get_stored_draft_segment()) {
            // A draft equal to a saved segment is already painted as that segment, so it is not
            // tinted a second time.
            const bool saved = std::find(t.cut_segments().begin(), t.cut_segments().end(), *draft) != t.cut_segments().end();
            if (!saved && draft->second >= visible_start && draft->first <= visible_end)
                paint_span(draft->first, draft->second, DRAFT_FILL);
        }
    }
    // The playhead's two full-height lines belong to the same layer; its head comes after them.
    const bool playhead_visible = t.current_position() >= visible_start && t.current_position() <= visible_end;
    // Clamping keeps the int within 0..width; the lines and head are drawn only when the playhead
    // is inside the window.
    const int xp = int(std::clamp(mapper.x_of(t.current_position()), 0.0, double(width)));
    if (playhead_visible) {
        layer.vertical_line(xp + 1, PLAYHEAD_SHADOW_WIDTH, PLAYHEAD_SHADOW);
        layer.vertical_line(xp, PLAYHEAD_WIDTH, PLAYHEAD);
    }
    // The layer goes down before the head and the ruler so that both are drawn over it.
    painter.drawImage(QPoint(0, 0), layer.finish());
    if (playhead_visible) {
        painter.setPen(QPen(PLAYHEAD, PLAYHEAD_WIDTH));
        painter.setBrush(PLAYHEAD);
        // A triangle 16 px wide and 8 px tall, its point at the top edge on the playhead.
        const QPoint head[] = {{xp, 0}, {xp - 8, 8}, {xp + 8, 8}};
        painter.drawPolygon(head, 3);
        painter.setBrush(Qt::NoBrush);
    }

    // Ruler: only the ticks inside the visible window are walked. Ticks end at the baseline and
    // labels start 2 px below it, so drawing a label as one pre-rendered image (its background
    // and text) keeps the picture of drawing them one after the other.
    // The widest label is the one of the last second; labels keep a gap of their own height.
    const double fine_step = timeline_math::ruler_time_step(scale);
    // The duration's label sets the spacing the ruler must leave between labels: its width plus
    // RULER_LABEL_GAP goes to ruler_steps.
    const PreparedText& widest = _ruler_label(timeline_math::format_time_for_timeline(t.duration(), fine_step));
    const timeline_math::RulerSteps steps =
        timeline_math::ruler_steps(scale, widest.width + RULER_LABEL_GAP);
    const double step = steps.minor;
    const double major_step = steps.major;
    painter.setPen(QPen(TICK, 1));
    // floor/ceil widen the index range to take in ticks at the window's edges; the time and x
    // checks below drop whatever falls outside.
    const double first = std::floor(visible_start / step);
    const double last = std::ceil(visible_end / step);
    for (double i = first; i <= last; ++i) {
        const double time = timeline_math::tick_time(i, step);
        if (time < 0.0 || time > t.duration())
            continue;
        const double x = mapper.x_of(time);
        if (x < 0.0 || x > width)
            continue;
        const int xi = int(x);
        // Major ticks are 12 px tall and labelled, the others 6 px.
        if (timeline_math::is_major_tick(time, major_step)) {
            painter.drawLine(xi, baseline - 12, xi, baseline);
            const PreparedText& label = _ruler_label(timeline_math::format_time_for_timeline(time, step));
            const int tx = xi + 2;
            // A label that would reach the right edge is left out; its tick still shows.
            if (tx + label.width < width)
                painter.drawImage(QPoint(tx, baseline) + label.offset, label.image);
        } else {
            painter.drawLine(xi, baseline - 6, xi, baseline);
        }
    }

    // Fifth-steps appear only past 100 px/s with a minor step of at most 1 s; at 150 px/s with
    // step 0.5 they fall every 0.1 s.
    if (scale > 100.0 && step <= 1.0) {
        const double sub_step = step / 5.0;
        painter.setPen(QPen(SUB_TICK, 1));
        const double sub_first = std::floor(visible_start / sub_step);
        const double sub_last = std::ceil(visible_end / sub_step);
        for (double j = sub_first; j <= sub_last; ++j) {
            const double time = timeline_math::tick_time(j, sub_step);
            // Multiples of the minor step already have their taller tick.
            if (time < 0.0 || time > t.duration() || timeline_math::is_major_tick(time, step))
                continue;
            const double x = mapper.x_of(time);
            if (x < 0.0 || x > width)
                continue;
            const int xi = int(x);
            painter.drawLine(xi, baseline - 3, xi, baseline);
        }
    }

    painter.setPen(QPen(BASELINE, 1));
    // The baseline goes last, over the feet of the ticks.
    painter.drawLine(0, baseline, width, baseline);
}

void TimelineArea::_paint_thumbnails(QPainter& painter, const TimeMapper& mapper, int track_height) const
{
    const TimelineWidget& t = *m_timeline;
    const TrackThumbnails& thumbnails = t.thumbnails();
    if (thumbnails.empty() || track_height <= 0 || mapper.scale() <= 0.0)
        return;
    // Tiles of the stills' shape, the track's height, laid from the video's start: each shows the
    // still nearest to the middle of the time it covers.
    const int tile_width = std::max(1, int(std::lround(track_height * thumbnails.aspect_ratio())));
    const double tile_seconds = tile_width / mapper.scale();
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Asking for the exact device size lets the pixmap be drawn without further scaling.
    const QSize device_size = (QSizeF(tile_width, track_height) * ratio).toSize();
    // Tiles are clipped at the video's end or the widget's edge, whichever comes first; nothing is
    // drawn when the video ends left of the widget.
    const double end_x = std::min(double(width()), mapper.x_of(t.duration()));
    if (end_x <= 0.0)
        return;
    painter.save();
    painter.setClipRect(QRectF(0, 0, end_x, track_height));
    // Tile indices count from the video's start, never below 0, up to the last tile the window or
    // duration reaches.
    const double first = std::max(0.0, std::floor(mapper.visible_start / tile_seconds));
    const double last = std::ceil(std::min(mapper.visible_end(), t.duration()) / tile_seconds);
    // One rounding for the first tile, then whole tile widths: no seam between two tiles.
    const int first_x = int(std::lround(mapper.x_of(first * tile_seconds)));
    for (double k = first; k <= last; ++k) {
        const double start = k * tile_seconds;
        if (start >= t.duration())
            break;
        // The last tile's middle is taken over only the part that lies before the end of the
        // video.
        const double middle = (start + std::min(start + tile_seconds, t.duration())) / 2.0;
        const QPixmap& pixmap = thumbnails.scaled(thumbnails.nearest(middle), device_size, ratio);
        painter.drawPixmap(QPoint(first_x + int(k - first) * tile_width, 0), pixmap);
    }
    // Restores the clip so later drawing is not cut to the track.
    painter.restore();
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TimelineArea::mousePressEvent(QMouseEvent* event)
{
    // Errors from press handling are logged at debug level and go no further than this handler.
    try {
        _press(event);
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error en mousePressEvent: ") + error_text(e));
    }
}

void TimelineArea::_start_drag(const QString& type, bool sought_on_press)
{
    // Both flags are reset for each drag before the widget learns of it.
    m_drag_sought_on_press = sought_on_press;
    m_drag_moved = false;
    m_timeline->start_drag(type);
}

void TimelineArea::_press(QMouseEvent* event)
{
    const double x = event->position().x();
    // A middle press starts a pan even when the area is disabled or empty; the guards below hold
    // only for the left button.
    if (event->button() == Qt::MiddleButton) {
        m_panning = true;
        m_last_mouse_x = x;
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    TimelineWidget& t = *m_timeline;
    if (!isEnabled() || width() <= 0 || t.duration() <= 0.0)
        return;
    const TimeMapper mapper = t.time_mapper(width());
    // Presses beyond the ends map to 0 or the duration.
    const double time = std::clamp(mapper.time_at(x), 0.0, t.duration());
    const double playhead_x = mapper.x_of(t.current_position());

    if (t.cut_mode()) {
        _press_in_cut_mode(x, time);
    } else if (near(x, playhead_x)) {
        _start_drag(TimelineWidget::drag_playhead());
    } else {
        // A press on the track seeks there, and dragging on scrubs.
        t.set_position(time);
        emit t.position_changed(time);
        _start_drag(TimelineWidget::drag_playhead(), true);
    }
    // Only a left press that got past the guards updates the last x.
    m_last_mouse_x = x;
}

void TimelineArea::_press_in_cut_mode(double x, double time)
{
    TimelineWidget& t = *m_timeline;
    const TimeMapper mapper = t.time_mapper(width());
    // Saved segments are tested in order and the first hit wins; within each one its handles come
    // before its inside, so where segments touch, the earlier one's handle takes the press.
    for (std::size_t i = 0; i < t.cut_segments().size(); ++i) {
        const double start_x = mapper.x_of(t.cut_segments()[i].first);
        const double end_x = mapper.x_of(t.cut_segments()[i].second);
        if (near(x, start_x) || near(x, end_x)) {
            // On a segment narrower than two handle distances both ends can be near; the start is
            // chosen.
            const QString type = near(x, start_x) ? TimelineWidget::drag_cut_start() : TimelineWidget::drag_cut_end();
            t._set_active_segment(int(i));
            _start_drag(type);
            return;
        }
        if (x >= start_x && x <= end_x) {
            t._set_active_segment(int(i));
            t.set_position(time);
            emit t.position_changed(time);
            _start_drag(TimelineWidget::drag_playhead(), true);
            return;
        }
    }
    // An absent bound sits far left of any press inside the widget, so it is never near.
    const double start_x = t.cut_start() ? mapper.x_of(*t.cut_start()) : ABSENT_X;
    const double end_x = t.cut_end() ? mapper.x_of(*t.cut_end()) : ABSENT_X;
    // Draft and bare bounds start the same drags; only the order of the tests differs.
    const bool draft = t.get_draft_segment().has_value();
    if (draft && near(x, start_x)) {
        _start_drag(TimelineWidget::drag_cut_start());
    } else if (draft && near(x, end_x)) {
        _start_drag(TimelineWidget::drag_cut_end());
    } else if (t.cut_start() && near(x, start_x)) {
        _start_drag(TimelineWidget::drag_cut_start());
    } else if (t.cut_end() && near(x, end_x)) {
        _start_drag(TimelineWidget::drag_cut_end());
    } else if (near(x, mapper.x_of(t.current_position()))) {
        // A press that is not on a saved segment leaves no segment active.
        t._clear_active_segment();
        _start_drag(TimelineWidget::drag_playhead());
    } else {
        t._clear_active_segment();
        t.set_position(time);
        emit t.position_changed(time);
        _start_drag(TimelineWidget::drag_playhead(), true);
    }
}

bool TimelineArea::_near_cut_handle(double x) const
{
    const TimelineWidget& t = *m_timeline;
    const TimeMapper mapper = t.time_mapper(width());
    // The same handle test as a press uses, here only to choose the cursor.
    for (const auto& [start, end] : t.cut_segments()) {
        if (near(x, mapper.x_of(start)) || near(x, mapper.x_of(end)))
            return true;
    }
    return (t.cut_start() && near(x, mapper.x_of(*t.cut_start()))) || (t.cut_end() && near(x, mapper.x_of(*t.cut_end())));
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
    TimelineWidget& t = *m_timeline;
    if (!isEnabled() || width() <= 0 || t.duration() <= 0.0)
        return;
    const double x = event->position().x();
    const TimeMapper mapper = t.time_mapper(width());

    if (m_panning) {
        // Pixels over px/s give seconds, and dragging left moves the view later: 50 px at 100 px/s
        // scrolls 0.5 s.
        const double delta = m_last_mouse_x - x;
        t.set_scroll_offset(t.scroll_offset() + delta / mapper.scale());
        m_last_mouse_x = x;
        return;
    }
    if (t.dragging() && !t.drag_type().isEmpty()) {
        const double time = std::clamp(mapper.time_at(x), 0.0, t.duration());
        // Playhead drags report scrubbed on each move; handle drags set their bound, follow it
        // with the playhead and report position_changed.
        if (t.drag_type() == TimelineWidget::drag_playhead()) {
            t.set_position(time);
            m_drag_moved = true;
            emit t.scrubbed(time);
        } else if (t.drag_type() == TimelineWidget::drag_cut_start()) {
            t.set_cut_start(time);
            t.set_position(time);
            emit t.position_changed(time);
        } else if (t.drag_type() == TimelineWidget::drag_cut_end()) {
            t.set_cut_end(time);
            t.set_position(time);
            emit t.position_changed(time);
        }
        return;
    }
    // Hovering near the playhead, or in cut mode near any handle, shows the resize cursor; the
    // cursor is set only when its shape changes.
    const bool near_playhead = near(x, mapper.x_of(t.current_position()));
    const bool resize = near_playhead || (t.cut_mode() && _near_cut_handle(x));
    const Qt::CursorShape shape = resize ? Qt::SizeHorCursor : Qt::ArrowCursor;
    if (cursor().shape() != shape)
        setCursor(shape);
}

void TimelineArea::mouseReleaseEvent(QMouseEvent* event)
{
    TimelineWidget& t = *m_timeline;
    if (event->button() == Qt::LeftButton) {
        const QString type = t.drag_type();
        // The drag is over before anyone hears of its end: the final seek is not a scrub.
        t.end_drag();
        if (type == TimelineWidget::drag_playhead()) {
            // A press that sought already and never moved has nothing more to say.
            if (m_drag_moved || !m_drag_sought_on_press)
                emit t.position_changed(t.current_position());
        } else if (type == TimelineWidget::drag_cut_start() || type == TimelineWidget::drag_cut_end()) {
            // A handle drag reports its change once, when it ends.
            t._emit_cut_changed();
        }
    } else if (event->button() == Qt::MiddleButton) {
        m_panning = false;
    }
}

void TimelineArea::wheelEvent(QWheelEvent* event)
{
    TimelineWidget& t = *m_timeline;
    if (t.duration() <= 0.0 || width() <= 0) {
        // Ignored, so the wheel event goes on to the parent.
        event->ignore();
        return;
    }
    const TimeMapper mapper = t.time_mapper(width());
    if (event->modifiers() & Qt::ControlModifier) {
        const double mouse_time = mapper.time_at(event->position().x());
        const double notches = event->angleDelta().y() / WHEEL_NOTCH;
        // Only the sign of the delta counts: each event zooms by one factor, e.g. 2.0 becomes 2.3
        // or about 1.74, then is clamped to the widget's limits.
        const double factor = notches > 0 ? ZOOM_WHEEL_FACTOR : 1.0 / ZOOM_WHEEL_FACTOR;
        const double zoom = std::clamp(t.zoom_level() * factor, TimelineWidget::MIN_ZOOM, TimelineWidget::MAX_ZOOM);
        t.set_zoom_and_center(zoom, mouse_time);
    } else {
        // The horizontal delta is preferred when there is one. One notch moves a tenth of the
        // visible time, and an upward or positive notch moves earlier: 120 units over a 20 s view
        // scroll back 2 s.
        const int delta = event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y();
        t.set_scroll_offset(t.scroll_offset() - delta / WHEEL_NOTCH * WHEEL_SCROLL_FRACTION * mapper.visible_duration);
    }
    event->accept();
}
