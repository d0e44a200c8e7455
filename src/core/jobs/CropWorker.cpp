/*
 * Runs a destructive crop on the job thread. run checks the paths, takes the folder lock and
 * probes the input. It then runs the tool while turning its status lines into progress, checks the
 * result, and only then replaces the input. The running tool's handle is shared with
 * stop_running_work under m_child_mutex, so a stop from another thread can end the tool at once.
 * Failure paths discard the temporary result only when this run owns it, and the run reports
 * through a finished or error signal.
 */
#include "core/jobs/CropWorker.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "core/platform/ChildHandle.h"
#include "core/base/Errors.h"
#include "core/media/FFProbe.h"
#include "core/media/FFmpeg.h"
#include "core/store/FileReplace.h"
#include "core/base/Logger.h"
#include "core/media/OutputContainer.h"
#include "core/media/ResultCheck.h"
#include "core/media/EncoderPolicy.h"
#include "core/media/commands/CropCommands.h"
#include "core/store/Temporaries.h"

namespace {

// The first `count` characters of a text, never splitting a surrogate pair.
QString head_of(const QString& text, qsizetype count)
{
    // Example: with count 5 and a high surrogate at index 4, only 4 characters are kept, so the
    // pair stays whole.
    if (text.size() <= count)
        return text;
    if (count > 0 && text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count);
}

} // namespace

CropWorker::CropWorker(QString input_path, QString temp_path, int crop_x, int crop_y, int crop_width, int crop_height,
    QObject* parent)
    : Job(parent), m_input_path(std::move(input_path)), m_temp_path(std::move(temp_path)), m_crop_x(crop_x),
      m_crop_y(crop_y), m_crop_width(crop_width), m_crop_height(crop_height),
      m_result_path(output_container::result_path_for(m_input_path, m_temp_path))
{
}

CropWorker::~CropWorker()
{
    end_before_destruction();
}

void CropWorker::stop_running_work()
{
    // Under the lock the job's thread cannot drop the handle meanwhile; the handle itself never
    // reaches a process other than the tool, even if that has just ended.
    std::lock_guard lock(m_child_mutex);
    if (m_child)
        m_child->terminate_then_kill(FFmpeg::terminate_grace_ms);
}

void CropWorker::_set_child(std::unique_ptr<ChildHandle> child)
{
    // The old handle is moved out under the lock and destroyed after the lock is released, so
    // closing it never holds the mutex that stop_running_work waits on.
    std::unique_ptr<ChildHandle> previous;
    {
        std::lock_guard lock(m_child_mutex);
        previous = std::exchange(m_child, std::move(child));
    }
}

QString CropWorker::crop_filter() const
{
    return QStringLiteral("crop=%1:%2:%3:%4").arg(m_crop_width).arg(m_crop_height).arg(m_crop_x).arg(m_crop_y);
}

std::optional<double> CropWorker::parse_status_time(const QString& line)
{
    // A cheap substring test skips the regular expression for the many lines that carry no time.
    if (!line.contains(QLatin1String("time=")))
        return std::nullopt;
    // Example: "time=00:01:05.50" gives 0 * 3600 + 1 * 60 + 5.5 = 65.5 seconds. Other forms, such
    // as a sign before the hours, do not match.
    static const QRegularExpression pattern(QStringLiteral(R"(time=(\d{2}):(\d{2}):(\d{2}\.\d{2}))"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok_h = false;
    bool ok_m = false;
    bool ok_s = false;
    const double hours = match.capturedView(1).toDouble(&ok_h);
    const double minutes = match.capturedView(2).toDouble(&ok_m);
    const double seconds = match.capturedView(3).toDouble(&ok_s);
    if (!ok_h || !ok_m || !ok_s)
        return std::nullopt;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

QString CropWorker::format_mm_ss(double seconds)
{
    // The negated comparison also catches NaN, which fails every comparison.
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        seconds = 0.0;
    const auto minutes = static_cast<qint64>(std::floor(seconds / 60.0));
    // Example: 125.7 gives 02:05. The minutes widen past 99 rather than wrap.
    const auto rest = static_cast<int>(std::floor(seconds - static_cast<double>(minutes) * 60.0));
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

frame_geometry::Rect CropWorker::output_rect(int frame_width, int frame_height) const
{
    // The rectangle the crop leaves, computed by the command builder from the frame size.
    return CropCommands::output_rect({m_crop_x, m_crop_y, m_crop_width, m_crop_height}, frame_width, frame_height);
}

QString CropWorker::tool_output() const
{
    std::lock_guard lock(m_output_mutex);
    return m_tool_output;
}

std::optional<VideoMetadata> CropWorker::_probe_input() const
{
    try {
        // A failed probe is logged and tolerated. The crop still runs, but without a known
        // duration for progress and with an empty result expectation.
        VideoMetadata metadata = FFProbe::get_metadata(m_input_path);
        get_logger().info(QStringLiteral("Duración del video: %1s").arg(metadata.duration, 0, 'f', 2));
        return metadata;
    } catch (const std::exception& e) {
        get_logger().warning(QStringLiteral("No se pudo obtener duración del video: ") + error_text(e));
        return std::nullopt;
    }
}

QStringList CropWorker::_command() const
{
    // Builds the tool's arguments from the rectangle and whatever metadata the probe gave,
    // possibly none.
    return CropCommands::crop({.input_path = m_input_path, .temp_path = m_temp_path,
        .rect = {m_crop_x, m_crop_y, m_crop_width, m_crop_height}, .metadata = m_metadata});
}

void CropWorker::run()
{
    Log& log = get_logger();
    // Held until the run has reported: no other job writes this folder meanwhile, so the result
    // removed on a failure is this run's own.
    std::unique_ptr<temporaries::JobLock> job_lock;
    // Reset first: until the folder lock is held this run owns no result, so a failure before that
    // point (bad paths, a refused lock) removes nothing.
    m_owns_result = false;
    try {
        log.info(QStringLiteral("=== INICIANDO CROP DESTRUCTIVO EN THREAD ==="));
        log.info(QStringLiteral("Parámetros: x=%1, y=%2, width=%3, height=%4")
                     .arg(m_crop_x)
                     .arg(m_crop_y)
                     .arg(m_crop_width)
                     .arg(m_crop_height));
        temporaries::check_job_paths(m_input_path, m_temp_path);
        job_lock = std::make_unique<temporaries::JobLock>(QFileInfo(m_temp_path).absolutePath());
        if (!job_lock->acquired())
            throw RuntimeError(QStringLiteral("Otro trabajo está modificando los archivos de ") + QFileInfo(m_temp_path).absolutePath());
        m_owns_result = true;
        m_metadata = _probe_input();
        if (m_metadata)
            m_video_duration = m_metadata->duration;
        if (m_metadata && encoder_policy::interlace_is_lost(*m_metadata))
            log.warning(QStringLiteral("El video es entrelazado pero se gira o se escala al recortarlo: se escribe progresivo"));
        // The tool's lookup fails here, before anything starts.
        const QStringList cmd = _command();
        log.info(QStringLiteral("Ejecutando FFmpeg: ") + cmd.join(QLatin1Char(' ')));
        emit progress(0, QStringLiteral("Iniciando proceso de crop..."));

        const std::optional<double> duration = m_video_duration;
        QString tool_output;  // every line as read, each completed one with its LF
        int highest = 0;
        const auto handle_line = [&](const QString& line) {
            tool_output += line;
            const std::optional<double> time = parse_status_time(line.trimmed());
            if (!time)
                return;
            // With a known duration, progress is the floored share of it, capped at 100 and only
            // ever raised. At 65.5 s of 131 s it reports 50 percent, and a later line with an
            // earlier time is not shown.
            if (duration && *duration > 0) {
                const int percent = static_cast<int>(std::min(std::floor(*time / *duration * 100.0), 100.0));
                if (percent > highest) {
                    highest = percent;
                    emit progress(percent, QStringLiteral("Cropeando video... %1% (%2/%3)")
                                               .arg(percent)
                                               .arg(format_mm_ss(*time), format_mm_ss(*duration)));
                    log.debug(QStringLiteral("Progreso: %1%").arg(percent));
                }
            } else {
                // Without a duration, only the time reached is shown, at 0 percent.
                emit progress(0, QStringLiteral("Cropeando video... ") + format_mm_ss(*time));
            }
        };
        ProcessOptions options;
        // stop() ends the tool from the caller's thread at once, through its process id.
        options.on_started = [this](qint64 pid) { _set_child(ChildHandle::open(pid)); };
        const LineRunResult run
            = FFmpeg::run_reading_lines(cmd, handle_line, [this] { return isInterruptionRequested(); }, options);
        // The handle is dropped as soon as the tool has ended, so a later stop has nothing to
        // terminate.
        _set_child(nullptr);
        // A stop request seen after the tool ended still counts as a cancel, and the result is
        // removed.
        if (run.cancelled || isInterruptionRequested()) {
            log.info(QStringLiteral("Crop interrumpido por el usuario"));
            _discard_result();
            emit finished(false, QStringLiteral("Crop cancelado por el usuario"));
            return;
        }
        const int code = run.returncode;

        if (code != 0 || run.write_failure) {
            // A tool that reports a failed write of its result has failed, whatever its exit code.
            QString message = code != 0 ? QStringLiteral("FFmpeg falló con código %1").arg(code)
                                        : QStringLiteral("FFmpeg no pudo escribir el resultado");
            if (run.write_failure)
                message += QStringLiteral(": ") + *run.write_failure;
            // The full output goes to the log; only an excerpt of it goes into the signal.
            log.error(message + QStringLiteral(": ") + tool_output);
            {
                std::lock_guard lock(m_output_mutex);
                m_tool_output = tool_output;
            }
            _discard_result();
            // The lines that name the cause, not the banner the output starts with.
            emit error(message + QStringLiteral("\n\n") + head_of(FFmpeg::error_summary(tool_output), error_excerpt_chars));
            return;
        }
        const QFileInfo result(m_temp_path);
        // A missing file is reported without discarding, since there is nothing to remove.
        if (!result.exists()) {
            const QString message = QStringLiteral("El archivo temporal no se creó: ") + m_temp_path;
            log.error(message);
            emit error(message);
            return;
        }
        if (result.size() == 0) {
            const QString message = QStringLiteral("El archivo temporal está vacío (0 bytes): ") + m_temp_path;
            log.error(message);
            _discard_result();
            emit error(message);
            return;
        }
        log.info(QStringLiteral("Archivo temporal creado exitosamente: %1 (tamaño: %2 MB)")
                     .arg(m_temp_path)
                     .arg(static_cast<double>(result.size()) / 1048576.0, 0, 'f', 2));

        // The crop keeps every picture and every sound track: the result lasts as long as the
        // input and has as many audio streams.
        result_check::Expectation expected;
        if (m_metadata) {
            expected.duration = m_metadata->duration;
            expected.fps = m_metadata->fps;
            expected.audio_streams = static_cast<int>(m_metadata->audio_codecs.size());
        }
        // When the check fails, the tool's output is kept for the error details and the result is
        // discarded, so the input is left untouched.
        if (const std::optional<QString> wrong = result_check::failure(m_temp_path, expected)) {
            {
                std::lock_guard lock(m_output_mutex);
                m_tool_output = tool_output;
            }
            _discard_result();
            emit error(QStringLiteral("El resultado del crop no es válido (%1); el video no se modificó").arg(*wrong));
            return;
        }

        emit progress(90, QStringLiteral("Crop completado, reemplazando archivo..."));
        // The callback builds the error text from the number of tries and the reason.
        const bool replaced = replace_input_with_result(m_temp_path, m_input_path, m_result_path,
            [](int tries, const QString& reason) -> QString {
                return QStringLiteral("Error: No se pudo eliminar el archivo después de %1 intentos: %2")
                    .arg(tries)
                    .arg(reason);
            });
        if (!replaced) {
            // The whole, checked result waits under its own name; the next start removes it.
            emit finished(false, QStringLiteral("Error al reemplazar el archivo original"));
            return;
        }
        emit progress(100, QStringLiteral("Crop aplicado correctamente"));
        emit finished(true, QStringLiteral("Crop aplicado correctamente"));
    } catch (const std::exception& e) {
        // Any exception, from the path checks, the probe setup, the command or the replacement,
        // ends in one path: drop the child handle, log, discard and report.
        _fail(error_text(e));
    } catch (...) {
        _fail(QStringLiteral("error desconocido"));
    }
}

void CropWorker::_fail(const QString& reason)
{
    // Clears the handle in case an exception was thrown while the tool's handle was still set.
    _set_child(nullptr);
    get_logger().error(QStringLiteral("Error en worker de crop: ") + reason);
    _discard_result();
    emit error(QStringLiteral("Error durante el crop: ") + reason);
}

void CropWorker::_discard_result() const
{
    // Only a result this run may have written: the paths were checked and the folder's lock is
    // held, so the name is never the input's nor another job's.
    if (m_owns_result)
        remove_temporary_result(m_temp_path);
}
