/*
 * Hides the system calls that differ between Windows, Linux and other POSIX systems behind one set
 * of functions, each choosing its branch when compiled. A test's folder opener is kept in one
 * function-local static, so every later open_folder call sees it. The sync helpers share one
 * pattern: open a descriptor or handle only for the sync, flush, save the error number before
 * closing, and hand it back as text. configure_child_process must run before the QProcess starts,
 * because its modifiers act while the child is being created.
 */
#include "core/platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QList>
#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#include <io.h>
#include <shellapi.h>
#include <shobjidl.h>
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace platform {
namespace {
#ifndef Q_OS_WIN
// How much further below this process a background child runs (added to the POSIX nice value).
constexpr int background_niceness = 10;
#endif

FolderOpener& folder_opener()
{
    // Made on first use and empty until replaced. An empty std::function tests false, so
    // open_folder then takes the system path.
    static FolderOpener opener;
    return opener;
}
} // namespace

bool open_folder(const QString& folder, QString* error)
{
    if (folder_opener())
        return folder_opener()(folder, error);
#ifdef Q_OS_WIN
    // ShellExecuteW returns a value above 32 on success. Any value up to 32 is an error code,
    // reported as that number.
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open",
        reinterpret_cast<LPCWSTR>(folder.utf16()), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) {
        if (error)
            *error = QStringLiteral("ShellExecute falló con el código %1").arg(result);
        return false;
    }
    return true;
#else
#ifdef Q_OS_MACOS
    const QString program = QStringLiteral("open");
#else
    const QString program = QStringLiteral("xdg-open");
#endif
    // Only the start of the opener program is checked. Whether it then shows the folder is not
    // seen here.
    if (!QProcess::startDetached(program, {folder})) {
        if (error)
            *error = QStringLiteral("No se pudo iniciar %1").arg(program);
        return false;
    }
    return true;
#endif
}

void set_folder_opener(FolderOpener opener)
{
    folder_opener() = std::move(opener);
}

void set_app_user_model_id(const QString& id)
{
#ifdef Q_OS_WIN
    SetCurrentProcessExplicitAppUserModelID(reinterpret_cast<PCWSTR>(id.utf16()));
#else
    Q_UNUSED(id);
#endif
}

QString executable_name(const QString& tool)
{
#ifdef Q_OS_WIN
    return tool + QStringLiteral(".exe");
#else
    return tool;
#endif
}

QChar path_list_separator()
{
#ifdef Q_OS_WIN
    return QLatin1Char(';');
#else
    return QLatin1Char(':');
#endif
}

std::filesystem::path to_fs_path(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString from_fs_path(const std::filesystem::path& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

bool rename_over(const QString& from, const QString& to, QString* error, bool* locked)
{
#ifdef Q_OS_WIN
    // MoveFileExW gets absolute paths with backslashes. Relative paths are resolved against the
    // current folder first.
    const std::wstring source = QFileInfo(from).absoluteFilePath().replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
    const std::wstring target = QFileInfo(to).absoluteFilePath().replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // Read at once, before any other call can overwrite the thread's last error.
    const DWORD code = GetLastError();
    if (error)
        *error = QStringLiteral("[WinError %1] %2: '%3' -> '%4'").arg(code).arg(qt_error_string(static_cast<int>(code)), from, to);
    // A file another process holds open (a media player that has not let go yet) is refused
    // with one of these; it may well be free a moment later.
    if (locked)
        *locked = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
    return false;
#else
    // encodeName gives the bytes the file system stores for the name.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    // errno is saved before the message is built, since building it may change errno.
    const int code = errno;
    if (error)
        *error = QStringLiteral("[Errno %1] %2: '%3' -> '%4'").arg(code).arg(error_text(code), from, to);
    if (locked)
        *locked = code == EACCES || code == EPERM || code == EBUSY || code == ETXTBSY;
    return false;
#endif
}

bool sync_file(QFileDevice& file, QString* error)
{
    // A device with no system descriptor (-1) has nothing to flush and counts as synced.
    const int handle = file.handle();
    if (handle < 0)
        return true;
#ifdef Q_OS_WIN
    if (::_commit(handle) == 0)
        return true;
#else
    // EINVAL or EROFS means the file system cannot sync this descriptor, which the header counts
    // as success.
    if (::fsync(handle) == 0 || errno == EINVAL || errno == EROFS)
        return true;
#endif
    if (error)
        *error = error_text(errno);
    return false;
}

#ifndef Q_OS_WIN
namespace {
// fsync of a file or folder opened read-only for it (POSIX allows a sync through any descriptor).
bool sync_path(const QString& path, int flags, QString* error)
{
    // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
    const int handle = ::open(QFile::encodeName(path).constData(), flags | O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        if (error)
            *error = error_text(errno);
        return false;
    }
    const bool synced = ::fsync(handle) == 0 || errno == EINVAL || errno == EROFS;
    // Saved before close, which may reset errno.
    const int code = errno;
    ::close(handle);
    if (!synced && error)
        *error = error_text(code);
    return synced;
}
} // namespace
#endif

bool sync_file(const QString& path, QString* error)
{
#ifdef Q_OS_WIN
    const std::wstring name = QFileInfo(path).absoluteFilePath().replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
    // FlushFileBuffers needs write access. The share flags let other holders, deleters included,
    // keep using the file meanwhile.
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error)
            *error = qt_error_string(static_cast<int>(GetLastError()));
        return false;
    }
    const bool synced = FlushFileBuffers(handle);
    // Read before CloseHandle can replace the last error.
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (!synced && error)
        *error = qt_error_string(static_cast<int>(code));
    return synced;
#else
    return sync_path(path, 0, error);
#endif
}

void start_writeback(const QString& path)
{
#ifdef Q_OS_LINUX
    // Any failure to open is ignored. Offset 0 with length 0 covers the whole file.
    // SYNC_FILE_RANGE_WRITE starts the writing without waiting for it.
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return;
    ::sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(handle);
#else
    Q_UNUSED(path);
#endif
}

bool sync_folder(const QString& folder, QString* error)
{
#ifdef Q_OS_WIN
    // NTFS makes a rename durable with the file's own flush (MoveFileEx with write-through).
    Q_UNUSED(folder);
    Q_UNUSED(error);
    return true;
#else
    // O_DIRECTORY makes the open fail when the path is not a folder.
    return sync_path(folder, O_DIRECTORY, error);
#endif
}

QString error_text(int error_number)
{
    // strerror's text is in the local 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(error_number));
}

void configure_child_process(QProcess& process, bool low_priority)
{
#ifdef Q_OS_WIN
    // A priority of 0 adds no class, so the child keeps the default priority. CREATE_NO_WINDOW is
    // always added.
    const DWORD priority = low_priority ? BELOW_NORMAL_PRIORITY_CLASS : 0;
    process.setCreateProcessArgumentsModifier(
        [priority](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW | priority; });
#elif defined(Q_OS_LINUX)
    // Runs in the child between fork and exec. The parent may have died just before the death
    // signal was asked for; the child then sees another parent and ends at once.
    const pid_t parent = ::getpid();
    // The id is taken in the parent, since getpid inside the child would return the child's own
    // id.
    process.setChildProcessModifier([parent, low_priority] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // _exit leaves at once, without running the handlers or flushing the buffers the child
        // copied from the parent.
        if (::getppid() != parent)
            ::_exit(127);
        if (low_priority) {
            // nice adds to the niceness the child inherits: a parent at 0 gives a child at 10. The
            // result is not checked.
            [[maybe_unused]] const int niceness = ::nice(background_niceness);
        }
    });
#else
    // Other POSIX systems get only the lower priority, with no death signal.
    if (low_priority)
        process.setChildProcessModifier([] { [[maybe_unused]] const int niceness = ::nice(background_niceness); });
#endif
}

void ignore_broken_pipe()
{
#ifndef Q_OS_WIN
    // Ignored, a write to a closed pipe returns EPIPE instead of raising the signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool is_process_alive(qint64 pid)
{
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!handle)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
    CloseHandle(handle);
    return running;
#else
    // Signal 0 only checks that the process exists. EPERM means it exists but belongs to another
    // user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

std::optional<qint64> process_age_ms()
{
#ifdef Q_OS_LINUX
    // Field 22 of /proc/self/stat is the start in clock ticks after the boot; /proc/uptime the
    // seconds since the boot, on the same clock. The command name (field 2) may hold spaces and
    // parentheses: the fields are counted from after its last ')'.
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat_text = stat.readAll();
    const QByteArray uptime_text = uptime.readAll();
    const qsizetype name_end = stat_text.lastIndexOf(')');
    if (name_end < 0)
        return std::nullopt;
    // Fields from 3 on; the start time is field 22, index 19 here.
    const QList<QByteArray> fields = stat_text.mid(name_end + 2).split(' ');
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    bool ticks_ok = false;
    bool uptime_ok = false;
    // With fewer than 20 fields, ticks_ok stays false and nothing is returned.
    const qint64 start_ticks = fields.size() > 19 ? fields[19].toLongLong(&ticks_ok) : 0;
    const double up_seconds = uptime_text.split(' ').value(0).toDouble(&uptime_ok);
    if (!ticks_ok || !uptime_ok || ticks_per_second <= 0)
        return std::nullopt;
    // Uptime 1000.5 s, with a start at 90000 ticks at 100 ticks per second (900 s), gives 100500
    // ms.
    const double age_ms = up_seconds * 1000.0 - static_cast<double>(start_ticks) * 1000.0 / static_cast<double>(ticks_per_second);
    // Clamped at zero for the moment between the two reads.
    return std::max<qint64>(0, static_cast<qint64>(age_ms));
#else
    return std::nullopt;
#endif
}

QString user_id()
{
#ifdef Q_OS_WIN
    // Empty when USERNAME is not set.
    return qEnvironmentVariable("USERNAME");
#else
    return QString::number(::geteuid());
#endif
}

} // namespace platform
