/*
 * Starts one ffmpeg child per still request and follows it through the QProcess `finished` signal
 * and a single-shot deadline timer, both handled on this object's thread. `request` first compares
 * the new still with the running one and with the map of finished stills, and only then builds a
 * command and starts a child. `end_run` is the one way a running child is dropped; cancel, the
 * destructor, the deadline and every newer request go through it. `on_finished` is the only place
 * `m_done` grows, and only after a zero exit that left a non-empty file.
 */
#include "core/media/FrameExtractor.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include "core/base/Errors.h"
#include "core/media/FFmpeg.h"
#include "core/media/commands/FrameCommands.h"

// Holds what one run is judged and reported by: the request is compared with new ones and reported
// from, and the key is stored in `m_done` on success.
struct FrameExtractor::Run {
    Request request;
    QString source_key;
    std::unique_ptr<QProcess> process;
};

FrameExtractor::FrameExtractor(QObject* parent) : FrameExtractor(Options{}, parent) {}

FrameExtractor::FrameExtractor(Options options, QObject* parent)
    : QObject(parent), m_options(options), m_command_builder(&FrameExtractor::frame_command)
{
    // Owned by this object; single-shot, so each start arms exactly one timeout, which `end_run`
    // and `on_finished` stop.
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &FrameExtractor::on_deadline);
}

FrameExtractor::~FrameExtractor()
{
    end_run();
}

void FrameExtractor::set_command_builder(CommandBuilder builder)
{
    // An empty builder restores `frame_command`, so `request` can always call `m_command_builder`.
    m_command_builder = builder ? std::move(builder) : CommandBuilder(&FrameExtractor::frame_command);
}

QStringList FrameExtractor::frame_command(const Request& request)
{
    return FrameCommands::still_frame({.input_path = request.video_path,
        .output_path = request.output_path,
        .time = request.time,
        .filtergraph = request.filtergraph.value_or(QString())});
}

QString FrameExtractor::source_key(const QString& video_path, const std::optional<QString>& filtergraph)
{
    const QFileInfo video(video_path);
    // Joined with LF; replacing the file under the same name changes its size or modification
    // time, so the key no longer matches.
    return QStringList{video.absoluteFilePath(), QString::number(video.size()),
        QString::number(video.lastModified().toMSecsSinceEpoch()), filtergraph.value_or(QString())}
        .join(QLatin1Char('\n'));
}

qint64 FrameExtractor::running_pid() const
{
    return m_run ? m_run->process->processId() : 0;
}

FrameExtractor::Outcome FrameExtractor::request(const Request& request)
{
    const QString key = source_key(request.video_path, request.filtergraph);
    // The time is not compared: the output file name stands for it, so the same file from the same
    // source is the same still.
    if (m_run && m_run->request.output_path == request.output_path && m_run->source_key == key)
        return Outcome::in_progress;

    // Only the newest still is wanted: whatever runs belongs to an older request.
    end_run();

    const auto done = m_done.find(request.output_path);
    // A remembered still whose file has since been deleted is made again.
    if (done != m_done.end() && done->second == key && QFileInfo::exists(request.output_path)) {
        emit frame_ready(request.output_path, request.time);
        return Outcome::cached;
    }
    // The file is about to be rewritten.
    m_done.erase(request.output_path);

    // The builder may throw; the older run has already been ended and this file's entry erased by
    // then.
    const QStringList cmd = m_command_builder(request);
    auto run = std::make_unique<Run>();
    run->request = request;
    run->source_key = key;
    run->process = std::make_unique<QProcess>();
    ProcessOptions options;
    options.discard_stdout = true;
    options.discard_stderr = true;
    options.low_priority = m_options.low_priority;
    FFmpeg::prepare_process(*run->process, cmd, options);
    // Connected before start, so a child that exits at once still reports.
    connect(run->process.get(), &QProcess::finished, this, &FrameExtractor::on_finished);
    run->process->start();
    // Blocks until the start succeeds or fails. On failure `m_run` stays empty, no deadline runs,
    // and the process dies with the local `run`.
    if (!run->process->waitForStarted(-1)) {
        const QString reason = run->process->errorString();
        run->process->disconnect(this);
        throw RuntimeError(QStringLiteral("No se pudo iniciar %1: %2").arg(cmd.first(), reason));
    }
    // Set only after a successful start, so `busy` never reports a child that never ran.
    m_run = std::move(run);
    m_deadline->start(m_options.timeout_ms);
    emit started(m_run->process->processId());
    return Outcome::started;
}

void FrameExtractor::cancel()
{
    end_run();
}

void FrameExtractor::end_run()
{
    m_deadline->stop();
    if (!m_run)
        return;
    // Moving the run out first empties `m_run`; the process is destroyed when `run` leaves scope,
    // after the wait.
    const std::unique_ptr<Run> run = std::move(m_run);
    run->process->disconnect(this);
    if (run->process->state() != QProcess::NotRunning) {
        // Killed, not terminated: a half-made still is worthless, and the end comes at once.
        run->process->kill();
        // Waits at most `terminate_grace_ms` for the kill to take effect.
        run->process->waitForFinished(FFmpeg::terminate_grace_ms);
    }
}

void FrameExtractor::on_finished(int exit_code, QProcess::ExitStatus status)
{
    m_deadline->stop();
    if (!m_run)
        return;
    std::unique_ptr<Run> run = std::move(m_run);
    // The signal comes from the process itself: it goes once control is back in the event loop.
    run->process->disconnect(this);
    // Releasing hands the process to deferred deletion, so the sender is not destroyed while its
    // signal is still being delivered.
    run->process.release()->deleteLater();

    const Request& request = run->request;
    const QFileInfo file(request.output_path);
    // A crash, a non-zero code, or a missing or empty file all fail. `m_done` is left unchanged,
    // so a repeated request runs ffmpeg again.
    if (status != QProcess::NormalExit || exit_code != 0 || !file.exists() || file.size() == 0) {
        emit frame_failed(request.output_path, request.time, Failure::failed,
            QStringLiteral("ffmpeg terminó sin escribir %1 (código %2)").arg(file.fileName()).arg(exit_code));
        return;
    }
    m_done[request.output_path] = run->source_key;
    emit frame_ready(request.output_path, request.time);
}

void FrameExtractor::on_deadline()
{
    if (!m_run)
        return;
    // Copied because `end_run` destroys the Run this refers to.
    const Request request = m_run->request;
    end_run();
    emit frame_failed(request.output_path, request.time, Failure::timed_out,
        QStringLiteral("ffmpeg sigue sin terminar tras %1 ms").arg(m_options.timeout_ms));
}
