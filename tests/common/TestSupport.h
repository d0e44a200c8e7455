#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "core/base/Logger.h"

class EditorSession;

namespace testsupport {

// A small generated clip. testsrc2 draws the running time and frame number into the picture.
struct ClipOptions {
    int width = 320;
    int height = 240;
    double seconds = 4.0;
    int rate = 25;
    bool audio = true;
    QString extra_name;  // distinguishes otherwise equal clips
};

// Path of a generated clip, made once per description and cached under the build tree.
// Safe when several test processes ask for the same clip at once.
QString clip(const ClipOptions& wanted = {});

// Runs a tool found on the system (ffmpeg, ffprobe) and returns its exit code; output captured.
int run_tool(const QString& tool, const QStringList& args, QString* std_out = nullptr, QString* std_err = nullptr,
    int timeout_ms = 120000);

// ffprobe's answer for one stream entry (e.g. "stream=width,height"), as plain text.
QString probe_value(const QString& path, const QString& entries, const QString& stream = QStringLiteral("v:0"));

// Duration of a media file in seconds via ffprobe; -1 when unreadable.
double probe_duration(const QString& path);

// Turns the event loop until the session runs no operation and no background probe is left
// (a flow that waits for one goes on from the event loop); false after `timeout_ms`.
bool wait_for_idle(const EditorSession& session, int timeout_ms = 60000);

// Makes the process work inside a temporary folder for the lifetime of the object
// (the program keeps its `work` folder relative to the current directory).
class ScopedWorkDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const { return QDir(m_dir.path()).filePath(relative); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// A whole-run test environment: debug-level logging and a temporary working folder, so the
// settings object made on demand never writes into the build tree.
class DebugWorkDirEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Logger::instance().setup(QString(), Log::Level::Debug);
        m_work = std::make_unique<ScopedWorkDir>();
    }
    void TearDown() override { m_work.reset(); }

private:
    std::unique_ptr<ScopedWorkDir> m_work;
};

// A small file system of its own (a tmpfs of `bytes`) mounted on `folder` for the object's
// lifetime, to fill up like a full disk. Mounting needs root and a system that permits it; when it
// cannot be made, `skip_reason()` says why and nothing is mounted.
class SmallDisk {
public:
    SmallDisk(const QString& folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_skip_reason.isEmpty(); }
    const QString& skip_reason() const { return m_skip_reason; }
    // Writes a filler file until the file system refuses more; the free space is then 0.
    void fill();

private:
    QString m_folder;
    QString m_skip_reason;
};

// Collects the logger's records while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& text) const;
    int count(Log::Level level) const;

private:
    int m_id = 0;
    struct State;
    State* m_state;
};

} // namespace testsupport
