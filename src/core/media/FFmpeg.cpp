/*
 * Starts and supervises child processes of the ffmpeg tools and interprets their output.
 * prepare_process and popen_command set up and start one child with the shared PATH environment
 * and an empty stdin. run_command waits for the child, with an optional time-out and cancel check,
 * and collects both streams. run_reading_lines streams stderr line by line to a hook, and
 * execute_command adds logging, progress parsing and failure reporting on top of it. write_failure
 * and error_summary read a tool's error text, stop_child ends a child with terminate and then
 * kill, and wait_for_output is the wait step of the line loop.
 */
#include "core/media/FFmpeg.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>

#include "core/base/Errors.h"
#include "core/base/LineSplitter.h"
#include "core/base/Logger.h"
#include "core/base/NumberFormat.h"
#include "core/media/ToolDiscovery.h"
#include "core/platform/Platform.h"

namespace {

// A child ended by a signal has no exit code of its own; report the negated signal number, so it
// is never mistaken for success.
int exit_code_of(const QProcess& process)
{
    // A crash gives a negative code: the reported exit code negated, or -1 when that code is 0;
    // exit code 9 after a crash gives -9.
    if (process.exitStatus() == QProcess::NormalExit)
        return process.exitCode();
    return process.exitCode() != 0 ? -process.exitCode() : -1;
}

// Text as the system encodes it, every line ending given as LF.
QString text_of(const QByteArray& bytes)
{
    QString text = QString::fromLocal8Bit(bytes);
    // CRLF is replaced first, so each pair becomes a single LF; lone CRs, as written between
    // progress updates, then become line breaks of their own.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The lines of a text without their endings (a final line ending adds no empty line).
QStringList lines_of(const QByteArray& bytes)
{
    LineSplitter splitter;
    QStringList lines;
    // feed returns only complete lines; the unterminated tail is fetched afterwards, so output
    // without a final newline loses nothing.
    for (const QByteArray& line : splitter.feed(bytes))
        lines << QString::fromLocal8Bit(line);
    if (splitter.has_rest())
        lines << QString::fromLocal8Bit(splitter.take_rest());
    return lines;
}

} // namespace

QString FFmpeg::get_ffmpeg_path()
{
    return tool_discovery::ffmpeg_path();
}

QProcessEnvironment FFmpeg::_get_env_with_ffmpeg_path()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString folder = QDir::toNativeSeparators(tool_discovery::ffmpeg_bin_dir());
    const QString current = env.value(QStringLiteral("PATH"));
    // A plain substring test on the whole value, as the tools folder may sit anywhere in it.
    if (!current.contains(folder)) {
        // The folder is prepended, so its tools are found before any others on PATH.
        env.insert(QStringLiteral("PATH"), folder + platform::path_list_separator() + current);
        get_logger().debug(QStringLiteral("Agregado al PATH: ") + folder);
    }
    return env;
}

void FFmpeg::prepare_process(QProcess& process, const QStringList& cmd, const ProcessOptions& options)
{
    // An empty command has no program to run, so it fails before any process setup.
    if (cmd.isEmpty())
        throw ValueError(QStringLiteral("La lista de argumentos está vacía"));
    process.setProgram(cmd.first());
    process.setArguments(cmd.mid(1));
    // An explicit environment in options wins; otherwise the PATH-extended one is built for this
    // call.
    process.setProcessEnvironment(options.environment ? *options.environment : _get_env_with_ffmpeg_path());
    if (!options.working_directory.isEmpty())
        process.setWorkingDirectory(options.working_directory);
    process.setProcessChannelMode(options.channel_mode);
    // The tools never get keyboard input; an empty input keeps ffmpeg from waiting for keys.
    process.setStandardInputFile(QProcess::nullDevice());
    // A discarded channel goes to the null device, so reading it later yields nothing.
    if (options.discard_stdout)
        process.setStandardOutputFile(QProcess::nullDevice());
    if (options.discard_stderr)
        process.setStandardErrorFile(QProcess::nullDevice());
    platform::configure_child_process(process, options.low_priority);
}

std::unique_ptr<QProcess> FFmpeg::popen_command(const QStringList& cmd, const ProcessOptions& options)
{
    auto process = std::make_unique<QProcess>();
    prepare_process(*process, cmd, options);
    process->start();
    // waitForStarted(-1) blocks until the start succeeds or fails; on failure the QProcess is
    // destroyed by its unique_ptr as the exception leaves.
    if (!process->waitForStarted(-1))
        throw RuntimeError(QStringLiteral("No se pudo iniciar %1: %2").arg(cmd.first(), process->errorString()));
    // on_started receives the PID only after a successful start.
    if (options.on_started)
        options.on_started(process->processId());
    return process;
}

RunResult FFmpeg::run_command(const QStringList& cmd, std::optional<double> timeout_seconds, bool check,
    const ProcessOptions& options)
{
    auto process = popen_command(cmd, options);
    // Seconds become whole milliseconds rounded up, a negative value counts as 0, and no time-out
    // gives -1, Qt's wait-forever; 30.0 gives 30000 and 0.0001 gives 1.
    const int timeout_ms = timeout_seconds ? static_cast<int>(std::ceil(std::max(0.0, *timeout_seconds) * 1000.0)) : -1;
    bool timed_out = false;
    // With a cancel check, the wait is sliced into steps of at most poll_interval_ms so a cancel
    // is noticed between slices; each step is also capped by the time left and is never below 1
    // ms.
    if (options.should_cancel) {
        QElapsedTimer timer;
        timer.start();
        while (process->state() != QProcess::NotRunning) {
            if (options.should_cancel()) {
                // A cancel stops the child and falls through to collect its output and exit code;
                // it is not reported as a time-out.
                stop_child(*process);
                break;
            }
            if (timeout_ms >= 0 && timer.elapsed() >= timeout_ms) {
                timed_out = true;
                break;
            }
            const qint64 left = timeout_ms >= 0 ? timeout_ms - timer.elapsed() : poll_interval_ms;
            process->waitForFinished(static_cast<int>(std::clamp<qint64>(left, 1, poll_interval_ms)));
        }
    } else {
        // Without a cancel check, one blocking wait is used; a false return with the child already
        // ended counts as finished, not timed out.
        timed_out = !process->waitForFinished(timeout_ms) && process->state() != QProcess::NotRunning;
    }
    if (timed_out) {
        // The child is killed and reaped before the exception is thrown.
        process->kill();
        process->waitForFinished(-1);
        throw TimeoutError(QStringLiteral("Tiempo de espera agotado (%1 s): %2")
                               .arg(format_number(*timeout_seconds), cmd.join(QLatin1Char(' '))));
    }
    // Output is read only after the child has ended, so both streams arrive whole; write_failure
    // is checked even when the exit code is 0.
    RunResult result{cmd, exit_code_of(*process), text_of(process->readAllStandardOutput()),
        text_of(process->readAllStandardError())};
    result.write_failure = write_failure(result.stderr_text);
    // With check set, a non-zero exit is reported before a write failure, and both messages carry
    // the full command and both outputs.
    if (check && result.returncode != 0) {
        throw RuntimeError(QStringLiteral("El comando terminó con el código %1: %2\nSalida: %3\nErrores: %4")
                               .arg(QString::number(result.returncode), cmd.join(QLatin1Char(' ')), result.stdout_text,
                                   result.stderr_text));
    }
    if (check && result.write_failure) {
        throw RuntimeError(QStringLiteral("%1: %2\nSalida: %3\nErrores: %4")
                               .arg(*result.write_failure, cmd.join(QLatin1Char(' ')), result.stdout_text,
                                   result.stderr_text));
    }
    return result;
}

QStringList FFmpeg::build_command(const TranscodeOptions& options)
{
    return ExportCommands::build_command(options);
}

std::optional<ProgressUpdate> FFmpeg::parse_progress_line(const QString& line, std::optional<double> total_duration)
{
    // A line without "time=" yields nothing; "frame=  10 time=00:01:02.50 bitrate=..." gives
    // current 62.5.
    const qsizetype at = line.indexOf(QLatin1String("time="));
    if (at < 0)
        return std::nullopt;
    // The token after "time=", up to the next white space.
    qsizetype begin = at + 5;
    while (begin < line.size() && line.at(begin).isSpace())
        ++begin;
    qsizetype end = begin;
    while (end < line.size() && !line.at(end).isSpace())
        ++end;
    QStringView token = QStringView(line).sliced(begin, end - begin);
    if (token.isEmpty())
        return std::nullopt;
    // ffmpeg writes a time before the start as "-HH:MM:SS.xx": the sign belongs to the whole time.
    const bool negative = token.startsWith(QLatin1Char('-'));
    if (negative)
        token = token.sliced(1);
    // Exactly three fields are required, so "N/A" or a bare seconds value gives nothing.
    const auto fields = token.split(QLatin1Char(':'));
    if (fields.size() != 3)
        return std::nullopt;
    double parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        parts[i] = fields[i].toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    double current = parts[0] * 3600.0 + parts[1] * 60.0 + parts[2];
    if (negative)
        current = -current;
    if (!std::isfinite(current))
        return std::nullopt;

    ProgressUpdate update{current, total_duration, std::nullopt};
    if (total_duration && *total_duration > 0) {
        // The percentage is truncated, not rounded, and capped at 100; 45 s of 60 s gives 75. A
        // negative time gives a negative percent, bounded below by INT_MIN so that the cast to int
        // stays defined.
        const double whole = std::trunc(current / *total_duration * 100.0);
        update.percent = static_cast<int>(std::clamp(whole, static_cast<double>(INT_MIN), 100.0));
    }
    return update;
}

LineRunResult FFmpeg::run_reading_lines(const QStringList& cmd, const LineHook& on_line,
    const CancelCheck& should_cancel, const ProcessOptions& options)
{
    // Both channels are forced open and kept separate whatever the caller asked, because the loop
    // reads stderr and stdout is collected at the end.
    ProcessOptions piped = options;
    piped.discard_stdout = false;
    piped.discard_stderr = false;
    piped.channel_mode = QProcess::SeparateChannels;
    auto process = popen_command(cmd, piped);
    process->setReadChannel(QProcess::StandardError);

    LineRunResult result;
    LineSplitter splitter;
    // Every stderr line is passed to the hook and also kept in error_lines, in order.
    auto handle_line = [&](QString line) {
        if (on_line)
            on_line(line);
        result.error_lines << std::move(line);
    };
    auto consume = [&](const QByteArray& chunk) {
        if (chunk.isEmpty())
            return;
        // Lines completed inside the run keep their LF, as a line reader hands them over.
        for (const QByteArray& line : splitter.feed(chunk))
            handle_line(QString::fromLocal8Bit(line) + QLatin1Char('\n'));
    };

    try {
        for (;;) {
            // Cancellation is checked before each wait, so a request is seen within about one poll
            // interval.
            if (should_cancel && should_cancel()) {
                result.cancelled = true;
                break;
            }
            wait_for_output(*process, poll_interval_ms);
            consume(process->readAllStandardError());
            // Once the child has ended, one more read collects what arrived between the last read
            // and the state change.
            if (process->state() == QProcess::NotRunning) {
                consume(process->readAllStandardError());
                // The last line of a stream without a final line ending comes without one.
                if (splitter.has_rest())
                    handle_line(QString::fromLocal8Bit(splitter.take_rest()));
                break;
            }
        }
    } catch (...) {
        // A hook that throws must not leave the child running.
        stop_child(*process);
        throw;
    }

    // On cancel, the child is stopped after the loop; the splitter's pending bytes and any late
    // stderr are split into lines without LF and never reach the hook.
    if (result.cancelled) {
        stop_child(*process);
        // What the tool wrote after the cancel request is kept for the error text, unparsed.
        QByteArray rest = splitter.take_rest();
        rest += process->readAllStandardError();
        result.error_lines << lines_of(rest);
    } else {
        // On a normal end the child has already stopped; this wait reaps it before the exit code
        // is read.
        process->waitForFinished(-1);
    }
    result.returncode = exit_code_of(*process);
    // stdout is returned as its lines joined with LF, so a final line ending is not kept.
    result.stdout_text = lines_of(process->readAllStandardOutput()).join(QLatin1Char('\n'));
    // Error lines are joined with no separator because completed lines still carry their LF.
    result.write_failure = write_failure(result.error_lines.join(QString()));
    return result;
}

RunResult FFmpeg::execute_command(const QStringList& cmd, const ProgressCallback& progress_callback, bool log_output,
    std::optional<double> total_duration, const CancelCheck& should_cancel, const ProcessOptions& options)
{
    get_logger().info(QStringLiteral("Ejecutando: ") + cmd.join(QLatin1Char(' ')));
    // Each stderr line may go to the debug log and, when it contains a time stamp, to the progress
    // callback; a line that parse_progress_line rejects is skipped without notice.
    const auto on_line = [&](const QString& line) {
        if (log_output)
            get_logger().debug(line.trimmed());
        if (progress_callback && line.contains(QLatin1String("time="))) {
            if (const auto update = parse_progress_line(line, total_duration))
                progress_callback(update->current, update->total, update->percent);
        }
    };
    // A cancel is logged each time the check returns true; run_reading_lines stops polling after
    // the first.
    const auto cancel_check = [&] {
        if (!should_cancel || !should_cancel())
            return false;
        get_logger().info(QStringLiteral("Cancelando proceso FFmpeg por solicitud del usuario"));
        return true;
    };
    const LineRunResult run = run_reading_lines(cmd, on_line, cancel_check, options);

    RunResult result{cmd, run.returncode, run.stdout_text, run.error_lines.join(QLatin1Char('\n')), run.write_failure};
    // When the run did not succeed, the log gets the full stderr, while the ToolError carries a
    // short summary together with the full text.
    if (!result.succeeded()) {
        get_logger().error(QStringLiteral("FFmpeg falló: ") + result.stderr_text);
        QString summary = error_summary(result.stderr_text);
        // When no summary line is left, a non-zero exit code stands in as the reason.
        if (summary.isEmpty() && result.returncode != 0)
            summary = QStringLiteral("código de salida %1").arg(result.returncode);
        // The exit code may be 0 here: the reason the output is not whole comes first.
        if (result.write_failure)
            summary = summary.isEmpty() ? *result.write_failure : *result.write_failure + QLatin1Char('\n') + summary;
        throw ToolError(QStringLiteral("Error ejecutando FFmpeg: ") + summary, result.stderr_text);
    }
    get_logger().info(QStringLiteral("FFmpeg completado exitosamente"));
    return result;
}

std::optional<QString> FFmpeg::write_failure(const QString& tool_output)
{
    // Plain substring tests on the whole output; the disk-full test comes first, so output
    // containing both kinds of message gives the disk-space text.
    if (tool_output.contains(QLatin1String("No space left on device")))
        return QStringLiteral("No queda espacio en el disco");
    if (tool_output.contains(QLatin1String("Error writing trailer")) || tool_output.contains(QLatin1String("Error closing file")))
        return QStringLiteral("No se pudo terminar de escribir el archivo de salida");
    return std::nullopt;
}

QString FFmpeg::error_summary(const QString& tool_output, int max_lines)
{
    // The pattern matches library banner lines: "lib" followed by av, sw or postproc, more word
    // characters, spaces, digits and a dot.
    static const QRegularExpression library_line(QStringLiteral(R"(^(lib(av|sw|postproc)\w*)\s+\d+\.)"));
    static const QStringList noise_starts{QStringLiteral("ffmpeg version"), QStringLiteral("ffprobe version"),
        QStringLiteral("built with"), QStringLiteral("configuration:"), QStringLiteral("Input #"),
        QStringLiteral("Output #"), QStringLiteral("Stream mapping:"), QStringLiteral("Press [q]"),
        QStringLiteral("frame="), QStringLiteral("size="), QStringLiteral("video:"), QStringLiteral("[out#")};
    QStringList kept;
    // Splits on CR and LF alike, so progress updates separated by CR become separate lines.
    const QStringList lines = tool_output.split(QRegularExpression(QStringLiteral("[\r\n]")));
    for (const QString& raw : lines) {
        // Indented lines are stream, metadata and mapping listings.
        if (raw.isEmpty() || raw.at(0).isSpace())
            continue;
        const QString line = raw.trimmed();
        if (line.isEmpty() || library_line.match(line).hasMatch())
            continue;
        if (std::any_of(noise_starts.begin(), noise_starts.end(), [&](const QString& start) { return line.startsWith(start); }))
            continue;
        if (line.contains(QLatin1String("time=")) && line.contains(QLatin1String("bitrate=")))
            continue;
        // The encoder's closing statistics and start-up notes.
        if (line.startsWith(QLatin1String("[libx264 @")) && !line.contains(QLatin1String("rror"))
            && !line.contains(QLatin1String("not ")))
            continue;
        if (line.startsWith(QLatin1String("[aac @")) && line.contains(QLatin1String("Qavg")))
            continue;
        kept << line;
    }
    if (kept.size() > max_lines)
        kept = kept.mid(kept.size() - max_lines);
    return kept.join(QLatin1Char('\n'));
}

void FFmpeg::stop_child(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // terminate asks the child to end; if it still runs after terminate_grace_ms it is killed and
    // waited for without limit, so the call returns only once the child is gone.
    process.terminate();
    if (!process.waitForFinished(FFmpeg::terminate_grace_ms) && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
    }
}

void FFmpeg::wait_for_output(QProcess& process, int ms)
{
    QElapsedTimer timer;
    timer.start();
    if (process.waitForReadyRead(ms))
        return;
    // A child that closed its error stream but still runs makes the read wait return at once;
    // wait for its end instead so the loop never spins.
    const qint64 left = ms - timer.elapsed();
    // left is the rest of the ms budget; with ms 100 and 30 ms already spent, the call waits up to
    // 70 ms for the end.
    if (left > 0 && process.state() != QProcess::NotRunning)
        process.waitForFinished(static_cast<int>(left));
}
