/*
 * Holds the clip-track state behind the timeline strip: duration, playhead, zoom and scroll, saved
 * clips, the selection and the draft. It also builds the controls row, the alert and readout line,
 * the drawing area and the scrollbar. Clip placement and tidying are delegated to clip_rules
 * functions; the widget stores their results, mirrors the active clip into the selection, and
 * calls _refresh so the readout updates and TimelineArea repaints. Each finished edit goes through
 * _emit_cut_changed, which records a ClipHistory step before reporting cut_changed, and undo and
 * redo replay stored states through restore_clip_state. View changes run through
 * set_zoom_and_center and set_scroll_offset, which keep the offset within 0..largest_offset and
 * the scrollbar in step.
 */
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

// True only when the index is present and names an element of list, so callers may index list
// right after; nullopt, negative and past-the-end values all fail.
bool valid_index(std::optional<int> index, const std::vector<Clip>& list)
{
    return index && *index >= 0 && std::size_t(*index) < list.size();
}

// Maps an absent selection bound to -1.0, the value cut_changed carries for it.
double or_absent(std::optional<double> value)
{
    return value ? *value : -1.0;
}

// Translation key of the alert for a refused clip; overlap, and any value the switch does not
// name, fall through to the overlap key.
QString refusal_key(clip_rules::Refusal refusal)
{
    switch (refusal) {
    case clip_rules::Refusal::protected_area:
        return QStringLiteral("timeline_alert_protected_area");
    case clip_rules::Refusal::no_space:
        return QStringLiteral("timeline_alert_no_space");
    case clip_rules::Refusal::overlap:
        break;
    }
    return QStringLiteral("timeline_alert_clip_overlap");
}

} // namespace

TimelineWidget::TimelineWidget(QWidget* parent) : QWidget(parent)
{
    // Registering the clip list as a metatype under this name lets signals carrying it, such as
    // apply_destructive_cut, cross queued connections.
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

    m_cut_btn = new QPushButton(this);
    m_cut_btn->setCheckable(false);
    m_cut_btn->setMaximumWidth(110);
    connect(m_cut_btn, &QPushButton::clicked, this, &TimelineWidget::on_create_clip_clicked);
    controls->addWidget(m_cut_btn);

    m_crop_btn = new QPushButton(this);
    m_crop_btn->setIcon(_create_crop_icon());
    m_crop_btn->setIconSize(QSize(18, 18));
    connect(m_crop_btn, &QPushButton::clicked, this, &TimelineWidget::on_crop_clicked);
    controls->addWidget(m_crop_btn);

    // The clip bar holds apply, export, delete and cancel; it is shown only between enter_cut_mode
    // and exit_cut_mode.
    m_cut_controls = new QWidget(this);
    m_cut_controls->setObjectName(QStringLiteral("clipControlsBar"));
    auto* bar = new QHBoxLayout(m_cut_controls);
    bar->setContentsMargins(10, 8, 10, 8);
    bar->setSpacing(8);
    m_apply_cut_btn = new QPushButton(m_cut_controls);
    m_apply_cut_btn->setObjectName(QStringLiteral("primaryButton"));
    m_apply_cut_btn->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    connect(m_apply_cut_btn, &QPushButton::clicked, this, &TimelineWidget::apply_cut);
    bar->addWidget(m_apply_cut_btn);
    m_export_clips_btn = new QPushButton(m_cut_controls);
    m_export_clips_btn->setObjectName(QStringLiteral("exportClipsButton"));
    m_export_clips_btn->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    connect(m_export_clips_btn, &QPushButton::clicked, this, &TimelineWidget::export_clips);
    bar->addWidget(m_export_clips_btn);
    m_delete_clip_btn = new QPushButton(m_cut_controls);
    m_delete_clip_btn->setObjectName(QStringLiteral("dangerButton"));
    m_delete_clip_btn->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    m_delete_clip_btn->setMaximumWidth(42);
    connect(m_delete_clip_btn, &QPushButton::clicked, this, &TimelineWidget::delete_selected_clip);
    bar->addWidget(m_delete_clip_btn);
    m_cancel_cut_btn = new QPushButton(m_cut_controls);
    m_cancel_cut_btn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(m_cancel_cut_btn, &QPushButton::clicked, this, &TimelineWidget::cancel_cut);
    bar->addWidget(m_cancel_cut_btn);
    // Its room stays while it is hidden: the row keeps its height and the buttons their places
    // as clip editing begins and ends.
    QSizePolicy keep_bar_room = m_cut_controls->sizePolicy();
    keep_bar_room.setRetainSizeWhenHidden(true);
    m_cut_controls->setSizePolicy(keep_bar_room);
    m_cut_controls->hide();
    controls->addWidget(m_cut_controls);

    // The stretch pushes the zoom group and the time label to the right end of the row.
    controls->addStretch();

    auto* zoom = new QHBoxLayout;
    zoom->setSpacing(6);
    m_zoom_level_label = new QLabel(this);
    m_zoom_level_label->setObjectName(QStringLiteral("zoomLevelLabel"));
    m_zoom_level_label->setAlignment(Qt::AlignCenter);
    m_zoom_level_label->setMinimumWidth(48);
    zoom->addWidget(m_zoom_level_label);
    m_zoom_out_btn = new QPushButton(QStringLiteral("-"), this);
    m_zoom_out_btn->setMaximumWidth(34);
    connect(m_zoom_out_btn, &QPushButton::clicked, this, &TimelineWidget::zoom_out);
    zoom->addWidget(m_zoom_out_btn);
    m_zoom_reset_btn = new QPushButton(QStringLiteral("Reset"), this);
    m_zoom_reset_btn->setMaximumWidth(60);
    connect(m_zoom_reset_btn, &QPushButton::clicked, this, &TimelineWidget::reset_zoom);
    zoom->addWidget(m_zoom_reset_btn);
    m_zoom_in_btn = new QPushButton(QStringLiteral("+"), this);
    m_zoom_in_btn->setMaximumWidth(34);
    connect(m_zoom_in_btn, &QPushButton::clicked, this, &TimelineWidget::zoom_in);
    zoom->addWidget(m_zoom_in_btn);
    // The theme's side padding is too wide for these narrow buttons: their texts would be cut.
    for (QPushButton* button : {m_zoom_out_btn, m_zoom_reset_btn, m_zoom_in_btn})
        button->setStyleSheet(QStringLiteral("QPushButton { padding-left: 6px; padding-right: 6px; }"));
    controls->addLayout(zoom);

    controls->addSpacing(10);
    // Starts as a zero time pair; update_time_label rewrites it whenever the duration or the
    // position changes.
    m_time_label = new QLabel(QStringLiteral("00:00.000 / 00:00.000"), this);
    m_time_label->setMinimumWidth(150);
    controls->addWidget(m_time_label);
    layout->addLayout(controls);

    // The alert and the clip readout share a line under the controls. The line keeps its room
    // while both are hidden, so that the buttons above never move as a clip is selected or let go.
    auto* notes = new QHBoxLayout;
    notes->setSpacing(12);
    m_rule_alert_label = new QLabel(this);
    m_rule_alert_label->setObjectName(QStringLiteral("timelineRuleAlert"));
    m_rule_alert_label->setWordWrap(true);
    m_rule_alert_label->hide();
    // Stretch 1 lets the alert take the free width and wrap, while the readout keeps its natural
    // width at the right.
    notes->addWidget(m_rule_alert_label, 1);
    m_clip_readout_label = new QLabel(this);
    m_clip_readout_label->setObjectName(QStringLiteral("timelineClipReadout"));
    m_clip_readout_label->setTextFormat(Qt::PlainText);
    m_clip_readout_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QSizePolicy keep_room = m_clip_readout_label->sizePolicy();
    keep_room.setRetainSizeWhenHidden(true);
    m_clip_readout_label->setSizePolicy(keep_room);
    m_clip_readout_label->hide();
    notes->addWidget(m_clip_readout_label, 0, Qt::AlignRight);
    layout->addLayout(notes);

    m_timeline_area = new TimelineArea(this, this);
    m_timeline_area->setMinimumHeight(100);
    // Mouse tracking delivers pointer moves to the area even with no button held.
    m_timeline_area->setMouseTracking(true);
    layout->addWidget(m_timeline_area, 1);

    m_scrollbar = new QScrollBar(Qt::Horizontal, this);
    // The range is fixed; _update_scrollbar maps the offset onto it and on_scrollbar_changed maps
    // it back.
    m_scrollbar->setRange(0, timeline_math::SCROLLBAR_RANGE);
    m_scrollbar->hide();
    connect(m_scrollbar, &QScrollBar::valueChanged, this, &TimelineWidget::on_scrollbar_changed);
    layout->addWidget(m_scrollbar);

    // Fills the zoom label, the delete button state, the readout and every translated text once,
    // before the first paint.
    _update_zoom_label();
    _update_cut_summary();
    apply_translations();
}

// ---------------------------------------------------------------------------------------------
// Texts

QString TimelineWidget::_tr(const QString& key) const
{
    // Falls back to the key itself when no translator is set; no arguments are ever passed.
    return m_translator ? m_translator(key, QVariantMap()) : key;
}

void TimelineWidget::set_translator(Translator translator)
{
    // An empty translator is replaced by the identity one, so _tr never calls an empty function.
    m_translator = translator ? std::move(translator) : identity_translator();
    apply_translations();
}

void TimelineWidget::apply_translations()
{
    // Rewrites every button text and tooltip, then the readout, whose field names are translated
    // too; it must run again after the translator changes.
    m_cut_btn->setText(_tr(QStringLiteral("timeline_create_clip")));
    m_cut_btn->setToolTip(_tr(QStringLiteral("timeline_create_clip_tooltip")));
    m_crop_btn->setText(_tr(QStringLiteral("timeline_crop")));
    m_crop_btn->setToolTip(_tr(QStringLiteral("timeline_crop_tooltip")));
    m_apply_cut_btn->setText(_tr(QStringLiteral("timeline_apply_clips")));
    m_export_clips_btn->setText(_tr(QStringLiteral("export_clips")));
    m_cancel_cut_btn->setText(_tr(QStringLiteral("timeline_cancel")));
    m_delete_clip_btn->setToolTip(_tr(QStringLiteral("timeline_delete_clip")));
    m_zoom_out_btn->setToolTip(_tr(QStringLiteral("timeline_zoom_out")));
    m_zoom_reset_btn->setToolTip(_tr(QStringLiteral("timeline_zoom_reset")));
    m_zoom_in_btn->setToolTip(_tr(QStringLiteral("timeline_zoom_in")));
    _update_cut_summary();
}

// ---------------------------------------------------------------------------------------------
// Outside operations

void TimelineWidget::_refresh()
{
    // The readout and delete button are updated at once; the area only gets a repaint request and
    // paints later from the new state.
    _update_cut_summary();
    m_timeline_area->update();
}

void TimelineWidget::set_thumbnails(std::vector<TrackThumbnails::Still> stills)
{
    m_thumbnails = TrackThumbnails(std::move(stills));
    m_timeline_area->update();
}

void TimelineWidget::set_frame_rate(double fps)
{
    // NaN, infinity, zero and negative rates all become 0.0, the rate that turns frame snapping
    // off.
    m_frame_rate = std::isfinite(fps) && fps > 0.0 ? fps : 0.0;
}

void TimelineWidget::set_duration(double seconds)
{
    // The duration is stored as given, even when it is zero or negative; the scrollbar, time label
    // and readout are then brought in line with it.
    m_duration = seconds;
    _update_scrollbar();
    update_time_label();
    _refresh();
}

void TimelineWidget::set_position(double seconds)
{
    // Without a video the playhead is held at 0; otherwise it is clamped to 0..duration.
    m_current_position = m_duration > 0.0 ? std::clamp(seconds, 0.0, m_duration) : 0.0;
    if (m_duration > 0.0) {
        const double visible = visible_duration();
        // A playhead left of the view scrolls it so the playhead sits 10% in from the left edge,
        // and one right of the view so it sits 90% in. Example: 20 s visible and the playhead at
        // 50 s past the view give an offset of 50 - 18 = 32 s. set_scroll_offset still clamps
        // this.
        if (m_current_position < m_scroll_offset)
            set_scroll_offset(m_current_position - 0.1 * visible);
        else if (m_current_position > m_scroll_offset + visible)
            set_scroll_offset(m_current_position - 0.9 * visible);
    }
    update_time_label();
    m_timeline_area->update();
}

void TimelineWidget::set_cut_times(std::optional<double> start, std::optional<double> end, const std::vector<Clip>& segments)
{
    // The given selection also becomes the draft, and no clip is active, so get_draft_segment
    // returns it when it is a whole range.
    m_cut_start = start;
    m_cut_end = end;
    m_cut_segments = clip_rules::sort_clips(segments);
    m_active_cut_index.reset();
    m_draft_cut_start = start;
    m_draft_cut_end = end;
    _update_cut_summary();
    if (start || end || !m_cut_segments.empty())
        m_timeline_area->update();
    // The history starts again from the loaded state, so undo cannot step back past it.
    reset_edit_history();
}

void TimelineWidget::cancel_cut()
{
    m_cut_start.reset();
    m_cut_end.reset();
    m_draft_cut_start.reset();
    m_draft_cut_end.reset();
    // With the selection gone no clip stays active either.
    m_active_cut_index.reset();
    // exit_cut_mode hides the bar and the readout; _refresh then updates the delete button.
    exit_cut_mode();
    _refresh();
    // Reported as an edit, so undo can bring the cleared selection back.
    _emit_cut_changed();
}

void TimelineWidget::enter_cut_mode()
{
    m_cut_mode = true;
    m_cut_controls->show();
    _update_clip_readout();
    m_timeline_area->update();
}

void TimelineWidget::exit_cut_mode()
{
    m_cut_mode = false;
    m_cut_controls->hide();
    _update_clip_readout();
    m_timeline_area->update();
}

void TimelineWidget::start_drag(const QString& type)
{
    // While m_dragging is set, _step_history refuses undo and redo.
    m_dragging = true;
    m_drag_type = type;
}

void TimelineWidget::end_drag()
{
    m_dragging = false;
    m_drag_type.clear();
}

// ---------------------------------------------------------------------------------------------
// View

double TimelineWidget::visible_duration() const
{
    // Zoom never drops below 1, so this never exceeds the duration; zoom 4 on a 120 s video shows
    // 30 s.
    return m_duration / m_zoom_level;
}

double TimelineWidget::largest_offset() const
{
    // Offset at which the view's right edge meets the end: 120 s at zoom 4 gives 90 s; never
    // negative.
    return std::max(0.0, m_duration - visible_duration());
}

timeline_math::TimeMapper TimelineWidget::time_mapper(double width) const
{
    return {m_scroll_offset, visible_duration(), width};
}

void TimelineWidget::set_scroll_offset(double seconds)
{
    // With no video the offset is reset, and the scrollbar and the area are left untouched.
    if (m_duration <= 0.0) {
        m_scroll_offset = 0.0;
        return;
    }
    m_scroll_offset = std::clamp(seconds, 0.0, largest_offset());
    _update_scrollbar();
    _refresh();
}

void TimelineWidget::set_zoom_and_center(double zoom, double center)
{
    // The zoom is clamped to 1..1000, then the view is recentred. Near the ends set_scroll_offset
    // clamps the offset, so the centre time ends up off the middle. Example: 100 s at zoom 2 shows
    // 50 s; a centre of 10 s asks for -15 s and gets 0.
    m_zoom_level = std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
    if (m_duration > 0.0)
        set_scroll_offset(center - visible_duration() / 2.0);
    // Needed even after set_scroll_offset, which returns early without a video; a zoom change
    // alone can also show or hide the scrollbar.
    _update_scrollbar();
    _update_zoom_label();
    _refresh();
}

void TimelineWidget::zoom_in()
{
    // Zooms by a factor of 1.5 around the playhead, not around the view's centre.
    set_zoom_and_center(m_zoom_level * ZOOM_STEP, m_current_position);
}

void TimelineWidget::zoom_out()
{
    set_zoom_and_center(m_zoom_level / ZOOM_STEP, m_current_position);
}

void TimelineWidget::reset_zoom()
{
    set_zoom_and_center(1.0, m_current_position);
}

// ---------------------------------------------------------------------------------------------
// Clips

std::optional<Clip> TimelineWidget::get_draft_segment() const
{
    // Only a selection that is not tied to a saved clip counts as a draft, and only when its out
    // lies after its in.
    if (!m_active_cut_index && m_cut_start && m_cut_end && *m_cut_end > *m_cut_start)
        return Clip{*m_cut_start, *m_cut_end};
    return std::nullopt;
}

std::optional<Clip> TimelineWidget::get_stored_draft_segment() const
{
    // Built from the stored draft bounds, whichever clip is active.
    if (m_draft_cut_start && m_draft_cut_end && *m_draft_cut_end > *m_draft_cut_start)
        return Clip{*m_draft_cut_start, *m_draft_cut_end};
    return std::nullopt;
}

void TimelineWidget::on_create_clip_clicked()
{
    // Cut mode comes first, so the bar shows even when there is no video or the clip is refused.
    enter_cut_mode();
    if (m_duration > 0.0)
        _add_clip(clip_rules::clip_at_playhead(m_cut_segments, m_duration, m_current_position, frame_grid()));
    // Reported even when nothing was added; history_changed fires only when record reports a new
    // step.
    _emit_cut_changed();
    _refresh();
}

void TimelineWidget::_add_clip(const clip_rules::NewClip& made)
{
    if (made.clip) {
        // insert_clip returns the new list and the index the clip took in it. That clip becomes
        // active and its bounds become the selection.
        auto [clips, index] = clip_rules::insert_clip(m_cut_segments, *made.clip);
        m_cut_segments = std::move(clips);
        // The draft is dropped: otherwise _clear_active_segment would later bring the old draft
        // back as the selection.
        m_draft_cut_start.reset();
        m_draft_cut_end.reset();
        _set_active_segment(index);
    } else if (made.refusal) {
        // A refusal only shows the alert; clips and selection stay as they were.
        _show_rule_alert(_tr(refusal_key(*made.refusal)));
    }
}

void TimelineWidget::mark_in_at_playhead()
{
    // Without a video the key does nothing, not even enter cut mode.
    if (m_duration <= 0.0)
        return;
    enter_cut_mode();
    // At or after the active clip's out, the in of a new clip.
    if (!valid_index(m_active_cut_index, m_cut_segments)
        || m_current_position >= m_cut_segments[std::size_t(*m_active_cut_index)].second) {
        on_create_clip_clicked();
        return;
    }
    _move_active_edge_to_playhead(true);
}

void TimelineWidget::mark_out_at_playhead()
{
    if (m_duration <= 0.0)
        return;
    enter_cut_mode();
    // At or before the active clip's in, the out of a new clip.
    if (!valid_index(m_active_cut_index, m_cut_segments)
        || m_current_position <= m_cut_segments[std::size_t(*m_active_cut_index)].first) {
        // Made from the saved clips, duration, playhead and frame grid like a created clip, but
        // the clip ends at the playhead; a refusal shows the alert.
        _add_clip(clip_rules::clip_ending_at_playhead(m_cut_segments, m_duration, m_current_position, frame_grid()));
        _emit_cut_changed();
        _refresh();
        return;
    }
    _move_active_edge_to_playhead(false);
}

void TimelineWidget::_move_active_edge_to_playhead(bool in)
{
    // The room the active clip's neighbours leave it. A playhead outside that room is refused with
    // the overlap alert and the edge stays put.
    const auto [lower, upper] =
        clip_rules::selection_limits(m_cut_segments, m_duration, m_cut_start, m_cut_end, m_active_cut_index);
    if (m_current_position < lower || m_current_position > upper) {
        _show_rule_alert(_tr(refusal_key(clip_rules::Refusal::overlap)));
        return;
    }
    // The move goes through the drag rules, so the edge may still be snapped or the move declined.
    if (in)
        set_cut_start(m_current_position);
    else
        set_cut_end(m_current_position);
    _emit_cut_changed();
}

bool TimelineWidget::delete_active_clip()
{
    if (!valid_index(m_active_cut_index, m_cut_segments))
        return false;
    enter_cut_mode();
    // delete_selected_clip removes the active clip and makes the last remaining clip active.
    delete_selected_clip();
    return true;
}

void TimelineWidget::replace_clips(const std::vector<Clip>& clips, std::optional<Clip> range)
{
    std::vector<Clip> segments;
    // With a range, only clips lying wholly outside it are kept; a clip that merely touches the
    // range at one edge counts as outside. Without a range, every saved clip is replaced.
    if (range) {
        for (const Clip& clip : m_cut_segments)
            if (clip.second <= range->first || clip.first >= range->second)
                segments.push_back(clip);
    }
    segments.insert(segments.end(), clips.begin(), clips.end());
    m_cut_segments = clip_rules::normalize_clips(segments);
    // No clip is active and no selection or draft remains, so the track shows its clips with none
    // being edited.
    m_active_cut_index.reset();
    m_cut_start.reset();
    m_cut_end.reset();
    m_draft_cut_start.reset();
    m_draft_cut_end.reset();
    enter_cut_mode();
    _refresh();
    _emit_cut_changed();
}

ClipState TimelineWidget::clip_state() const
{
    return {m_cut_segments, m_active_cut_index, m_cut_start, m_cut_end, m_draft_cut_start, m_draft_cut_end};
}

void TimelineWidget::restore_clip_state(const ClipState& state)
{
    // Segments and draft go back first, so the active index is checked against the restored list
    // and that clip's bounds become the selection.
    m_cut_segments = state.segments;
    m_draft_cut_start = state.draft_start;
    m_draft_cut_end = state.draft_end;
    if (valid_index(state.active, m_cut_segments)) {
        _set_active_segment(state.active);
    } else {
        m_active_cut_index.reset();
        // With no valid active index, the saved selection bounds are used as they were.
        m_cut_start = state.start;
        m_cut_end = state.end;
        _refresh();
    }
}

void TimelineWidget::reset_edit_history()
{
    // The history restarts from the current state; listeners should re-read can_undo and can_redo.
    m_history.reset(clip_state());
    emit history_changed();
}

bool TimelineWidget::undo_clip_edit()
{
    return _step_history(false);
}

bool TimelineWidget::redo_clip_edit()
{
    return _step_history(true);
}

bool TimelineWidget::_step_history(bool forward)
{
    // Refused while a drag runs, so the state the drag is changing is not swapped out under it.
    if (m_dragging)
        return false;
    // A change that was never reported as an edit is where redo comes back to.
    if (!forward && m_history.record(clip_state()))
        emit history_changed();
    // Empty at either end of the history; nothing is changed then.
    const std::optional<ClipState> state = forward ? m_history.redo() : m_history.undo();
    if (!state)
        return false;
    restore_clip_state(*state);
    // Cut mode is entered so the restored clips show and can be edited.
    enter_cut_mode();
    emit history_changed();
    // Emitted directly rather than through _emit_cut_changed, so the step just taken is not
    // recorded again as a new edit.
    emit cut_changed(or_absent(m_cut_start), or_absent(m_cut_end));
    return true;
}

void TimelineWidget::_set_active_segment(std::optional<int> index)
{
    // An index that names no saved clip clears the activity instead, and the draft selection
    // returns.
    if (!valid_index(index, m_cut_segments)) {
        _clear_active_segment();
        return;
    }
    m_active_cut_index = index;
    // The selection mirrors the active clip's bounds; later edge moves write back to it through
    // _update_active_segment.
    m_cut_start = m_cut_segments[std::size_t(*index)].first;
    m_cut_end = m_cut_segments[std::size_t(*index)].second;
    _refresh();
}

void TimelineWidget::_clear_active_segment()
{
    m_active_cut_index.reset();
    // With no clip active, the selection shows the stored draft again, which may be empty.
    m_cut_start = m_draft_cut_start;
    m_cut_end = m_draft_cut_end;
    _refresh();
}

void TimelineWidget::_update_active_segment()
{
    if (!m_active_cut_index) {
        // With no active clip the selection is the draft, so the draft follows each change to it.
        m_draft_cut_start = m_cut_start;
        m_draft_cut_end = m_cut_end;
        return;
    }
    // The selection is written back into the active clip only while it is a whole range with out
    // after in; otherwise the saved clip keeps its old bounds.
    if (m_cut_start && m_cut_end && *m_cut_end > *m_cut_start && valid_index(m_active_cut_index, m_cut_segments))
        m_cut_segments[std::size_t(*m_active_cut_index)] = {*m_cut_start, *m_cut_end};
}

void TimelineWidget::set_cut_start(double seconds)
{
    // drag_start gets the saved clips, the duration, the current selection, the active index and
    // the frame grid. It returns both bounds, since moving the start may also move the end; an
    // empty result means the move is refused and nothing changes.
    const auto moved = clip_rules::drag_start(
        m_cut_segments, m_duration, {m_cut_start, m_cut_end}, m_active_cut_index, seconds, frame_grid());
    if (!moved)
        return;
    m_cut_start = moved->start;
    m_cut_end = moved->end;
    _update_active_segment();
    _refresh();
}

void TimelineWidget::set_cut_end(double seconds)
{
    // As in set_cut_start, for the out edge; the start may move with it.
    const auto moved = clip_rules::drag_end(
        m_cut_segments, m_duration, {m_cut_start, m_cut_end}, m_active_cut_index, seconds, frame_grid());
    if (!moved)
        return;
    m_cut_start = moved->start;
    m_cut_end = moved->end;
    _update_active_segment();
    _refresh();
}

void TimelineWidget::delete_selected_clip()
{
    // The list is moved into remove_clip along with the active index, and its result replaces the
    // list.
    m_cut_segments = clip_rules::remove_clip(std::move(m_cut_segments), m_active_cut_index);
    m_active_cut_index.reset();
    if (!m_cut_segments.empty()) {
        // The last clip in start order becomes active. Example: deleting the 2nd of 3 clips
        // activates the former 3rd, now at index 1.
        _set_active_segment(int(m_cut_segments.size()) - 1);
    } else {
        // With no clips left, the selection and the draft are cleared too, so nothing stays drawn.
        m_cut_start.reset();
        m_cut_end.reset();
        m_draft_cut_start.reset();
        m_draft_cut_end.reset();
        _refresh();
    }
    _emit_cut_changed();
}

void TimelineWidget::apply_cut()
{
    // clips_to_apply combines the saved clips with the draft that is not tied to a saved clip. An
    // empty result means there is nothing to cut, so no signal goes out.
    const std::vector<Clip> segments = clip_rules::clips_to_apply(m_cut_segments, get_draft_segment(), m_duration);
    if (segments.empty())
        return;
    m_cut_segments = segments;
    // The tidied list is kept even when the cut is declined: a step the user can undo.
    if (m_history.record(clip_state()))
        emit history_changed();
    _refresh();
    // Listeners get the same list that was just stored and recorded.
    emit apply_destructive_cut(segments);
}

void TimelineWidget::export_clips()
{
    // The same list apply_cut would use, but nothing is stored or recorded.
    emit export_clips_requested(clip_rules::clips_to_apply(m_cut_segments, get_draft_segment(), m_duration));
}

void TimelineWidget::on_crop_clicked()
{
    emit crop_requested();
}

void TimelineWidget::_emit_cut_changed()
{
    // history_changed fires only when record reports a new step.
    if (m_history.record(clip_state()))
        emit history_changed();
    emit cut_changed(or_absent(m_cut_start), or_absent(m_cut_end));
}

void TimelineWidget::_show_rule_alert(const QString& message)
{
    m_rule_alert_label->setText(message);
    m_rule_alert_label->show();
    // Each alert has its own timer; an earlier alert's timer may hide a later one.
    QTimer::singleShot(m_rule_alert_ms, m_rule_alert_label, &QWidget::hide);
}

// ---------------------------------------------------------------------------------------------
// Controls

void TimelineWidget::update_time_label()
{
    m_time_label->setText(format_time_detailed(m_current_position) + QStringLiteral(" / ") + format_time_detailed(m_duration));
}

void TimelineWidget::_update_zoom_label()
{
    m_zoom_level_label->setText(timeline_math::format_zoom_label(m_zoom_level));
}

void TimelineWidget::_update_scrollbar()
{
    // Hidden without a video and at zoom up to 1.01, where the view shows nearly the whole
    // duration.
    if (m_duration <= 0.0 || m_zoom_level <= 1.01) {
        m_scrollbar->hide();
        return;
    }
    m_scrollbar->show();
    // Only the user's moves of the m_scrollbar scroll the view. Letting this programmatic update
    // come back through on_scrollbar_changed would snap the offset to the m_scrollbar's 1/1000
    // grid, which at high zoom is wider than the whole view.
    const QSignalBlocker blocker(m_scrollbar);
    m_scrollbar->setRange(0, timeline_math::SCROLLBAR_RANGE);
    // Example: an offset of 45 s of a largest 90 s gives the value 500.
    m_scrollbar->setValue(timeline_math::scrollbar_value(m_scroll_offset, largest_offset()));
}

void TimelineWidget::on_scrollbar_changed(int value)
{
    const double largest = largest_offset();
    // Nothing to scroll without a video, or when the whole duration fits.
    if (m_duration <= 0.0 || largest <= 0.0)
        return;
    // Maps the value back: 500 of a largest 90 s gives 45 s.
    const double candidate = timeline_math::scrollbar_offset(value, largest);
    // Changes under 0.01 s are ignored, so a value that maps back to nearly the current offset
    // causes no repaint.
    if (std::fabs(candidate - m_scroll_offset) > 0.01) {
        m_scroll_offset = candidate;
        m_timeline_area->update();
    }
}

void TimelineWidget::_update_cut_summary()
{
    // Delete is enabled whenever any clip is saved.
    m_delete_clip_btn->setEnabled(!m_cut_segments.empty());
    _update_clip_readout();
}

void TimelineWidget::_update_clip_readout()
{
    // A whole selection has both bounds with out after in, and it is shown only in cut mode.
    const bool whole = m_cut_mode && m_cut_start && m_cut_end && *m_cut_end > *m_cut_start;
    // Hidden, the label still holds a line of the same form: its room is the room it takes shown.
    const double start = whole ? *m_cut_start : 0.0;
    const double end = whole ? *m_cut_end : 0.0;
    const QString separator = QStringLiteral("   ");
    m_clip_readout_label->setText(_tr(QStringLiteral("timeline_cut_start")) + QLatin1Char(' ')
        + timeline_math::format_time_detailed(start) + separator + _tr(QStringLiteral("timeline_cut_end"))
        + QLatin1Char(' ') + timeline_math::format_time_detailed(end) + separator
        + _tr(QStringLiteral("timeline_cut_duration")) + QLatin1Char(' ')
        + timeline_math::format_time_detailed(end - start));
    // The text is set even while hidden, so the retained room matches the shown line.
    m_clip_readout_label->setVisible(whole);
}

QIcon TimelineWidget::_create_crop_icon()
{
    // Draws a 20x20 crop glyph whose eight lines together trace a square outline from 3 to 17 px,
    // built as two corner pieces and four side pieces, in light grey with round caps.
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
    // The painter is ended before the pixmap is wrapped in an icon.
    painter.end();
    return QIcon(pixmap);
}
