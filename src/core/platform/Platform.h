#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QString>

class QFileDevice;
class QProcess;

// The few calls that differ per operating system.
namespace platform {

// Shows a folder in the desktop's file manager (the shell on Windows, `open` on macOS,
// `xdg-open` elsewhere). Returns false and fills `error` when it could not be started.
bool open_folder(const QString& folder, QString* error = nullptr);

// Tests replace the folder opener; an empty function restores the real one.
using FolderOpener = std::function<bool(const QString& folder, QString* error)>;
void set_folder_opener(FolderOpener opener);

// Windows task-bar identity of the process; nothing elsewhere. Failures are ignored.
void set_app_user_model_id(const QString& id);

// Executable file name of a tool on this platform ("ffmpeg" -> "ffmpeg.exe" on Windows).
QString executable_name(const QString& tool);

// Separator of the PATH list.
QChar path_list_separator();

// A path for std::filesystem, and back, without any change of the name's bytes or characters.
std::filesystem::path to_fs_path(const QString& path);
QString from_fs_path(const std::filesystem::path& path);

// Moves `from` onto `to` in one step, replacing `to` if it exists (a link there is replaced as a
// link): rename(2) on POSIX, MoveFileExW with MOVEFILE_REPLACE_EXISTING on Windows. On a refusal
// `to` is untouched, `error` receives the system's reason and `locked` tells whether the target
// was in use or not allowed to change (worth trying again a moment later).
bool rename_over(const QString& from, const QString& to, QString* error, bool* locked);

// Writes what the system still holds of an open file to the disk (fsync). A file system that
// cannot sync counts as synced; any other failure returns false with the reason in `error`.
bool sync_file(QFileDevice& file, QString* error = nullptr);

// The same for a closed file named by its path: it is opened for the sync only (FlushFileBuffers
// on Windows, which needs it opened for writing). A missing file or another failure returns false
// with the reason in `error`.
bool sync_file(const QString& path, QString* error = nullptr);

// Writes a folder's entries to the disk (fsync of the folder), so that a rename or a removal in it
// survives a power cut. Windows keeps no such handle: there it does nothing and succeeds. A file
// system that cannot sync a folder counts as synced.
bool sync_folder(const QString& folder, QString* error = nullptr);

// Asks the system to start writing a file's cached data to the disk and returns at once, so that
// a later sync_file has less to wait for. Where the system has no such call, nothing happens.
void start_writeback(const QString& path);

// The system's text for an error number (errno).
QString error_text(int error_number);

// Prepares a child process before it starts: no console window on Windows; on Linux the child
// is killed when the program ends, however it ends (a crash or kill -9 included), so no tool
// outlives the program. `low_priority` starts it below normal priority (nice 10 on POSIX, the
// below-normal priority class on Windows), for background work that must not slow playback.
void configure_child_process(QProcess& process, bool low_priority = false);

// A write to a closed pipe (standard output piped into a program that has ended) fails with an
// error instead of ending the program.
void ignore_broken_pipe();

// Whether a process with this id runs now (on this machine).
bool is_process_alive(qint64 pid);

// How long this process has run, in ms, counted from its creation by the system (before any of
// the program's own code ran). Nothing where the system does not tell (then the caller counts from
// its own first moment).
std::optional<qint64> process_age_ms();

// Who runs the program, as a short text fit for a name: the effective user id on POSIX, the user
// name on Windows. Two users of one machine never get the same text.
QString user_id();

} // namespace platform
