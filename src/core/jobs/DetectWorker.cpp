/*
 * Runs one FFmpeg detection command on the job's thread and feeds every output line both to a
 * detection::Reader, which collects the findings, and to the progress parser. Findings and the
 * tool's error output are written under m_mutex, so found() and tool_output() can be read from
 * another thread while the job runs. A run ends in one of three ways: cancelled; progress(100)
 * followed by finished; or error. A non-zero exit stores the error lines before it throws, so the
 * details are already readable when error is emitted.
 */
#include "core/jobs/DetectWorker.h"

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/media/FFmpeg.h"

DetectWorker::DetectWorker(DetectOptions options, QObject* parent) : Job(parent), m_options(std::move(options)) {}

DetectWorker::~DetectWorker()
{
    end_before_destruction();
}

detection::Found DetectWorker::found() const
{
    std::lock_guard lock(m_mutex);
    return m_found;
}

QString DetectWorker::tool_output() const
{
    std::lock_guard lock(m_mutex);
    return m_tool_output;
}

void DetectWorker::run()
{
    Log& log = get_logger();
    // An unset length becomes 0.0, so the reader's window would end where it starts and progress
    // has nothing to measure against.
    const double length = m_options.length.value_or(0.0);
    detection::Reader reader(m_options.kind, m_options.start, m_options.start + length);
    // -1 matches no real percent, so the first parsed value is always emitted, even 0; after that
    // only changes are sent, so 12, 12, 13 emits 12 and 13.
    int last_percent = -1;
    try {
        const QStringList cmd = DetectCommands::command(m_options);
        log.info(QStringLiteral("Detección: ") + cmd.join(QLatin1Char(' ')));
        const auto on_line = [&](const QString& line) {
            reader.read_line(line);
            if (const auto update = FFmpeg::parse_progress_line(line, length); update && update->percent
                && *update->percent != last_percent) {
                last_percent = *update->percent;
                emit progress(last_percent);
            }
        };
        // The cancel check lets the runner stop the tool while it is still running, not only after
        // it exits.
        const LineRunResult run = FFmpeg::run_reading_lines(cmd, on_line, [this] { return stop_requested(); });
        // stop_requested() is checked again because a stop that arrives just as the tool ends
        // still counts as a cancellation, and the findings are then not stored.
        if (run.cancelled || stop_requested()) {
            log.info(QStringLiteral("Detección cancelada por el usuario"));
            emit cancelled();
            return;
        }
        if (run.returncode != 0) {
            // Joined with an empty separator, so the lines stay exactly as the runner collected
            // them.
            const QString output = run.error_lines.join(QString());
            {
                std::lock_guard lock(m_mutex);
                m_tool_output = output;
            }
            const QString summary = FFmpeg::error_summary(output);
            // If no summary can be pulled from the output, the message falls back to the exit
            // code.
            throw RuntimeError(summary.isEmpty() ? QStringLiteral("FFmpeg falló con código %1").arg(run.returncode) : summary);
        }
        {
            std::lock_guard lock(m_mutex);
            // Findings are stored only on a clean exit, so after a cancellation or a failure
            // found() still returns its initial value.
            m_found = reader.found();
        }
        emit progress(100);
        emit finished();
    } catch (const std::exception& e) {
        log.error(QStringLiteral("Error en la detección: ") + error_text(e));
        emit error(error_text(e));
    }
}
