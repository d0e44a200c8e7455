#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "core/media/commands/ExportCommands.h"

// What a finished run of a tool left behind.
struct RunResult {
    QStringList args;        // the argument list, executable first
    int returncode = 0;      // exit code; a child ended by a signal reports a non-zero code
    QString stdout_text;
    QString stderr_text;
    // Set when the tool reported that writing its output failed, whatever its exit code (see
    // FFmpeg::write_failure): the reason, in Spanish.
    std::optional<QString> write_failure{};

    // Ended with 0 and wrote its output whole.
    bool succeeded() const { return returncode == 0 && !write_failure; }
};

// How a child is started; everything left unset takes the runner's default (the environment with
// the tools folder on PATH, both streams piped, the no-console flag on Windows).
struct ProcessOptions {
    std::optional<QProcessEnvironment> environment;
    QString working_directory;
    bool discard_stdout = false;
    bool discard_stderr = false;
    QProcess::ProcessChannelMode channel_mode = QProcess::SeparateChannels;
    // Below normal priority, for background work such as preview stills.
    bool low_priority = false;
    // Told the child's process id right after it has started (on the starting thread).
    std::function<void(qint64 pid)> on_started;
    // run_command only: asked at least every poll_interval_ms while the child runs; a true answer
    // ends the child (terminate, then kill) and the run returns with the child's exit code.
    std::function<bool()> should_cancel;
};

// What a run that was followed line by line left behind.
struct LineRunResult {
    int returncode = 0;       // exit code; a child ended by a signal reports a non-zero code
    bool cancelled = false;   // the cancel check answered true and the child was ended
    QStringList error_lines;  // the error stream as read: completed lines keep their LF
    QString stdout_text;
    // As in RunResult: the tool reported a failed write of its output, whatever its exit code.
    std::optional<QString> write_failure{};

    bool succeeded() const { return returncode == 0 && !cancelled && !write_failure; }
};

// One progress report read from a status line of ffmpeg.
struct ProgressUpdate {
    double current = 0.0;
    std::optional<double> total;
    std::optional<int> percent;
    friend bool operator==(const ProgressUpdate&, const ProgressUpdate&) = default;
};

// The one gateway through which the program starts ffmpeg. Stateless: any number of runs may go
// on at once on different threads. Children are always started from an argument list, never
// through a shell.
class FFmpeg final {
public:
    using ProgressCallback = std::function<void(double current, std::optional<double> total, std::optional<int> percent)>;
    using CancelCheck = std::function<bool()>;
    // Called on the running thread for every line of the tool's error stream, in order; a line
    // that ended inside the run comes with its LF (CR, LF and CR LF all end a line), the last one
    // of a stream without a final line ending comes without.
    using LineHook = std::function<void(const QString& line)>;

    FFmpeg() = delete;

    // Absolute path of ffmpeg with every link resolved; the lookup's FileNotFoundError passes on.
    static QString get_ffmpeg_path();

    // A copy of the process environment whose PATH starts with the tools folder, unless the
    // folder's text already occurs anywhere in PATH.
    static QProcessEnvironment _get_env_with_ffmpeg_path();

    // Runs to completion. `timeout_seconds`: a child still running then is killed and
    // TimeoutError is thrown. `check`: a non-zero exit, or a failed write of the output (see
    // write_failure), throws RuntimeError with the code or the reason and both outputs. A child that cannot be started throws RuntimeError. With `options.should_cancel`,
    // a cancelled run returns at once with the ended child's (non-zero) code.
    static RunResult run_command(const QStringList& cmd, std::optional<double> timeout_seconds = std::nullopt,
        bool check = false, const ProcessOptions& options = {});

    // Sets a process up to run the list (program, arguments, environment, streams, start flags)
    // without starting it, for callers that start it themselves and follow it through signals.
    static void prepare_process(QProcess& process, const QStringList& cmd, const ProcessOptions& options = {});

    // Starts the list and returns the running child at once. The caller owns the process and
    // drives it from the thread that called this (no event loop needed: use the waitFor calls).
    static std::unique_ptr<QProcess> popen_command(const QStringList& cmd, const ProcessOptions& options = {});

    // The standard transcode command line: see ExportCommands::build_command, where every
    // command line the program runs is built.
    static QStringList build_command(const TranscodeOptions& options);

    // The read loop under every followed run: starts the list, hands each line of the error
    // stream to `on_line`, asks `should_cancel` at least every poll_interval_ms (a true answer
    // ends the child through stop_child) and returns once the child has ended. Never throws for
    // the child's exit code; a child that cannot be started throws RuntimeError, and an exception
    // from a hook ends the child before it passes on. What the tool writes after a cancel is kept
    // in `error_lines` unparsed.
    static LineRunResult run_reading_lines(const QStringList& cmd, const LineHook& on_line,
        const CancelCheck& should_cancel = {}, const ProcessOptions& options = {});

    // Runs the list on the calling thread while reading ffmpeg's status lines for progress.
    // `should_cancel` is asked at least every 0.1 s; a true answer terminates the child (and
    // kills it if it is still alive after terminate_grace_ms). Returns only once the child has ended; a non-zero
    // exit, a cancelled run included, throws ToolError "Error ejecutando FFmpeg: {summary}" (see
    // error_summary) whose details hold the whole error output. A run whose error output reports
    // a failed write of the output throws the same even when the tool exited with 0, with the
    // reason (see write_failure) first: "Error ejecutando FFmpeg: No queda espacio en el disco\n{summary}".
    // `options` as for popen_command (environment, working folder); both streams stay piped apart.
    static RunResult execute_command(const QStringList& cmd, const ProgressCallback& progress_callback = {},
        bool log_output = true, std::optional<double> total_duration = std::nullopt,
        const CancelCheck& should_cancel = {}, const ProcessOptions& options = {});

    // The progress one stderr line reports, if any: the time after "time=" (H:M:S, a leading
    // minus sign negating the whole time), and the whole percentage of `total_duration`, capped
    // at 100, when the total is above 0.
    static std::optional<ProgressUpdate> parse_progress_line(const QString& line, std::optional<double> total_duration);

    // Whether a tool's error output reports that its output file could not be written whole,
    // and why, in Spanish: "No queda espacio en el disco" when the disk is full ("No space left
    // on device" anywhere), "No se pudo terminar de escribir el archivo de salida" for an "Error
    // writing trailer of ..." or "Error closing file ..." line with another reason. ffmpeg 5.1
    // may still exit with 0 when the disk fills while it closes an MP4 or MOV (the index, written
    // last, is lost), so its exit status alone never tells that the output is whole.
    static std::optional<QString> write_failure(const QString& tool_output);

    // The lines of a tool's error output that name what went wrong: the last `max_lines` lines
    // that are not the version banner, the build configuration, stream and metadata listings
    // or status lines. Empty when nothing is left.
    static QString error_summary(const QString& tool_output, int max_lines = 4);

    // How long a terminated child gets to end by itself before it is killed. ffmpeg answers a
    // termination by encoding the frames it still holds and closing its output properly, which
    // takes 0.3-0.7 s on an idle machine but well over a second for a 720p x264 encode on a busy
    // one. A cancelled run's output is discarded anyway, so the wait is kept short enough that a
    // cancel always returns within about a second.
    static constexpr int terminate_grace_ms = 750;
    // The longest wait for output between two cancel checks.
    static constexpr int poll_interval_ms = 100;

    // Ends a running child: terminate first (ffmpeg then finishes its output file properly), kill
    // only when it is still alive after terminate_grace_ms. Returns once the child has ended.
    static void stop_child(QProcess& process);
    // Waits up to `ms` for new error output or the child's end, whichever comes first.
    static void wait_for_output(QProcess& process, int ms);
};
