#pragma once

#include <QObject>
#include <QString>

#include "core/model/ExportSettings.h"
#include "ui/controllers/EditorContext.h"

class AppConfig;
class ExportWorker;

// Runs an export from the main window: the guards, the export dialog, the preview window and
// the export job, whose reports it routes to the preview window, the footer and message
// boxes. The running job and its preview window live on the window (its job host's export job
// and `export_preview_window`); the controller keeps only the ticket of the export's operation.
//
// Every export ends in exactly one of the three final handlers (finished, cancelled, error),
// each of which releases the job through `_finalize_export_worker` and enables the export action
// again. A report that comes from a job which is no longer the window's export job (one that a
// project load stopped and a newer export replaced) only releases that job.
class ExportController final : public QObject {
    Q_OBJECT

public:
    // The preview window closes itself this long after a finished export.
    static constexpr int PREVIEW_CLOSE_DELAY_MS = 2000;
    // Another delay for that close (tests use a short one).
    void set_preview_close_delay(int ms) { m_preview_close_delay_ms = ms; }

    // `config`, when given, keeps the dialog's choices from one export to the next.
    explicit ExportController(const EditorContext& editor, AppConfig* config = nullptr, QObject* parent = nullptr);

    // The export action: guards, then the dialog; when it is accepted, the preview window and
    // the export job.
    void start_export();

    // The job's reports.
    void on_export_progress(double current_time, double total_time, int percent);
    void on_export_finished(const QString& output_path);
    void on_export_cancelled(const QString& message);
    void on_export_error(const QString& error);

    // The preview window's Cancel: asks the running job to stop. Its outcome arrives later as
    // one of the final reports.
    void cancel_export();
    // The user agreed to stop the export for something else: it is stopped now (within the
    // job host's wait) and the editor's operation ends at once.
    void stop_for_other_work();

    // The clean-up shared by the three final handlers: enables the export action, releases the
    // job (deleted once its thread has ended) and forgets a preview window that is gone.
    void _finalize_export_worker();

private:
    // The job behind the report being handled, when it is not the window's export job any more.
    ExportWorker* _stale_sender() const;
    // Releases a job that no longer is the window's export job.
    void _release_stale(ExportWorker* job);
    // Closes a preview window that still shows.
    void _close_preview_window();
    // Drops a preview window left from an earlier export.
    void _discard_preview_window();
    // The error box, its log line and the status text.
    void _show_export_error(const QString& error, const QString& details = {});

    // The dialog's last choices, written to the settings; a failure is logged and the export
    // goes on.
    void _remember_choices(const ExportSettings& settings);

    EditorContext m_editor;
    AppConfig* m_config = nullptr;
    int m_preview_close_delay_ms = PREVIEW_CLOSE_DELAY_MS;
    // The running export's operation.
    quint64 m_ticket = 0;
};
