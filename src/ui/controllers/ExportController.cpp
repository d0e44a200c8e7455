#include "ui/controllers/ExportController.h"

#include <memory>
#include <optional>

#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QTimer>

#include "core/base/Errors.h"
#include "core/store/AppConfig.h"
#include "core/model/ExportSettings.h"
#include "core/jobs/ExportWorker.h"
#include "core/jobs/Exporter.h"
#include "core/jobs/JobHost.h"
#include "core/base/Logger.h"
#include "core/model/Project.h"
#include "ui/export/ExportDialog.h"
#include "ui/export/ExportPreviewWindow.h"
#include "core/model/EditorSession.h"
#include "core/store/ProjectManager.h"
#include "ui/controllers/OperationGate.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/Translations.h"

ExportController::ExportController(const EditorContext& editor, AppConfig* config, QObject* parent)
    : QObject(parent), m_editor(editor), m_config(config)
{
}

void ExportController::start_export()
{
    // 1-2. Guards.
    if (!m_editor.gate->admit(Entry::export_video))
        return;
    if (!m_editor.session.current_metadata()) {
        prompter().warning(m_editor.window, QStringLiteral("Sin proyecto"), QStringLiteral("No hay proyecto cargado"));
        return;
    }

    const std::shared_ptr<Project> project = m_editor.session.current_project();
    const VideoMetadata metadata = *m_editor.session.current_metadata();

    // 3-4. The dialog; a rejected dialog starts nothing.
    ExportSettings settings;
    {
        ExportDialog dialog(m_editor.window, metadata, project->edit_graph, project->exports_dir(), m_editor.translator());
        if (m_config) {
            if (const auto remembered = m_config->get_export_choices())
                dialog.restore_choices(*remembered);
        }
        const OperationGate::Hold choosing(*m_editor.gate);
        if (prompter().exec_dialog(dialog) != QDialog::Accepted)
            return;
        settings = dialog.get_settings();
    }
    _remember_choices(settings);

    // 5. The filter chain the export applies.
    try {
        project->edit_graph.build_ffmpeg_filtergraph(metadata.width, metadata.height);
    } catch (const std::exception& e) {
        // The job would fail the same way at once: report it without starting anything.
        _show_export_error(error_text(e));
        return;
    }

    // 6. The preview window, replacing whatever is left of an earlier one.
    _discard_preview_window();
    // The window keeps the language it was opened in, even when the language changes meanwhile.
    // It is given the video's length: the export starts without waiting for a probe.
    auto* preview = new ExportPreviewWindow(project->input_path, m_editor.window,
        translator_for_language(m_editor.session.language()), metadata.duration);
    m_editor.services.set_export_preview_window(preview);
    connect(preview, &ExportPreviewWindow::cancelled, this, &ExportController::cancel_export);
    preview->show();

    // 7. From here the export is the running operation: the menus follow it.
    m_ticket = m_editor.session.begin_operation(Operation::exporting,
        Exporter::safe_base_name(settings.output_name, settings.container) + QLatin1Char('.') + settings.container);

    // 8. The job has no parent: it is released by the final handler and deleted only once its
    // thread has ended. Its own finished(QString) hides QThread::finished, hence the class named
    // explicitly.
    auto* worker = new ExportWorker(metadata, project->edit_graph, settings, project->exports_dir());
    // The export writes pictures of its own frames into the window's folder.
    worker->set_preview_folder(preview->frame_folder());
    connect(worker, &ExportWorker::progress, this, &ExportController::on_export_progress);
    connect(worker, &ExportWorker::finished, this, &ExportController::on_export_finished);
    connect(worker, &ExportWorker::cancelled, this, &ExportController::on_export_cancelled);
    connect(worker, &ExportWorker::error, this, &ExportController::on_export_error);
    m_editor.services.job_host().start(worker, JobHost::Role::export_video);
}

void ExportController::_remember_choices(const ExportSettings& settings)
{
    if (!m_config)
        return;
    try {
        m_config->set_export_choices(settings);
    } catch (const std::exception& e) {
        // Already logged by the settings; the export does not depend on them.
        get_logger().warning(QStringLiteral("No se pudieron guardar las opciones de exportación: ") + error_text(e));
    }
}

void ExportController::on_export_progress(double current_time, double total_time, int percent)
{
    if (_stale_sender())
        return;
    m_editor.session.set_operation_percent(m_ticket, percent);
    if (ExportPreviewWindow* preview = m_editor.services.export_preview_window())
        preview->update_progress(current_time, total_time, percent);
}

void ExportController::on_export_finished(const QString& output_path)
{
    if (ExportWorker* stale = _stale_sender()) {
        _release_stale(stale);
        return;
    }
    if (ExportPreviewWindow* preview = m_editor.services.export_preview_window()) {
        preview->set_completed(output_path);
        // Tied to this window: a window discarded meanwhile takes its timer with it.
        QTimer::singleShot(m_preview_close_delay_ms, preview, &QDialog::accept);
    }
    _finalize_export_worker();
    m_editor.services.open_export_folder(output_path);
    m_editor.services.show_notice(
        m_editor.tr(QStringLiteral("export_status_done"), {{QStringLiteral("name"), QFileInfo(output_path).fileName()}}));
}

void ExportController::on_export_cancelled(const QString& message)
{
    if (ExportWorker* stale = _stale_sender()) {
        _release_stale(stale);
        return;
    }
    _close_preview_window();
    _finalize_export_worker();
    m_editor.services.show_notice(m_editor.tr(QStringLiteral("export_status_cancelled")));
    get_logger().info(message);
}

void ExportController::on_export_error(const QString& error)
{
    if (ExportWorker* stale = _stale_sender()) {
        _release_stale(stale);
        return;
    }
    const auto* worker = m_editor.services.job_host().job_as<ExportWorker>(JobHost::Role::export_video);
    const QString details = worker ? worker->tool_output() : QString();
    _close_preview_window();
    _finalize_export_worker();
    _show_export_error(error, details);
}

void ExportController::_show_export_error(const QString& error, const QString& details)
{
    prompter().critical_with_details(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
        m_editor.tr(QStringLiteral("export_error_message"), {{QStringLiteral("error"), error}}), details);
    get_logger().error(QStringLiteral("Error exportando: ") + error);
    m_editor.services.show_notice(m_editor.tr(QStringLiteral("export_status_error")));
}

void ExportController::cancel_export()
{
    Job* job = m_editor.services.job_host().job(JobHost::Role::export_video);
    if (!job || !job->isRunning())
        return;
    get_logger().info(QStringLiteral("Cancelación de exportación solicitada por el usuario"));
    job->stop();
}

void ExportController::stop_for_other_work()
{
    Job* job = m_editor.services.job_host().job(JobHost::Role::export_video);
    get_logger().info(QStringLiteral("Deteniendo la exportación a petición del usuario"));
    if (job && job->isRunning() && !m_editor.services.job_host().stop(job))
        get_logger().warning(QStringLiteral("La exportación no se detuvo a tiempo"));
    _close_preview_window();
    // Its final report still comes and releases the job; the editor is free from now on.
    m_editor.session.end_operation(std::exchange(m_ticket, 0));
}

void ExportController::_finalize_export_worker()
{
    m_editor.session.end_operation(std::exchange(m_ticket, 0));
    // The final report is sent from inside the job's run: its thread may still be ending.
    m_editor.services.job_host().release(m_editor.services.job_host().job(JobHost::Role::export_video));
    // A window that still shows its completion stays until it closes itself; one that is gone
    // is not needed any more.
    if (ExportPreviewWindow* preview = m_editor.services.export_preview_window(); preview && !preview->isVisible()) {
        m_editor.services.set_export_preview_window(nullptr);
        preview->deleteLater();
    }
}

ExportWorker* ExportController::_stale_sender() const
{
    auto* job = qobject_cast<ExportWorker*>(sender());
    if (job && job != m_editor.services.job_host().job(JobHost::Role::export_video))
        return job;
    return nullptr;
}

void ExportController::_release_stale(ExportWorker* job)
{
    m_editor.services.job_host().release(job);
}

void ExportController::_close_preview_window()
{
    if (ExportPreviewWindow* preview = m_editor.services.export_preview_window(); preview && preview->isVisible())
        preview->close();
}

void ExportController::_discard_preview_window()
{
    if (ExportPreviewWindow* old = m_editor.services.export_preview_window()) {
        m_editor.services.set_export_preview_window(nullptr);
        old->close();
        old->deleteLater();
    }
}
