/*
 * Applies destructive edits to the project's own video, a cut down to the marked clips and a crop,
 * and manages the kept previous version used to undo or redo them. A cut stores the clips, passes
 * the gate, begins the `cutting` operation and reads key frames in the background.
 * _confirm_and_cut then confirms, prepares the kept version, frees the player and starts a
 * CutWorker that writes a temporary beside the video. A crop goes through the CropDialog and a
 * CropWorker the same way. Each end handler closes the progress window, releases the job, settles
 * the kept version and re-enables the window. On success, _reload_project_after_destructive_edit
 * probes the new file in the background and _finish_reload refreshes the player, timeline and edit
 * graph. m_ticket, m_keeping, m_cancel_requested and m_time_left carry each run across these
 * steps.
 */
#include "ui/controllers/EditController.h"

#include <exception>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>

#include "core/jobs/CropWorker.h"
#include "core/jobs/ExportPlan.h"
#include "core/store/AppConfig.h"
#include "core/jobs/CutWorker.h"
#include "core/base/Errors.h"
#include "core/media/FFProbe.h"
#include "core/store/FileReplace.h"
#include "core/jobs/JobHost.h"
#include "core/media/Keyframes.h"
#include "core/base/Logger.h"
#include "core/base/NumberFormat.h"
#include "core/media/OutputContainer.h"
#include "core/store/Temporaries.h"
#include "ui/controllers/OperationGate.h"
#include "ui/shell/BackgroundCall.h"
#include "ui/crop/CropDialog.h"
#include "ui/effects/EffectsPanel.h"
#include "ui/timeline/CutConfirmDialog.h"
#include "core/model/EditorSession.h"
#include "core/store/ProjectManager.h"
#include "ui/shell/ProgressTimes.h"
#include "ui/shell/Prompter.h"
#include "ui/timeline/ClipRules.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/player/VideoPlayerWidget.h"

namespace {

// Formats clips for the log as "[(a, b), (c, d)]"; an empty list gives "[]".
QString segments_text(const std::vector<Clip>& segments)
{
    QStringList parts;
    for (const Clip& clip : segments)
        parts << QStringLiteral("(%1, %2)").arg(format_number(clip.first), format_number(clip.second));
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}

} // namespace

EditController::EditController(const EditorContext& editor, AppConfig* config, QObject* parent)
    : QObject(parent), m_editor(editor), m_config(config)
{
}

// The temporary sits beside the input, under a name built from base_name by
// temporaries::path_beside.
QString EditController::temp_path_for(const QString& input_path, const QString& base_name)
{
    return temporaries::path_beside(input_path, base_name);
}

// The destructive extension includes its dot, hence the comparison with "." plus the suffix. For
// example, an input clip.avi whose destructive extension is .mp4 gets its temporary built beside
// clip.mp4 instead of beside clip.avi.
QString EditController::destructive_temp_path(const QString& input_path, const QString& base_name)
{
    const QFileInfo input(input_path);
    const QString extension = output_container::destructive_extension(input_path);
    if (extension == QLatin1Char('.') + input.suffix())
        return temp_path_for(input_path, base_name);
    // Another container: the result will take the input's name with this extension, so the
    // temporary must not have that name either.
    return temporaries::path_beside(input.dir().filePath(input.completeBaseName() + extension), base_name);
}

void EditController::_follow_result_path(const QString& result_path)
{
    // Nothing changes when there is no project, no result path, or the job left the video under
    // its old name.
    if (!m_editor.session.current_project() || result_path.isEmpty() || result_path == m_editor.session.current_project()->input_path)
        return;
    Project& project = *m_editor.session.current_project();
    get_logger().info(QStringLiteral("El video del proyecto ahora es: ") + result_path);
    // The graph's path follows only when it mirrored the project's path; a graph that names
    // another file keeps it.
    if (project.edit_graph.input_path == project.input_path)
        project.edit_graph.input_path = result_path;
    project.input_path = result_path;
    _save_project();
}

void EditController::_save_project()
{
    m_editor.services.save_project_after_edit();
}

bool EditController::_refuse_video_outside_project()
{
    // Dereferences the current project: callers must have checked that one is loaded.
    const Project& project = *m_editor.session.current_project();
    // False means the video may be changed; true means it was refused and the user has been told.
    if (project.input_in_own_folder())
        return false;
    get_logger().error(QStringLiteral("El video no está en la carpeta input del proyecto, no se modifica: ") + project.input_path);
    prompter().critical(m_editor.window, m_editor.tr(QStringLiteral("dialog_video_outside_project_title")),
        m_editor.tr(QStringLiteral("dialog_video_outside_project_message"), {{QStringLiteral("path"), project.input_path}}));
    return true;
}

// --- selection ----------------------------------------------------------------------------

void EditController::on_cut_changed(double start, double end)
{
    if (!m_editor.session.current_project())
        return;
    EditGraph& graph = m_editor.session.current_project()->edit_graph;
    // The timeline sends -1.0 for an absent bound; 0.0 is a real one.
    graph.cut_start = start >= 0.0 ? std::optional<double>(start) : std::nullopt;
    graph.cut_end = end >= 0.0 ? std::optional<double>(end) : std::nullopt;
    // The segments are taken from the timeline itself, not rebuilt from the two bounds.
    graph.cut_segments = m_editor.timeline->cut_segments();
    _save_project();
}

// --- destructive cut ----------------------------------------------------------------------

void EditController::on_apply_destructive_cut(const std::vector<Clip>& clips)
{
    Log& log = get_logger();
    // 1-2.
    log.info(QStringLiteral("on_apply_destructive_cut llamado: cut_segments=") + segments_text(clips));
    if (!m_editor.session.current_project()) {
        log.warning(QStringLiteral("No hay proyecto activo, cancelando corte"));
        return;
    }

    // 3.
    const std::vector<Clip> segments = clip_rules::normalize_clips(clips);
    if (segments.empty()) {
        log.warning(QStringLiteral("No hay segmentos válidos para aplicar"));
        return;
    }

    // 4. Stored before anything is asked: the clips stay when the user declines.
    m_editor.session.current_project()->edit_graph.cut_segments = segments;
    _save_project();

    // The cut replaces the very file a running export reads.
    if (!m_editor.gate->admit(Entry::cut))
        return;

    // 5-6. The lossless choice needs the key frames; without them only the exact cut is offered.
    // Only the packets near each edge are read: a few short seeks, whatever the file's length.
    // Read off the GUI thread; the box opens once the times are known.
    const std::shared_ptr<Project> project = m_editor.session.current_project();
    // The operation begins before the key frames are read, so nothing else starts while the
    // confirmation is pending.
    const quint64 ticket = m_editor.session.begin_operation(Operation::cutting, QFileInfo(project->input_path).fileName());
    const std::optional<VideoMetadata>& metadata = m_editor.session.current_metadata();
    const double duration = metadata ? metadata->duration : 0.0;
    // Without metadata the duration is 0 and the origin is left empty for the key-frame reader.
    const std::optional<double> origin = metadata ? std::optional(metadata->start_time) : std::nullopt;
    background::run(
        this,
        [path = project->input_path, segments, duration, origin] {
            return keyframes::read_times_near(path, segments, duration, origin);
        },
        [this, ticket, project, segments, duration](const background::Outcome<std::vector<double>>& times) {
            // A stale answer is dropped without ending the operation.
            if (!_still_own(ticket, project))
                return;
            std::vector<Clip> snapped;
            try {
                // times.get() rethrows a failed read; `snapped` then stays empty and the dialog
                // offers only the exact cut.
                snapped = keyframes::snap(segments, times.get(), duration);
            } catch (const std::exception& e) {
                get_logger().warning(QStringLiteral("No se pudieron leer los fotogramas clave: ") + error_text(e));
            }
            _confirm_and_cut(ticket, segments, snapped);
        });
}

// Both must hold: the same ticket still owned and the same project still loaded.
bool EditController::_still_own(quint64 ticket, const std::shared_ptr<Project>& project) const
{
    if (m_editor.session.holds(ticket) && m_editor.session.current_project() == project)
        return true;
    get_logger().info(QStringLiteral("Resultado en segundo plano descartado: la operación ya no es la suya"));
    return false;
}

void EditController::_confirm_and_cut(quint64 ticket, const std::vector<Clip>& segments, const std::vector<Clip>& snapped)
{
    Log& log = get_logger();
    CutConfirmDialog confirm(segments, snapped, m_editor.translator(), m_editor.window);
    // The confirmation says whether the cut can be undone, and why not when there is no room.
    const qint64 estimated = _estimated_cut_size(segments);
    const bool keep_wanted = keeps_previous_version();
    QString needed;
    QString free;
    // Room is checked only when keeping is wanted; `needed` and `free` are filled only when there
    // is too little.
    const bool room = keep_wanted && _room_to_keep(estimated, &needed, &free);
    // There are three cases: room, a note that the cut can be undone; keeping wanted but no room,
    // a note with both sizes and the without-undo text; keeping off, no note.
    if (room)
        confirm.set_undo_note(m_editor.tr(QStringLiteral("timeline_cut_confirm_undo_kept")));
    else if (keep_wanted)
        confirm.set_undo_note(m_editor.tr(QStringLiteral("timeline_cut_confirm_no_room"),
                                  {{QStringLiteral("needed"), needed}, {QStringLiteral("free"), free}}),
            m_editor.tr(QStringLiteral("timeline_cut_without_undo")));
    if (prompter().exec_dialog(confirm) != QDialog::Accepted) {
        log.info(QStringLiteral("Usuario canceló el corte o cerró el diálogo"));
        m_editor.session.end_operation(ticket);
        return;
    }
    // The dialog decides the mode and the exact edges the job will cut at.
    const bool lossless = confirm.lossless();
    const std::vector<Clip> kept = confirm.chosen_segments();
    if (lossless)
        log.info(QStringLiteral("Corte sin pérdida, bordes en fotogramas clave: ") + segments_text(kept));

    // 7-8. Only the project's own video is ever replaced.
    if (_refuse_video_outside_project()) {
        m_editor.session.end_operation(ticket);
        return;
    }
    // said_without is true when the no-room note was already shown and accepted, so
    // _prepare_keeping goes on without asking again.
    if (!_prepare_keeping(kept_version::Kind::cut, estimated, keep_wanted && !room)) {
        log.info(QStringLiteral("Usuario canceló el corte: no se puede guardar la versión anterior"));
        m_editor.session.end_operation(ticket);
        return;
    }
    // The player and the thumbnail thread let go of the file before the temporary is chosen and
    // the job starts.
    _prepare_media_file_for_destructive_edit();
    const QString input_path = m_editor.session.current_project()->input_path;
    // Never the video itself, whatever its name (see destructive_temp_path). A stream copy keeps
    // every codec, so it keeps the input's container too.
    const QString base = QString::fromLatin1(temporaries::cut_result_base);
    // A lossless copy keeps the input's container, so the plain temporary is enough; an exact cut
    // may change the container and needs destructive_temp_path.
    const QString temp_path = lossless ? temp_path_for(input_path, base) : destructive_temp_path(input_path, base);
    // The result of the removal is ignored.
    remove_without_following_links(temp_path);  // the job overwrites it anyway

    // 9-10.
    m_editor.window->setEnabled(false);
    // The cut's progress window has a Cancel button; the crop's has none.
    const QPointer<QProgressDialog> dialog = _create_progress_dialog(m_editor.tr(QStringLiteral("timeline_cut_progress_title")),
        m_editor.tr(QStringLiteral("timeline_cut_progress_start")) + QStringLiteral("\n\n") + m_editor.tr(QStringLiteral("timeline_cut_progress_keep_open")), true);

    // 11.
    auto* job = new CutWorker(input_path, temp_path, kept, lossless ? CutWorker::Mode::lossless : CutWorker::Mode::exact);
    if (const std::optional<VideoMetadata>& metadata = m_editor.session.current_metadata())
        job->set_known_metadata(*metadata);
    // `tracked` becomes null once the job is deleted, so late handlers see null instead of a
    // dangling pointer.
    const QPointer<CutWorker> tracked(job);
    // Cleared per run; it keeps a second Cancel from stopping the job twice and tells
    // _on_cut_error that the stop was asked for.
    m_cancel_requested = false;
    m_ticket = ticket;
    m_time_left.restart();
    // The job stops its tool within the runner's bounded waits and ends with `error`; the input
    // is only ever replaced in one atomic step, so it stays whole either way.
    connect(dialog, &QProgressDialog::canceled, this, [this, dialog, tracked] {
        // The handler does nothing once the job is gone or a stop was already requested.
        if (!tracked || m_cancel_requested)
            return;
        get_logger().info(QStringLiteral("Corte cancelado por el usuario desde el diálogo de progreso"));
        m_cancel_requested = true;
        tracked->stop();
        show_cancelling(dialog, m_editor.tr(QStringLiteral("timeline_progress_cancelling")));
    });
    connect(job, &CutWorker::progress, this,
        [this, dialog](int percent, const QString& message) { _on_cut_progress(dialog, percent, message); });
    connect(job, &CutWorker::finished, this, [this, dialog, tracked](bool success, const QString& message) {
        _on_cut_finished(dialog, tracked, success, message);
    });
    connect(job, &CutWorker::error, this,
        [this, dialog, tracked](const QString& error) { _on_cut_error(dialog, tracked, error); });
    m_editor.services.job_host().start(job, JobHost::Role::cut);
}

// Each call feeds the percent to the estimate, so it must be called on every progress step to keep
// time left current.
QString EditController::_time_left_line(int percent)
{
    const std::optional<double> left = m_time_left.update(percent);
    return QStringLiteral("\n") + progress_times_text(m_editor.translator(), m_time_left.elapsed_seconds(), left);
}

void EditController::_on_cut_progress(const QPointer<QProgressDialog>& dialog, int percent, const QString& message)
{
    // Once a cancel is requested, the window keeps its cancelling text.
    if (!dialog || m_cancel_requested)
        return;
    dialog->setValue(percent);
    dialog->setLabelText(message + _time_left_line(percent) + QStringLiteral("\n\n") + m_editor.tr(QStringLiteral("timeline_cut_progress_keep_open")));
}

void EditController::_on_cut_finished(
    const QPointer<QProgressDialog>& dialog, const QPointer<CutWorker>& job, bool success, const QString& message)
{
    // Read before the job is released.
    const QString result_path = job ? job->result_path() : QString();
    _close_progress_dialog(dialog);
    _release_job(job);
    m_editor.window->setEnabled(true);
    // A cancel that came after the replacement had begun changes nothing: the cut is done.
    m_cancel_requested = false;
    // On success the operation is ended only by the reload's callback, once the new video has been
    // probed and shown.
    const quint64 ticket = std::exchange(m_ticket, 0);

    if (success) {
        // The project is pointed at the new file before the kept version is settled and before the
        // reload probes that path.
        _follow_result_path(result_path);
        _settle_keeping(true);
        get_logger().info(QStringLiteral("Corte completado exitosamente - recargando proyecto"));
        _reload_project_after_destructive_edit(Reload::after_cut, ticket, [this, ticket] {
            m_editor.session.end_operation(ticket);
            m_editor.services.show_notice(_kept_notice(m_editor.tr(QStringLiteral("timeline_cut_success"))));
            prompter().information(m_editor.window, m_editor.tr(QStringLiteral("timeline_cut_finished_title")),
                m_editor.tr(QStringLiteral("timeline_cut_finished_message")));
        });
    } else {
        // A failed cut abandons the staged version and ends the operation right away.
        _settle_keeping(false);
        m_editor.session.end_operation(ticket);
        m_editor.services.show_notice(m_editor.tr(QStringLiteral("timeline_cut_error")));
        prompter().critical(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
            m_editor.tr(QStringLiteral("timeline_cut_finished_error"), {{QStringLiteral("error"), message}}));
    }
}

void EditController::_on_cut_error(
    const QPointer<QProgressDialog>& dialog, const QPointer<CutWorker>& job, const QString& error)
{
    // The tool's output is taken before the job is released.
    const QString details = job ? job->tool_output() : QString();
    _close_progress_dialog(dialog);
    _release_job(job);
    _settle_keeping(false);
    m_editor.window->setEnabled(true);
    // Both a cancel and a failure end the operation here, with no reload.
    m_editor.session.end_operation(std::exchange(m_ticket, 0));
    // The player was emptied before the job started; after a cancel the untouched video is loaded
    // again if it still exists.
    if (m_cancel_requested) {
        // Stopped on request: nothing changed, so the old video plays again and the clips stay.
        m_cancel_requested = false;
        get_logger().info(QStringLiteral("Corte cancelado: ") + error);
        if (m_editor.session.current_project() && m_editor.player && QFileInfo::exists(m_editor.session.current_project()->input_path))
            m_editor.player->load_video(m_editor.session.current_project()->input_path, m_editor.session.current_metadata());
        m_editor.services.show_notice(m_editor.tr(QStringLiteral("timeline_cut_cancelled_title")));
        prompter().information(
            m_editor.window, m_editor.tr(QStringLiteral("timeline_cut_cancelled_title")), m_editor.tr(QStringLiteral("timeline_cut_cancelled_message")));
        return;
    }
    get_logger().error(QStringLiteral("Error en corte: ") + error);
    m_editor.services.show_notice(m_editor.tr(QStringLiteral("timeline_cut_error")));
    prompter().critical_with_details(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
        m_editor.tr(QStringLiteral("timeline_cut_runtime_error"), {{QStringLiteral("error"), error}}), details);
}

// --- crop ---------------------------------------------------------------------------------

void EditController::on_open_crop_dialog()
{
    // 1-3.
    if (!m_editor.gate->admit(Entry::crop))
        return;
    if (!m_editor.session.current_metadata()) {
        prompter().warning(m_editor.window, QStringLiteral("Sin proyecto"), QStringLiteral("No hay proyecto cargado"));
        return;
    }
    const QString input_path = m_editor.session.current_project()->input_path;
    if (!QFileInfo::exists(input_path)) {
        prompter().warning(m_editor.window, QStringLiteral("Video no encontrado"),
            QStringLiteral("El video de entrada no se encuentra:\n") + input_path);
        return;
    }
    if (_refuse_video_outside_project())
        return;

    // 4-5. The dialog is gone (and its player with it) before the job touches the file. The crop
    // is under way from here: nothing else starts while the dialog is open.
    const quint64 ticket = m_editor.session.begin_operation(Operation::cropping, QFileInfo(input_path).fileName());
    // Declared outside the block so the dialog, with its player, is destroyed at the closing brace
    // while the settings survive.
    CropSettings settings;
    {
        // The main player holds still while the editor plays the same file: one sound at a
        // time, and the editor opens on the very frame the user was looking at.
        if (m_editor.player->is_playing())
            m_editor.player->toggle_play();
        CropDialog dialog(input_path, *m_editor.session.current_metadata(), m_editor.session.current_project()->edit_graph.crop, m_editor.window,
            m_editor.translator());
        dialog.show_frame_at(m_editor.player->get_position());
        dialog.set_keeps_previous(keeps_previous_version());
        // Both a closed dialog and an acceptance without an apply request end the operation and
        // change nothing.
        if (prompter().exec_dialog(dialog) != QDialog::Accepted || !dialog.crop_apply_requested()) {
            m_editor.session.end_operation(ticket);
            return;
        }
        settings = dialog.get_crop_settings();
    }
    // A missing or zero width or height is refused after the dialog closes, and the operation is
    // ended.
    if (settings.width.value_or(0) == 0 || settings.height.value_or(0) == 0) {
        m_editor.session.end_operation(ticket);
        prompter().warning(m_editor.window, QStringLiteral("Crop inválido"), QStringLiteral("El crop no tiene dimensiones válidas."));
        return;
    }
    _start_destructive_crop(settings, ticket);
}

void EditController::_start_destructive_crop(const CropSettings& crop_settings, quint64 ticket)
{
    if (!m_editor.session.current_project()) {
        m_editor.session.end_operation(ticket);
        return;
    }
    Log& log = get_logger();

    // 1-2. Only the project's own video is ever replaced.
    if (_refuse_video_outside_project()) {
        m_editor.session.end_operation(ticket);
        return;
    }
    // A crop encodes the whole picture again: about the video's own size.
    if (!_prepare_keeping(kept_version::Kind::crop, QFileInfo(m_editor.session.current_project()->input_path).size(), false)) {
        log.info(QStringLiteral("Usuario canceló el crop: no se puede guardar la versión anterior"));
        m_editor.session.end_operation(ticket);
        return;
    }
    _prepare_media_file_for_destructive_edit();
    const QString input_path = m_editor.session.current_project()->input_path;
    // A crop always uses destructive_temp_path, since the re-encoded result may take another
    // container.
    const QString temp_path = destructive_temp_path(input_path, QString::fromLatin1(temporaries::crop_result_base));
    // A leftover temporary that cannot be removed is only logged; the job still starts.
    if (QString reason; !remove_without_following_links(temp_path, &reason))
        log.warning(QStringLiteral("No se pudo eliminar archivo temporal existente: ") + reason);

    // 3-4.
    m_editor.window->setEnabled(false);
    const QPointer<QProgressDialog> dialog = _create_progress_dialog(
        m_editor.tr(QStringLiteral("crop_progress_title")), m_editor.tr(QStringLiteral("crop_progress_start")));
    m_time_left.restart();
    m_ticket = ticket;

    // 5.
    auto* job = new CropWorker(input_path, temp_path, crop_settings.x, crop_settings.y, crop_settings.width.value_or(0),
        crop_settings.height.value_or(0));
    // There is no cancel connection: the crop's progress window offers no Cancel.
    const QPointer<CropWorker> tracked(job);
    connect(job, &CropWorker::progress, this,
        [this, dialog](int percent, const QString& message) { _on_crop_progress(dialog, percent, message); });
    connect(job, &CropWorker::finished, this, [this, dialog, tracked](bool success, const QString& message) {
        _on_crop_finished(dialog, tracked, success, message);
    });
    connect(job, &CropWorker::error, this,
        [this, dialog, tracked](const QString& error) { _on_crop_error(dialog, tracked, error); });

    // 6.
    log.info(QStringLiteral("Iniciando CropWorker..."));
    m_editor.services.job_host().start(job, JobHost::Role::crop);
}

void EditController::_on_crop_progress(const QPointer<QProgressDialog>& dialog, int percent, const QString& message)
{
    // Unlike the cut, there is no cancel flag to check: only a closed window stops the updates.
    if (!dialog)
        return;
    dialog->setValue(percent);
    dialog->setLabelText(
        message + _time_left_line(percent) + QStringLiteral("\n\n") + m_editor.tr(QStringLiteral("crop_progress_keep_open")));
}

void EditController::_on_crop_finished(
    const QPointer<QProgressDialog>& dialog, const QPointer<CropWorker>& job, bool success, const QString& message)
{
    const QString result_path = job ? job->result_path() : QString();
    _close_progress_dialog(dialog);
    _release_job(job);
    m_editor.window->setEnabled(true);
    // As with the cut, on success the operation ends in the reload's callback.
    const quint64 ticket = std::exchange(m_ticket, 0);

    if (success) {
        _follow_result_path(result_path);
        _settle_keeping(true);
        get_logger().info(QStringLiteral("Crop completado exitosamente - recargando proyecto"));
        _reload_project_after_destructive_edit(Reload::after_crop, ticket, [this, ticket] {
            m_editor.session.end_operation(ticket);
            m_editor.services.show_notice(_kept_notice(m_editor.tr(QStringLiteral("crop_status_success"))));
            prompter().information(m_editor.window, m_editor.tr(QStringLiteral("crop_finished_title")),
                m_editor.tr(QStringLiteral("crop_finished_message")));
        });
    } else {
        _settle_keeping(false);
        m_editor.session.end_operation(ticket);
        m_editor.services.show_notice(m_editor.tr(QStringLiteral("crop_status_error")));
        prompter().critical(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
            m_editor.tr(QStringLiteral("crop_finished_error"), {{QStringLiteral("error"), message}}));
    }
}

void EditController::_on_crop_error(
    const QPointer<QProgressDialog>& dialog, const QPointer<CropWorker>& job, const QString& error)
{
    const QString details = job ? job->tool_output() : QString();
    _close_progress_dialog(dialog);
    _release_job(job);
    _settle_keeping(false);
    m_editor.window->setEnabled(true);
    // An error ends the operation at once and shows the tool's output as details.
    m_editor.session.end_operation(std::exchange(m_ticket, 0));
    get_logger().error(QStringLiteral("Error en crop: ") + error);
    m_editor.services.show_notice(m_editor.tr(QStringLiteral("crop_status_error")));
    prompter().critical_with_details(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
        m_editor.tr(QStringLiteral("crop_runtime_error"), {{QStringLiteral("error"), error}}), details);
}

// --- shared machinery ---------------------------------------------------------------------

void EditController::_prepare_media_file_for_destructive_edit()
{
    Log& log = get_logger();
    // The stills are read from the very file the job replaces (and, for another container,
    // removes); they are made again after the reload.
    m_editor.services.stop_thumbnail_thread();
    log.info(QStringLiteral("Deteniendo reproductor para liberar archivo de video..."));
    if (m_editor.player) {
        if (QMediaPlayer* media = m_editor.player->player()) {
            media->stop();
            media->setSource(QUrl());
            log.info(QStringLiteral("Reproductor detenido y fuente liberada"));
        }
    }
}

QProgressDialog* EditController::_create_progress_dialog(const QString& title, const QString& text, bool cancellable)
{
    // The video is being replaced: the window cannot be closed, only the job cancelled.
    return show_job_progress(m_editor.window, QStringLiteral("destructiveEditProgress"), title,
        cancellable ? m_editor.tr(QStringLiteral("timeline_progress_cancel")) : QString(), text, false);
}

void EditController::_close_progress_dialog(const QPointer<QProgressDialog>& dialog)
{
    if (!dialog)
        return;
    // Closing a progress dialog reports a cancel: the job has ended already, nobody must hear it.
    QObject::disconnect(dialog, &QProgressDialog::canceled, nullptr, nullptr);
    dialog->close();
    // deleteLater defers the deletion to the event loop, so the dialog is not deleted from inside
    // a signal that led here.
    dialog->deleteLater();
}

void EditController::_release_job(Job* job)
{
    // The result signal comes from inside the job's run: deleted once its thread has ended.
    m_editor.services.job_host().release(job);
}

void EditController::reload_project_after_cut()
{
    // A ticket of 0 means there is no operation to check or end and no callback.
    _reload_project_after_destructive_edit(Reload::after_cut, 0, {});
}

void EditController::reload_project_after_crop()
{
    _reload_project_after_destructive_edit(Reload::after_crop, 0, {});
}

void EditController::_reload_project_after_destructive_edit(Reload reload, quint64 ticket, std::function<void()> reloaded)
{
    Log& log = get_logger();
    // 1.
    const std::shared_ptr<Project> project = m_editor.session.current_project();
    // The callback still runs without a project, so the caller's closing steps, such as ending the
    // operation, still happen.
    if (!project) {
        log.warning(QStringLiteral("No hay proyecto para recargar después de la edición"));
        if (reloaded)
            reloaded();
        return;
    }
    // The clip edits made on the old video are not undone onto the new one.
    m_editor.timeline->reset_edit_history();

    // 2-3.
    m_editor.sync_timer->stop();
    if (QMediaPlayer* media = m_editor.player ? m_editor.player->player() : nullptr) {
        media->stop();
        media->setSource(QUrl());
    }

    // 4. Off the GUI thread; the rest follows once the answer is there, unless the project or
    // the operation has changed meanwhile.
    background::run(
        this, [path = project->input_path] { return FFProbe::get_metadata(path); },
        [this, reload, ticket, project, reloaded](const background::Outcome<VideoMetadata>& probed) {
            // With ticket 0 only the project's identity is checked; the callback is not run when
            // the answer is dropped.
            if (m_editor.session.current_project() != project || (ticket != 0 && !m_editor.session.holds(ticket))) {
                get_logger().info(QStringLiteral("Recarga descartada: el proyecto ya no es el mismo"));
                return;
            }
            try {
                // get() rethrows a failed probe; the operation is then ended here and the callback
                // is skipped.
                m_editor.session.set_metadata(probed.get());
            } catch (const std::exception& e) {
                const QString error = error_text(e);
                get_logger().error(QStringLiteral("Error recargando metadata: ") + error);
                if (ticket != 0)
                    m_editor.session.end_operation(ticket);
                prompter().warning(m_editor.window, QStringLiteral("Advertencia"), QStringLiteral("No se pudo recargar la metadata:\n") + error);
                return;
            }
            _finish_reload(reload);
            if (reloaded)
                reloaded();
        });
}

void EditController::_finish_reload(Reload reload)
{
    const bool reset_cut = reload == Reload::after_cut;
    // Reached only after the same project was confirmed loaded.
    Project& project = *m_editor.session.current_project();
    QMediaPlayer* media = m_editor.player ? m_editor.player->player() : nullptr;

    // 5.
    if (!QFileInfo::exists(project.input_path)) {
        if (m_editor.player)
            m_editor.player->show_placeholder(QStringLiteral("Video no encontrado"));
        return;
    }
    if (media) {
        media->stop();
        media->setSource(QUrl());
    }
    if (m_editor.player)
        m_editor.player->load_video(project.input_path, m_editor.session.current_metadata());

    // 6.
    if (m_editor.session.current_metadata()) {
        m_editor.timeline->set_duration(m_editor.session.current_metadata()->duration);
        m_editor.timeline->set_frame_rate(m_editor.session.current_metadata()->fps);
        m_editor.timeline->set_position(0.0);
        // After a cut the timeline's marks are cleared; after a restore the stored marks come
        // back; after a crop the timeline keeps its marks.
        if (reset_cut)
            m_editor.timeline->set_cut_times(std::nullopt, std::nullopt, {});
        else if (reload == Reload::after_restore) {
            // The clips come back as they were marked, shown and ready to apply again.
            m_editor.timeline->set_cut_times(project.edit_graph.cut_start, project.edit_graph.cut_end, project.edit_graph.cut_segments);
            if (project.edit_graph.cut_segments.empty())
                m_editor.timeline->exit_cut_mode();
            else
                m_editor.timeline->enter_cut_mode();
        }
        m_editor.sync_timer->start();
    } else {
        m_editor.timeline->set_duration(0.0);
        m_editor.timeline->set_frame_rate(0.0);
        m_editor.sync_timer->stop();
    }

    // 7. After a crop the picture already is the crop: nothing is left to apply. A restored
    // version comes with the edit state it had.
    EditGraph& graph = project.edit_graph;
    // The cut marks are cleared; a crop resets the stored crop to ORIGINAL at 0, 0; only a restore
    // refreshes the effects panel.
    if (reset_cut) {
        graph.cut_start.reset();
        graph.cut_end.reset();
        graph.cut_segments.clear();
        m_editor.timeline->exit_cut_mode();
    } else if (reload == Reload::after_crop) {
        graph.crop = CropSettings{CropPreset::ORIGINAL, 0, 0, std::nullopt, std::nullopt, true};
    } else if (m_editor.effects_panel) {
        m_editor.effects_panel->set_effects(graph.effects);
        m_editor.effects_panel->set_video_info(project.input_path, 0.0);
    }

    // 8-11.
    _save_project();
    m_editor.services.update_clip_info();
    if (m_editor.player && m_editor.player->video_widget())
        m_editor.player->video_widget()->update();
    if (m_editor.session.current_metadata())
        m_editor.services.generate_thumbnails();
}

// --- the kept version ---------------------------------------------------------------------

bool EditController::keeps_previous_version() const
{
    // Without a config, the previous version is kept.
    return !m_config || m_config->get_keep_previous_version();
}

void EditController::set_keep_previous_version(bool keep)
{
    // Nothing is written without a config or when the value is unchanged; a failed write is only
    // logged.
    if (!m_config || m_config->get_keep_previous_version() == keep)
        return;
    try {
        m_config->set_keep_previous_version(keep);
    } catch (const std::exception& e) {
        get_logger().error(QStringLiteral("No se pudo guardar la configuración: ") + error_text(e));
    }
}

void EditController::refresh_kept_version()
{
    const std::shared_ptr<Project> project = m_editor.session.current_project();
    // The size is read only when a kept version exists; the signal is emitted every time.
    m_kept = project ? kept_version::read(*project) : std::nullopt;
    m_kept_size = project && m_kept ? kept_version::size_on_disk(*project) : 0;
    emit kept_version_changed();
}

QString EditController::_kept_notice(const QString& done) const
{
    // The size is added only when the kept version undoes the edit, not when it redoes one.
    if (!m_kept || m_kept->restores != kept_version::Restores::undo)
        return done;
    return done + QStringLiteral(" ")
        + m_editor.tr(QStringLiteral("timeline_kept_notice"), {{QStringLiteral("size"), export_plan::format_bytes(m_kept_size)}});
}

qint64 EditController::_estimated_cut_size(const std::vector<Clip>& segments) const
{
    const std::shared_ptr<Project> project = m_editor.session.current_project();
    const std::optional<VideoMetadata>& metadata = m_editor.session.current_metadata();
    if (!project)
        return 0;
    const qint64 size = QFileInfo(project->input_path).size();
    if (!metadata || metadata->duration <= 0.0)
        return size;
    double kept = 0.0;
    for (const Clip& clip : segments)
        kept += std::max(0.0, clip.second - clip.first);
    // The estimate is the file size times the kept share of the duration. For example, a 1,000 MB
    // file of 100 s with 30 s kept gives 300 MB. It is capped at the full size, reversed clips
    // count as zero, and without a usable duration the whole size is used.
    return qint64(double(size) * std::min(1.0, kept / metadata->duration));
}

bool EditController::_room_to_keep(qint64 estimated, QString* needed, QString* free) const
{
    const std::shared_ptr<Project> project = m_editor.session.current_project();
    if (!project)
        return false;
    // Free space is measured in the project's input folder, where the kept version is stored.
    const qint64 available = kept_version::free_space(project->input_dir());
    if (kept_version::room_to_keep(available, estimated))
        return true;
    if (needed)
        *needed = export_plan::format_bytes(estimated);
    if (free)
        *free = export_plan::format_bytes(available);
    return false;
}

bool EditController::_prepare_keeping(kept_version::Kind kind, qint64 estimated, bool said_without)
{
    // Cleared first, so that every path that does not stage leaves the flag false.
    m_keeping = false;
    const std::shared_ptr<Project> project = m_editor.session.current_project();
    // Returning true means go on; nothing is staged when there is no project, keeping is off, or
    // the user already accepted going on without it.
    if (!project || !keeps_previous_version() || said_without)
        return true;
    Log& log = get_logger();
    QString reason;
    if (QString needed, free; !_room_to_keep(estimated, &needed, &free)) {
        reason = m_editor.tr(QStringLiteral("dialog_keep_no_room"), {{QStringLiteral("needed"), needed}, {QStringLiteral("free"), free}});
    } else {
        try {
            // The staged record holds the current edit graph, the edit's kind and an undo
            // direction, with an empty video name.
            kept_version::stage(*project, kept_version::Record{QString(), project->edit_graph, kind, kept_version::Restores::undo});
            m_keeping = true;
            return true;
        } catch (const std::exception& e) {
            reason = error_text(e);
        }
    }
    log.warning(QStringLiteral("No se puede guardar la versión anterior: ") + reason);
    QMessageBox box(QMessageBox::Warning, m_editor.tr(QStringLiteral("dialog_keep_failed_title")),
        m_editor.tr(QStringLiteral("dialog_keep_failed_message"), {{QStringLiteral("reason"), reason}}), QMessageBox::NoButton,
        m_editor.window);
    box.setObjectName(QStringLiteral("keepPreviousQuestion"));
    // Cancel is both the default and the Escape button, so only an explicit "go on" continues, and
    // then without a kept version.
    QPushButton* go_on = box.addButton(m_editor.tr(QStringLiteral("dialog_keep_go_on")), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(m_editor.tr(QStringLiteral("timeline_cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    prompter().exec_message_box(box);
    return box.clickedButton() == go_on;
}

void EditController::_settle_keeping(bool replaced)
{
    const std::shared_ptr<Project> project = m_editor.session.current_project();
    if (!project)
        return;
    // Reading the flag also clears it. A staged version is promoted on success and abandoned on
    // failure. When nothing was staged but the video was replaced, an older kept version is
    // discarded.
    if (std::exchange(m_keeping, false)) {
        if (replaced)
            kept_version::promote(*project);
        else
            kept_version::abandon(*project);
    } else if (replaced && kept_version::read(*project)) {
        // The version kept before is not the one before this edit: undoing it would skip one.
        kept_version::discard(*project);
    }
    refresh_kept_version();
}

std::shared_ptr<Project> EditController::_project_with_kept_version()
{
    const std::shared_ptr<Project> project = m_editor.session.current_project();
    if (!project)
        return nullptr;
    refresh_kept_version();
    // Refreshed first so that m_kept is current; the gate is asked as for a cut, since a restore
    // also replaces the video.
    if (!m_kept || !m_editor.gate->admit(Entry::cut))
        return nullptr;
    return project;
}

void EditController::restore_kept_version()
{
    const std::shared_ptr<Project> project = _project_with_kept_version();
    if (!project)
        return;
    Log& log = get_logger();
    // Copied because refresh_kept_version replaces m_kept after the swap.
    const kept_version::Record record = *m_kept;
    const bool undo = record.restores == kept_version::Restores::undo;
    const bool cut = record.kind == kept_version::Kind::cut;
    log.info(QStringLiteral("%1 %2: se recupera %3")
                 .arg(undo ? QStringLiteral("Deshaciendo") : QStringLiteral("Rehaciendo"),
                     cut ? QStringLiteral("corte") : QStringLiteral("crop"), record.video));
    // The restore runs as the `cutting` operation for both kinds.
    const quint64 ticket = m_editor.session.begin_operation(Operation::cutting, QFileInfo(project->input_path).fileName());
    // The player lets go of the file before the swap exchanges the videos.
    _prepare_media_file_for_destructive_edit();
    try {
        kept_version::swap(*project);
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        log.error(QStringLiteral("No se pudo recuperar la versión anterior: ") + error);
        m_editor.session.end_operation(ticket);
        refresh_kept_version();
        // After a failed swap the video is loaded into the player again if it still exists, and
        // the operation is already ended.
        if (QFileInfo::exists(project->input_path))
            m_editor.player->load_video(project->input_path, m_editor.session.current_metadata());
        prompter().critical(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
            m_editor.tr(QStringLiteral("dialog_restore_error"), {{QStringLiteral("error"), error}}));
        return;
    }
    // The journal stays until the project file names the restored video: a failed save is
    // finished at the next load.
    if (m_editor.services.save_project_after_edit())
        kept_version::finish_swap(*project);
    refresh_kept_version();
    // Clip undo steps from the other version are dropped.
    m_editor.timeline->reset_edit_history();
    const QString done_key = cut ? (undo ? QStringLiteral("timeline_cut_undone") : QStringLiteral("timeline_cut_redone"))
                                 : (undo ? QStringLiteral("crop_undone") : QStringLiteral("crop_redone"));
    const QString done_line = QStringLiteral("%1 %2: ").arg(cut ? QStringLiteral("Corte") : QStringLiteral("Crop"),
                                  undo ? QStringLiteral("deshecho") : QStringLiteral("rehecho"))
        + project->input_path;
    // The restore reload brings back the recorded edit state; the callback logs, ends the
    // operation and shows the notice.
    _reload_project_after_destructive_edit(Reload::after_restore, ticket, [this, ticket, done_key, done_line] {
        get_logger().info(done_line);
        m_editor.session.end_operation(ticket);
        m_editor.services.show_notice(m_editor.tr(done_key));
    });
}

void EditController::discard_kept_version()
{
    const std::shared_ptr<Project> project = _project_with_kept_version();
    if (!project)
        return;
    // The size is formatted before the discard, since refresh_kept_version resets m_kept_size.
    const QString size = export_plan::format_bytes(m_kept_size);
    // No is the default, so only an explicit Yes discards.
    if (prompter().question(m_editor.window, m_editor.tr(QStringLiteral("dialog_discard_kept_title")),
            m_editor.tr(QStringLiteral("dialog_discard_kept_message"), {{QStringLiteral("size"), size}}),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString reason;
    if (!kept_version::discard(*project, &reason)) {
        get_logger().error(QStringLiteral("No se pudo descartar la versión anterior: ") + reason);
        prompter().critical(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
            m_editor.tr(QStringLiteral("dialog_discard_kept_error"), {{QStringLiteral("error"), reason}}));
    } else {
        m_editor.services.show_notice(m_editor.tr(QStringLiteral("timeline_kept_discarded"), {{QStringLiteral("size"), size}}));
    }
    // Refreshed on both outcomes so the state shown matches what is on disk.
    refresh_kept_version();
}
