#include "ui/controllers/PlaybackController.h"

#include <cmath>

#include <QTimer>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "ui/effects/EffectsPanel.h"
#include "core/model/EditorSession.h"
#include "core/store/ProjectManager.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/player/VideoPlayerWidget.h"

PlaybackController::PlaybackController(const EditorContext& editor, QObject* parent) : QObject(parent), m_editor(editor) {}

void PlaybackController::sync_timeline_with_player()
{
    try {
        if (!m_editor.session.current_project() || !m_editor.session.current_metadata() || m_editor.timeline->dragging())
            return;
        const double position = m_editor.player->get_position();
        if (std::abs(position - m_editor.timeline->current_position()) > SYNC_THRESHOLD_SECONDS)
            m_editor.timeline->set_position(position);
        m_editor.effects_panel->set_video_info(m_editor.session.current_project()->input_path, position);
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error sincronizando timeline: ") + error_text(e));
    }
}

void PlaybackController::on_timeline_position_changed(double position)
{
    try {
        if (!m_editor.session.current_project())
            return;
        const auto position_ms = static_cast<qint64>(position * 1000.0);
        QTimer* timer = m_editor.sync_timer;
        timer->stop();
        m_editor.player->set_position(position_ms);
        QTimer::singleShot(SEEK_SYNC_PAUSE_MS, timer, [timer] { timer->start(); });
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error cambiando posición desde timeline: ") + error_text(e));
    }
}
