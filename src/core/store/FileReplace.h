#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

// Putting a job's result in the place of the project's video.
//
// The destructive jobs write their result beside the input and then move it over the input's
// name in one step, so that the name holds either the whole old file or the whole new one at
// every moment: there is no instant without a video, and a refused move leaves the old file
// where it was.

// How one attempt ended.
enum class ReplaceStatus {
    replaced,  // `to` now names the file that was `from`
    locked,    // refused because the target is in use or not allowed to change; worth trying again
    failed,    // any other refusal
};

// Moves `from` onto `to` in one step, replacing `to` if it exists: rename(2) on POSIX,
// MoveFileExW with MOVEFILE_REPLACE_EXISTING on Windows. Both must lie on the same volume.
// On a refusal `to` is untouched and `error` (if given) receives the system's reason.
ReplaceStatus replace_file_atomically(const QString& from, const QString& to, QString* error = nullptr);

// How often and how far apart a locked target is tried (a media player that has just been told
// to let go of the file may hold it a little longer).
inline constexpr int replace_tries = 5;
inline constexpr int replace_retry_delay_ms = 500;

// The replacement step of the destructive jobs, with its log lines: "Reemplazando archivo
// original...", a warning per locked try, then "Archivo original eliminado: {input}" and
// "Archivo reemplazado: {input}" on success. After the last locked try the job's own error line
// `gave_up_line(tries, error)` is logged; any other refusal logs "Error reemplazando archivo:
// {error}". The result is synced to the disk before the move (a failed sync refuses the
// replacement) and the folder after it, so that a power cut leaves the old video or the whole new
// one. Returns whether `input_path` now holds the result. Never throws.
bool replace_input_with_result(const QString& result_path, const QString& input_path,
    const std::function<QString(int tries, const QString& error)>& gave_up_line);

// The same when the result may carry another container than the input: with `final_path` equal
// to `input_path` exactly the above; otherwise the result is moved onto `final_path` (replacing
// a file there) and the input is removed afterwards, a refused removal only logged.
bool replace_input_with_result(const QString& result_path, const QString& input_path, const QString& final_path,
    const std::function<QString(int tries, const QString& error)>& gave_up_line);

// Gives a finished, checked result its own new name, `final_path` (another folder of the same
// file system): synced to the disk, then renamed, never over an existing file; both folders are
// synced after. Returns false with the reason in `error` when it is not there under the new name.
bool publish_new_file(const QString& result_path, const QString& final_path, QString* error = nullptr);

// Makes a rename or removal in `folder` durable. The step has happened already, so a folder that
// cannot be synced is only logged.
void sync_folder_after_change(const QString& folder);

// Writes `data` as the whole new content of `path`: into a new temporary file beside it, checked
// to be written, flushed and synced completely, then moved over `path` in one step. A write that
// fails for any reason (a full disk, a read-only folder) leaves `path` exactly as it was and no
// temporary behind, and returns false with the system's reason in `error`. The folder is synced
// after the move, so that the new version is the one found after a power cut.
//
// A `path` that is a symbolic link is replaced as a link: the new file takes the link's place and
// whatever it pointed to is never written. A regular file keeps its permission bits.
bool write_file_atomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// The temporary write_file_atomically writes beside a file named `file_name`:
// ".{file_name}.{tag as 8 lower-case hex digits}.tmp". A run killed between the write and the
// rename leaves it behind (see temporaries::remove_stale_temporaries).
QString replacement_temporary_name(const QString& file_name, quint32 tag);
// Whether `name` is such a temporary of `file_name` (and of no other file).
bool is_replacement_temporary_of(const QString& name, const QString& file_name);

// Tests make the temporary file's writes fail as a full disk does: the hook is called with the
// temporary file's path before each save and returns the number of bytes the "disk" still takes
// (negative: no limit). An empty function restores normal writing.
using WriteLimitHook = std::function<qint64(const QString& temporary_path)>;
void set_write_limit_hook(WriteLimitHook hook);

// Removes a file, a symbolic link or a folder with everything in it, never following a link: a
// link (to a file or to a folder) is removed as a link and what it points to stays untouched.
// Returns false (with the reason in `error`) when something could not be removed; a path that
// does not exist is no failure.
bool remove_without_following_links(const QString& path, QString* error = nullptr);

// Removes a job's temporary result (a file or a link, never followed) once the job has failed or
// been cancelled, with its log line: "Archivo temporal eliminado: {path}", or a warning naming the
// reason when it cannot go. A path that does not exist is left alone.
void remove_temporary_result(const QString& path);
