#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QIcon>
#include <QString>
#include <QWidget>

#include "core/model/EditGraph.h"
#include "ui/timeline/ClipHistory.h"
#include "ui/timeline/ClipRules.h"
#include "ui/timeline/TimelineMath.h"
#include "ui/timeline/TrackThumbnails.h"
#include "ui/shell/Translator.h"

class QLabel;
class QPushButton;
class QScrollBar;
class TimelineArea;

// The strip below the player: scrubbing, zoom, and the clips the user keeps.
// The clip rules themselves are the pure functions of ClipRules; the widget holds the state,
// shows the alerts and reports.
//
// It knows nothing of projects: it is given a duration, clips and a playhead, and reports
// through its four signals. Clips are edited only in cut mode. The saved clips in
// `cut_segments` are kept in ascending order of start, each at least MIN_CLIP_GAP away from
// its neighbours; the drawing area (TimelineArea) paints this state and routes the mouse
// into the operations below. The state is read through the accessors and changed only through
// the operations.
class TimelineWidget final : public QWidget {
    Q_OBJECT

public:
    static constexpr double MIN_CLIP_GAP = clip_rules::MIN_CLIP_GAP;
    static constexpr double DEFAULT_NEW_CLIP_DURATION = clip_rules::DEFAULT_NEW_CLIP_DURATION;
    static constexpr double MIN_NEW_CLIP_DURATION = clip_rules::MIN_NEW_CLIP_DURATION;
    // An edge drag never makes a clip shorter than this.
    static constexpr double MIN_EDGE_CLIP_LENGTH = clip_rules::MIN_EDGE_CLIP_LENGTH;
    static constexpr double MIN_ZOOM = timeline_math::MIN_ZOOM;
    static constexpr double MAX_ZOOM = timeline_math::MAX_ZOOM;
    static constexpr double ZOOM_STEP = 1.5;
    static constexpr int RULE_ALERT_MS = 3000;

    // Values of `drag_type`.
    static QString drag_playhead() { return QStringLiteral("playhead"); }
    static QString drag_cut_start() { return QStringLiteral("cut_start"); }
    static QString drag_cut_end() { return QStringLiteral("cut_end"); }

    explicit TimelineWidget(QWidget* parent = nullptr);
    ~TimelineWidget() override;
    Q_DISABLE_COPY_MOVE(TimelineWidget)

    // How long a rule alert stays (RULE_ALERT_MS unless a test shortens it).
    int rule_alert_interval() const { return m_rule_alert_ms; }
    void set_rule_alert_interval(int ms) { m_rule_alert_ms = ms; }

    // --- State ---
    double duration() const { return m_duration; }  // <= 0: no video, every clip operation is off
    double current_position() const { return m_current_position; }  // playhead, within 0..duration
    bool cut_mode() const { return m_cut_mode; }
    const std::vector<Clip>& cut_segments() const { return m_cut_segments; }  // saved clips, ascending start
    std::optional<int> active_cut_index() const { return m_active_cut_index; }
    std::optional<double> cut_start() const { return m_cut_start; }  // current selection
    std::optional<double> cut_end() const { return m_cut_end; }
    std::optional<double> draft_cut_start() const { return m_draft_cut_start; }  // stored draft
    std::optional<double> draft_cut_end() const { return m_draft_cut_end; }
    double zoom_level() const { return m_zoom_level; }
    double scroll_offset() const { return m_scroll_offset; }  // time at the left edge of the drawing area
    bool dragging() const { return m_dragging; }  // during a left-button drag in the drawing area
    const QString& drag_type() const { return m_drag_type; }  // "playhead", "cut_start", "cut_end"; empty when absent

    // --- Widgets ---
    QPushButton* cut_btn() const { return m_cut_btn; }
    QPushButton* crop_btn() const { return m_crop_btn; }
    QWidget* cut_controls() const { return m_cut_controls; }  // the clip bar, "clipControlsBar"
    QPushButton* apply_cut_btn() const { return m_apply_cut_btn; }
    QPushButton* export_clips_btn() const { return m_export_clips_btn; }
    QPushButton* delete_clip_btn() const { return m_delete_clip_btn; }
    QPushButton* cancel_cut_btn() const { return m_cancel_cut_btn; }
    QLabel* zoom_level_label() const { return m_zoom_level_label; }
    QPushButton* zoom_out_btn() const { return m_zoom_out_btn; }
    QPushButton* zoom_reset_btn() const { return m_zoom_reset_btn; }
    QPushButton* zoom_in_btn() const { return m_zoom_in_btn; }
    QLabel* time_label() const { return m_time_label; }
    QLabel* rule_alert_label() const { return m_rule_alert_label; }
    // In cut mode, the selection's in, out and length; hidden while there is no whole selection.
    QLabel* clip_readout_label() const { return m_clip_readout_label; }
    TimelineArea* timeline_area() const { return m_timeline_area; }
    QScrollBar* scrollbar() const { return m_scrollbar; }

    // --- Texts ---
    void set_translator(Translator translator);
    void apply_translations();

    // --- Operations called from outside ---
    void set_duration(double seconds);
    // Frames per second of the video: clip edges snap to its frame boundaries. 0 (unknown) or
    // less: no snapping.
    void set_frame_rate(double fps);
    double frame_rate() const { return m_frame_rate; }
    clip_rules::FrameGrid frame_grid() const { return {m_frame_rate, m_duration}; }
    // The stills drawn along the track (none: the plain track).
    void set_thumbnails(std::vector<TrackThumbnails::Still> stills);
    const TrackThumbnails& thumbnails() const { return m_thumbnails; }
    // Moves the playhead and scrolls it into view; emits nothing.
    void set_position(double seconds);
    // Replaces the whole clip state (project load, reload after a cut).
    void set_cut_times(std::optional<double> start, std::optional<double> end, const std::vector<Clip>& segments = {});
    void cancel_cut();
    // Clip editing on (the clip bar shows) or off (the bar hides); clips and selection stay.
    void enter_cut_mode();
    void exit_cut_mode();
    // A left-button drag of `type` (a drag_* value) begins or ends in the drawing area.
    void start_drag(const QString& type);
    void end_drag();

    // --- View ---
    double visible_duration() const;
    double largest_offset() const;
    // Time <-> pixel mapping of the drawing area for a given width.
    timeline_math::TimeMapper time_mapper(double width) const;
    void set_scroll_offset(double seconds);
    void set_zoom_and_center(double zoom, double center);
    void zoom_in();
    void zoom_out();
    void reset_zoom();

    // --- Clips ---
    void on_create_clip_clicked();
    void apply_cut();
    // Asks for the clips the track shows to be written as new files (export_clips_requested);
    // the clips stay as they are.
    void export_clips();
    void delete_selected_clip();
    void on_crop_clicked();
    std::optional<Clip> get_draft_segment() const;
    std::optional<Clip> get_stored_draft_segment() const;
    void set_cut_start(double seconds);
    void set_cut_end(double seconds);
    void _set_active_segment(std::optional<int> index);
    void _clear_active_segment();
    void _update_active_segment();
    void _show_rule_alert(const QString& message);
    // Emits cut_changed with the current selection, -1.0 for an absent bound; a finished edit,
    // so it is also a step of the edit history.
    void _emit_cut_changed();

    // --- Keyboard edits at the playhead ---
    // The in (start) of the active clip moves to the playhead, by the rules of an edge drag. With
    // no active clip, or the playhead at or after its out, a clip is made at the playhead like
    // the create button does. A playhead on another clip or its protected edge changes nothing
    // and shows the overlap alert.
    void mark_in_at_playhead();
    // The out (end) of the active clip moves to the playhead; with no active clip, or the
    // playhead at or before its in, a clip ending at the playhead is made. Refused like
    // mark_in_at_playhead.
    void mark_out_at_playhead();
    // Removes the active clip; nothing without one. Returns whether a clip was removed.
    bool delete_active_clip();

    // Puts `clips` in place of the clips that reach into `range` (of every clip without one), as
    // one step of the edit history, and shows them in cut mode with none being edited. The clips
    // must already keep the clip rules among themselves; one that comes too close to a clip kept
    // outside the range is dropped.
    void replace_clips(const std::vector<Clip>& clips, std::optional<Clip> range = std::nullopt);

    // --- Edit history ---
    // The clip track as it is now.
    ClipState clip_state() const;
    // Puts the clip track back to `state` (its active clip only when it still exists); emits
    // nothing and records nothing.
    void restore_clip_state(const ClipState& state);
    // The present clips become the start of a new history (a project loaded, a video replaced).
    void reset_edit_history();
    // One finished edit back or forward; the clips show in cut mode and cut_changed is emitted.
    // Nothing happens during a drag or when there is no such step. Returns whether it moved.
    bool undo_clip_edit();
    bool redo_clip_edit();
    bool can_undo() const { return m_history.can_undo(); }
    bool can_redo() const { return m_history.can_redo(); }

    // --- Controls ---
    void update_time_label();
    void _update_zoom_label();
    void _update_scrollbar();
    void on_scrollbar_changed(int value);
    void _update_cut_summary();
    void _update_clip_readout();

    // --- Class-level helpers ---
    static QString format_time_detailed(double seconds) { return timeline_math::format_time_detailed(seconds); }
    static QString format_time_for_timeline(double seconds, double time_step)
    {
        return timeline_math::format_time_for_timeline(seconds, time_step);
    }
    static double _get_major_time_step(double time_step) { return timeline_math::get_major_time_step(time_step); }
    static bool _is_major_tick(double time, double step) { return timeline_math::is_major_tick(time, step); }
    static QIcon _create_crop_icon();

signals:
    // The user put the playhead somewhere with the mouse.
    void position_changed(double seconds);
    // The user is dragging the playhead (or pressed on the track and drags on); it is at
    // `seconds` now. Where the drag ends comes as position_changed on release.
    void scrubbed(double seconds);
    // The selection changed; -1.0 for an absent bound.
    void cut_changed(double start, double end);
    // The apply button, with the normalised, non-empty clip list.
    void apply_destructive_cut(const std::vector<Clip>& segments);
    void export_clips_requested(const std::vector<Clip>& segments);
    void crop_requested();
    // The undo or redo step available changed.
    void history_changed();

private:
    void setup_ui();
    QString _tr(const QString& key) const;
    // After any change of clips, selection, zoom, offset or duration.
    void _refresh();
    // Moves the active clip's edge to the playhead (`in`: its start) unless the playhead lies
    // outside the room the clip's neighbours leave it.
    void _move_active_edge_to_playhead(bool in);
    void _add_clip(const clip_rules::NewClip& made);
    bool _step_history(bool forward);

    double m_duration = 0.0;
    double m_frame_rate = 0.0;
    TrackThumbnails m_thumbnails;
    double m_current_position = 0.0;
    bool m_cut_mode = false;
    std::vector<Clip> m_cut_segments;
    std::optional<int> m_active_cut_index;
    std::optional<double> m_cut_start;
    std::optional<double> m_cut_end;
    std::optional<double> m_draft_cut_start;
    std::optional<double> m_draft_cut_end;
    double m_zoom_level = 1.0;
    double m_scroll_offset = 0.0;
    bool m_dragging = false;
    QString m_drag_type;

    QPushButton* m_cut_btn = nullptr;
    QPushButton* m_crop_btn = nullptr;
    QWidget* m_cut_controls = nullptr;
    QPushButton* m_apply_cut_btn = nullptr;
    QPushButton* m_export_clips_btn = nullptr;
    QPushButton* m_delete_clip_btn = nullptr;
    QPushButton* m_cancel_cut_btn = nullptr;
    QLabel* m_zoom_level_label = nullptr;
    QPushButton* m_zoom_out_btn = nullptr;
    QPushButton* m_zoom_reset_btn = nullptr;
    QPushButton* m_zoom_in_btn = nullptr;
    QLabel* m_time_label = nullptr;
    QLabel* m_rule_alert_label = nullptr;
    QLabel* m_clip_readout_label = nullptr;
    TimelineArea* m_timeline_area = nullptr;
    QScrollBar* m_scrollbar = nullptr;

    ClipHistory m_history;
    Translator m_translator = identity_translator();
    int m_rule_alert_ms = RULE_ALERT_MS;
};
