/*
 * Carries positions between the timeline and the player, and makes snapshots. A position set on
 * the timeline seeks at once, while a drag goes through the SeekThrottle. Every seek, throttled or
 * not, passes through _seek, which stops the window's sync timer and restarts a single-shot timer.
 * That timer starts the sync timer again SEEK_SYNC_PAUSE_MS later. While the sync timer runs,
 * sync_timeline_with_player pulls the playhead to the player. take_snapshot names the file on the
 * calling thread, runs ffmpeg and publishes the file in a background call, then handles the
 * outcome in a second callback that fills the clipboard and the footer.
 */
#include "ui/controllers/PlaybackController.h"

#include <algorithm>
#include <cmath>

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <QTimer>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/base/NumberFormat.h"
#include "core/media/FFmpeg.h"
#include "core/media/commands/FrameCommands.h"
#include "core/model/ClipNames.h"
#include "core/store/FileReplace.h"
#include "core/store/Temporaries.h"
#include "ui/shell/BackgroundCall.h"
#include "ui/effects/EffectsPanel.h"
#include "core/model/EditorSession.h"
#include "core/store/ProjectManager.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/player/PlaybackControls.h"
#include "ui/player/SeekThrottle.h"
#include "ui/player/VideoPlayerWidget.h"

namespace {

qint64 to_ms(double seconds)
{
    // Truncates toward zero: 1.2349 s becomes 1234 ms. A negative time gives a negative value and
    // is not clamped here.
    return static_cast<qint64>(seconds * 1000.0);
}

} // namespace

PlaybackController::PlaybackController(const EditorContext& editor, QObject* parent) : QObject(parent), m_editor(editor)
{
    // The throttle hands the positions it lets through to _seek. It is parented to this
    // controller, so it is destroyed with it.
    m_scrub_throttle = new SeekThrottle([this](qint64 position_ms) { _seek(position_ms); }, this);
    m_sync_resume = new QTimer(this);
    m_sync_resume->setSingleShot(true);
    // The pause is a minimum: a coarse timer could end it up to 5 % early.
    m_sync_resume->setTimerType(Qt::PreciseTimer);
    m_sync_resume->setInterval(SEEK_SYNC_PAUSE_MS);
    // Only the last seek counts, because each _seek restarts this single-shot timer. A drag that
    // seeks every 50 ms keeps the sync timer stopped until 200 ms after its final seek.
    connect(m_sync_resume, &QTimer::timeout, this, [this] { m_editor.sync_timer->start(); });
}

int PlaybackController::scrub_interval() const
{
    return m_scrub_throttle->interval();
}

void PlaybackController::set_scrub_interval(int ms)
{
    m_scrub_throttle->set_interval(ms);
}

void PlaybackController::sync_timeline_with_player()
{
    try {
        // With no project, no metadata or a drag in progress, the tick does nothing, so the
        // player's position never overrides the user's drag.
        if (!m_editor.session.current_project() || !m_editor.session.current_metadata() || m_editor.timeline->dragging())
            return;
        const double position = m_editor.player->get_position();
        // Example: player at 12.35 s and playhead at 12.30 s differ by 0.05 s, so the playhead
        // stays. With the player at 12.45 s the difference is 0.15 s and the playhead moves.
        if (std::abs(position - m_editor.timeline->current_position()) > SYNC_THRESHOLD_SECONDS)
            m_editor.timeline->set_position(position);
        // The effects panel gets the player's position on every tick, even when the playhead did
        // not move.
        m_editor.effects_panel->set_video_info(m_editor.session.current_project()->input_path, position);
    } catch (const std::exception& e) {
        // A failed tick is only logged at debug level, and the next tick runs as usual.
        get_logger().debug(QStringLiteral("Error sincronizando timeline: ") + error_text(e));
    }
}

void PlaybackController::on_timeline_position_changed(double position)
{
    // A position change that arrives during a drag is treated as a scrub, so it is throttled too.
    if (m_editor.timeline->dragging()) {
        on_timeline_scrubbed(position);
        return;
    }
    try {
        if (!m_editor.session.current_project())
            return;
        // The place where the user let go: it supersedes a drag position still held back.
        m_scrub_throttle->cancel();
        // This seek bypasses the throttle and goes out immediately.
        _seek(to_ms(position));
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error cambiando posición desde timeline: ") + error_text(e));
    }
}

void PlaybackController::on_timeline_scrubbed(double position)
{
    try {
        if (!m_editor.session.current_project())
            return;
        const qint64 position_ms = to_ms(position);
        // The slider shows the drag position at once, even while the throttle still holds the seek
        // back.
        m_editor.player->controls()->show_position(position_ms);
        m_scrub_throttle->request(position_ms);
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error cambiando posición desde timeline: ") + error_text(e));
    }
}

void PlaybackController::_seek(qint64 position_ms)
{
    // The sync would put the playhead back where the player was before the seek landed: it
    // pauses, and every later seek restarts the pause (a drag seeks many times in a row).
    m_editor.sync_timer->stop();
    m_editor.player->set_position(position_ms);
    m_sync_resume->start();
}

void PlaybackController::take_snapshot()
{
    const std::shared_ptr<Project> project = m_editor.session.current_project();
    const std::optional<VideoMetadata>& metadata = m_editor.session.current_metadata();
    if (!project || !metadata)
        return;
    // The picture shown at the playhead: the command finds the one that starts at or before it.
    const double time = std::clamp(m_editor.timeline->current_position(), 0.0, std::max(0.0, metadata->duration));
    const QString folder = project->exports_dir();
    // The name is built from the project's display title and the time with a png extension.
    // unique_in then makes it unique in the exports folder, and the first name of its result is
    // used.
    const QString name = clip_names::unique_in(folder,
        {clip_names::file_name(QStringLiteral("{project}_{start}"), project->display_title(m_editor.session.language()), 1, 1,
            time, time, QStringLiteral("png"))})
                             .front();
    const QString final_path = QDir(folder).filePath(name);
    // ffmpeg writes to a partial path, and only a finished image is published under the final
    // name.
    const QString partial = temporaries::partial_export_path(final_path);
    SnapshotOptions options{project->input_path, partial, time};
    get_logger().info(QStringLiteral("Instantánea en %1 s: %2").arg(format_number(time), final_path));
    background::run(
        this,
        [options, folder, final_path] {
            if (!QDir().mkpath(folder))
                throw RuntimeError(QStringLiteral("No se pudo crear la carpeta ") + folder);
            RunResult run = FFmpeg::run_command(FrameCommands::snapshot(options), 60.0);
            if (run.succeeded() && !QFileInfo(options.output_path).isFile()) {
                // Before the first picture (a video that starts after its sound): that picture.
                SnapshotOptions first = options;
                first.first_from = true;
                run = FFmpeg::run_command(FrameCommands::snapshot(first), 60.0);
            }
            // A failed run, a missing file and an empty file all count as failure, and the partial
            // file is removed. The error text is the write failure if there is one, otherwise
            // ffmpeg's stderr summary, otherwise a fixed text.
            if (!run.succeeded() || !QFileInfo(options.output_path).isFile() || QFileInfo(options.output_path).size() == 0) {
                remove_without_following_links(options.output_path);
                const QString summary = FFmpeg::error_summary(run.stderr_text);
                throw RuntimeError(run.write_failure.value_or(summary.isEmpty() ? QStringLiteral("ffmpeg no escribió la imagen") : summary));
            }
            QString reason;
            // If publishing under the final name fails, the partial file is removed and the reason
            // becomes the error.
            if (!publish_new_file(options.output_path, final_path, &reason)) {
                remove_without_following_links(options.output_path);
                throw RuntimeError(reason);
            }
            return final_path;
        },
        [this](const background::Outcome<QString>& outcome) {
            try {
                // get() rethrows the worker's exception, so success and failure are both handled
                // inside this one try.
                const QString path = outcome.get();
                if (QClipboard* clipboard = QGuiApplication::clipboard())
                    clipboard->setImage(QImage(path));
                get_logger().info(QStringLiteral("Instantánea guardada: ") + path);
                m_editor.services.show_notice(
                    m_editor.tr(QStringLiteral("timeline_snapshot_saved"), {{QStringLiteral("path"), QDir::toNativeSeparators(path)}}));
            } catch (const std::exception& e) {
                get_logger().error(QStringLiteral("Error guardando la instantánea: ") + error_text(e));
                m_editor.services.show_notice(
                    m_editor.tr(QStringLiteral("timeline_snapshot_error"), {{QStringLiteral("error"), error_text(e)}}));
            }
        });
}
