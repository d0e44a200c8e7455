#pragma once

#include <memory>

#include <QtGlobal>

// A hold on a running child process through which any thread may end it, independent of the
// QProcess that started it (a QProcess may only be used by the thread that owns it).
//
// The handle refers to that one process for its whole life: on Linux a pidfd, on Windows a
// process handle. Once the child has ended and been reaped its number may be reused by another
// process; the handle never reaches that other process.
class ChildHandle final {
public:
    // A handle on the process with this id, or nullptr when the system cannot give one (the
    // process is already gone, or the system has no such handles).
    static std::unique_ptr<ChildHandle> open(qint64 pid);
    ~ChildHandle();
    Q_DISABLE_COPY_MOVE(ChildHandle)

    // Asks the process to end (SIGTERM; ffmpeg then finishes its output file properly), waits up
    // to `grace_ms` for it to end, and kills it if it is still alive. Returns once the child has
    // ended or been killed. On Windows both steps end the process at once.
    void terminate_then_kill(int grace_ms);

    // Waits up to `ms` for the process to end; true once it has ended.
    bool wait_for_exit(int ms) const;

private:
#ifdef Q_OS_WIN
    explicit ChildHandle(void* handle) : m_handle(handle) {}
    void* m_handle;
#else
    explicit ChildHandle(int fd) : m_fd(fd) {}
    int m_fd;
#endif
};
