#include "ui/controllers/PlaybackController.h"

#include <cmath>

#include <QTimer>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "ui/effects/EffectsPanel.h"
#include "ui/shell/MainWindow.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/player/VideoPlayerWidget.h"

PlaybackController::PlaybackController(MainWindow& window_, QObject* parent) : QObject(parent), window(window_) {}

void PlaybackController::sync_timeline_with_player()
{
    try {
        if (!window.current_project || !window.current_metadata || window.timeline->dragging)
            return;
        const double position = window.player->get_position();
        if (std::abs(position - window.timeline->current_position) > SYNC_THRESHOLD_SECONDS)
            window.timeline->set_position(position);
        window.effects_panel->set_video_info(window.current_project->input_path, position);
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error sincronizando timeline: ") + error_text(e));
    }
}

void PlaybackController::on_timeline_position_changed(double position)
{
    try {
        if (!window.current_project)
            return;
        const auto position_ms = static_cast<qint64>(position * 1000.0);
        QTimer* timer = window.timeline_sync_timer;
        timer->stop();
        window.player->set_position(position_ms);
        QTimer::singleShot(SEEK_SYNC_PAUSE_MS, timer, [timer] { timer->start(); });
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error cambiando posición desde timeline: ") + error_text(e));
    }
}
