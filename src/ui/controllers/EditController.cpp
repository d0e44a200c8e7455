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
#include "ui/timeline/CutConfirmDialog.h"
#include "core/model/EditorSession.h"
#include "core/store/ProjectManager.h"
#include "ui/shell/ProgressTimes.h"
#include "ui/shell/Prompter.h"
#include "ui/timeline/ClipRules.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/player/VideoPlayerWidget.h"

namespace {

QString segments_text(const std::vector<Clip>& segments)
{
    QStringList parts;
    for (const Clip& clip : segments)
        parts << QStringLiteral("(%1, %2)").arg(format_number(clip.first), format_number(clip.second));
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}

} // namespace

EditController::EditController(const EditorContext& editor, QObject* parent) : QObject(parent), m_editor(editor) {}

QString EditController::temp_path_for(const QString& input_path, const QString& base_name)
{
    return temporaries::path_beside(input_path, base_name);
}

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
    if (!m_editor.session.current_project() || result_path.isEmpty() || result_path == m_editor.session.current_project()->input_path)
        return;
    Project& project = *m_editor.session.current_project();
    get_logger().info(QStringLiteral("El video del proyecto ahora es: ") + result_path);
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
    const Project& project = *m_editor.session.current_project();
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
    const quint64 ticket = m_editor.session.begin_operation(Operation::cutting, QFileInfo(project->input_path).fileName());
    const std::optional<VideoMetadata>& metadata = m_editor.session.current_metadata();
    const double duration = metadata ? metadata->duration : 0.0;
    const std::optional<double> origin = metadata ? std::optional(metadata->start_time) : std::nullopt;
    background::run(
        this,
        [path = project->input_path, segments, duration, origin] {
            return keyframes::read_times_near(path, segments, duration, origin);
        },
        [this, ticket, project, segments, duration](const background::Outcome<std::vector<double>>& times) {
            if (!_still_own(ticket, project))
                return;
            std::vector<Clip> snapped;
            try {
                snapped = keyframes::snap(segments, times.get(), duration);
            } catch (const std::exception& e) {
                get_logger().warning(QStringLiteral("No se pudieron leer los fotogramas clave: ") + error_text(e));
            }
            _confirm_and_cut(ticket, segments, snapped);
        });
}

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
    if (prompter().exec_dialog(confirm) != QDialog::Accepted) {
        log.info(QStringLiteral("Usuario canceló el corte o cerró el diálogo"));
        m_editor.session.end_operation(ticket);
        return;
    }
    const bool lossless = confirm.lossless();
    const std::vector<Clip> kept = confirm.chosen_segments();
    if (lossless)
        log.info(QStringLiteral("Corte sin pérdida, bordes en fotogramas clave: ") + segments_text(kept));

    // 7-8. Only the project's own video is ever replaced.
    if (_refuse_video_outside_project()) {
        m_editor.session.end_operation(ticket);
        return;
    }
    _prepare_media_file_for_destructive_edit();
    const QString input_path = m_editor.session.current_project()->input_path;
    // Never the video itself, whatever its name (see destructive_temp_path). A stream copy keeps
    // every codec, so it keeps the input's container too.
    const QString base = QString::fromLatin1(temporaries::cut_result_base);
    const QString temp_path = lossless ? temp_path_for(input_path, base) : destructive_temp_path(input_path, base);
    remove_without_following_links(temp_path);  // the job overwrites it anyway

    // 9-10.
    m_editor.window->setEnabled(false);
    const QPointer<QProgressDialog> dialog = _create_progress_dialog(m_editor.tr(QStringLiteral("timeline_cut_progress_title")),
        m_editor.tr(QStringLiteral("timeline_cut_progress_start")) + QStringLiteral("\n\n") + m_editor.tr(QStringLiteral("timeline_cut_progress_keep_open")), true);

    // 11.
    auto* job = new CutWorker(input_path, temp_path, kept, lossless ? CutWorker::Mode::lossless : CutWorker::Mode::exact);
    if (const std::optional<VideoMetadata>& metadata = m_editor.session.current_metadata())
        job->set_known_metadata(*metadata);
    const QPointer<CutWorker> tracked(job);
    m_cancel_requested = false;
    m_ticket = ticket;
    m_time_left.restart();
    // The job stops its tool within the runner's bounded waits and ends with `error`; the input
    // is only ever replaced in one atomic step, so it stays whole either way.
    connect(dialog, &QProgressDialog::canceled, this, [this, dialog, tracked] {
        if (!tracked || m_cancel_requested)
            return;
        get_logger().info(QStringLiteral("Corte cancelado por el usuario desde el diálogo de progreso"));
        m_cancel_requested = true;
        tracked->stop();
        if (dialog) {
            dialog->setLabelText(m_editor.tr(QStringLiteral("timeline_progress_cancelling")));
            if (auto* button = dialog->findChild<QPushButton*>())
                button->setEnabled(false);
        }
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

QString EditController::_time_left_line(int percent)
{
    const std::optional<double> left = m_time_left.update(percent);
    return QStringLiteral("\n") + progress_times_text(m_editor.translator(), m_time_left.elapsed_seconds(), left);
}

void EditController::_on_cut_progress(const QPointer<QProgressDialog>& dialog, int percent, const QString& message)
{
    if (!dialog || m_cancel_requested)
        return;
    dialog->setValue(percent);
    dialog->setLabelText(message + _time_left_line(percent) + QStringLiteral("\n\n") + m_editor.tr(QStringLiteral("timeline_cut_progress_keep_open")));
}

void EditController::_on_cut_finished(
    const QPointer<QProgressDialog>& dialog, const QPointer<CutWorker>& job, bool success, const QString& message)
{
    const QString result_path = job ? job->result_path() : QString();
    _close_progress_dialog(dialog);
    _release_job(job);
    m_editor.window->setEnabled(true);
    // A cancel that came after the replacement had begun changes nothing: the cut is done.
    m_cancel_requested = false;
    const quint64 ticket = std::exchange(m_ticket, 0);

    if (success) {
        _follow_result_path(result_path);
        get_logger().info(QStringLiteral("Corte completado exitosamente - recargando proyecto"));
        _reload_project_after_destructive_edit(true, ticket, [this, ticket] {
            m_editor.session.end_operation(ticket);
            m_editor.services.show_notice(m_editor.tr(QStringLiteral("timeline_cut_success")));
            prompter().information(m_editor.window, m_editor.tr(QStringLiteral("timeline_cut_finished_title")),
                m_editor.tr(QStringLiteral("timeline_cut_finished_message")));
        });
    } else {
        m_editor.session.end_operation(ticket);
        m_editor.services.show_notice(m_editor.tr(QStringLiteral("timeline_cut_error")));
        prompter().critical(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
            m_editor.tr(QStringLiteral("timeline_cut_finished_error"), {{QStringLiteral("error"), message}}));
    }
}

void EditController::_on_cut_error(
    const QPointer<QProgressDialog>& dialog, const QPointer<CutWorker>& job, const QString& error)
{
    const QString details = job ? job->tool_output() : QString();
    _close_progress_dialog(dialog);
    _release_job(job);
    m_editor.window->setEnabled(true);
    m_editor.session.end_operation(std::exchange(m_ticket, 0));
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
    CropSettings settings;
    {
        // The main player holds still while the editor plays the same file: one sound at a
        // time, and the editor opens on the very frame the user was looking at.
        if (m_editor.player->is_playing())
            m_editor.player->toggle_play();
        CropDialog dialog(input_path, *m_editor.session.current_metadata(), m_editor.session.current_project()->edit_graph.crop, m_editor.window,
            m_editor.translator());
        dialog.show_frame_at(m_editor.player->get_position());
        if (prompter().exec_dialog(dialog) != QDialog::Accepted || !dialog.crop_apply_requested()) {
            m_editor.session.end_operation(ticket);
            return;
        }
        settings = dialog.get_crop_settings();
    }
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
    _prepare_media_file_for_destructive_edit();
    const QString input_path = m_editor.session.current_project()->input_path;
    const QString temp_path = destructive_temp_path(input_path, QString::fromLatin1(temporaries::crop_result_base));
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
    const quint64 ticket = std::exchange(m_ticket, 0);

    if (success) {
        _follow_result_path(result_path);
        get_logger().info(QStringLiteral("Crop completado exitosamente - recargando proyecto"));
        _reload_project_after_destructive_edit(false, ticket, [this, ticket] {
            m_editor.session.end_operation(ticket);
            m_editor.services.show_notice(m_editor.tr(QStringLiteral("crop_status_success")));
            prompter().information(m_editor.window, m_editor.tr(QStringLiteral("crop_finished_title")),
                m_editor.tr(QStringLiteral("crop_finished_message")));
        });
    } else {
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
    m_editor.window->setEnabled(true);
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
    auto* dialog = new QProgressDialog(text, QString(), 0, 100, m_editor.window);
    dialog->setObjectName(QStringLiteral("destructiveEditProgress"));
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    if (cancellable)
        dialog->setCancelButtonText(m_editor.tr(QStringLiteral("timeline_progress_cancel")));
    else
        dialog->setCancelButton(nullptr);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    dialog->setValue(0);
    dialog->show();
    return dialog;
}

void EditController::_close_progress_dialog(const QPointer<QProgressDialog>& dialog)
{
    if (!dialog)
        return;
    // Closing a progress dialog reports a cancel: the job has ended already, nobody must hear it.
    QObject::disconnect(dialog, &QProgressDialog::canceled, nullptr, nullptr);
    dialog->close();
    dialog->deleteLater();
}

void EditController::_release_job(Job* job)
{
    // The result signal comes from inside the job's run: deleted once its thread has ended.
    m_editor.services.job_host().release(job);
}

void EditController::reload_project_after_cut()
{
    _reload_project_after_destructive_edit(true, 0, {});
}

void EditController::reload_project_after_crop()
{
    _reload_project_after_destructive_edit(false, 0, {});
}

void EditController::_reload_project_after_destructive_edit(bool reset_cut, quint64 ticket, std::function<void()> reloaded)
{
    Log& log = get_logger();
    // 1.
    const std::shared_ptr<Project> project = m_editor.session.current_project();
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
        [this, reset_cut, ticket, project, reloaded](const background::Outcome<VideoMetadata>& probed) {
            if (m_editor.session.current_project() != project || (ticket != 0 && !m_editor.session.holds(ticket))) {
                get_logger().info(QStringLiteral("Recarga descartada: el proyecto ya no es el mismo"));
                return;
            }
            try {
                m_editor.session.set_metadata(probed.get());
            } catch (const std::exception& e) {
                const QString error = error_text(e);
                get_logger().error(QStringLiteral("Error recargando metadata: ") + error);
                if (ticket != 0)
                    m_editor.session.end_operation(ticket);
                prompter().warning(m_editor.window, QStringLiteral("Advertencia"), QStringLiteral("No se pudo recargar la metadata:\n") + error);
                return;
            }
            _finish_reload(reset_cut);
            if (reloaded)
                reloaded();
        });
}

void EditController::_finish_reload(bool reset_cut)
{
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
        if (reset_cut)
            m_editor.timeline->set_cut_times(std::nullopt, std::nullopt, {});
        m_editor.sync_timer->start();
    } else {
        m_editor.timeline->set_duration(0.0);
        m_editor.timeline->set_frame_rate(0.0);
        m_editor.sync_timer->stop();
    }

    // 7. After a crop the picture already is the crop: nothing is left to apply.
    EditGraph& graph = project.edit_graph;
    if (reset_cut) {
        graph.cut_start.reset();
        graph.cut_end.reset();
        graph.cut_segments.clear();
        m_editor.timeline->exit_cut_mode();
    } else {
        graph.crop = CropSettings{CropPreset::ORIGINAL, 0, 0, std::nullopt, std::nullopt, true};
    }

    // 8-11.
    _save_project();
    m_editor.services.update_clip_info();
    if (m_editor.player && m_editor.player->video_widget())
        m_editor.player->video_widget()->update();
    if (m_editor.session.current_metadata())
        m_editor.services.generate_thumbnails();
}
