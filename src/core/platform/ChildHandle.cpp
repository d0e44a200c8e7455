#include "core/platform/ChildHandle.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <QElapsedTimer>

namespace {
// How long a killed process is given to be gone.
constexpr int kill_wait_ms = 1000;
} // namespace

#ifdef Q_OS_WIN

std::unique_ptr<ChildHandle> ChildHandle::open(qint64 pid)
{
    if (pid <= 0)
        return nullptr;
    HANDLE handle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!handle)
        return nullptr;
    return std::unique_ptr<ChildHandle>(new ChildHandle(handle));
}

ChildHandle::~ChildHandle()
{
    CloseHandle(static_cast<HANDLE>(m_handle));
}

void ChildHandle::terminate_then_kill(int grace_ms)
{
    // A console tool has no window to ask politely; ending it is the only way.
    TerminateProcess(static_cast<HANDLE>(m_handle), 1);
    wait_for_exit(grace_ms > kill_wait_ms ? grace_ms : kill_wait_ms);
}

bool ChildHandle::wait_for_exit(int ms) const
{
    return WaitForSingleObject(static_cast<HANDLE>(m_handle), static_cast<DWORD>(ms < 0 ? 0 : ms)) == WAIT_OBJECT_0;
}

#else

namespace {

#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
int pidfd_open_(qint64 pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

void send_signal(int fd, int signal)
{
    syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0);
}
#else
int pidfd_open_(qint64)
{
    errno = ENOSYS;
    return -1;
}

void send_signal(int, int) {}
#endif

} // namespace

std::unique_ptr<ChildHandle> ChildHandle::open(qint64 pid)
{
    if (pid <= 0)
        return nullptr;
    const int fd = pidfd_open_(pid);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<ChildHandle>(new ChildHandle(fd));
}

ChildHandle::~ChildHandle()
{
    ::close(m_fd);
}

void ChildHandle::terminate_then_kill(int grace_ms)
{
    send_signal(m_fd, SIGTERM);
    if (!wait_for_exit(grace_ms)) {
        send_signal(m_fd, SIGKILL);
        // A kill takes effect at once, but not within the call: wait until it has.
        wait_for_exit(kill_wait_ms);
    }
}

bool ChildHandle::wait_for_exit(int ms) const
{
    // A pidfd turns readable when its process ends (reaped or not).
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const qint64 left = ms < 0 ? 0 : ms - timer.elapsed();
        pollfd entry{m_fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left < 0 ? 0 : left));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

#endif
