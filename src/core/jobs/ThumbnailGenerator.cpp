/*
 * Probes a video's duration, then runs one ffmpeg still per index at evenly spaced times,
 * reporting after each still written. Every tool run carries a cancel check on the interruption
 * flag, so stop() ends a running tool instead of waiting for it, and a stopped run returns without
 * finished or error. A failed still is logged and skipped rather than ending the run.
 */
#include "core/jobs/ThumbnailGenerator.h"

#include <cmath>

#include <QDir>
#include <QStringList>

#include "core/base/Errors.h"
#include "core/media/FFProbe.h"
#include "core/media/FFmpeg.h"
#include "core/base/Logger.h"
#include "core/base/NumberFormat.h"
#include "core/media/commands/ProbeCommands.h"
#include "core/media/commands/ThumbnailCommands.h"

ThumbnailGenerator::ThumbnailGenerator(QString video_path, QString output_dir, int count, int width, QObject* parent)
    : Job(parent), m_video_path(std::move(video_path)), m_output_dir(std::move(output_dir)), m_count(count),
      m_width(width)
{
    // A folder that cannot be made shows up as failed stills, each logged.
    QDir().mkpath(m_output_dir);
}

double ThumbnailGenerator::still_time(double duration, int count, int index)
{
    // Stills at duration * k / (count + 1), k = 1 ... count.
    const double interval = count > 0 ? duration / (count + 1) : duration;
    return interval * (index + 1);
}

QString ThumbnailGenerator::still_file_name(int index)
{
    // The index is padded to four digits with zeros, so 7 gives thumb_0007.jpg; from 10000 on the
    // name just grows wider.
    return QStringLiteral("thumb_%1.jpg").arg(index, 4, 10, QLatin1Char('0'));
}

ThumbnailGenerator::~ThumbnailGenerator()
{
    end_before_destruction();
}

double ThumbnailGenerator::_get_duration() const
{
    ProcessOptions options;
    options.environment = FFProbe::_get_env_with_ffmpeg_path();
    options.should_cancel = [this] { return isInterruptionRequested(); };
    const RunResult run =
        FFmpeg::run_command(ProbeCommands::duration(m_video_path), duration_timeout_seconds, false, options);
    // A stop during the probe returns 0 before the exit code is read, so a stop is never reported
    // as a probe failure.
    if (isInterruptionRequested())
        return 0.0;
    if (run.returncode != 0)
        throw RuntimeError(QStringLiteral("No se pudo obtener duración: ") + run.stderr_text);
    const QString text = run.stdout_text.trimmed();
    bool ok = false;
    const double duration = text.toDouble(&ok);
    // "N/A" (a file without a duration) is no number; neither is an infinite or undefined one.
    if (!ok || !std::isfinite(duration))
        throw ValueError(QStringLiteral("Duración no válida: '%1'").arg(text));
    return duration;
}

void ThumbnailGenerator::run()
{
    // Checked first, so a stop raised by now runs no tool at all.
    if (isInterruptionRequested())
        return;
    try {
        const double duration = _get_duration();
        // A stop ends a tool that is running at once (a stuck one included), not after it.
        ProcessOptions still_options;
        still_options.should_cancel = [this] { return isInterruptionRequested(); };
        const QDir folder(m_output_dir);
        for (int i = 0; i < m_count; ++i) {
            if (isInterruptionRequested()) {
                get_logger().info(QStringLiteral("Generación de thumbnails interrumpida"));
                return;
            }
            const double time = still_time(duration, m_count, i);
            const QString file = folder.filePath(still_file_name(i));
            const RunResult still = FFmpeg::run_command(
                ThumbnailCommands::still(
                    {.video_path = m_video_path, .output_path = file, .time = time, .width = m_width}),
                still_timeout_seconds, false, still_options);
            // Checked before the return code, so a still cut short by a stop ends the run instead
            // of being logged as a failure.
            if (isInterruptionRequested()) {
                get_logger().info(QStringLiteral("Generación de thumbnails interrumpida"));
                return;
            }
            if (still.returncode != 0) {
                get_logger().warning(QStringLiteral("Error generando thumbnail %1: %2").arg(i).arg(still.stderr_text));
                continue;
            }
            // Reports the index reached, not the stills written: after a failed still the next
            // report jumps by two.
            emit progress(i + 1, m_count);
        }
        emit finished();
    } catch (const std::exception& e) {
        const QString message = error_text(e);
        get_logger().error(QStringLiteral("Error en generación de thumbnails: ") + message);
        emit error(message);
    }
}
