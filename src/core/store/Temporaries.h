#pragma once

#include <memory>

#include <QDateTime>
#include <QString>
#include <QStringList>

class QLockFile;

// The program's temporary files and folders: how they are named, who owns them, and how those
// whose owner has gone (a crash, a kill, a power cut) are found and removed at the next start.
//
// Three kinds exist. The destructive jobs write beside the project's video, in its `input` folder
// (`_cut_tmp{ext}`, `_crop_tmp{ext}`, the folder `_cut_segments_tmp`); a job holds the folder's
// job lock while it runs. An export writes "{name}.partial{.ext}" in the project's `exports`
// folder and holds that file's lock. The preview windows extract frames into folders of the system's
// temporary location named "{prefix}{pid}_{random}", each holding a lock of its owner. A
// temporary is stale when no live process holds its lock.
namespace temporaries {

inline constexpr auto cut_result_base = "_cut_tmp";
inline constexpr auto crop_result_base = "_crop_tmp";
inline constexpr auto cut_work_dir_base = "_cut_segments_tmp";
inline constexpr auto job_lock_name = "_tavello_job.lock";
inline constexpr auto export_preview_prefix = "tavello_export_preview_";
inline constexpr auto effects_preview_prefix = "tavello_effects_preview_";

// "{folder}/{base}{suffix}" in the folder of `input_path`, or, when that is the input's own name
// (compared without regard to case, as some file systems do), "{base}_1{suffix}", "{base}_2{suffix}"
// ...: a temporary never shares its name with the video it is made from. `suffix` is the input's
// extension with its dot when `with_extension` is true, nothing otherwise.
QString path_beside(const QString& input_path, const QString& base_name, bool with_extension = true);

// The checks a destructive job makes before it touches anything: the input is an existing regular
// file (not a link) lying in the same folder as the temporary result, and the temporary is not the
// input itself. Throws RuntimeError with the reason otherwise.
void check_job_paths(const QString& input_path, const QString& temp_path);

// Whether a file name in an `input` folder is one of the jobs' temporaries (or their lock), or
// the temporary of a new project's video copy (`_copy_tmp{ext}`, see video_copy).
bool is_job_temporary_name(const QString& file_name);

// The lock a destructive job holds on a folder while it writes there. Taken at construction
// without waiting; released (and its file removed) at destruction. A lock whose owner has died
// counts as free.
class JobLock final {
public:
    explicit JobLock(const QString& folder);
    ~JobLock();
    JobLock(const JobLock&) = delete;
    JobLock& operator=(const JobLock&) = delete;

    // The same kind of lock on one file that is being written: "{file}.lock" beside it.
    static JobLock on_file(const QString& file);

    bool acquired() const;

private:
    struct LockFilePath {
        QString path;
    };
    explicit JobLock(const LockFilePath& lock_file);

    std::unique_ptr<QLockFile> m_lock;
    bool m_acquired = false;
};

// An export is written as "{name}.partial{.ext}" beside its final name, under the file lock of
// `JobLock::on_file`, and renamed to the final name once complete.
QString partial_export_path(const QString& output_path);
bool is_partial_export_name(const QString& file_name);

// A folder of this process in the system's temporary location, "{prefix}{pid}_{random}", locked
// by this process while it exists. Removed (without following links) by remove() or at
// destruction.
class OwnedTempDir final {
public:
    explicit OwnedTempDir(const QString& prefix);
    ~OwnedTempDir();
    OwnedTempDir(const OwnedTempDir&) = delete;
    OwnedTempDir& operator=(const OwnedTempDir&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }
    // True when the folder is gone afterwards.
    bool remove();

private:
    QString m_path;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
};

// Removes the job temporaries in the `input` folders of the projects under `projects_dir` whose
// folder no live job holds, never the project's own video (whatever its name) and never through
// a link. Only a folder that holds such a name is locked, and only then is the start of its
// project.json read for the video's name ("input_path"); a project whose file does not name it
// there is left alone. Returns what was removed.
QStringList remove_stale_job_temporaries(const QString& projects_dir);

// Removes the project folders that a new project's video copy left behind when it was killed:
// no project.json, and nothing in the folder but an `input` folder holding the copy's temporary
// (and its lock), which no live copy holds. Never through a link. Returns what was removed.
QStringList remove_stale_project_copies(const QString& projects_dir);

// Removes the partial exports in the `exports` folders of the projects under `projects_dir` that
// no live export holds (left by a killed program or a power cut), with their lock files; never
// through a link. Returns what was removed.
QStringList remove_stale_partial_exports(const QString& projects_dir);

// Removes the preview folders in `temp_dir` whose owner no longer runs. Folders without an owner
// in their name (made by other programs, or by older versions) are left alone. Returns what was
// removed.
QStringList remove_stale_preview_folders(const QString& temp_dir);

// Removes from `folder` the temporaries that write_file_atomically left beside `file_name` when a
// run was killed while it saved (".{file_name}.{hex}.tmp", see replacement_temporary_name), those
// last written before `started` only: a newer one belongs to a writer that may still run. Regular
// files only. Returns what was removed.
QStringList remove_stale_replacement_temporaries(const QString& folder, const QString& file_name, const QDateTime& started);

// The same for the project.json of every project under `projects_dir`.
QStringList remove_stale_project_file_temporaries(const QString& projects_dir, const QDateTime& started);

// Where a crashed or killed run may have left temporaries, and when this run began.
struct StalePlaces {
    QString projects_dir;
    QString config_file;  // the settings file (AppConfig::default_config_path)
    QString temp_dir;     // the system's temporary folder
    QDateTime started;
};

// All of the above, at start-up: each removal is logged ("Temporal huérfano eliminado: {path}"),
// then the end ("Limpieza de temporales huérfanos terminada: {n} eliminados", debug).
// Reads no project file whole and waits for nothing: fit for a thread of its own while the
// program runs, since every temporary of a live job or writer is kept. Returns what was removed.
QStringList remove_stale_temporaries(const StalePlaces& places);

} // namespace temporaries
