/*
 * Test helpers around external tools and process-wide state. mount, umount, ffmpeg and ffprobe all
 * run through run_tool, which reports timeouts, crashes and failed starts as -1. Generated clips
 * are cached by a name built from their options, so repeated requests reuse one file.
 * ScopedWorkDir and LogCapture each hold process-wide state (the current directory, a logger
 * listener) for exactly their own lifetime. wait_for_idle drains the event loop until a session
 * and all background calls are done.
 */
#include "TestSupport.h"

#include <mutex>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "core/model/EditorSession.h"
#include "ui/shell/BackgroundCall.h"

namespace testsupport {

int run_tool(const QString& tool, const QStringList& args, QString* std_out, QString* std_err, int timeout_ms)
{
    // A tool not found on PATH is still tried under its bare name, so QProcess reports the failure
    // itself.
    QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        program = tool;
    QProcess process;
    process.start(program, args);
    // waitForFinished also returns false when the process failed to start, so a missing tool takes
    // this branch and returns -1 as well.
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        // Waits again after the kill so the process has ended before the QProcess object is
        // destroyed.
        process.waitForFinished();
        return -1;
    }
    if (std_out)
        *std_out = QString::fromUtf8(process.readAllStandardOutput());
    if (std_err)
        *std_err = QString::fromUtf8(process.readAllStandardError());
    // A crash counts as -1, not as its exit code, so callers checking for 0 see any abnormal end
    // as a failure.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The path is made absolute at once so that umount in the destructor targets the same folder, even
// if ScopedWorkDir has changed the current directory in between.
SmallDisk::SmallDisk(const QString& folder, qint64 bytes) : m_folder(QFileInfo(folder).absoluteFilePath())
{
    QDir().mkpath(m_folder);
    QString out;
    QString err;
    const int code = run_tool(QStringLiteral("mount"),
        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=%1").arg(bytes),
            QStringLiteral("tmpfs"), m_folder},
        &out, &err);
    // A non-zero code includes -1 from run_tool; the reason is non-empty in every such case, which
    // is exactly what makes mounted() false.
    if (code != 0)
        m_skip_reason = QStringLiteral("a small tmpfs cannot be mounted here (root and a system that permits "
                                       "mounting are needed): mount exited with %1: %2")
                            .arg(code)
                            .arg(err.trimmed());
}

SmallDisk::~SmallDisk()
{
    if (mounted())
        run_tool(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
}

void SmallDisk::fill()
{
    QFile filler(QDir(m_folder).filePath(QStringLiteral("filler")));
    // Unbuffered makes each write reach the file system directly, so its return value shows at
    // once when space runs out; Append keeps the filler from an earlier call. If the file cannot
    // be opened, nothing is written.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    // The last partial block: byte by byte until nothing more fits.
    while (filler.write("x", 1) == 1) {
    }
}

QString clip(const ClipOptions& wanted)
{
    // With the default options the key is "320x240_4s_25fps_a_" (4.0 prints as 4, and an empty
    // extra_name leaves the trailing underscore). Any field that changes the clip must appear
    // here, or two different clips would share one cached file.
    const QString key = QStringLiteral("%1x%2_%3s_%4fps_%5_%6")
                            .arg(wanted.width).arg(wanted.height).arg(wanted.seconds).arg(wanted.rate)
                            .arg(wanted.audio ? QStringLiteral("a") : QStringLiteral("na"), wanted.extra_name);
    const QString dir = QStringLiteral(TAVELLO_TEST_MEDIA_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/clip_") + key + QStringLiteral(".mp4");
    if (QFileInfo::exists(path))
        return path;
    // The process id keeps concurrent writers apart, and the trailing .mp4 lets ffmpeg choose the
    // MP4 muxer from the name.
    const QString partial = path + QStringLiteral(".part%1.mp4").arg(QCoreApplication::applicationPid());
    QStringList args{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(wanted.width).arg(wanted.height).arg(wanted.rate)};
    if (wanted.audio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << QStringLiteral("sine=frequency=440");
    args << QStringLiteral("-t") << QString::number(wanted.seconds) << QStringLiteral("-c:v") << QStringLiteral("libx264")
         << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (wanted.audio)
        args << QStringLiteral("-c:a") << QStringLiteral("aac");
    args << partial;
    if (run_tool(QStringLiteral("ffmpeg"), args) != 0)
        return QString();
    // Another process may have won the race; either file is the same clip.
    QFile::rename(partial, path);
    // QFile::rename does not overwrite, so if another process already placed the clip the rename
    // fails and this removes the leftover; after a successful rename there is nothing left to
    // remove.
    QFile::remove(partial);
    return path;
}

QString probe_value(const QString& path, const QString& entries, const QString& stream)
{
    QString out;
    // The exit code is ignored: a failed probe yields empty text. Several requested entries come
    // back one per line, e.g. "320\n240" for width and height.
    run_tool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), stream,
        QStringLiteral("-show_entries"), entries, QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1:nokey=1"), path},
        &out);
    return out.trimmed();
}

double probe_duration(const QString& path)
{
    QString out;
    if (run_tool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1:nokey=1"), path},
            &out) != 0)
        return -1.0;
    bool ok = false;
    const double value = out.trimmed().toDouble(&ok);
    // Output that is not a number (such as "N/A") also yields -1.
    return ok ? value : -1.0;
}

// The previous directory is captured in the initializer, before the body switches to the temporary
// one.
ScopedWorkDir::ScopedWorkDir() : m_previous(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
}

ScopedWorkDir::~ScopedWorkDir()
{
    // Runs before the members are destroyed, so the process has left the temporary folder before
    // QTemporaryDir deletes it.
    QDir::setCurrent(m_previous);
}

// Kept behind a pointer and guarded by a mutex, because the listener may be called from any thread
// that logs.
struct LogCapture::State {
    mutable std::mutex mutex;
    QStringList lines;
    QList<Log::Level> levels;
};

LogCapture::LogCapture() : m_state(new State)
{
    // The listener captures only the state pointer; it stays valid because the destructor removes
    // the listener before deleting the state.
    State* state = m_state;
    m_id = get_logger().add_listener([state](Log::Level level, const QString& line) {
        std::lock_guard lock(state->mutex);
        state->lines << line;
        state->levels << level;
    });
}

LogCapture::~LogCapture()
{
    get_logger().remove_listener(m_id);
    delete m_state;
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lines;
}

bool LogCapture::contains(const QString& text) const
{
    // Works on a copy, so the lock is not held while the lines are searched; the match is a
    // substring match.
    const QStringList all = lines();
    return std::any_of(all.begin(), all.end(), [&](const QString& line) { return line.contains(text); });
}

int LogCapture::count(Log::Level level) const
{
    std::lock_guard lock(m_state->mutex);
    return static_cast<int>(m_state->levels.count(level));
}

bool wait_for_idle(const EditorSession& session, int timeout_ms)
{
    const bool idle = QTest::qWaitFor(
        [&session] { return session.operation() == Operation::none && background::running_count() == 0; }, timeout_ms);
    // Windows the flow closed on its way are gone too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return idle;
}

} // namespace testsupport
