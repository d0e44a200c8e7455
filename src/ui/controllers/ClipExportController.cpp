/*
 * Exports the marked clips as new files without touching the project's video. export_clips passes
 * the gate, normalizes the clips and begins the `exporting_clips` operation. It then reads
 * key-frame times near the clip edges in the background and snaps the clips to them.
 * _choose_and_start shows the choices dialog, builds one ClipExportWorker request with an output
 * per chosen file name, and starts the job under the job host with a progress window. Every end
 * signal reaches _on_end. m_job, m_dialog, m_ticket and m_time_left carry the run across these
 * asynchronous steps; _on_end clears the job and the ticket.
 */
#include "ui/controllers/ClipExportController.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/jobs/ClipExportWorker.h"
#include "core/jobs/JobHost.h"
#include "core/media/Keyframes.h"
#include "core/model/EditorSession.h"
#include "core/model/ExportSettings.h"
#include "core/store/ProjectManager.h"
#include "ui/controllers/OperationGate.h"
#include "ui/export/ClipExportDialog.h"
#include "ui/shell/BackgroundCall.h"
#include "ui/shell/ProgressTimes.h"
#include "ui/shell/Prompter.h"
#include "ui/timeline/ClipRules.h"

ClipExportController::ClipExportController(const EditorContext& editor, QObject* parent)
    : QObject(parent), m_editor(editor)
{
}

void ClipExportController::export_clips(const std::vector<Clip>& marked)
{
    // A refused entry stops here, before any operation begins, so there is nothing to end.
    if (!m_editor.gate->admit(Entry::export_clips))
        return;
    const std::shared_ptr<Project> project = m_editor.session.current_project();
    const std::optional<VideoMetadata>& metadata = m_editor.session.current_metadata();
    // The emptiness check below is made on the normalized list, so marks that normalize away count
    // as no clips at all.
    const std::vector<Clip> clips = clip_rules::normalize_clips(marked);
    // Each of the three missing pieces gets the same notice; no operation has begun yet.
    if (!project || !metadata || clips.empty()) {
        m_editor.services.show_notice(m_editor.tr(QStringLiteral("export_clips_no_clips")));
        return;
    }
    get_logger().info(QStringLiteral("Exportar clips: %1 clip(s)").arg(clips.size()));

    // The lossless choice needs the key frames near the edges, read off the GUI thread.
    const quint64 ticket
        = m_editor.session.begin_operation(Operation::exporting_clips, QFileInfo(project->input_path).fileName());
    const double duration = metadata->duration;
    const double origin = metadata->start_time;
    // The first lambda runs off the GUI thread on copies captured by value; the second receives
    // its outcome, with `this` as the context object.
    background::run(
        this,
        [path = project->input_path, clips, duration, origin] {
            return keyframes::read_times_near(path, clips, duration, origin);
        },
        [this, ticket, project, clips, duration](const background::Outcome<std::vector<double>>& times) {
            // The answer is dropped when the ticket is no longer held or another project is
            // loaded; the operation is not ended on this path.
            if (!m_editor.session.holds(ticket) || m_editor.session.current_project() != project)
                return;
            std::vector<Clip> snapped;
            // times.get() can throw when the background read failed, and snap can throw as well;
            // either way `snapped` stays empty and the dialog still opens.
            try {
                snapped = keyframes::snap(clips, times.get(), duration);
            } catch (const std::exception& e) {
                get_logger().warning(QStringLiteral("No se pudieron leer los fotogramas clave: ") + error_text(e));
            }
            // Reached whether or not the key frames were read, with the normalized clips and
            // whatever snapped list there is.
            _choose_and_start(ticket, clips, snapped);
        });
}

void ClipExportController::_choose_and_start(quint64 ticket, const std::vector<Clip>& clips, const std::vector<Clip>& snapped)
{
    const std::shared_ptr<Project> project = m_editor.session.current_project();
    // Copied by value, so the request carries its own metadata whatever the session loads later.
    const VideoMetadata metadata = *m_editor.session.current_metadata();
    const QString exports = project->exports_dir();
    // Files are named after the project's title as the window shows it.
    ClipExportDialog dialog(m_editor.window, m_editor.translator(), clips, snapped,
        project->display_title(m_editor.session.language()), exports,
        QFileInfo(project->input_path).suffix().toLower());
    // A declined dialog and a ticket lost while the dialog was open both end the operation here
    // and start nothing.
    if (prompter().exec_dialog(dialog) != QDialog::Accepted || !m_editor.session.holds(ticket)) {
        get_logger().info(QStringLiteral("Exportación de clips cancelada en el diálogo"));
        m_editor.session.end_operation(ticket);
        return;
    }
    const ClipExportDialog::Choices choices = dialog.choices();
    // mkpath also returns true when the folder already exists, so only a failure to create it
    // reports an error.
    if (!QDir().mkpath(exports)) {
        m_editor.session.end_operation(ticket);
        prompter().critical(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
            m_editor.tr(QStringLiteral("export_clips_error"),
                QVariantMap{{QStringLiteral("error"), QString(QStringLiteral("No se pudo crear la carpeta ") + exports)}}));
        return;
    }
    // With one_file, every output gets the whole chosen list; otherwise output i gets chosen clip
    // i. For example, three chosen clips and three names give three files of one clip each.
    // Without one_file, names must not outnumber the chosen clips.
    const std::vector<Clip>& chosen = dialog.chosen_clips();
    const QStringList names = dialog.file_names();

    ClipExportWorker::Request request;
    request.mode = choices.mode;
    request.input_path = project->input_path;
    request.metadata = metadata;
    request.edit_graph = project->edit_graph;
    // The copied graph is pointed at the project's video, so the job reads the file being exported
    // whatever path the stored graph holds.
    request.edit_graph.input_path = project->input_path;
    request.settings.container = choices.container;
    request.settings.preset = choices.preset;
    for (int i = 0; i < names.size(); ++i) {
        request.outputs.push_back({.clips = choices.one_file ? chosen : std::vector<Clip>{chosen[static_cast<std::size_t>(i)]},
            .path = QDir(exports).filePath(names[i])});
    }

    // The job host runs it and later releases it; m_job is a QPointer, so it becomes null once the
    // job object is deleted.
    auto* job = new ClipExportWorker(std::move(request));
    m_job = job;
    m_ticket = ticket;
    // Restarted per run so the time-left estimate starts from this job's first percent.
    m_time_left.restart();
    QProgressDialog* progress = show_job_progress(m_editor.window, QStringLiteral("clipExportProgress"),
        m_editor.tr(QStringLiteral("export_clips")), m_editor.tr(QStringLiteral("timeline_progress_cancel")));
    m_dialog = progress;
    // Shows "file 1 of N" at 0% before the job sends any progress.
    _on_progress(1, static_cast<int>(job->request().outputs.size()), 0);
    // Cancel only asks the job to stop and switches the label to the cancelling text; the window
    // closes when the job answers with `cancelled`, `finished` or `error`.
    connect(progress, &QProgressDialog::canceled, this, [this] {
        if (!m_job)
            return;
        get_logger().info(QStringLiteral("Exportación de clips cancelada por el usuario"));
        m_job->stop();
        show_cancelling(m_dialog, m_editor.tr(QStringLiteral("timeline_progress_cancelling")));
    });
    connect(job, &ClipExportWorker::progress, this, &ClipExportController::_on_progress);
    // `finished` and `cancelled` carry the files written so far; `error` carries none, so an error
    // always reports zero files.
    connect(job, &ClipExportWorker::finished, this, [this](const QStringList& written) { _on_end(written, false, {}); });
    connect(job, &ClipExportWorker::cancelled, this, [this](const QStringList& written) { _on_end(written, true, {}); });
    connect(job, &ClipExportWorker::error, this, [this](const QString& error) { _on_end({}, false, error); });
    m_editor.services.job_host().start(job, JobHost::Role::other);
}

void ClipExportController::_on_progress(int file, int files, int percent)
{
    // The file's share of the whole plus its own percent, shared over all files. For example, file
    // 2 of 4 at 50% gives (100 + 50) / 4 = 37 with integer division; with no files the raw percent
    // is used.
    const int overall = files > 0 ? ((file - 1) * 100 + percent) / files : percent;
    m_editor.session.set_operation_percent(m_ticket, overall);
    // The session still gets the percent, but once a stop is requested the window is left alone so
    // the cancelling text stays.
    if (!m_dialog || (m_job && m_job->isInterruptionRequested()))
        return;
    m_dialog->setValue(overall);
    const std::optional<double> left = m_time_left.update(overall);
    m_dialog->setLabelText(m_editor.tr(QStringLiteral("export_clips_progress"),
                               {{QStringLiteral("n"), file}, {QStringLiteral("count"), files}})
        + QLatin1Char('\n') + progress_times_text(m_editor.translator(), m_time_left.elapsed_seconds(), left));
}

void ClipExportController::_on_end(const QStringList& written, bool cancelled, const QString& error)
{
    // Read before the job is released, while m_job may still point at it.
    const QString details = m_job ? m_job->tool_output() : QString();
    if (m_dialog) {
        // Closing a QProgressDialog emits `canceled`; disconnecting first keeps the cancel handler
        // from firing for a job that has already ended.
        QObject::disconnect(m_dialog, &QProgressDialog::canceled, nullptr, nullptr);
        m_dialog->close();
        m_dialog->deleteLater();
    }
    if (m_job)
        m_editor.services.job_host().release(m_job);
    m_job = nullptr;
    // The stored ticket goes back to 0 while the ended one is passed on.
    m_editor.session.end_operation(std::exchange(m_ticket, 0));
    // The folder comes from the first written file; it stays empty when nothing was written.
    const QString folder = written.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(written.front()).absolutePath());
    // An error takes precedence and shows the tool's output as details; a cancelled run may still
    // report files written before the stop.
    if (!error.isEmpty()) {
        get_logger().error(QStringLiteral("Error exportando clips: ") + error);
        prompter().critical_with_details(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
            m_editor.tr(QStringLiteral("export_clips_error"), {{QStringLiteral("error"), error}}), details);
        return;
    }
    get_logger().info(QStringLiteral("Clips exportados: %1 archivo(s)%2").arg(written.size()).arg(cancelled ? QStringLiteral(" (cancelada)") : QString()));
    const QVariantMap values{{QStringLiteral("count"), written.size()}, {QStringLiteral("folder"), folder}};
    m_editor.services.show_notice(
        m_editor.tr(cancelled ? QStringLiteral("export_clips_cancelled") : QStringLiteral("export_clips_done"), values));
}
