/*
 * Keeps project folders under one base folder; each holds a project.json and, when the video is
 * copied, an input folder with the video. Creating runs in order: claim a folder, copy the video
 * if asked, then write project.json, and any failure after the claim removes the folder again.
 * Loading reads and checks the whole file first, rejects a video outside the project's input
 * folder, finishes a half-done kept-version swap, and then saves. Listing orders folders by
 * modification time, so saves and loads restore the folder's time through FolderTimeKeeper.
 * current_project is set by finish_project_from_video and load_project, and cleared when its
 * folder is deleted.
 */
#include "core/store/ProjectManager.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/base/Errors.h"
#include "core/store/FileReplace.h"
#include "core/base/Logger.h"
#include "core/store/KeptVersion.h"
#include "core/store/ProjectSerializer.h"
#include "core/store/Temporaries.h"
#include "core/store/VideoCopy.h"

namespace {

// Name of the file that marks a folder as a project; project_file_of joins it to a folder path.
const QString project_file_name = QStringLiteral("project.json");

std::filesystem::path fs_path(const QString& path)
{
    // QFile::encodeName gives the local 8-bit file-name bytes, so std::filesystem opens the same
    // file that Qt would.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString project_file_of(const QString& folder)
{
    return QDir(folder).filePath(project_file_name);
}

// The project list is ordered by the folders' modification times. Rewriting project.json (a
// temporary file renamed over it) and making missing sub-folders touch the folder, and every
// load saves: the folder's time is set back afterwards, so opening a project does not move it
// to the top of the list.
class FolderTimeKeeper {
public:
    // A time that cannot be read leaves m_time empty, and the destructor then changes nothing.
    explicit FolderTimeKeeper(const QString& folder) : m_folder(fs_path(folder))
    {
        std::error_code error;
        const auto time = std::filesystem::last_write_time(m_folder, error);
        if (!error)
            m_time = time;
    }
    // Runs when the scope ends, including when a save throws, so the time is set back even after a
    // failed write; a failure to set it back is only logged at debug level.
    ~FolderTimeKeeper()
    {
        if (!m_time)
            return;
        std::error_code error;
        std::filesystem::last_write_time(m_folder, *m_time, error);
        if (error)
            get_logger().debug(QStringLiteral("No se pudo conservar la fecha de la carpeta del proyecto: ")
                + QString::fromLocal8Bit(error.message()));
    }
    // Neither copyable nor movable, so each keeper restores its folder's time exactly once.
    Q_DISABLE_COPY_MOVE(FolderTimeKeeper)

private:
    const std::filesystem::path m_folder;
    std::optional<std::filesystem::file_time_type> m_time;
};

// When both paths resolve, their canonical forms are compared, so links and different spellings
// match; otherwise the cleaned absolute paths are compared, e.g. "p/a/../b" equals "p/b".
bool same_folder(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    const QString canonical_a = first.canonicalFilePath();
    const QString canonical_b = second.canonicalFilePath();
    if (!canonical_a.isEmpty() && !canonical_b.isEmpty())
        return canonical_a == canonical_b;
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

// Only `a` must resolve for the canonical test; when it fails, the cleaned absolute paths are
// still compared, so a path that does not exist can match by spelling alone.
bool same_file(const QString& a, const QString& b)
{
    const QString canonical_a = QFileInfo(a).canonicalFilePath();
    if (!canonical_a.isEmpty() && canonical_a == QFileInfo(b).canonicalFilePath())
        return true;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// Removes what a failed creation made; the failure itself is what the caller reports.
void remove_half_made_folder(const QString& folder)
{
    // Both outcomes are only logged and nothing is thrown, so the caller's own error stays the one
    // reported.
    QString error;
    if (!remove_without_following_links(folder, &error))
        get_logger().error(QStringLiteral("No se pudo eliminar la carpeta incompleta %1: %2").arg(folder, error));
    else
        get_logger().info(QStringLiteral("Carpeta de proyecto incompleta eliminada: ") + folder);
}

} // namespace

ProjectManager::ProjectManager(const QString& base_dir) : m_base_dir(base_dir)
{
    // Failure is only logged here; _make_project_folder tries again and throws.
    if (!QDir().mkpath(m_base_dir))
        get_logger().error(QStringLiteral("No se pudo crear la carpeta de proyectos: %1").arg(m_base_dir));
}

void ProjectManager::set_clock(Clock clock)
{
    m_clock = std::move(clock);
}

QDateTime ProjectManager::_now() const
{
    // An empty Clock falls back to the system time; a pinned one makes names and stamps
    // repeatable.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString ProjectManager::_name_stamp() const
{
    // For 2025-01-31 14:05:09 this gives project_20250131_140509; with one-second resolution, two
    // projects made in the same second get the same stamp, which the counter in
    // _make_project_folder resolves.
    return QStringLiteral("project_") + _now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

// Claims a new folder for `name`; while the name is taken, a fresh stamp with a counter is tried
// (project_20250131_140509_1, then _2 ...). mkdir is the claim, so two stores never share one.
QString ProjectManager::_make_project_folder(QString& name)
{
    QDir base(m_base_dir);
    // Repeated because the constructor's failure was only logged; here it becomes an exception.
    if (!QDir().mkpath(m_base_dir))
        throw RuntimeError(QStringLiteral("No se pudo crear la carpeta de proyectos: %1").arg(m_base_dir));
    name = _name_stamp();
    for (int counter = 1;; ++counter) {
        const QString folder = base.filePath(name);
        const QFileInfo info(folder);
        // A dangling link reports exists() as false, so isSymLink is checked too and no folder is
        // made through a link.
        if (!info.exists() && !info.isSymLink()) {
            // mkdir fails when the name was taken in the meantime; if the folder now exists
            // another creator won and the next name is tried, and if it still does not exist the
            // failure is real.
            if (base.mkdir(name))
                return folder;
            if (!QFileInfo::exists(folder))
                throw RuntimeError(QStringLiteral("No se pudo crear la carpeta del proyecto: %1").arg(folder));
        }
        // The stamp is read again on each try, so a counted name may carry a later second than the
        // first try.
        name = _name_stamp() + QLatin1Char('_') + QString::number(counter);
    }
}

std::shared_ptr<Project> ProjectManager::create_project_from_video(const QString& video_path, bool copy_input)
{
    // Without a copy no input folder is made and the video is not checked; the project stores the
    // caller's path as its input.
    if (!copy_input) {
        PendingProject pending;
        pending.project_path = _make_project_folder(pending.name);
        pending.source_path = video_path;
        pending.input_path = video_path;
        return finish_project_from_video(pending);
    }
    const PendingProject pending = begin_project_from_video(video_path);
    try {
        // The copy throws on failure, and the catch below removes the claimed folder before
        // passing the exception on.
        video_copy::copy_with_times(pending.source_path, pending.input_path);
    } catch (...) {
        // A full disk or a vanished video: no half-made project stays behind.
        discard_pending_project(pending);
        throw;
    }
    return finish_project_from_video(pending);
}

ProjectManager::PendingProject ProjectManager::begin_project_from_video(const QString& video_path)
{
    // Checked before any folder is claimed, so a missing video leaves nothing on disk.
    if (!QFileInfo(video_path).isFile())
        throw FileNotFoundError(QStringLiteral("No se encontró el archivo de video: %1").arg(video_path));
    PendingProject pending;
    pending.source_path = video_path;
    pending.project_path = _make_project_folder(pending.name);
    const QString input_dir = QDir(pending.project_path).filePath(QStringLiteral("input"));
    if (!QDir().mkpath(input_dir)) {
        // The claimed folder is removed so a failed input folder leaves no empty project behind.
        discard_pending_project(pending);
        throw RuntimeError(QStringLiteral("No se pudo crear la carpeta %1").arg(input_dir));
    }
    // The copy keeps the video's own file name inside input/.
    pending.input_path = QDir(input_dir).filePath(QFileInfo(video_path).fileName());
    get_logger().info(QStringLiteral("Copiando video a ") + pending.input_path);
    return pending;
}

std::shared_ptr<Project> ProjectManager::finish_project_from_video(const PendingProject& pending)
{
    // Every step that can throw sits inside the try, and current_project is assigned only after
    // the save succeeds.
    auto project = std::make_shared<Project>();
    try {
        project->name = pending.name;
        project->project_path = pending.project_path;
        project->input_path = pending.input_path;
        project->project_metadata = ProjectMetadata::make_default(pending.input_path, pending.name, _now());
        project->ensure_directories();
        project->edit_graph.input_path = pending.input_path;
        save_project(*project);
    } catch (...) {
        discard_pending_project(pending);
        throw;
    }
    current_project = project;
    get_logger().info(QStringLiteral("Proyecto creado: %1 en %2").arg(pending.name, pending.project_path));
    return project;
}

void ProjectManager::discard_pending_project(const PendingProject& pending)
{
    // Removal goes through remove_half_made_folder, which logs its outcome rather than throwing.
    remove_half_made_folder(pending.project_path);
}

std::shared_ptr<Project> ProjectManager::load_project(const QString& project_path)
{
    const QString file = project_file_of(project_path);
    // Checked first so a missing file is a FileNotFoundError and not a read error.
    if (!QFileInfo::exists(file))
        throw FileNotFoundError(QStringLiteral("No se encontró project.json en %1").arg(project_path));

    // Everything is read and checked before anything is written.
    const nlohmann::ordered_json root = ProjectSerializer::read_file(file);
    // project_from_json throws ValueError on a malformed member, before anything is written.
    auto project = std::make_shared<Project>(ProjectSerializer::project_from_json(root, project_path, file));
    // A project's video is the file in its own input folder; a stored path that leads anywhere
    // else (another folder, through a link, a URL) is never played, exported or replaced.
    if (!project->input_in_own_folder()) {
        throw ValueError(QStringLiteral("El campo \"input_path\" de %1 no señala un video de la carpeta input del proyecto: %2")
                             .arg(file, project->input_path));
    }
    // A mismatch is repaired rather than rejected: the graph takes the project's input path and a
    // warning is logged.
    if (!same_file(project->edit_graph.input_path, project->input_path)) {
        get_logger().warning(QStringLiteral("El campo \"edit_graph.input_path\" de %1 no es el video del proyecto (%2); se usa %3")
                                 .arg(file, project->edit_graph.input_path, project->input_path));
        project->edit_graph.input_path = project->input_path;
    }
    project->project_metadata =
        ProjectMetadata::normalized(project->project_metadata, project->input_path, project->name, _now());
    // A swap with the kept version that a killed program left half done is finished first, so the
    // file written below names the video that is really there.
    const bool swapped = kept_version::recover(*project);

    {
        // The inner block limits the keeper to ensure_directories and the save, so the folder's
        // time is set back before finish_swap runs.
        const FolderTimeKeeper keep_time(project_path);
        project->ensure_directories();
        save_project(*project);
    }
    if (swapped)
        kept_version::finish_swap(*project);
    // Made current only after the checks and the save succeeded.
    current_project = project;
    get_logger().info(QStringLiteral("Proyecto cargado: ") + project->name);
    return project;
}

void ProjectManager::save_project()
{
    save_project(current_project);
}

void ProjectManager::save_project(const std::shared_ptr<Project>& project)
{
    // A null pointer falls back to current_project; if both are null nothing is written.
    Project* target = project ? project.get() : current_project.get();
    if (!target) {
        get_logger().warning(QStringLiteral("No hay proyecto para guardar"));
        return;
    }
    save_project(*target);
}

void ProjectManager::save_project(Project& project)
{
    // Normalized just before writing, so every saved file carries the stamp from _now().
    project.project_metadata =
        ProjectMetadata::normalized(project.project_metadata, project.input_path, project.name, _now());
    {
        // The atomic replace renames a temporary over project.json and so touches the folder; the
        // keeper sets its time back when the block ends.
        const FolderTimeKeeper keep_time(project.project_path);
        ProjectSerializer::write_file(project.project_file(), ProjectSerializer::to_text(project));
    }
    get_logger().debug(QStringLiteral("Proyecto guardado: ") + project.name);
}

// A folder made before project files existed: its video is the first file in input/ by name.
bool ProjectManager::_repair_legacy_project(const QString& folder)
{
    const QDir input(QDir(folder).filePath(QStringLiteral("input")));
    // A missing input folder, or one that is a link, is not repaired; list_projects then skips the
    // folder.
    if (!input.exists() || QFileInfo(input.path()).isSymLink())
        return false;
    // Only the folder's own files: a link could lead anywhere, a temporary is no video.
    QStringList names = input.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    names.removeIf([](const QString& name) { return temporaries::is_job_temporary_name(name); });
    if (names.isEmpty())
        return false;
    // entryList is unsorted, so the names are sorted here; QString compares UTF-16 units
    // case-sensitively, so "B.mp4" comes before "a.mp4".
    std::sort(names.begin(), names.end());
    const QString input_path = input.filePath(names.first());

    Project project;
    project.name = QFileInfo(folder).fileName();
    project.project_path = folder;
    project.input_path = input_path;
    project.project_metadata = ProjectMetadata::make_default(input_path, project.name, _now());
    project.edit_graph.input_path = input_path;
    // Written without a FolderTimeKeeper, so the folder's time moves; list_projects reads it again
    // afterwards.
    ProjectSerializer::write_file(project.project_file(), ProjectSerializer::to_text(project));
    return true;
}

QStringList ProjectManager::list_projects()
{
    const QDir base(m_base_dir);
    if (!base.exists())
        return {};

    struct Entry {
        QString path;
        QString name;
        qint64 modified;
    };
    std::vector<Entry> entries;
    // A linked folder is not a project of this store: its files lie elsewhere.
    const QFileInfoList folders =
        base.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    entries.reserve(static_cast<size_t>(folders.size()));
    for (const QFileInfo& info : folders) {
        const QString folder = base.filePath(info.fileName());
        // The time is taken before any repair; a repaired folder replaces it below.
        qint64 modified = info.lastModified().toMSecsSinceEpoch();
        const QFileInfo project_file(project_file_of(folder));
        // A link to a missing file is skipped without an attempt at repair.
        if (project_file.isSymLink() && !project_file.exists())
            continue;  // a dangling link: nothing to read, and nothing is ever written through it
        if (!project_file.exists()) {
            if (!_repair_legacy_project(folder))
                continue;
            // Read again because the repair wrote project.json, which moves the repaired folder to
            // the top.
            modified = QFileInfo(folder).lastModified().toMSecsSinceEpoch();
        }
        entries.push_back({folder, info.fileName(), modified});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Newest first; folders with equal times are ordered by name, e.g. two at 1000 ms list "a"
        // before "b".
        return a.modified != b.modified ? a.modified > b.modified : a.name < b.name;
    });
    QStringList result;
    result.reserve(static_cast<qsizetype>(entries.size()));
    for (const Entry& entry : entries)
        result << entry.path;
    return result;
}

bool ProjectManager::delete_project(const QString& project_path)
{
    Log& log = get_logger();
    // Only a folder holding project.json is removed, so an ordinary folder passed by mistake is
    // left alone.
    if (!QFileInfo::exists(project_path)) {
        log.warning(QStringLiteral("El proyecto no existe: ") + project_path);
        return false;
    }
    if (!QFileInfo::exists(project_file_of(project_path))) {
        log.warning(QStringLiteral("No es un proyecto válido (no tiene project.json): ") + project_path);
        return false;
    }
    // same_folder lets a differently spelled path still clear the current project.
    if (current_project && same_folder(current_project->project_path, project_path)) {
        log.info(QStringLiteral("Eliminando proyecto actual, limpiando referencia"));
        current_project.reset();
    }
    log.info(QStringLiteral("Eliminando proyecto: ") + project_path);
    std::error_code error;
    // The error_code form reports failure instead of throwing; after a partial removal the
    // function returns false, though current_project has already been cleared.
    std::filesystem::remove_all(fs_path(project_path), error);
    if (error) {
        log.error(QStringLiteral("Error eliminando proyecto %1: %2")
                      .arg(project_path, QString::fromLocal8Bit(error.message())));
        return false;
    }
    log.info(QStringLiteral("Proyecto eliminado exitosamente: ") + project_path);
    return true;
}
