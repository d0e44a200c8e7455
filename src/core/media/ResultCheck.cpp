/*
 * Decides whether a job's output file may replace the project video. failure first checks that
 * ffprobe can be located, then find_failure runs its checks in a fixed order: the file exists, it
 * probes, its audio stream count, its duration and its picture count. It stops at the first
 * mismatch and returns a Spanish reason. Picture counts come from the MP4/MOV index when the probe
 * gives one; otherwise count_pictures runs a second ffprobe. duration_tolerance sizes the window
 * allowed around the expected length.
 */
#include "core/media/ResultCheck.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/media/FFProbe.h"
#include "core/media/FFmpeg.h"
#include "core/media/VideoMetadata.h"
#include "core/media/commands/ProbeCommands.h"

namespace result_check {

namespace {

// The smallest duration window. At 30 fps one frame is about 0.033 s, so 0.05 s is used instead.
constexpr double shortest_tolerance = 0.05;

QString seconds_text(double seconds)
{
    // Two decimals: 3.2 prints as "3.20".
    return QString::number(seconds, 'f', 2);
}

// The first video stream's packets as ffprobe counts them; an error text when it cannot.
std::optional<std::int64_t> count_pictures(const QString& path, QString& reason)
{
    ProcessOptions options;
    options.environment = FFProbe::_get_env_with_ffmpeg_path();
    const RunResult run = FFmpeg::run_command(ProbeCommands::picture_count(path), FFProbe::timeout_seconds, false, options);
    bool ok = false;
    // An MPEG-TS lists its streams twice, under the program and on their own: the first line.
    const qlonglong count
        = run.stdout_text.trimmed().section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(','), 0, 0).trimmed().toLongLong(&ok);
    // On a nonzero exit or a non-numeric answer, ffprobe's stderr becomes the reason. When stderr
    // is empty, the quoted stdout is used instead.
    if (run.returncode != 0 || !ok) {
        reason = run.stderr_text.trimmed();
        if (reason.isEmpty())
            reason = QStringLiteral("respuesta inválida de ffprobe: '%1'").arg(run.stdout_text.trimmed());
        return std::nullopt;
    }
    return count;
}

std::optional<QString> find_failure(const QString& path, const Expectation& expected)
{
    // A missing path, or a directory, fails before any probe runs.
    if (!QFileInfo(path).isFile())
        return QStringLiteral("el archivo no existe");
    VideoMetadata result;
    try {
        result = FFProbe::get_metadata(path);
    } catch (const std::exception& e) {
        return QStringLiteral("el archivo no se puede leer: ") + error_text(e);
    }
    // Example: expected 2 and the result has 1, giving "tiene 1 pistas de audio en lugar de 2".
    if (expected.audio_streams && result.audio_codecs.size() != *expected.audio_streams) {
        return QStringLiteral("tiene %1 pistas de audio en lugar de %2")
            .arg(result.audio_codecs.size())
            .arg(*expected.audio_streams);
    }
    if (expected.duration) {
        // The expected rate wins over the probed one, so a wrong rate in the result cannot widen
        // its own window.
        const double tolerance = duration_tolerance(expected.fps.value_or(result.fps));
        // Written as a negated `<=` so that a NaN duration fails the check instead of passing it.
        if (!(std::abs(result.duration - *expected.duration) <= tolerance)) {
            return QStringLiteral("dura %1 s en lugar de %2 s")
                .arg(seconds_text(result.duration), seconds_text(*expected.duration));
        }
    }
    if (expected.pictures) {
        QString reason;
        // MP4 and MOV list every picture in their index: its count is read, not counted again by
        // reading the whole file.
        const bool indexed = result.format_name.contains(QLatin1String("mp4")) || result.format_name.contains(QLatin1String("mov"));
        const std::optional<std::int64_t> pictures
            = indexed && result.frame_count ? result.frame_count : count_pictures(path, reason);
        if (!pictures)
            return QStringLiteral("no se pudieron contar sus imágenes: ") + reason;
        if (*pictures != *expected.pictures)
            return QStringLiteral("tiene %1 imágenes en lugar de %2").arg(*pictures).arg(*expected.pictures);
    }
    return std::nullopt;
}

}  // namespace

double duration_tolerance(double fps)
{
    // The negated test sends zero, negative, NaN and infinite rates to the floor.
    if (!(fps > 0.0) || !std::isfinite(fps))
        return shortest_tolerance;
    // Example: 24 fps gives 0.0417, raised to 0.05; 10 fps gives 0.1.
    return std::max(1.0 / fps, shortest_tolerance);
}

std::optional<QString> failure(const QString& path, const Expectation& expected)
{
    try {
        // Called only to see whether ffprobe can be found. If it throws, the check is skipped and
        // the result counts as passed.
        FFProbe::get_ffprobe_path();
    } catch (const std::exception& e) {
        get_logger().warning(QStringLiteral("No se puede comprobar el resultado %1: %2").arg(path, error_text(e)));
        return std::nullopt;
    }
    std::optional<QString> reason;
    try {
        reason = find_failure(path, expected);
    } catch (const std::exception& e) {
        reason = QStringLiteral("no se pudo comprobar: ") + error_text(e);
    }
    if (reason)
        get_logger().error(QStringLiteral("El resultado %1 no es válido: %2").arg(path, *reason));
    else
        get_logger().info(QStringLiteral("Resultado comprobado: ") + path);
    return reason;
}

}  // namespace result_check
