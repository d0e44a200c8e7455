#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QIcon>
#include <QString>
#include <QWidget>

#include "core/model/EditGraph.h"
#include "ui/timeline/TimelineMath.h"
#include "ui/shell/Translator.h"

class QLabel;
class QPushButton;
class QScrollBar;
class TimelineArea;

// The strip below the player: scrubbing, zoom, and the clips the user keeps.
//
// It knows nothing of projects: it is given a duration, clips and a playhead, and reports
// through its four signals. Clips are edited only in cut mode. The saved clips in
// `cut_segments` are kept in ascending order of start, each at least MIN_CLIP_GAP away from
// its neighbours; the drawing area (TimelineArea) paints this state and routes the mouse
// into the operations below. Fields are public because the main window and the controllers
// read them directly (`cut_segments`, `cut_mode`, `dragging`, `current_position`).
class TimelineWidget final : public QWidget {
    Q_OBJECT

public:
    static constexpr double MIN_CLIP_GAP = 0.2;
    static constexpr double DEFAULT_NEW_CLIP_DURATION = 5.0;
    static constexpr double MIN_NEW_CLIP_DURATION = 1.0;
    // An edge drag never makes a clip shorter than this.
    static constexpr double MIN_EDGE_CLIP_LENGTH = 0.1;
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
    double duration = 0.0;           // <= 0: no video, every clip operation is off
    double current_position = 0.0;  // playhead, within 0..duration
    bool cut_mode = false;
    std::vector<Clip> cut_segments;  // saved clips, ascending start
    std::optional<int> active_cut_index;
    std::optional<double> cut_start;  // current selection
    std::optional<double> cut_end;
    std::optional<double> draft_cut_start;  // stored draft
    std::optional<double> draft_cut_end;
    double zoom_level = 1.0;
    double scroll_offset = 0.0;  // time at the left edge of the drawing area
    bool dragging = false;       // set by the drawing area during a left-button drag
    QString drag_type;           // "playhead", "cut_start", "cut_end"; empty when absent

    // --- Widgets ---
    QPushButton* cut_btn = nullptr;
    QPushButton* crop_btn = nullptr;
    QWidget* cut_controls = nullptr;  // the clip bar, "clipControlsBar"
    QPushButton* apply_cut_btn = nullptr;
    QPushButton* delete_clip_btn = nullptr;
    QPushButton* cancel_cut_btn = nullptr;
    QLabel* zoom_level_label = nullptr;
    QPushButton* zoom_out_btn = nullptr;
    QPushButton* zoom_reset_btn = nullptr;
    QPushButton* zoom_in_btn = nullptr;
    QLabel* time_label = nullptr;
    QLabel* rule_alert_label = nullptr;
    TimelineArea* timeline_area = nullptr;
    QScrollBar* scrollbar = nullptr;

    // --- Texts ---
    void set_translator(Translator translator);
    void apply_translations();

    // --- Operations called from outside ---
    void set_duration(double seconds);
    // Moves the playhead and scrolls it into view; emits nothing.
    void set_position(double seconds);
    // Replaces the whole clip state (project load, reload after a cut).
    void set_cut_times(std::optional<double> start, std::optional<double> end, const std::vector<Clip>& segments = {});
    void cancel_cut();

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
    void delete_selected_clip();
    void on_crop_clicked();
    std::optional<Clip> get_draft_segment() const;
    std::optional<Clip> get_stored_draft_segment() const;
    void set_cut_start(double seconds);
    void set_cut_end(double seconds);
    void _set_active_segment(std::optional<int> index);
    void _clear_active_segment();
    void _update_active_segment();
    std::pair<double, double> _get_segment_limits(
        std::optional<double> start, std::optional<double> end, std::optional<int> excluded_index) const;
    std::pair<double, double> _get_free_window_for_position(double position) const;
    std::optional<Clip> _build_clip_from_playhead();
    bool _segment_overlaps_existing(const Clip& candidate, std::optional<int> excluded_index = std::nullopt) const;
    void _show_rule_alert(const QString& message);
    // Emits cut_changed with the current selection, -1.0 for an absent bound.
    void _emit_cut_changed();

    // --- Controls ---
    void update_time_label();
    void _update_zoom_label();
    void _update_scrollbar();
    void on_scrollbar_changed(int value);
    void _update_cut_summary();

    // --- Class-level helpers ---
    static QString format_time_detailed(double seconds) { return timeline_math::format_time_detailed(seconds); }
    static QString format_time_for_timeline(double seconds, double time_step)
    {
        return timeline_math::format_time_for_timeline(seconds, time_step);
    }
    static double _get_major_time_step(double time_step) { return timeline_math::get_major_time_step(time_step); }
    static bool _is_major_tick(double time, double step) { return timeline_math::is_major_tick(time, step); }
    // Drops entries whose end is not after their start (or that are not finite) and sorts
    // by start, keeping the order of equal starts. Overlaps stay.
    static std::vector<Clip> _sort_segments(const std::vector<Clip>& segments);
    // Sorted, then each entry kept only if it starts at least MIN_CLIP_GAP after the end of
    // the last kept one. Nothing is merged or shortened.
    static std::vector<Clip> _normalize_segments(const std::vector<Clip>& segments);
    static QIcon _create_crop_icon();

signals:
    // The user put the playhead somewhere with the mouse.
    void position_changed(double seconds);
    // The selection changed; -1.0 for an absent bound.
    void cut_changed(double start, double end);
    // The apply button, with the normalised, non-empty clip list.
    void apply_destructive_cut(const std::vector<Clip>& segments);
    void crop_requested();

private:
    void setup_ui();
    QString _tr(const QString& key) const;
    // After any change of clips, selection, zoom, offset or duration.
    void _refresh();

    Translator m_translator = identity_translator();
    int m_rule_alert_ms = RULE_ALERT_MS;
};
