#include "ui/timeline/TimelineWidget.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/timeline/TimelineArea.h"

namespace {

bool valid_index(std::optional<int> index, const std::vector<Clip>& list)
{
    return index && *index >= 0 && std::size_t(*index) < list.size();
}

double or_absent(std::optional<double> value)
{
    return value ? *value : -1.0;
}

} // namespace

TimelineWidget::TimelineWidget(QWidget* parent) : QWidget(parent)
{
    qRegisterMetaType<std::vector<Clip>>("std::vector<Clip>");
    setup_ui();
}

TimelineWidget::~TimelineWidget() = default;

void TimelineWidget::setup_ui()
{
    setMinimumHeight(180);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);

    cut_btn = new QPushButton(this);
    cut_btn->setCheckable(false);
    cut_btn->setMaximumWidth(110);
    connect(cut_btn, &QPushButton::clicked, this, &TimelineWidget::on_create_clip_clicked);
    controls->addWidget(cut_btn);

    crop_btn = new QPushButton(this);
    crop_btn->setIcon(_create_crop_icon());
    crop_btn->setIconSize(QSize(18, 18));
    connect(crop_btn, &QPushButton::clicked, this, &TimelineWidget::on_crop_clicked);
    controls->addWidget(crop_btn);

    cut_controls = new QWidget(this);
    cut_controls->setObjectName(QStringLiteral("clipControlsBar"));
    auto* bar = new QHBoxLayout(cut_controls);
    bar->setContentsMargins(10, 8, 10, 8);
    bar->setSpacing(8);
    apply_cut_btn = new QPushButton(cut_controls);
    apply_cut_btn->setObjectName(QStringLiteral("primaryButton"));
    apply_cut_btn->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    connect(apply_cut_btn, &QPushButton::clicked, this, &TimelineWidget::apply_cut);
    bar->addWidget(apply_cut_btn);
    delete_clip_btn = new QPushButton(cut_controls);
    delete_clip_btn->setObjectName(QStringLiteral("dangerButton"));
    delete_clip_btn->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    delete_clip_btn->setMaximumWidth(42);
    connect(delete_clip_btn, &QPushButton::clicked, this, &TimelineWidget::delete_selected_clip);
    bar->addWidget(delete_clip_btn);
    cancel_cut_btn = new QPushButton(cut_controls);
    cancel_cut_btn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(cancel_cut_btn, &QPushButton::clicked, this, &TimelineWidget::cancel_cut);
    bar->addWidget(cancel_cut_btn);
    cut_controls->hide();
    controls->addWidget(cut_controls);

    controls->addStretch();

    auto* zoom = new QHBoxLayout;
    zoom->setSpacing(6);
    zoom_level_label = new QLabel(this);
    zoom_level_label->setObjectName(QStringLiteral("zoomLevelLabel"));
    zoom_level_label->setAlignment(Qt::AlignCenter);
    zoom_level_label->setMinimumWidth(48);
    zoom->addWidget(zoom_level_label);
    zoom_out_btn = new QPushButton(QStringLiteral("-"), this);
    zoom_out_btn->setMaximumWidth(34);
    connect(zoom_out_btn, &QPushButton::clicked, this, &TimelineWidget::zoom_out);
    zoom->addWidget(zoom_out_btn);
    zoom_reset_btn = new QPushButton(QStringLiteral("Reset"), this);
    zoom_reset_btn->setMaximumWidth(60);
    connect(zoom_reset_btn, &QPushButton::clicked, this, &TimelineWidget::reset_zoom);
    zoom->addWidget(zoom_reset_btn);
    zoom_in_btn = new QPushButton(QStringLiteral("+"), this);
    zoom_in_btn->setMaximumWidth(34);
    connect(zoom_in_btn, &QPushButton::clicked, this, &TimelineWidget::zoom_in);
    zoom->addWidget(zoom_in_btn);
    // The theme's side padding is too wide for these narrow buttons: their texts would be cut.
    for (QPushButton* button : {zoom_out_btn, zoom_reset_btn, zoom_in_btn})
        button->setStyleSheet(QStringLiteral("QPushButton { padding-left: 6px; padding-right: 6px; }"));
    controls->addLayout(zoom);

    controls->addSpacing(10);
    time_label = new QLabel(QStringLiteral("00:00.000 / 00:00.000"), this);
    time_label->setMinimumWidth(150);
    controls->addWidget(time_label);
    layout->addLayout(controls);

    rule_alert_label = new QLabel(this);
    rule_alert_label->setObjectName(QStringLiteral("timelineRuleAlert"));
    rule_alert_label->setWordWrap(true);
    rule_alert_label->hide();
    layout->addWidget(rule_alert_label);

    timeline_area = new TimelineArea(this, this);
    timeline_area->setMinimumHeight(100);
    timeline_area->setMouseTracking(true);
    layout->addWidget(timeline_area, 1);

    scrollbar = new QScrollBar(Qt::Horizontal, this);
    scrollbar->setRange(0, timeline_math::SCROLLBAR_RANGE);
    scrollbar->hide();
    connect(scrollbar, &QScrollBar::valueChanged, this, &TimelineWidget::on_scrollbar_changed);
    layout->addWidget(scrollbar);

    _update_zoom_label();
    _update_cut_summary();
    apply_translations();
}

// ---------------------------------------------------------------------------------------------
// Texts

QString TimelineWidget::_tr(const QString& key) const
{
    return m_translator ? m_translator(key, QVariantMap()) : key;
}

void TimelineWidget::set_translator(Translator translator)
{
    m_translator = translator ? std::move(translator) : identity_translator();
    apply_translations();
}

void TimelineWidget::apply_translations()
{
    cut_btn->setText(_tr(QStringLiteral("timeline_create_clip")));
    cut_btn->setToolTip(_tr(QStringLiteral("timeline_create_clip_tooltip")));
    crop_btn->setText(_tr(QStringLiteral("timeline_crop")));
    crop_btn->setToolTip(_tr(QStringLiteral("timeline_crop_tooltip")));
    apply_cut_btn->setText(_tr(QStringLiteral("timeline_apply_clips")));
    cancel_cut_btn->setText(_tr(QStringLiteral("timeline_cancel")));
    delete_clip_btn->setToolTip(_tr(QStringLiteral("timeline_delete_clip")));
    zoom_out_btn->setToolTip(_tr(QStringLiteral("timeline_zoom_out")));
    zoom_reset_btn->setToolTip(_tr(QStringLiteral("timeline_zoom_reset")));
    zoom_in_btn->setToolTip(_tr(QStringLiteral("timeline_zoom_in")));
    _update_cut_summary();
}

// ---------------------------------------------------------------------------------------------
// Outside operations

void TimelineWidget::_refresh()
{
    _update_cut_summary();
    timeline_area->update();
}

void TimelineWidget::set_duration(double seconds)
{
    duration = seconds;
    _update_scrollbar();
    _refresh();
}

void TimelineWidget::set_position(double seconds)
{
    current_position = duration > 0.0 ? std::clamp(seconds, 0.0, duration) : 0.0;
    if (duration > 0.0) {
        const double visible = visible_duration();
        if (current_position < scroll_offset)
            set_scroll_offset(current_position - 0.1 * visible);
        else if (current_position > scroll_offset + visible)
            set_scroll_offset(current_position - 0.9 * visible);
    }
    update_time_label();
    timeline_area->update();
}

void TimelineWidget::set_cut_times(std::optional<double> start, std::optional<double> end, const std::vector<Clip>& segments)
{
    cut_start = start;
    cut_end = end;
    cut_segments = _sort_segments(segments);
    active_cut_index.reset();
    draft_cut_start = start;
    draft_cut_end = end;
    _update_cut_summary();
    if (start || end || !cut_segments.empty())
        timeline_area->update();
}

void TimelineWidget::cancel_cut()
{
    cut_start.reset();
    cut_end.reset();
    draft_cut_start.reset();
    draft_cut_end.reset();
    // With the selection gone no clip stays active either.
    active_cut_index.reset();
    cut_mode = false;
    cut_controls->hide();
    _refresh();
    emit cut_changed(-1.0, -1.0);
}

// ---------------------------------------------------------------------------------------------
// View

double TimelineWidget::visible_duration() const
{
    return duration / zoom_level;
}

double TimelineWidget::largest_offset() const
{
    return std::max(0.0, duration - visible_duration());
}

timeline_math::TimeMapper TimelineWidget::time_mapper(double width) const
{
    return {scroll_offset, visible_duration(), width};
}

void TimelineWidget::set_scroll_offset(double seconds)
{
    if (duration <= 0.0) {
        scroll_offset = 0.0;
        return;
    }
    scroll_offset = std::clamp(seconds, 0.0, largest_offset());
    _update_scrollbar();
    _refresh();
}

void TimelineWidget::set_zoom_and_center(double zoom, double center)
{
    zoom_level = std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
    if (duration > 0.0)
        set_scroll_offset(center - visible_duration() / 2.0);
    _update_scrollbar();
    _update_zoom_label();
    _refresh();
}

void TimelineWidget::zoom_in()
{
    set_zoom_and_center(zoom_level * ZOOM_STEP, current_position);
}

void TimelineWidget::zoom_out()
{
    set_zoom_and_center(zoom_level / ZOOM_STEP, current_position);
}

void TimelineWidget::reset_zoom()
{
    set_zoom_and_center(1.0, current_position);
}

// ---------------------------------------------------------------------------------------------
// Clips

std::optional<Clip> TimelineWidget::get_draft_segment() const
{
    if (!active_cut_index && cut_start && cut_end && *cut_end > *cut_start)
        return Clip{*cut_start, *cut_end};
    return std::nullopt;
}

std::optional<Clip> TimelineWidget::get_stored_draft_segment() const
{
    if (draft_cut_start && draft_cut_end && *draft_cut_end > *draft_cut_start)
        return Clip{*draft_cut_start, *draft_cut_end};
    return std::nullopt;
}

std::pair<double, double> TimelineWidget::_get_free_window_for_position(double position) const
{
    double lower = 0.0;
    double upper = duration;
    for (const auto& [start, end] : cut_segments) {
        const double zone_start = std::max(0.0, start - MIN_CLIP_GAP);
        const double zone_end = std::min(duration, end + MIN_CLIP_GAP);
        if (zone_start <= position && position <= zone_end)
            return {zone_end, zone_start};  // inverted: no room at all
        if (zone_end <= position) {
            lower = std::max(lower, zone_end);
        } else if (zone_start >= position) {
            upper = std::min(upper, zone_start);
            break;
        }
    }
    return {lower, upper};
}

std::optional<Clip> TimelineWidget::_build_clip_from_playhead()
{
    const double start = std::clamp(current_position, 0.0, std::max(0.0, duration));
    const auto [lower, upper] = _get_free_window_for_position(start);
    if (start < lower || start >= upper) {
        _show_rule_alert(_tr(QStringLiteral("timeline_alert_protected_area")));
        return std::nullopt;
    }
    const double room = upper - start;
    if (room >= DEFAULT_NEW_CLIP_DURATION)
        return Clip{start, start + DEFAULT_NEW_CLIP_DURATION};
    if (room >= MIN_NEW_CLIP_DURATION)
        return Clip{start, start + MIN_NEW_CLIP_DURATION};
    _show_rule_alert(_tr(QStringLiteral("timeline_alert_no_space")));
    return std::nullopt;
}

bool TimelineWidget::_segment_overlaps_existing(const Clip& candidate, std::optional<int> excluded_index) const
{
    for (std::size_t i = 0; i < cut_segments.size(); ++i) {
        if (excluded_index && *excluded_index == int(i))
            continue;
        const auto [a, b] = cut_segments[i];
        if (candidate.first < b + MIN_CLIP_GAP && candidate.second > a - MIN_CLIP_GAP)
            return true;
    }
    return false;
}

void TimelineWidget::on_create_clip_clicked()
{
    cut_mode = true;
    cut_controls->show();
    if (duration > 0.0) {
        if (const auto clip = _build_clip_from_playhead()) {
            if (_segment_overlaps_existing(*clip)) {
                _show_rule_alert(_tr(QStringLiteral("timeline_alert_clip_overlap")));
            } else {
                cut_segments.push_back(*clip);
                std::stable_sort(cut_segments.begin(), cut_segments.end(),
                    [](const Clip& a, const Clip& b) { return a.first < b.first; });
                const auto found = std::find(cut_segments.begin(), cut_segments.end(), *clip);
                const int index = found != cut_segments.end() ? int(found - cut_segments.begin()) : int(cut_segments.size()) - 1;
                draft_cut_start.reset();
                draft_cut_end.reset();
                _set_active_segment(index);
            }
        }
    }
    _emit_cut_changed();
    _refresh();
}

void TimelineWidget::_set_active_segment(std::optional<int> index)
{
    if (!valid_index(index, cut_segments)) {
        _clear_active_segment();
        return;
    }
    active_cut_index = index;
    cut_start = cut_segments[std::size_t(*index)].first;
    cut_end = cut_segments[std::size_t(*index)].second;
    _refresh();
}

void TimelineWidget::_clear_active_segment()
{
    active_cut_index.reset();
    cut_start = draft_cut_start;
    cut_end = draft_cut_end;
    _refresh();
}

void TimelineWidget::_update_active_segment()
{
    if (!active_cut_index) {
        draft_cut_start = cut_start;
        draft_cut_end = cut_end;
        return;
    }
    if (cut_start && cut_end && *cut_end > *cut_start && valid_index(active_cut_index, cut_segments))
        cut_segments[std::size_t(*active_cut_index)] = {*cut_start, *cut_end};
}

std::pair<double, double> TimelineWidget::_get_segment_limits(
    std::optional<double> start, std::optional<double> end, std::optional<int> excluded_index) const
{
    double lower = 0.0;
    double upper = duration;
    if (!start || !end)
        return {lower, upper};
    if (valid_index(excluded_index, cut_segments)) {
        const std::size_t i = std::size_t(*excluded_index);
        if (i > 0)
            lower = cut_segments[i - 1].second + MIN_CLIP_GAP;
        if (i + 1 < cut_segments.size())
            upper = cut_segments[i + 1].first - MIN_CLIP_GAP;
        return {lower, upper};
    }
    for (const auto& [a, b] : cut_segments) {
        if (b <= *start)
            lower = std::max(lower, b + MIN_CLIP_GAP);
        else if (a >= *end)
            upper = std::min(upper, a - MIN_CLIP_GAP);
    }
    return {lower, upper};
}

void TimelineWidget::set_cut_start(double seconds)
{
    if (duration <= 0.0)
        return;
    const auto [lower, upper] = _get_segment_limits(seconds, cut_end, active_cut_index);
    if (!cut_end) {
        cut_start = std::max(lower, std::min(seconds, duration));
    } else {
        // The start stops MIN_EDGE_CLIP_LENGTH short of the upper limit, so the end it pushes
        // along never crosses the next clip's protected edge or the end of the video, and the
        // saved clips stay ordered. Where the limits leave no room for that, nothing moves.
        if (upper - lower < MIN_EDGE_CLIP_LENGTH)
            return;
        cut_start = std::max(lower, std::min({seconds, duration, upper - MIN_EDGE_CLIP_LENGTH}));
        cut_end = std::max(*cut_start + MIN_EDGE_CLIP_LENGTH, std::min(*cut_end, upper));
    }
    _update_active_segment();
    _refresh();
}

void TimelineWidget::set_cut_end(double seconds)
{
    if (duration <= 0.0)
        return;
    if (!cut_start) {
        const double upper = _get_segment_limits(cut_start, seconds, active_cut_index).second;
        cut_end = std::min(upper, std::max(0.0, std::min(seconds, duration)));
    } else {
        // An end dragged back over its start counts as lying at the start: only clips after the
        // start can then limit it, so it settles MIN_EDGE_CLIP_LENGTH after the start.
        const auto [lower, upper] = _get_segment_limits(cut_start, std::max(seconds, *cut_start), active_cut_index);
        const double end = std::min(upper,
            std::max(std::max(*cut_start, lower) + MIN_EDGE_CLIP_LENGTH, std::min(seconds, duration)));
        // An end that could only land on or before its start leaves the selection as it is.
        if (!(end > *cut_start))
            return;
        cut_end = end;
    }
    _update_active_segment();
    _refresh();
}

void TimelineWidget::delete_selected_clip()
{
    if (!cut_segments.empty()) {
        const std::size_t index = valid_index(active_cut_index, cut_segments) ? std::size_t(*active_cut_index)
                                                                              : cut_segments.size() - 1;
        cut_segments.erase(cut_segments.begin() + std::ptrdiff_t(index));
    }
    active_cut_index.reset();
    if (!cut_segments.empty()) {
        _set_active_segment(int(cut_segments.size()) - 1);
    } else {
        cut_start.reset();
        cut_end.reset();
        draft_cut_start.reset();
        draft_cut_end.reset();
        _refresh();
    }
    _emit_cut_changed();
}

void TimelineWidget::apply_cut()
{
    std::vector<Clip> segments = cut_segments;
    if (const auto draft = get_draft_segment())
        segments.push_back(*draft);
    // Clips loaded from a project may reach past the video (or there may be no video at all);
    // the cut only ever gets the parts that lie inside it.
    for (Clip& clip : segments)
        clip = {std::max(0.0, clip.first), std::min(duration, clip.second)};
    segments = _normalize_segments(segments);
    if (segments.empty())
        return;
    cut_segments = segments;
    _refresh();
    emit apply_destructive_cut(segments);
}

void TimelineWidget::on_crop_clicked()
{
    emit crop_requested();
}

void TimelineWidget::_emit_cut_changed()
{
    emit cut_changed(or_absent(cut_start), or_absent(cut_end));
}

void TimelineWidget::_show_rule_alert(const QString& message)
{
    rule_alert_label->setText(message);
    rule_alert_label->show();
    // Each alert has its own timer; an earlier alert's timer may hide a later one.
    QTimer::singleShot(m_rule_alert_ms, rule_alert_label, &QWidget::hide);
}

std::vector<Clip> TimelineWidget::_sort_segments(const std::vector<Clip>& segments)
{
    std::vector<Clip> sorted;
    sorted.reserve(segments.size());
    for (const auto& [start, end] : segments) {
        if (std::isfinite(start) && std::isfinite(end) && end > start)
            sorted.emplace_back(start, end);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Clip& a, const Clip& b) { return a.first < b.first; });
    return sorted;
}

std::vector<Clip> TimelineWidget::_normalize_segments(const std::vector<Clip>& segments)
{
    std::vector<Clip> kept;
    for (const Clip& clip : _sort_segments(segments)) {
        if (kept.empty() || clip.first >= kept.back().second + MIN_CLIP_GAP)
            kept.push_back(clip);
    }
    return kept;
}

// ---------------------------------------------------------------------------------------------
// Controls

void TimelineWidget::update_time_label()
{
    time_label->setText(format_time_detailed(current_position) + QStringLiteral(" / ") + format_time_detailed(duration));
}

void TimelineWidget::_update_zoom_label()
{
    zoom_level_label->setText(timeline_math::format_zoom_label(zoom_level));
}

void TimelineWidget::_update_scrollbar()
{
    if (duration <= 0.0 || zoom_level <= 1.01) {
        scrollbar->hide();
        return;
    }
    scrollbar->show();
    // Only the user's moves of the scrollbar scroll the view. Letting this programmatic update
    // come back through on_scrollbar_changed would snap the offset to the scrollbar's 1/1000
    // grid, which at high zoom is wider than the whole view.
    const QSignalBlocker blocker(scrollbar);
    scrollbar->setRange(0, timeline_math::SCROLLBAR_RANGE);
    scrollbar->setValue(timeline_math::scrollbar_value(scroll_offset, largest_offset()));
}

void TimelineWidget::on_scrollbar_changed(int value)
{
    const double largest = largest_offset();
    if (duration <= 0.0 || largest <= 0.0)
        return;
    const double candidate = timeline_math::scrollbar_offset(value, largest);
    if (std::fabs(candidate - scroll_offset) > 0.01) {
        scroll_offset = candidate;
        timeline_area->update();
    }
}

void TimelineWidget::_update_cut_summary()
{
    delete_clip_btn->setEnabled(!cut_segments.empty());
}

QIcon TimelineWidget::_create_crop_icon()
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(220, 220, 220), 2.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    constexpr int margin = 3;
    constexpr int corner = 6;
    constexpr int far = 20 - margin;
    const QLineF lines[] = {
        {QPointF(margin, margin + corner), QPointF(margin, margin)},
        {QPointF(margin, margin), QPointF(margin + corner, margin)},
        {QPointF(far - corner, far), QPointF(far, far)},
        {QPointF(far, far - corner), QPointF(far, far)},
        {QPointF(margin + corner, margin), QPointF(far - corner, margin)},
        {QPointF(margin + corner, far), QPointF(far - corner, far)},
        {QPointF(margin, margin + corner), QPointF(margin, far - corner)},
        {QPointF(far, margin + corner), QPointF(far, far - corner)},
    };
    painter.drawLines(lines, 8);
    painter.end();
    return QIcon(pixmap);
}
