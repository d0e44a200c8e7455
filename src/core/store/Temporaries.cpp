/*
 * Names, checks and locks the program's temporary files and folders, and at start-up removes those
 * whose owner has gone. Each sweep lists candidates by name under the projects folder, the
 * settings file's folder or the system temporary folder, and skips project folders that are links.
 * Most sweeps then take the owner's lock without waiting, so anything a live job, export, copy or
 * preview window holds is kept. Replacement temporaries are judged by their modification time
 * instead, and a preview entry without its lock file by whether its process still runs. JobLock
 * and OwnedTempDir are the lock holders that writers use, remove_stale_temporaries runs every
 * sweep in turn, and every removal goes through remove_without_following_links.
 */
#include "core/store/Temporaries.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/base/Errors.h"
#include "core/base/JsonFile.h"
#include "core/store/FileReplace.h"
#include "core/base/Logger.h"
#include "core/platform/Platform.h"

namespace temporaries {
namespace {

// The lock file inside each OwnedTempDir; remove_stale_preview_folders tries this same file to
// tell whether the folder's owner still lives.
const QString owner_lock_name = QStringLiteral("owner.lock");

// How much of a project file is read to learn the name of its video: the program writes
// "input_path" as the second member, after the project's name; a file larger than this (a
// project with a very long history of edits) is never read whole at start.
constexpr qint64 project_file_start_bytes = 64 * 1024;

// A lock that only a dead owner gives up: however long a job or a window runs, its lock is not
// taken from it.
std::unique_ptr<QLockFile> make_lock(const QString& file)
{
    auto lock = std::make_unique<QLockFile>(file);
    // A stale time of 0 turns off expiry by age, so QLockFile treats the lock as stale only when
    // the process recorded in it no longer runs.
    lock->setStaleLockTime(0);
    return lock;
}

bool same_name(const QString& a, const QString& b)
{
    // Example: "Video.MP4" and "video.mp4" count as one name, so a temporary cannot collide with
    // the video on a file system that ignores case.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The process id in a preview folder's name "{prefix}{pid}_{random}", or 0.
qint64 owner_of_preview(const QString& name)
{
    // Example: "tavello_export_preview_1234_ab12" leaves "1234_ab12" after its prefix, which gives
    // 1234; "tavello_export_preview_x_ab12" gives 0. Only the first prefix that matches is tried.
    for (const char* prefix : {export_preview_prefix, effects_preview_prefix}) {
        const QString start = QString::fromLatin1(prefix);
        if (!name.startsWith(start))
            continue;
        // Digits, an underscore, then at least one character that is not a path separator, to the
        // end of the name.
        static const QRegularExpression owner(QStringLiteral("^(\\d+)_[^/\\\\]+$"));
        const QRegularExpressionMatch match = owner.match(name.mid(start.size()));
        return match.hasMatch() ? match.captured(1).toLongLong() : 0;
    }
    return 0;
}

} // namespace

QString path_beside(const QString& input_path, const QString& base_name, bool with_extension)
{
    const QFileInfo input(input_path);
    // With no extension the suffix stays empty, so no lone dot is added.
    const QString suffix = with_extension && !input.suffix().isEmpty() ? QLatin1Char('.') + input.suffix() : QString();
    const QDir folder = input.dir();
    QString name = base_name + suffix;
    // Example: input "/p/input/_cut_tmp.mp4" with base "_cut_tmp" first gives "_cut_tmp.mp4",
    // which is the input's own name, so the result is "/p/input/_cut_tmp_1.mp4".
    for (int counter = 1; same_name(name, input.fileName()); ++counter)
        name = base_name + QLatin1Char('_') + QString::number(counter) + suffix;
    return folder.filePath(name);
}

void check_job_paths(const QString& input_path, const QString& temp_path)
{
    const QFileInfo input(input_path);
    const QFileInfo temp(temp_path);
    // The link test comes first because isFile follows links and would accept a link to a regular
    // file.
    if (input.isSymLink() || !input.isFile())
        throw RuntimeError(QStringLiteral("El video no es un archivo normal de la carpeta del proyecto: ") + input_path);
    // canonicalFilePath resolves links and ".." and is empty for a folder that does not exist, so
    // a missing folder always fails the next test.
    const QString input_folder = QFileInfo(input.absolutePath()).canonicalFilePath();
    const QString temp_folder = QFileInfo(temp.absolutePath()).canonicalFilePath();
    if (input_folder.isEmpty() || input_folder != temp_folder)
        throw RuntimeError(QStringLiteral("El archivo temporal %1 no está junto al video %2").arg(temp_path, input_path));
    // A case-insensitive test, as in path_beside.
    if (same_name(input.fileName(), temp.fileName()))
        throw RuntimeError(QStringLiteral("El archivo temporal no puede ser el propio video: ") + input_path);
}

bool is_job_temporary_name(const QString& file_name)
{
    // The optional "_N" matches the counters path_beside adds and the optional extension matches
    // any suffix. Example: "_cut_tmp_2.mov" and "_cut_segments_tmp" both match, "my_cut_tmp.mov"
    // does not.
    static const QRegularExpression pattern(
        QStringLiteral("^(_cut_tmp|_crop_tmp|_cut_segments_tmp|_copy_tmp)(_\\d+)?(\\.[^/\\\\]*)?$"));
    return pattern.match(file_name).hasMatch() || file_name == QLatin1String(job_lock_name)
        || file_name.startsWith(QLatin1String(job_lock_name) + QLatin1Char('.'));
}

// The folder's lock is the file job_lock_name inside that folder.
JobLock::JobLock(const QString& folder) : JobLock(LockFilePath{QDir(folder).filePath(QString::fromLatin1(job_lock_name))})
{
}

JobLock::JobLock(const LockFilePath& lock_file) : m_lock(make_lock(lock_file.path))
{
    // A zero timeout returns at once: acquired is false while a live process holds the lock.
    m_acquired = m_lock->tryLock(0);
}

JobLock JobLock::on_file(const QString& file)
{
    // Example: "clip.partial.mp4" is locked by "clip.partial.mp4.lock".
    return JobLock(LockFilePath{file + QStringLiteral(".lock")});
}

JobLock::~JobLock()
{
    // Only a lock this object took is released; releasing it removes its file.
    if (m_acquired)
        m_lock->unlock();
}

bool JobLock::acquired() const
{
    return m_acquired;
}

OwnedTempDir::OwnedTempDir(const QString& prefix)
{
    // The process id in the name lets a later sweep find the owner; QTemporaryDir replaces the X's
    // with random characters.
    QTemporaryDir made(QDir(QDir::tempPath())
                           .filePath(prefix + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("_XXXXXX")));
    if (!made.isValid()) {
        m_error = made.errorString();
        return;
    }
    // Without this, the local QTemporaryDir would delete the folder when the constructor returns;
    // removal now belongs to remove().
    made.setAutoRemove(false);
    auto lock = make_lock(QDir(made.path()).filePath(owner_lock_name));
    // On failure the folder is removed and m_path stays empty, so isValid() is false and the
    // destructor does nothing.
    if (!lock->tryLock(0)) {
        m_error = QStringLiteral("No se pudo bloquear la carpeta temporal %1").arg(made.path());
        remove_without_following_links(made.path());
        return;
    }
    // m_path is set only once the lock is held, so a valid folder is always a locked one.
    m_path = made.path();
    m_lock = std::move(lock);
}

OwnedTempDir::~OwnedTempDir()
{
    remove();
}

bool OwnedTempDir::remove()
{
    // Empty when the folder was never made or was already removed, so remove() may be called any
    // number of times.
    if (m_path.isEmpty())
        return true;
    // The lock is released first, so its file inside the folder is gone before the folder itself
    // is removed.
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
    QString error;
    // On failure m_path is kept, so a later remove() or the destructor tries again.
    if (!remove_without_following_links(m_path, &error)) {
        m_error = error;
        return false;
    }
    m_path.clear();
    return true;
}

QStringList remove_stale_job_temporaries(const QString& projects_dir)
{
    QStringList removed;
    const QDir base(projects_dir);
    // NoSymLinks leaves out project folders that are links, so nothing is reached through them.
    const QFileInfoList projects =
        base.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& project : projects) {
        const QDir folder(project.filePath());
        const QFileInfo input_dir(folder.filePath(QStringLiteral("input")));
        if (!input_dir.isDir() || input_dir.isSymLink())
            continue;
        // Names first: most folders hold their video alone, and nothing more is read or locked there.
        const QStringList names =
            QDir(input_dir.filePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        QStringList candidates;
        // The job lock is left out of the candidates: the JobLock taken below owns that file.
        for (const QString& name : names)
            if (is_job_temporary_name(name) && name != QLatin1String(job_lock_name))
                candidates << name;
        if (candidates.isEmpty())
            continue;
        // The video is protected by its name, whatever that is; without a project file that names
        // it near its start nothing tells which file is the video, so nothing is touched.
        QString video_name;
        try {
            // At most project_file_start_bytes are read; a name found only beyond that point
            // counts as missing.
            const std::optional<QString> input = json_file::top_level_text(
                json_file::read_regular_file_start(folder.filePath(QStringLiteral("project.json")), project_file_start_bytes),
                "input_path");
            if (!input)
                continue;
            // Only the file name is kept, since the candidates are bare names inside the input
            // folder.
            video_name = QFileInfo(*input).fileName();
        } catch (const std::exception&) {
            continue;
        }
        // Held for the rest of this iteration and released when it ends.
        const JobLock lock(input_dir.filePath());
        if (!lock.acquired())
            continue;  // a live job writes there
        for (const QString& name : std::as_const(candidates)) {
            // Guards a video whose own name matches the pattern, such as one named
            // "_copy_tmp.mp4".
            if (same_name(name, video_name))
                continue;
            const QString path = QDir(input_dir.filePath()).filePath(name);
            if (remove_without_following_links(path))
                removed << path;
        }
    }
    return removed;
}

QStringList remove_stale_replacement_temporaries(const QString& folder, const QString& file_name, const QDateTime& started)
{
    QStringList removed;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Written with a new, exclusive name: a link under such a name was never one of ours.
        if (entry.isSymLink() || !is_replacement_temporary_of(entry.fileName(), file_name))
            continue;
        // Written as !(a < b) so that a file modified exactly at `started` is kept too. Example:
        // with a start time of 10:00:00, a temporary last written at 09:59 is removed and one
        // written at 10:00:05 is kept.
        if (!(entry.lastModified() < started))
            continue;  // a writer of this run, or of one that still runs, owns it
        if (remove_without_following_links(entry.filePath()))
            removed << entry.filePath();
    }
    return removed;
}

QStringList remove_stale_project_file_temporaries(const QString& projects_dir, const QDateTime& started)
{
    QStringList removed;
    const QFileInfoList projects = QDir(projects_dir).entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& project : projects)
        removed << remove_stale_replacement_temporaries(project.filePath(), QStringLiteral("project.json"), started);
    return removed;
}

QStringList remove_stale_project_copies(const QString& projects_dir)
{
    // Narrower than is_job_temporary_name: only the copy's temporary, with an optional counter and
    // extension.
    static const QRegularExpression copy_temporary(QStringLiteral("^_copy_tmp(_\\d+)?(\\.[^/\\\\]*)?$"));
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    QStringList removed;
    const QFileInfoList projects = QDir(projects_dir).entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& project : projects) {
        const QFileInfoList top = entries(project.filePath());
        // A folder holding anything beside "input" (a project.json, for one) is not an abandoned
        // copy.
        if (top.size() != 1 || top[0].fileName() != QLatin1String("input") || !top[0].isDir() || top[0].isSymLink())
            continue;
        const QString input = top[0].filePath();
        bool temporary_found = false;
        bool only_the_copy = true;
        // The copy's temporary must be a regular file, not a link. Any other entry except the job
        // lock, including a temporary under a link, marks the folder as more than an abandoned
        // copy.
        for (const QFileInfo& entry : entries(input)) {
            const QString name = entry.fileName();
            if (copy_temporary.match(name).hasMatch() && entry.isFile() && !entry.isSymLink())
                temporary_found = true;
            else if (name != QLatin1String(job_lock_name))
                only_the_copy = false;
        }
        if (!temporary_found || !only_the_copy)
            continue;
        {
            const JobLock lock(input);
            if (!lock.acquired())
                continue;  // a copy runs there now
        }
        if (remove_without_following_links(project.filePath()))
            removed << project.filePath();
    }
    return removed;
}

QString partial_export_path(const QString& output_path)
{
    const QFileInfo info(output_path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Example: "clip.mp4" becomes "clip.partial.mp4", "a.b.mp4" becomes "a.b.partial.mp4", "clip"
    // becomes "clip.partial", and ".hidden" becomes ".partial.hidden".
    const QString partial_name = dot < 0 ? QString(name + QStringLiteral(".partial"))
                                         : QString(name.left(dot) + QStringLiteral(".partial") + name.mid(dot));
    return info.dir().filePath(partial_name);
}

bool is_partial_export_name(const QString& file_name)
{
    // ".partial" followed by at most one extension without a dot, in any case. Example:
    // "clip.partial.mp4" matches, while its lock "clip.partial.mp4.lock" does not.
    static const QRegularExpression partial(
        QStringLiteral("\\.partial(\\.[^.]*)?$"), QRegularExpression::CaseInsensitiveOption);
    return partial.match(file_name).hasMatch();
}

QStringList remove_stale_partial_exports(const QString& projects_dir)
{
    QStringList removed;
    const QFileInfoList projects = QDir(projects_dir).entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& project : projects) {
        const QFileInfo exports(QDir(project.filePath()).filePath(QStringLiteral("exports")));
        if (!exports.isDir() || exports.isSymLink())
            continue;
        const QDir folder(exports.filePath());
        const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names) {
            if (!is_partial_export_name(name))
                continue;
            const QString path = folder.filePath(name);
            // The lock file is removed when this lock is released at the end of the iteration.
            JobLock lock = JobLock::on_file(path);
            if (!lock.acquired())
                continue;  // an export writes it now
            if (remove_without_following_links(path))
                removed << path;
        }
    }
    return removed;
}

QStringList remove_stale_preview_folders(const QString& temp_dir)
{
    QStringList removed;
    const QDir folder(temp_dir);
    // The name filters only narrow the listing; owner_of_preview then decides which names really
    // carry an owner.
    const QStringList names = folder.entryList(
        {QString::fromLatin1(export_preview_prefix) + QLatin1Char('*'), QString::fromLatin1(effects_preview_prefix) + QLatin1Char('*')},
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const qint64 owner = owner_of_preview(name);
        // Names without an owner give 0. Folders named with this process's id belong to its own
        // open windows and are never swept.
        if (owner <= 0 || owner == QCoreApplication::applicationPid())
            continue;
        const QString path = folder.filePath(name);
        const QFileInfo entry(path);
        bool stale = false;
        std::unique_ptr<QLockFile> lock;
        // With the lock file present, the lock decides; a plain file, a link or a folder without
        // its lock falls back to the process id.
        if (entry.isDir() && !entry.isSymLink() && QFileInfo::exists(QDir(path).filePath(owner_lock_name))) {
            // The lock tells a dead owner from a live one, even when the number has been reused.
            lock = make_lock(QDir(path).filePath(owner_lock_name));
            stale = lock->tryLock(0);
        } else {
            stale = !platform::is_process_alive(owner);
        }
        if (!stale)
            continue;
        // Released before removal, so the lock file goes away with the folder.
        if (lock)
            lock->unlock();
        if (remove_without_following_links(path))
            removed << path;
    }
    return removed;
}

QStringList remove_stale_temporaries(const StalePlaces& places)
{
    QStringList removed = remove_stale_job_temporaries(places.projects_dir);
    removed << remove_stale_partial_exports(places.projects_dir);
    removed << remove_stale_project_copies(places.projects_dir);
    removed << remove_stale_project_file_temporaries(places.projects_dir, places.started);
    // An empty settings path skips that folder's sweep.
    if (!places.config_file.isEmpty()) {
        const QFileInfo config(places.config_file);
        removed << remove_stale_replacement_temporaries(config.path(), config.fileName(), places.started);
    }
    removed << remove_stale_preview_folders(places.temp_dir);
    // Every path from every sweep is logged once, after all sweeps have run.
    for (const QString& path : std::as_const(removed))
        get_logger().info(QStringLiteral("Temporal huérfano eliminado: ") + path);
    get_logger().debug(QStringLiteral("Limpieza de temporales huérfanos terminada: %1 eliminados").arg(removed.size()));
    return removed;
}

} // namespace temporaries
