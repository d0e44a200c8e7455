#include "core/jobs/CropWorker.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include "core/platform/ChildHandle.h"
#include "core/base/Errors.h"
#include "core/media/FFProbe.h"
#include "core/media/FFmpeg.h"
#include "core/store/FileReplace.h"
#include "core/base/LineSplitter.h"
#include "core/base/Logger.h"
#include "core/media/OutputContainer.h"
#include "core/media/commands/CropCommands.h"
#include "core/store/Temporaries.h"

namespace {

// A child ended by a signal has no exit code of its own: report the negated signal number.
int exit_code_of(const QProcess& process)
{
    if (process.exitStatus() == QProcess::NormalExit)
        return process.exitCode();
    return process.exitCode() != 0 ? -process.exitCode() : -1;
}

// The first `count` characters of a text, never splitting a surrogate pair.
QString head_of(const QString& text, qsizetype count)
{
    if (text.size() <= count)
        return text;
    if (count > 0 && text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count);
}

} // namespace

CropWorker::CropWorker(QString input_path, QString temp_path, int crop_x, int crop_y, int crop_width, int crop_height,
    QObject* parent)
    : QThread(parent), m_input_path(std::move(input_path)), m_temp_path(std::move(temp_path)), m_crop_x(crop_x),
      m_crop_y(crop_y), m_crop_width(crop_width), m_crop_height(crop_height),
      m_result_path(output_container::result_path_for(m_input_path, m_temp_path))
{
}

CropWorker::~CropWorker()
{
    // The owner waits for the thread before deleting it; this is the safety net if it did not.
    requestInterruption();
    wait();
}

void CropWorker::stop()
{
    requestInterruption();
    // Under the lock the job's thread cannot drop the handle meanwhile; the handle itself never
    // reaches a process other than the tool, even if that has just ended.
    std::lock_guard lock(m_child_mutex);
    if (m_child)
        m_child->terminate_then_kill(FFmpeg::terminate_grace_ms);
}

void CropWorker::_set_child(std::unique_ptr<ChildHandle> child)
{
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
    if (!line.contains(QLatin1String("time=")))
        return std::nullopt;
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
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        seconds = 0.0;
    const auto minutes = static_cast<qint64>(std::floor(seconds / 60.0));
    const auto rest = static_cast<int>(std::floor(seconds - static_cast<double>(minutes) * 60.0));
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

frame_geometry::Rect CropWorker::output_rect(int frame_width, int frame_height) const
{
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
    return CropCommands::crop({.input_path = m_input_path, .temp_path = m_temp_path,
        .rect = {m_crop_x, m_crop_y, m_crop_width, m_crop_height}, .metadata = m_metadata});
}

void CropWorker::run()
{
    Log& log = get_logger();
    std::unique_ptr<QProcess> process;
    try {
        log.info(QStringLiteral("=== INICIANDO CROP DESTRUCTIVO EN THREAD ==="));
        log.info(QStringLiteral("Parámetros: x=%1, y=%2, width=%3, height=%4")
                     .arg(m_crop_x)
                     .arg(m_crop_y)
                     .arg(m_crop_width)
                     .arg(m_crop_height));
        temporaries::check_job_paths(m_input_path, m_temp_path);
        const temporaries::JobLock lock(QFileInfo(m_temp_path).absolutePath());
        if (!lock.acquired())
            throw RuntimeError(QStringLiteral("Otro trabajo está modificando los archivos de ") + QFileInfo(m_temp_path).absolutePath());
        m_metadata = _probe_input();
        if (m_metadata)
            m_video_duration = m_metadata->duration;
        // The tool's lookup fails here, before anything starts.
        const QStringList cmd = _command();
        log.info(QStringLiteral("Ejecutando FFmpeg: ") + cmd.join(QLatin1Char(' ')));
        emit progress(0, QStringLiteral("Iniciando proceso de crop..."));

        process = FFmpeg::popen_command(cmd);
        process->setReadChannel(QProcess::StandardError);
        _set_child(ChildHandle::open(process->processId()));

        const std::optional<double> duration = m_video_duration;
        QString tool_output;  // every line as read, each completed one with its LF
        int highest = 0;
        const auto handle_line = [&](const QString& line) {
            tool_output += line;
            const std::optional<double> time = parse_status_time(line.trimmed());
            if (!time)
                return;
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
                emit progress(0, QStringLiteral("Cropeando video... ") + format_mm_ss(*time));
            }
        };
        LineSplitter splitter;
        const auto consume = [&](const QByteArray& chunk) {
            for (const QByteArray& line : splitter.feed(chunk))
                handle_line(QString::fromLocal8Bit(line) + QLatin1Char('\n'));
        };

        for (;;) {
            if (isInterruptionRequested()) {
                log.info(QStringLiteral("Crop interrumpido por el usuario"));
                FFmpeg::stop_child(*process);
                _set_child(nullptr);
                process.reset();
                emit finished(false, QStringLiteral("Crop cancelado por el usuario"));
                return;
            }
            FFmpeg::wait_for_output(*process, FFmpeg::poll_interval_ms);
            consume(process->readAllStandardError());
            if (process->state() == QProcess::NotRunning) {
                consume(process->readAllStandardError());
                if (splitter.has_rest())
                    handle_line(QString::fromLocal8Bit(splitter.take_rest()));
                break;
            }
        }

        process->waitForFinished(-1);
        const int code = exit_code_of(*process);
        _set_child(nullptr);
        process.reset();

        if (code != 0) {
            const QString message = QStringLiteral("FFmpeg falló con código %1").arg(code);
            log.error(message + QStringLiteral(": ") + tool_output);
            {
                std::lock_guard lock(m_output_mutex);
                m_tool_output = tool_output;
            }
            // The lines that name the cause, not the banner the output starts with.
            emit error(message + QStringLiteral("\n\n") + head_of(FFmpeg::error_summary(tool_output), error_excerpt_chars));
            return;
        }
        const QFileInfo result(m_temp_path);
        if (!result.exists()) {
            const QString message = QStringLiteral("El archivo temporal no se creó: ") + m_temp_path;
            log.error(message);
            emit error(message);
            return;
        }
        if (result.size() == 0) {
            const QString message = QStringLiteral("El archivo temporal está vacío (0 bytes): ") + m_temp_path;
            log.error(message);
            emit error(message);
            return;
        }
        log.info(QStringLiteral("Archivo temporal creado exitosamente: %1 (tamaño: %2 MB)")
                     .arg(m_temp_path)
                     .arg(static_cast<double>(result.size()) / 1048576.0, 0, 'f', 2));

        emit progress(90, QStringLiteral("Crop completado, reemplazando archivo..."));
        const bool replaced = replace_input_with_result(m_temp_path, m_input_path, m_result_path,
            [](int tries, const QString& reason) -> QString {
                return QStringLiteral("Error: No se pudo eliminar el archivo después de %1 intentos: %2")
                    .arg(tries)
                    .arg(reason);
            });
        if (!replaced) {
            emit finished(false, QStringLiteral("Error al reemplazar el archivo original"));
            return;
        }
        emit progress(100, QStringLiteral("Crop aplicado correctamente"));
        emit finished(true, QStringLiteral("Crop aplicado correctamente"));
    } catch (const std::exception& e) {
        _fail(process.get(), error_text(e));
    } catch (...) {
        _fail(process.get(), QStringLiteral("error desconocido"));
    }
}

void CropWorker::_fail(QProcess* process, const QString& reason)
{
    if (process)
        FFmpeg::stop_child(*process);
    _set_child(nullptr);
    get_logger().error(QStringLiteral("Error en worker de crop: ") + reason);
    emit error(QStringLiteral("Error durante el crop: ") + reason);
}
