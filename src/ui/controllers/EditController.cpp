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
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>

#include "core/CropWorker.h"
#include "core/CutWorker.h"
#include "core/Errors.h"
#include "core/FFProbe.h"
#include "core/FileReplace.h"
#include "core/JobRelease.h"
#include "core/Logger.h"
#include "core/NumberFormat.h"
#include "core/Temporaries.h"
#include "ui/CropDialog.h"
#include "ui/MainWindow.h"
#include "ui/Prompter.h"
#include "ui/TimelineArea.h"
#include "ui/TimelineWidget.h"
#include "ui/VideoPlayerWidget.h"

namespace {

const auto kKeepOpen = QStringLiteral("Por favor, no cierre esta ventana.");

QString segments_text(const std::vector<Clip>& segments)
{
    QStringList parts;
    for (const Clip& clip : segments)
        parts << QStringLiteral("(%1, %2)").arg(format_number(clip.first), format_number(clip.second));
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}

} // namespace

EditController::EditController(MainWindow& window_, QObject* parent) : QObject(parent), window(window_) {}

QString EditController::temp_path_for(const QString& input_path, const QString& base_name)
{
    return temporaries::path_beside(input_path, base_name);
}

bool EditController::_export_running() const
{
    return window.export_worker && window.export_worker->isRunning();
}

void EditController::_save_project()
{
    window.save_project_after_edit();
}

bool EditController::_refuse_video_outside_project()
{
    const Project& project = *window.current_project;
    if (project.input_in_own_folder())
        return false;
    get_logger().error(QStringLiteral("El video no está en la carpeta input del proyecto, no se modifica: ") + project.input_path);
    prompter().critical(&window, window.tr(QStringLiteral("dialog_video_outside_project_title")),
        window.tr(QStringLiteral("dialog_video_outside_project_message"), {{QStringLiteral("path"), project.input_path}}));
    return true;
}

void EditController::_show_status(const QString& text)
{
    window.statusBar()->showMessage(text);
}

// --- selection ----------------------------------------------------------------------------

void EditController::on_cut_changed(double start, double end)
{
    if (!window.current_project)
        return;
    EditGraph& graph = window.current_project->edit_graph;
    // The timeline sends -1.0 for an absent bound; 0.0 is a real one.
    graph.cut_start = start >= 0.0 ? std::optional<double>(start) : std::nullopt;
    graph.cut_end = end >= 0.0 ? std::optional<double>(end) : std::nullopt;
    graph.cut_segments = window.timeline->cut_segments;
    _save_project();
}

// --- destructive cut ----------------------------------------------------------------------

void EditController::on_apply_destructive_cut(const std::vector<Clip>& clips)
{
    Log& log = get_logger();
    // 1-2.
    log.info(QStringLiteral("on_apply_destructive_cut llamado: cut_segments=") + segments_text(clips));
    if (!window.current_project) {
        log.warning(QStringLiteral("No hay proyecto activo, cancelando corte"));
        return;
    }

    // 3.
    const std::vector<Clip> segments = TimelineWidget::_normalize_segments(clips);
    if (segments.empty()) {
        log.warning(QStringLiteral("No hay segmentos válidos para aplicar"));
        return;
    }

    // 4. Stored before anything is asked: the clips stay when the user declines.
    window.current_project->edit_graph.cut_segments = segments;
    _save_project();

    // The cut replaces the very file a running export reads.
    if (_export_running()) {
        log.warning(QStringLiteral("Exportación en curso, cancelando corte"));
        prompter().information(
            &window, QStringLiteral("Exportación en progreso"), QStringLiteral("Ya hay una exportación en curso."));
        return;
    }

    // 5-6.
    double total = 0.0;
    QStringList lines;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& [start, end] = segments[i];
        total += end - start;
        lines << QStringLiteral("%1. %2 -> %3")
                     .arg(i + 1)
                     .arg(TimelineWidget::format_time_detailed(start), TimelineWidget::format_time_detailed(end));
    }
    QMessageBox box(&window);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(window.tr(QStringLiteral("timeline_cut_confirm_title")));
    box.setText(window.tr(QStringLiteral("timeline_cut_confirm_text")));
    box.setInformativeText(window.tr(QStringLiteral("timeline_cut_confirm_info"),
        {{QStringLiteral("count"), static_cast<int>(segments.size())},
            {QStringLiteral("duration"), TimelineWidget::format_time_detailed(total)},
            {QStringLiteral("segments"), lines.join(QStringLiteral("\n"))}}));
    box.addButton(window.tr(QStringLiteral("timeline_cancel")), QMessageBox::RejectRole);
    QPushButton* confirm = box.addButton(window.tr(QStringLiteral("timeline_cut_confirm_action")), QMessageBox::AcceptRole);
    box.setDefaultButton(confirm);
    prompter().exec_message_box(box);
    if (box.clickedButton() != confirm) {
        log.info(QStringLiteral("Usuario canceló el corte o cerró el diálogo"));
        return;
    }

    // 7-8. Only the project's own video is ever replaced.
    if (_refuse_video_outside_project())
        return;
    _prepare_media_file_for_destructive_edit();
    const QString input_path = window.current_project->input_path;
    // Never the video itself, whatever its name (see temp_path_for).
    const QString temp_path = temp_path_for(input_path, QString::fromLatin1(temporaries::cut_result_base));
    remove_without_following_links(temp_path);  // the job overwrites it anyway

    // 9-10.
    window.setEnabled(false);
    const QPointer<QProgressDialog> dialog = _create_progress_dialog(QStringLiteral("Cortando video"),
        QStringLiteral("Iniciando proceso de corte...\n\n") + kKeepOpen);

    // 11.
    auto* job = new CutWorker(input_path, temp_path, segments);
    const QPointer<CutWorker> tracked(job);
    window.cut_worker = job;
    connect(job, &CutWorker::progress, this,
        [this, dialog](int percent, const QString& message) { _on_cut_progress(dialog, percent, message); });
    connect(job, &CutWorker::finished, this, [this, dialog, tracked](bool success, const QString& message) {
        _on_cut_finished(dialog, tracked, success, message);
    });
    connect(job, &CutWorker::error, this,
        [this, dialog, tracked](const QString& error) { _on_cut_error(dialog, tracked, error); });
    window.active_threads.append(job);
    job->start();

    // 12.
    _show_status(QStringLiteral("Aplicando corte... (esto puede tardar)"));
}

void EditController::_on_cut_progress(const QPointer<QProgressDialog>& dialog, int percent, const QString& message)
{
    if (!dialog)
        return;
    dialog->setValue(percent);
    dialog->setLabelText(message + QStringLiteral("\n\n") + kKeepOpen);
    // The window is disabled and the job keeps the GUI thread busy with signals: repaint now.
    QCoreApplication::processEvents();
}

void EditController::_on_cut_finished(
    const QPointer<QProgressDialog>& dialog, const QPointer<CutWorker>& job, bool success, const QString& message)
{
    _close_progress_dialog(dialog);
    _release_job(job);
    window.setEnabled(true);

    if (success) {
        get_logger().info(QStringLiteral("Corte completado exitosamente - recargando proyecto"));
        reload_project_after_cut();
        _show_status(QStringLiteral("Corte aplicado correctamente"));
        prompter().information(&window, QStringLiteral("Corte completado"),
            QStringLiteral("El corte se aplicó correctamente.\n\nEl video ha sido reemplazado con los clips seleccionados."));
    } else {
        prompter().critical(&window, QStringLiteral("Error"),
            QStringLiteral("No se pudo aplicar el corte.\n\n%1\n\nRevisa los logs para más detalles.").arg(message));
        _show_status(QStringLiteral("Error al aplicar corte"));
    }
}

void EditController::_on_cut_error(
    const QPointer<QProgressDialog>& dialog, const QPointer<CutWorker>& job, const QString& error)
{
    _close_progress_dialog(dialog);
    _release_job(job);
    window.setEnabled(true);
    get_logger().error(QStringLiteral("Error en corte: ") + error);
    prompter().critical(&window, QStringLiteral("Error"), QStringLiteral("Error al aplicar el corte:\n\n") + error);
    _show_status(QStringLiteral("Error al aplicar corte"));
}

// --- crop ---------------------------------------------------------------------------------

void EditController::on_open_crop_dialog()
{
    // 1-3.
    if (!window.current_project || !window.current_metadata) {
        prompter().warning(&window, QStringLiteral("Sin proyecto"), QStringLiteral("No hay proyecto cargado"));
        return;
    }
    if (_export_running()) {
        prompter().information(
            &window, QStringLiteral("Exportación en progreso"), QStringLiteral("Ya hay una exportación en curso."));
        return;
    }
    const QString input_path = window.current_project->input_path;
    if (!QFileInfo::exists(input_path)) {
        prompter().warning(&window, QStringLiteral("Video no encontrado"),
            QStringLiteral("El video de entrada no se encuentra:\n") + input_path);
        return;
    }
    if (_refuse_video_outside_project())
        return;

    // 4-5. The dialog is gone (and its player with it) before the job touches the file.
    CropSettings settings;
    {
        CropDialog dialog(input_path, *window.current_metadata, window.current_project->edit_graph.crop, &window,
            window.translator());
        if (prompter().exec_dialog(dialog) != QDialog::Accepted || !dialog.crop_apply_requested())
            return;
        settings = dialog.get_crop_settings();
    }
    if (settings.width.value_or(0) == 0 || settings.height.value_or(0) == 0) {
        prompter().warning(&window, QStringLiteral("Crop inválido"), QStringLiteral("El crop no tiene dimensiones válidas."));
        return;
    }
    _start_destructive_crop(settings);
}

void EditController::_start_destructive_crop(const CropSettings& crop_settings)
{
    if (!window.current_project)
        return;
    Log& log = get_logger();

    // 1-2. Only the project's own video is ever replaced.
    if (_refuse_video_outside_project())
        return;
    _prepare_media_file_for_destructive_edit();
    const QString input_path = window.current_project->input_path;
    const QString temp_path = temp_path_for(input_path, QString::fromLatin1(temporaries::crop_result_base));
    if (QString reason; !remove_without_following_links(temp_path, &reason))
        log.warning(QStringLiteral("No se pudo eliminar archivo temporal existente: ") + reason);

    // 3-4.
    window.setEnabled(false);
    const QPointer<QProgressDialog> dialog = _create_progress_dialog(
        window.tr(QStringLiteral("crop_progress_title")), window.tr(QStringLiteral("crop_progress_start")));

    // 5.
    auto* job = new CropWorker(input_path, temp_path, crop_settings.x, crop_settings.y, crop_settings.width.value_or(0),
        crop_settings.height.value_or(0));
    const QPointer<CropWorker> tracked(job);
    window.crop_worker = job;
    connect(job, &CropWorker::progress, this,
        [this, dialog](int percent, const QString& message) { _on_crop_progress(dialog, percent, message); });
    connect(job, &CropWorker::finished, this, [this, dialog, tracked](bool success, const QString& message) {
        _on_crop_finished(dialog, tracked, success, message);
    });
    connect(job, &CropWorker::error, this,
        [this, dialog, tracked](const QString& error) { _on_crop_error(dialog, tracked, error); });
    window.active_threads.append(job);

    // 6.
    log.info(QStringLiteral("Iniciando CropWorker..."));
    job->start();
    _show_status(window.tr(QStringLiteral("crop_status_applying")));
}

void EditController::_on_crop_progress(const QPointer<QProgressDialog>& dialog, int percent, const QString& message)
{
    if (!dialog)
        return;
    dialog->setValue(percent);
    dialog->setLabelText(message + QStringLiteral("\n\n") + window.tr(QStringLiteral("crop_progress_keep_open")));
    QCoreApplication::processEvents();
}

void EditController::_on_crop_finished(
    const QPointer<QProgressDialog>& dialog, const QPointer<CropWorker>& job, bool success, const QString& message)
{
    _close_progress_dialog(dialog);
    _release_job(job);
    window.setEnabled(true);

    if (success) {
        get_logger().info(QStringLiteral("Crop completado exitosamente - recargando proyecto"));
        reload_project_after_crop();
        _show_status(window.tr(QStringLiteral("crop_status_success")));
        prompter().information(&window, window.tr(QStringLiteral("crop_finished_title")),
            window.tr(QStringLiteral("crop_finished_message")));
    } else {
        prompter().critical(&window, window.tr(QStringLiteral("dialog_error")),
            window.tr(QStringLiteral("crop_finished_error"), {{QStringLiteral("error"), message}}));
        _show_status(window.tr(QStringLiteral("crop_status_error")));
    }
}

void EditController::_on_crop_error(
    const QPointer<QProgressDialog>& dialog, const QPointer<CropWorker>& job, const QString& error)
{
    _close_progress_dialog(dialog);
    _release_job(job);
    window.setEnabled(true);
    get_logger().error(QStringLiteral("Error en crop: ") + error);
    prompter().critical(&window, window.tr(QStringLiteral("dialog_error")),
        window.tr(QStringLiteral("crop_runtime_error"), {{QStringLiteral("error"), error}}));
    _show_status(window.tr(QStringLiteral("crop_status_error")));
}

// --- shared machinery ---------------------------------------------------------------------

void EditController::_prepare_media_file_for_destructive_edit()
{
    Log& log = get_logger();
    log.info(QStringLiteral("Deteniendo reproductor para liberar archivo de video..."));
    if (window.player) {
        if (QMediaPlayer* media = window.player->player()) {
            media->stop();
            media->setSource(QUrl());
            log.info(QStringLiteral("Reproductor detenido y fuente liberada"));
        }
    }
    // Stills must not be read from the file while the job replaces it; the reload after the
    // job makes new ones.
    window.stop_thumbnail_thread();
    QCoreApplication::processEvents();
}

QProgressDialog* EditController::_create_progress_dialog(const QString& title, const QString& text)
{
    auto* dialog = new QProgressDialog(text, QString(), 0, 100, &window);
    dialog->setObjectName(QStringLiteral("destructiveEditProgress"));
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setCancelButton(nullptr);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    dialog->setValue(0);
    dialog->show();
    QCoreApplication::processEvents();
    return dialog;
}

void EditController::_close_progress_dialog(const QPointer<QProgressDialog>& dialog)
{
    if (!dialog)
        return;
    dialog->close();
    dialog->deleteLater();
}

void EditController::_release_job(QThread* job)
{
    if (!job)
        return;
    window.active_threads.removeAll(job);
    if (window.cut_worker == job)
        window.cut_worker = nullptr;
    if (window.crop_worker == job)
        window.crop_worker = nullptr;
    // The result signal comes from inside the job's run: deleted once its thread has ended.
    JobRelease::release(job);
}

void EditController::reload_project_after_cut()
{
    _reload_project_after_destructive_edit(true);
}

void EditController::reload_project_after_crop()
{
    _reload_project_after_destructive_edit(false);
}

void EditController::_reload_project_after_destructive_edit(bool reset_cut)
{
    Log& log = get_logger();
    // 1.
    if (!window.current_project) {
        log.warning(QStringLiteral("No hay proyecto para recargar después de la edición"));
        return;
    }
    Project& project = *window.current_project;

    // 2-3.
    window.timeline_sync_timer->stop();
    QMediaPlayer* media = window.player ? window.player->player() : nullptr;
    if (media) {
        media->stop();
        media->setSource(QUrl());
    }

    // 4.
    try {
        const VideoMetadata metadata = FFProbe::get_metadata(project.input_path);
        window.current_metadata = metadata;
        project.metadata = metadata;
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        log.error(QStringLiteral("Error recargando metadata: ") + error);
        prompter().warning(&window, QStringLiteral("Advertencia"), QStringLiteral("No se pudo recargar la metadata:\n") + error);
        return;
    }

    // 5.
    if (!QFileInfo::exists(project.input_path)) {
        if (window.player)
            window.player->show_placeholder(QStringLiteral("Video no encontrado"));
        return;
    }
    if (media) {
        media->stop();
        media->setSource(QUrl());
    }
    if (window.player)
        window.player->load_video(project.input_path);

    // 6.
    if (window.current_metadata) {
        window.timeline->set_duration(window.current_metadata->duration);
        window.timeline->set_position(0.0);
        if (reset_cut)
            window.timeline->set_cut_times(std::nullopt, std::nullopt, {});
        window.timeline_sync_timer->start();
    } else {
        window.timeline->set_duration(0.0);
        window.timeline_sync_timer->stop();
    }

    // 7. After a crop the picture already is the crop: nothing is left to apply.
    EditGraph& graph = project.edit_graph;
    if (reset_cut) {
        graph.cut_start.reset();
        graph.cut_end.reset();
        graph.cut_segments.clear();
        window.timeline->cut_mode = false;
        window.timeline->cut_controls->hide();
        window.timeline->timeline_area->update();
    } else {
        graph.crop = CropSettings{CropPreset::ORIGINAL, 0, 0, std::nullopt, std::nullopt, true};
    }

    // 8-11.
    _save_project();
    window.update_clip_info();
    if (window.player && window.player->video_widget())
        window.player->video_widget()->update();
    if (window.current_metadata)
        window.generate_thumbnails();
}
