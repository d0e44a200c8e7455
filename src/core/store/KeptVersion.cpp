/*
 * Keeps one earlier video of a project by giving it a second name (a hard link) in a staging
 * folder before a job replaces the input, then renaming that folder over the kept folder once the
 * job has succeeded. Bringing it back swaps the two videos by renames that are first written to a
 * journal: `swap` writes it, `apply` plays the renames from the journal's done count and rewrites
 * that count after each one, then sets the project's path and edit state and writes the new
 * record. `recover` runs at load: it removes leftover temporaries, replays a journal found on
 * disk, and promotes or drops a staging folder depending on whether the project still plays the
 * staged file. Records and journals are JSON written through `write_file_atomically`, and names
 * read back from them are checked so that they stay inside the input folder or its `previous/`
 * folder.
 */
#include "core/store/KeptVersion.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/platform/Platform.h"
#include "core/store/FileReplace.h"
#include "core/store/ProjectSerializer.h"

namespace kept_version {

namespace {

using json = nlohmann::ordered_json;

// A function-local static, created on first use and empty by default; an empty probe makes
// `free_space` measure the real disk.
std::function<qint64(const QString&)>& free_space_probe()
{
    static std::function<qint64(const QString&)> probe;
    return probe;
}

// Journal paths name files inside the kept folder as "previous/name", always with '/', which
// `QDir::filePath` joins on every platform.
QString previous_prefix()
{
    return QString::fromLatin1(folder_name) + QLatin1Char('/');
}

QString record_path(const QString& folder)
{
    return QDir(folder).filePath(QString::fromLatin1(record_name));
}

QString journal_path(const Project& project)
{
    return QDir(folder(project)).filePath(QString::fromLatin1(journal_name));
}

// A dangling symbolic link reports `exists()` as false, so `isSymLink` is checked too, and a
// broken link still counts as a taken name.
bool exists_or_link(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A file name that stays in the folder it is joined to.
bool plain_name(const QString& name)
{
    // Rejecting the dot names, both separators on every platform and NUL keeps a name read from
    // JSON from leaving the folder it is joined to.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// A path the journal may name, relative to the project's input folder: "name" or
// "previous/name".
bool journal_path_allowed(const QString& relative)
{
    // Only one level below the kept folder passes: "previous/clip.mp4" leaves "clip.mp4", which is
    // accepted, while "previous/../x" leaves "../x", which is refused because it contains '/'.
    if (relative.startsWith(previous_prefix()))
        return plain_name(relative.mid(previous_prefix().size()));
    return plain_name(relative);
}

// Whether both names lead to one file on the disk (two names of it count).
bool one_file(const QString& a, const QString& b)
{
    // `equivalent` sets an error when either path is missing, and that case counts as two
    // different files instead of throwing.
    std::error_code error;
    const bool same = std::filesystem::equivalent(platform::to_fs_path(a), platform::to_fs_path(b), error);
    return !error && same;
}

QString kind_value(Kind kind)
{
    return kind == Kind::crop ? QStringLiteral("crop") : QStringLiteral("cut");
}

QString restores_value(Restores restores)
{
    return restores == Restores::redo ? QStringLiteral("redo") : QStringLiteral("undo");
}

json record_to_json(const Record& record)
{
    json data = json::object();
    data["video"] = record.video.toStdString();
    data["kind"] = kind_value(record.kind).toStdString();
    data["restores"] = restores_value(record.restores).toStdString();
    data["edit_graph"] = ProjectSerializer::edit_graph_to_json(record.edit_graph);
    return data;
}

// Throws `ValueError` naming the file and the key when the member is missing or is not a string.
QString text_member(const json& data, const char* key, const QString& file)
{
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string())
        throw ValueError(QStringLiteral("%1: falta el texto \"%2\"").arg(file, QString::fromLatin1(key)));
    return QString::fromStdString(it->get<std::string>());
}

// `video_folder` is where the record's video lies; the graph's own path defaults to it.
Record record_from_json(const json& data, const QString& video_folder, const QString& file)
{
    // Every throw here is caught by `read_record_in` or `recover`, which log it and go on without
    // the record.
    if (!data.is_object())
        throw ValueError(file + QStringLiteral(": no es un objeto"));
    Record record;
    record.video = text_member(data, "video", file);
    if (!plain_name(record.video))
        throw ValueError(QStringLiteral("%1: nombre de video no válido: %2").arg(file, record.video));
    const QString kind = text_member(data, "kind", file);
    const QString restores = text_member(data, "restores", file);
    // Unknown values are refused rather than defaulted, so a damaged record never turns silently
    // into a cut that undoes.
    if ((kind != QLatin1String("cut") && kind != QLatin1String("crop"))
        || (restores != QLatin1String("undo") && restores != QLatin1String("redo")))
        throw ValueError(file + QStringLiteral(": tipo de versión desconocido"));
    record.kind = kind == QLatin1String("crop") ? Kind::crop : Kind::cut;
    record.restores = restores == QLatin1String("redo") ? Restores::redo : Restores::undo;
    const auto graph = data.find("edit_graph");
    if (graph == data.end() || !graph->is_object())
        throw ValueError(file + QStringLiteral(": falta \"edit_graph\""));
    // The graph is read with the video's full path inside `video_folder` as its default input
    // path.
    record.edit_graph =
        ProjectSerializer::edit_graph_from_json(*graph, QDir(video_folder).filePath(record.video), file);
    return record;
}

// Returns nullopt when there is no record file, and also (after a warning) when it cannot be
// parsed, so callers see a damaged record the same way as a missing one.
std::optional<Record> read_record_in(const QString& folder_path)
{
    const QString file = record_path(folder_path);
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    try {
        return record_from_json(ProjectSerializer::read_file(file), folder_path, file);
    } catch (const std::exception& e) {
        get_logger().warning(QStringLiteral("No se pudo leer la versión anterior guardada: ") + error_text(e));
        return std::nullopt;
    }
}

void write_json(const QString& file, const json& data)
{
    QString reason;
    // Goes through `write_file_atomically`, so a failed write leaves the earlier JSON in place and
    // surfaces as a `RuntimeError`.
    if (!write_file_atomically(file, QByteArray::fromStdString(data.dump(2)), &reason))
        throw RuntimeError(QStringLiteral("No se pudo escribir %1: %2").arg(file, reason));
}

// Renames without ever copying and without replacing anything: a step that is done already (its
// source gone, its target there) is skipped, so a journal can be played again after a kill.
enum class StepOutcome { moved, skipped, failed };

// A step that was renamed before a kill but not yet counted finds its source gone and is skipped.
// A target that already exists is never replaced, even though `std::filesystem::rename` would
// replace a file.
StepOutcome rename_step(const QString& from, const QString& to, QString* error)
{
    if (!exists_or_link(from) || exists_or_link(to))
        return StepOutcome::skipped;
    std::error_code code;
    std::filesystem::rename(platform::to_fs_path(from), platform::to_fs_path(to), code);
    if (code) {
        if (error)
            *error = QString::fromStdString(code.message());
        return StepOutcome::failed;
    }
    return StepOutcome::moved;
}

struct Journal {
    QList<QPair<QString, QString>> renames;  // relative to the input folder
    // Read back only within 0..renames.size(); for example, three renames allow `done` from 0 to
    // 3.
    int done = 0;                            // renames known to be done
    QString input;                           // the project's video name afterwards
    EditGraph edit_graph;                    // the project's edit state afterwards
    Record kept;                             // the kept version afterwards
};

json journal_to_json(const Journal& journal)
{
    json renames = json::array();
    for (const auto& [from, to] : journal.renames)
        renames.push_back(json::array({from.toStdString(), to.toStdString()}));
    json data = json::object();
    data["renames"] = renames;
    data["done"] = journal.done;
    data["input"] = journal.input.toStdString();
    data["edit_graph"] = ProjectSerializer::edit_graph_to_json(journal.edit_graph);
    data["kept"] = record_to_json(journal.kept);
    return data;
}

Journal journal_from_json(const json& data, const Project& project, const QString& file)
{
    if (!data.is_object())
        throw ValueError(file + QStringLiteral(": no es un objeto"));
    Journal journal;
    const auto renames = data.find("renames");
    if (renames == data.end() || !renames->is_array())
        throw ValueError(file + QStringLiteral(": falta \"renames\""));
    for (const json& step : *renames) {
        if (!step.is_array() || step.size() != 2 || !step[0].is_string() || !step[1].is_string())
            throw ValueError(file + QStringLiteral(": paso no válido"));
        const QString from = QString::fromStdString(step[0].get<std::string>());
        const QString to = QString::fromStdString(step[1].get<std::string>());
        if (!journal_path_allowed(from) || !journal_path_allowed(to))
            throw ValueError(QStringLiteral("%1: ruta no válida: %2 -> %3").arg(file, from, to));
        journal.renames.append({from, to});
    }
    const auto done = data.find("done");
    // Range check: with three renames, `done` 4 or -1 is refused, so `apply` can never index past
    // the list.
    if (done == data.end() || !done->is_number_integer() || done->get<int>() < 0 || done->get<int>() > journal.renames.size())
        throw ValueError(file + QStringLiteral(": falta \"done\""));
    journal.done = done->get<int>();
    journal.input = text_member(data, "input", file);
    if (!plain_name(journal.input))
        throw ValueError(QStringLiteral("%1: nombre de video no válido: %2").arg(file, journal.input));
    const auto graph = data.find("edit_graph");
    const auto kept = data.find("kept");
    if (graph == data.end() || !graph->is_object() || kept == data.end())
        throw ValueError(file + QStringLiteral(": incompleto"));
    // The graph is resolved against the input folder, where the video lands after the swap, while
    // `kept` is resolved against the kept folder.
    journal.edit_graph =
        ProjectSerializer::edit_graph_from_json(*graph, QDir(project.input_dir()).filePath(journal.input), file);
    journal.kept = record_from_json(*kept, folder(project), file);
    return journal;
}

// Plays the journal's renames that are not done yet, writes the kept version's record and sets
// the project's video and edit state. Throws RuntimeError when a rename fails.
//
// The journal counts the renames done: a swap of two equal names goes through a third name, so
// its first rename's source is there again once the swap is over, and playing the renames from
// the start would begin a new swap. A rename done but not yet counted is skipped by its source
// being gone.
void apply(Project& project, Journal journal, const std::function<void(int)>& after_step)
{
    const QDir input(project.input_dir());
    // Starts at the counted step. Replaying from 0 would, for a same-name swap, find
    // `previous/v.mp4` back in place and begin a new swap.
    for (int step = journal.done; step < journal.renames.size(); ++step) {
        const QString from = input.filePath(journal.renames[step].first);
        const QString to = input.filePath(journal.renames[step].second);
        QString reason;
        if (rename_step(from, to, &reason) == StepOutcome::failed)
            throw RuntimeError(QStringLiteral("No se pudo mover %1 a %2: %3").arg(from, to, reason));
        if (after_step)
            after_step(step);
        journal.done = step + 1;
        // The count after the last rename is not written. After a kill there, replaying the last
        // step skips it because its source is gone, and the project state is set again.
        if (journal.done < journal.renames.size())
            write_json(journal_path(project), journal_to_json(journal));
    }
    // Both folders are synced because the renames change entries in `previous/` and in the input
    // folder.
    sync_folder_after_change(folder(project));
    sync_folder_after_change(project.input_dir());

    // The project's path keeps the form it had (relative or absolute).
    const QString old_input = project.input_path;
    // Keeps the directory part as written: "input/a.mp4" with journal input "b.mp4" gives
    // "input/b.mp4", so a relative path stays relative.
    project.input_path = QFileInfo(old_input).dir().filePath(journal.input);
    project.edit_graph = journal.edit_graph;
    project.edit_graph.input_path = project.input_path;
    // The record is written last. A failing write throws `RuntimeError`, which `swap` handles like
    // a failed rename.
    write_json(record_path(folder(project)), record_to_json(journal.kept));
}

} // namespace

QString folder(const Project& project)
{
    return QDir(project.input_dir()).filePath(QString::fromLatin1(folder_name));
}

QString staging_folder(const Project& project)
{
    return QDir(project.input_dir()).filePath(QString::fromLatin1(staging_name));
}

std::optional<Record> read(const Project& project)
{
    const QString kept_folder = folder(project);
    // A kept folder that is a symbolic link is ignored, as is a video that is a link or not a
    // regular file.
    if (QFileInfo(kept_folder).isSymLink())
        return std::nullopt;
    std::optional<Record> record = read_record_in(kept_folder);
    if (!record)
        return std::nullopt;
    const QFileInfo video(QDir(kept_folder).filePath(record->video));
    if (!video.isFile() || video.isSymLink())
        return std::nullopt;
    return record;
}

qint64 size_on_disk(const Project& project)
{
    const std::optional<Record> record = read(project);
    if (!record)
        return 0;
    const QString video = QDir(folder(project)).filePath(record->video);
    // When the kept video is a second name of the file the project plays, deleting it frees no
    // bytes.
    if (one_file(video, project.input_path))
        return 0;
    return QFileInfo(video).size();
}

void stage(const Project& project, const Record& record)
{
    const QString staging = staging_folder(project);
    // Clears any staging left from an earlier run, so the link name and the record cannot collide
    // with old entries.
    abandon(project);
    try {
        if (!QDir().mkpath(staging))
            throw RuntimeError(QStringLiteral("No se pudo crear la carpeta ") + staging);
        Record staged = record;
        // The record names the video by the input's file name, because the hard link below bears
        // that name.
        staged.video = QFileInfo(project.input_path).fileName();
        const QString link = QDir(staging).filePath(staged.video);
        std::error_code code;
        // A hard link copies no bytes; it fails on a file system without hard links or across
        // volumes, and that failure becomes a `RuntimeError`.
        std::filesystem::create_hard_link(platform::to_fs_path(project.input_path), platform::to_fs_path(link), code);
        if (code)
            throw RuntimeError(QStringLiteral("No se pudo guardar la versión anterior de %1: %2")
                                   .arg(project.input_path, QString::fromStdString(code.message())));
        write_json(record_path(staging), record_to_json(staged));
        // The staging folder is synced for its link and record, and the input folder for the new
        // folder's entry.
        sync_folder_after_change(staging);
        sync_folder_after_change(project.input_dir());
    } catch (...) {
        abandon(project);
        throw;
    }
}

bool promote(const Project& project)
{
    const QString staging = staging_folder(project);
    if (!QFileInfo(staging).isDir())
        return false;
    Log& log = get_logger();
    // The old kept version goes first, because the rename below never replaces a non-empty folder;
    // a missing one counts as removed.
    if (QString reason; !remove_without_following_links(folder(project), &reason)) {
        log.error(QStringLiteral("No se pudo eliminar la versión anterior guardada: ") + reason);
        abandon(project);
        return false;
    }
    std::error_code code;
    // If this rename fails, the staging is abandoned too, so after the removal above no kept
    // version remains.
    std::filesystem::rename(platform::to_fs_path(staging), platform::to_fs_path(folder(project)), code);
    if (code) {
        log.error(QStringLiteral("No se pudo guardar la versión anterior: ") + QString::fromStdString(code.message()));
        abandon(project);
        return false;
    }
    sync_folder_after_change(project.input_dir());
    log.info(QStringLiteral("Versión anterior guardada: ") + folder(project));
    return true;
}

void abandon(const Project& project)
{
    const QString staging = staging_folder(project);
    // Nothing staged means nothing to do; a failed removal is only warned about, which keeps this
    // from throwing.
    if (!exists_or_link(staging))
        return;
    if (QString reason; !remove_without_following_links(staging, &reason))
        get_logger().warning(QStringLiteral("No se pudo eliminar %1: %2").arg(staging, reason));
}

bool discard(const Project& project, QString* error)
{
    abandon(project);
    // Anything staged goes first; a kept folder that does not exist counts as removed.
    if (!remove_without_following_links(folder(project), error))
        return false;
    sync_folder_after_change(project.input_dir());
    get_logger().info(QStringLiteral("Versión anterior descartada: ") + folder(project));
    return true;
}

void swap(Project& project, const std::function<void(int step)>& after_step)
{
    const std::optional<Record> kept = read(project);
    if (!kept)
        throw RuntimeError(QStringLiteral("No hay una versión anterior guardada"));
    // An existing journal means an earlier swap was left unfinished; starting a new one would
    // overwrite the record of the old one's moves.
    if (exists_or_link(journal_path(project)))
        throw RuntimeError(QStringLiteral("Un cambio de versión anterior quedó a medias: vuelve a abrir el proyecto"));
    const QString current = QFileInfo(project.input_path).fileName();
    if (!QFileInfo(project.input_path).isFile())
        throw RuntimeError(QStringLiteral("El video del proyecto no se encuentra: ") + project.input_path);

    Journal journal;
    const QString prefix = previous_prefix();
    // Same names need a third name. With "v.mp4" on both sides, the renames are previous/v.mp4 →
    // previous/.swapping.v.mp4, then v.mp4 → previous/v.mp4, then previous/.swapping.v.mp4 →
    // v.mp4.
    if (current == kept->video) {
        const QString aside = prefix + QStringLiteral(".swapping.") + kept->video;
        journal.renames = {{prefix + kept->video, aside}, {current, prefix + current}, {aside, kept->video}};
    } else {
        // A file already under the kept name would make the first rename skip silently and leave
        // the swap half done, so this is refused before anything moves.
        if (exists_or_link(QDir(project.input_dir()).filePath(kept->video)))
            throw RuntimeError(QStringLiteral("Ya existe un archivo con el nombre del video anterior: ") + kept->video);
        journal.renames = {{prefix + kept->video, kept->video}, {current, prefix + current}};
    }
    journal.input = kept->video;
    journal.edit_graph = kept->edit_graph;
    // The current video and edit state become the kept version, with the direction flipped: a
    // record that undoes becomes one that redoes.
    journal.kept = Record{current, project.edit_graph, kept->kind,
        kept->restores == Restores::undo ? Restores::redo : Restores::undo};
    // The journal exists before any rename, so a kill at any later point leaves something
    // `recover` can finish.
    write_json(journal_path(project), journal_to_json(journal));

    const Project before = project;
    try {
        apply(project, journal, after_step);
    } catch (const RuntimeError&) {
        // Put back what moved, newest first; a journal that no longer describes anything goes.
        const QDir input(before.input_dir());
        bool restored = true;
        // Walks newest first, moving each target back to its source; steps never reached are
        // skipped because their target is absent.
        for (auto step = journal.renames.crbegin(); step != journal.renames.crend(); ++step)
            if (rename_step(input.filePath(step->second), input.filePath(step->first), nullptr) == StepOutcome::failed)
                restored = false;
        // The project and journal are restored only when no move back failed and the video is at
        // its old path again; otherwise the journal stays and the next load finishes the swap
        // forward.
        if (restored && QFileInfo(before.input_path).isFile()) {
            project = before;
            remove_without_following_links(journal_path(before));
        }
        throw;
    }
}

void finish_swap(const Project& project)
{
    if (QString reason; !remove_without_following_links(journal_path(project), &reason))
        get_logger().warning(QStringLiteral("No se pudo eliminar %1: %2").arg(journal_path(project), reason));
    // The journal lived in the kept folder, so that folder is synced to make its removal durable.
    sync_folder_after_change(folder(project));
}

bool recover(Project& project)
{
    Log& log = get_logger();
    bool changed = false;
    // A kill while the record or the journal was being written leaves that write's temporary
    // beside it; no writer of this project runs while it is being opened.
    static const QRegularExpression leftover(QStringLiteral("^\\.(kept|swap)\\.json\\.[0-9a-f]+\\.tmp$"));
    for (const QString& kept_folder : {folder(project), staging_folder(project)}) {
        // A folder that is a symbolic link is not searched, so nothing it points to is removed.
        if (QFileInfo(kept_folder).isSymLink())
            continue;
        for (const QString& name : QDir(kept_folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (leftover.match(name).hasMatch() && remove_without_following_links(QDir(kept_folder).filePath(name)))
                log.info(QStringLiteral("Temporal huérfano eliminado: ") + QDir(kept_folder).filePath(name));
        }
    }
    const QString journal_file = journal_path(project);
    // A journal that fails to read or apply is logged and kept on disk, so the next load tries
    // again.
    if (QFileInfo(journal_file).isFile() && !QFileInfo(journal_file).isSymLink()) {
        try {
            const Journal journal =
                journal_from_json(ProjectSerializer::read_file(journal_file), project, journal_file);
            apply(project, journal, {});
            log.info(QStringLiteral("Cambio de versión interrumpido completado: ") + project.input_path);
            changed = true;
        } catch (const std::exception& e) {
            log.error(QStringLiteral("No se pudo completar el cambio de versión interrumpido: ") + error_text(e));
        }
    }

    const QString staging = staging_folder(project);
    if (exists_or_link(staging)) {
        const std::optional<Record> staged = read_record_in(staging);
        const QString staged_video = staged ? QDir(staging).filePath(staged->video) : QString();
        // The job that staged it replaced the video only if the project no longer plays that
        // very file.
        if (!staged || !QFileInfo(staged_video).isFile() || one_file(staged_video, project.input_path)) {
            abandon(project);
            log.info(QStringLiteral("Versión anterior a medio guardar eliminada: ") + staging);
        } else {
            promote(project);
        }
    }
    return changed;
}

qint64 free_space(const QString& folder_path)
{
    // A probe set by tests takes precedence over the real measure.
    if (free_space_probe())
        return free_space_probe()(folder_path);
    QStorageInfo storage(folder_path);
    // `refresh()` makes the byte count current; -1 is returned when the storage cannot be
    // identified.
    storage.refresh();
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

void set_free_space_probe(std::function<qint64(const QString& folder)> probe)
{
    free_space_probe() = std::move(probe);
}

bool room_to_keep(qint64 free, qint64 estimated)
{
    if (free < 0)
        return true;  // unknown: the job's own write tells
    constexpr qint64 least_margin = 16LL * 1024 * 1024;
    // A twentieth of the estimate, but at least 16 MiB. For 100,000,000 bytes the margin is
    // 16,777,216 and the free space needed is 116,777,216; for 1 GiB the margin is 53,687,091.
    const qint64 margin = std::max(least_margin, estimated / 20);
    return free >= estimated + margin;
}

} // namespace kept_version
