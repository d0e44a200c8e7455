#pragma once

#include <QObject>

#include "ui/controllers/EditorContext.h"

class QTimer;
class SeekThrottle;

// Keeps the timeline's playhead and the player in step: the window's 100 ms timer moves the
// playhead to the player's position, and a position picked on the timeline seeks the player.
// While the user drags on the timeline (the playhead, or a clip edge that the playhead follows)
// the player is sought live, at most once per scrub interval, and the player's position slider
// follows the drag at once.
class PlaybackController final : public QObject {
    Q_OBJECT

public:
    // Differences up to this many seconds leave the playhead where it is.
    static constexpr double SYNC_THRESHOLD_SECONDS = 0.1;
    // How long the sync stays paused after a seek from the timeline.
    static constexpr int SEEK_SYNC_PAUSE_MS = 200;

    explicit PlaybackController(const EditorContext& editor, QObject* parent = nullptr);

    // One tick of the sync timer.
    void sync_timeline_with_player();
    // The user put the timeline's playhead at `position` seconds. During a drag on the timeline
    // the seek is throttled like a scrub; otherwise it goes out at once.
    void on_timeline_position_changed(double position);
    // The user drags the timeline's playhead; it is at `position` seconds now.
    void on_timeline_scrubbed(double position);

    // Saves the picture under the playhead (the frame that starts at or before it) as a PNG in
    // the project's exports folder, whole, upright and with square pixels, named with the time,
    // and puts it on the clipboard; the footer says where it went. Made in the background.
    void take_snapshot();

    // Seeks of a drag go out at most once per this interval; tests change it.
    int scrub_interval() const;
    void set_scrub_interval(int ms);

private:
    void _seek(qint64 position_ms);

    EditorContext m_editor;
    SeekThrottle* m_scrub_throttle = nullptr;
    // Restarts the sync timer SEEK_SYNC_PAUSE_MS after the last seek.
    QTimer* m_sync_resume = nullptr;
};
