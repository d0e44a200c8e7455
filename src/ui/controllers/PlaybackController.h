#pragma once

#include <QObject>

#include "ui/controllers/EditorContext.h"


// Keeps the timeline's playhead and the player in step: the window's 100 ms timer moves the
// playhead to the player's position, and a position picked on the timeline seeks the player.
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
    // The user put the timeline's playhead at `position` seconds.
    void on_timeline_position_changed(double position);

private:
    EditorContext m_editor;
};
