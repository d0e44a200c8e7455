#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "ui/controllers/EditorContext.h"

class PlaybackController;
class QMenu;
class QMenuBar;

// The keyboard of the main window: the Edit and Playback menus, whose entries carry the
// transport and trim keys. The keys are the window's own (they work wherever the focus is in the
// window, and not while a dialog of it is open); a key whose action cannot run now does nothing.
//
// Transport keys move the player and the playhead together; clip keys change the clips only
// through the timeline's operations, so the clip rules, their alerts, the saving and the edit
// history are the same as with the mouse. No key works while a cut or crop replaces the video;
// the clip keys also rest while an export runs.
class KeyController final : public QObject {
    Q_OBJECT

public:
    enum class Key {
        play_pause,
        frame_back,
        frame_forward,
        second_back,
        second_forward,
        go_start,
        go_end,
        shuttle_back,
        shuttle_pause,
        shuttle_forward,
        prev_edge,
        next_edge,
        prev_keyframe,
        next_keyframe,
        prev_detected,
        next_detected,
        snapshot,
        undo,
        redo,
        mark_in,
        mark_out,
        delete_clip,
    };
    static constexpr int KEY_COUNT = int(Key::delete_clip) + 1;

    // Frame length used when the video's metadata has no usable frame rate.
    static constexpr double FALLBACK_FPS = 25.0;
    // Each further L doubles the playback rate up to this.
    static constexpr double MAX_SHUTTLE_RATE = 4.0;

    KeyController(const EditorContext& editor, PlaybackController& playback, QObject* parent = nullptr);

    // What undo and redo reach once the clip history has nothing left in that direction: the last
    // cut or crop (see EditController::restore_kept_version).
    struct EditHooks {
        std::function<bool()> can_undo;
        std::function<bool()> can_redo;
        std::function<void()> undo;
        std::function<void()> redo;
    };
    void set_edit_hooks(EditHooks hooks);
    // The times the "detected point" keys go to (what the last detection found), and what the
    // snapshot key does.
    void set_detected_points(std::function<std::vector<double>()> points) { m_detected_points = std::move(points); }
    void set_snapshot(std::function<void()> snapshot) { m_snapshot = std::move(snapshot); }
    // Enables undo and redo by what they would reach now.
    void update_history_actions();

    // Adds the Edit and Playback menus to `bar`, every entry with its keys.
    void add_menus(QMenuBar* bar);
    void apply_translations();

    QAction* action(Key key) const { return m_actions[std::size_t(key)]; }
    QMenu* edit_menu() const { return m_edit_menu; }
    QMenu* playback_menu() const { return m_playback_menu; }

    // --- Transport ---
    void toggle_play();
    // Moves stay between the start and the last frame.
    // `frames` frames from the current one (negative: back), paused.
    void step_frames(int frames);
    // `seconds` from the current position, paused.
    void step_seconds(double seconds);
    void go_to_start();
    // The last frame of the video.
    void go_to_end();
    // J: one second back, paused (the media back end does not play backwards).
    void shuttle_back();
    // K: paused at normal speed.
    void shuttle_pause();
    // L: plays forward; pressed again while playing, twice as fast up to MAX_SHUTTLE_RATE.
    void shuttle_forward();
    // To the nearest clip edge, key frame or detected point before (-1) or after (+1) the
    // playhead, paused; nothing when there is none. The key frames are read in the background
    // the first time (the move follows then) and kept until another video is loaded.
    void step_to_edge(int direction);
    void step_to_keyframe(int direction);
    void step_to_detected(int direction);
    void take_snapshot();
    // The time among `times` nearest before (-1) or after (+1) `from`, more than a millisecond
    // away.
    static std::optional<double> next_time(const std::vector<double>& times, double from, int direction);

    // --- Clips ---
    // I and O mark at the playhead, during playback too (which goes on).
    void mark_in();
    void mark_out();
    void delete_clip();
    void undo();
    void redo();

    // Whether the transport keys may act now: a video is loaded and no cut or crop runs.
    bool can_move() const;
    // Whether the clip keys may act now: as can_move, and no export runs.
    bool can_edit_clips() const;

private:
    double fps() const;
    // Where the last frame starts: the player shows a picture there, past it the stream has ended.
    double last_frame_start() const;
    // The position the keys start from: the player's while it plays (it is then paused there),
    // else the playhead.
    double pause_and_current_position();
    void seek_to(double seconds);
    // While the player runs, the playhead is put where the player is.
    void catch_up_with_player();
    void pause();
    bool edit_can_undo() const;
    bool edit_can_redo() const;

    EditorContext m_editor;
    PlaybackController& m_playback;
    std::array<QAction*, KEY_COUNT> m_actions{};
    QMenu* m_edit_menu = nullptr;
    QMenu* m_playback_menu = nullptr;
    EditHooks m_edit_hooks;
    std::function<std::vector<double>()> m_detected_points;
    std::function<void()> m_snapshot;
    // The key frames of the video they were read from (its path and size).
    QString m_keyframes_of;
    std::vector<double> m_keyframes;
    bool m_reading_keyframes = false;
    int m_pending_keyframe_step = 0;
};
