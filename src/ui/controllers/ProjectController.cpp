/*
 * Creates, opens, loads and saves projects. Creating a project and importing a video share one
 * path. The gate admits the entry, a file dialog runs under a Hold, the gate is asked again and
 * the video is probed in the background. Only after that is a pending project folder made and the
 * video copied on a QThread, with a progress window that appears after a delay. Each stage carries
 * the session's operation ticket, and a callback whose ticket the session no longer holds does
 * nothing. Opening goes through the open-project dialog and open_project_folder. Both creating and
 * opening end in load_project_into_ui, which stops running jobs, sets the project, probes missing
 * metadata, then fills the player, timeline and effects panel in numbered steps.
 */
#include "ui/controllers/ProjectController.h"

#include <exception>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QUrl>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "core/base/Errors.h"
#include "core/media/FFProbe.h"
#include "core/base/Logger.h"
#include "ui/controllers/OperationGate.h"
#include "ui/effects/EffectsPanel.h"
#include "core/model/EditorSession.h"
#include "core/store/ProjectManager.h"
#include "core/store/VideoCopy.h"
#include "ui/projects/OpenProjectDialog.h"
#include "ui/projects/VideoCopyDialog.h"
#include "ui/shell/Prompter.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/player/VideoPlayerWidget.h"

namespace {

// The folders match when their canonical paths are equal, which needs both to exist. Otherwise the
// cleaned absolute paths are compared, which also covers a folder that is already gone and so has
// an empty canonical path.
bool same_folder(const QString& a, const QString& b)
{
    const QString canonical_a = QFileInfo(a).canonicalFilePath();
    if (!canonical_a.isEmpty() && canonical_a == QFileInfo(b).canonicalFilePath())
        return true;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

} // namespace

ProjectController::DialogFactory ProjectController::default_dialog_factory()
{
    // Builds the real dialog; a factory passed to the constructor takes its place.
    return [](const QStringList& projects, ProjectManager* project_manager, QWidget* parent, const EditorContext& editor) {
        return std::make_unique<OpenProjectDialog>(
            projects, project_manager, parent, editor.translator(), editor.session.language());
    };
}

// State of one video copy, shared between the GUI thread and the copy thread. done and total are
// atomic because the worker writes them while the poll timer reads them. result and failure are
// written by the worker and read only after _end_copy has waited for the thread.
struct ProjectController::Copy {
    quint64 ticket = 0;
    ProjectManager::PendingProject pending;
    VideoMetadata metadata;
    bool import = false;
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    video_copy::Result result = video_copy::Result::cancelled;
    std::exception_ptr failure;
    QThread* thread = nullptr;
    QPointer<QTimer> window_timer;
    QPointer<VideoCopyDialog> dialog;
};

// An empty factory falls back to the default one.
ProjectController::ProjectController(const EditorContext& editor, DialogFactory dialog_factory_, QObject* parent)
    : QObject(parent), m_editor(editor),
      dialog_factory(dialog_factory_ ? std::move(dialog_factory_) : default_dialog_factory())
{
}

ProjectController::~ProjectController()
{
    // A running copy is cancelled, waited for and its half-made folder discarded, so the thread
    // never outlives the controller it captures.
    abandon_video_copy();
}

void ProjectController::create_new_project()
{
    _create_project_from_video(QStringLiteral("file_new_project"), false);
}

void ProjectController::import_video()
{
    _create_project_from_video(QStringLiteral("file_import_video"), true);
}

void ProjectController::_create_project_from_video(const QString& title_key, bool import)
{
    // Admission is checked before the file dialog, so a refused command shows no dialog at all.
    const Entry entry = import ? Entry::import_video : Entry::new_project;
    if (!m_editor.gate->admit(entry))
        return;
    QString file;
    {
        // The Hold keeps other project-replacing commands out while the file dialog is open.
        const OperationGate::Hold choosing(*m_editor.gate);
        file = prompter().get_open_file_name(
            m_editor.window, m_editor.tr(title_key), QString(), m_editor.tr(QStringLiteral("file_videos_filter")));
    }
    // An empty name (the dialog was cancelled) ends the flow with nothing changed.
    if (file.isEmpty())
        return;
    create_project_from_path(file, entry, import);
}

void ProjectController::create_project_from_path(const QString& file, Entry entry, bool import)
{
    // Asked again after a file dialog: something may have begun while it was open.
    if (!m_editor.gate->admit(entry) || !m_editor.gate->clear_for(entry, QFileInfo(file).fileName()))
        return;
    // Clears a cancel left over from an earlier copy. The probe callback, the window timer and the
    // copy thread all read this flag.
    m_copy_cancel = false;
    // The ticket identifies this creation; every later callback first checks that the session
    // still holds it.
    const quint64 ticket = m_editor.session.begin_operation(Operation::creating_project, QFileInfo(file).fileName());
    get_logger().info(QStringLiteral("Leyendo metadata del video: ") + file);
    // Probed first: a file that is not a video never gets a project folder.
    background::run(
        this, [file] { return FFProbe::get_metadata(file); },
        [this, ticket, file, import](const background::Outcome<VideoMetadata>& probed) {
            _on_new_video_probed(ticket, file, import, probed);
        });
}

void ProjectController::_on_new_video_probed(
    quint64 ticket, const QString& file, bool import, const background::Outcome<VideoMetadata>& probed)
{
    // Another operation took over meanwhile, so this result is dropped without ending anything.
    if (!m_editor.session.holds(ticket))
        return;
    // A cancel that came during the probe ends the operation before any folder exists.
    if (m_copy_cancel) {
        m_editor.session.end_operation(ticket);
        _report_copy_cancelled(file);
        return;
    }
    try {
        const VideoMetadata& metadata = probed.get();
        // The pending folder is made only after a successful probe. get() throws a probe error,
        // and the catch then ends the operation and shows an error box.
        const ProjectManager::PendingProject pending = m_editor.project_manager.begin_project_from_video(file);
        _start_copy(ticket, pending, metadata, import);
    } catch (const std::exception& e) {
        m_editor.session.end_operation(ticket);
        _show_process_error(error_text(e));
    }
}

void ProjectController::_report_copy_cancelled(const QString& file)
{
    // Nothing changed: the project that was open stays as it was.
    get_logger().info(QStringLiteral("Copia del video cancelada: ") + file);
    m_editor.services.show_notice(m_editor.tr(QStringLiteral("file_copy_cancelled")));
}

void ProjectController::_show_process_error(const QString& error)
{
    get_logger().error(QStringLiteral("Error procesando proyecto/video: ") + error);
    prompter().critical(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
        m_editor.tr(QStringLiteral("dialog_process_video_error"), {{QStringLiteral("error"), error}}));
}

void ProjectController::_start_copy(
    quint64 ticket, const ProjectManager::PendingProject& pending, const VideoMetadata& metadata, bool import)
{
    // The raw Copy pointer is what the thread and timers capture; m_copy stays its owner until
    // _end_copy takes it.
    m_copy = std::make_unique<Copy>();
    Copy* copy = m_copy.get();
    copy->ticket = ticket;
    copy->pending = pending;
    copy->metadata = metadata;
    copy->import = import;
    // The worker writes only into Copy and reads the shared cancel flag. Any exception is stored
    // so the GUI side can rethrow it after the wait.
    copy->thread = QThread::create([copy, this] {
        try {
            copy->result = video_copy::copy_with_times(
                copy->pending.source_path, copy->pending.input_path,
                [copy](qint64 done, qint64 total) {
                    copy->total = total;
                    copy->done = done;
                },
                &m_copy_cancel);
        } catch (...) {
            copy->failure = std::current_exception();
        }
    });
    // The queued connection runs _on_video_copied on the controller's thread. The ticket lets it
    // ignore the finish of a copy that was already replaced or abandoned.
    connect(copy->thread, &QThread::finished, this, [this, ticket] { _on_video_copied(ticket); }, Qt::QueuedConnection);

    // A long copy shows its window, modal to the main window, with the percentage and Cancel.
    copy->window_timer = new QTimer(this);
    copy->window_timer->setSingleShot(true);
    connect(copy->window_timer, &QTimer::timeout, this, [this, copy] {
        // The timer may fire after the copy was ended or replaced, or after a cancel; in those
        // cases no window appears.
        if (m_copy.get() != copy || m_copy_cancel)
            return;
        auto* dialog = new VideoCopyDialog(QFileInfo(copy->pending.source_path).fileName(), m_editor.window, m_editor.translator());
        // The dialog deletes itself when closed, and the QPointer in Copy turns null then.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        copy->dialog = dialog;
        connect(dialog, &VideoCopyDialog::cancel_requested, this, [this] {
            get_logger().info(QStringLiteral("Copia del video cancelada por el usuario"));
            // Cancel only sets the flag. The copy thread stops on its own, and _on_video_copied
            // handles what follows.
            m_copy_cancel = true;
        });
        connect(dialog, &VideoCopyDialog::quit_requested, this, [this] {
            if (m_editor.window)
                m_editor.window->close();
        });
        // The poll timer is a child of the dialog, so it stops when the dialog goes; it reads the
        // atomics every copy_progress_poll_ms.
        auto* poll = new QTimer(dialog);
        connect(poll, &QTimer::timeout, dialog, [dialog, copy] { dialog->set_progress(copy->done.load(), copy->total.load()); });
        dialog->set_progress(copy->done.load(), copy->total.load());
        dialog->show();
        poll->start(copy_progress_poll_ms);
    });
    copy->thread->start();
    // The window appears only if the copy still runs after copy_window_delay_ms.
    copy->window_timer->start(copy_window_delay_ms);
}

std::unique_ptr<ProjectController::Copy> ProjectController::_end_copy()
{
    // Ownership is moved out first, so m_copy is already empty during the wait and the callbacks
    // that compare against it see no copy.
    std::unique_ptr<Copy> copy = std::move(m_copy);
    if (!copy)
        return copy;
    if (copy->window_timer)
        copy->window_timer->deleteLater();
    if (copy->dialog)
        copy->dialog->finish();
    if (copy->thread) {
        // Blocks until the worker has returned; only then may the non-atomic result and failure be
        // read.
        copy->thread->wait();
        copy->thread->deleteLater();
        copy->thread = nullptr;
    }
    return copy;
}

void ProjectController::_on_video_copied(quint64 ticket)
{
    // A finish for a copy that is no longer current (abandoned, or replaced by a new one) is
    // ignored.
    if (!m_copy || m_copy->ticket != ticket)
        return;
    const std::unique_ptr<Copy> copy = _end_copy();
    ProjectManager& store = m_editor.project_manager;
    // A cancel counts whatever the copy's end: one that came as the last chunk was written (the
    // whole folder goes, the finished copy with it), and one that met a failure on its way (the
    // user asked for nothing, so no error box).
    if (m_copy_cancel || (!copy->failure && copy->result != video_copy::Result::copied)) {
        store.discard_pending_project(copy->pending);
        m_editor.session.end_operation(ticket);
        _report_copy_cancelled(copy->pending.source_path);
        return;
    }
    if (copy->failure) {
        // A full disk or a vanished video: no half-made project stays behind.
        store.discard_pending_project(copy->pending);
        m_editor.session.end_operation(ticket);
        try {
            std::rethrow_exception(copy->failure);
        } catch (const std::exception& e) {
            _show_process_error(error_text(e));
        }
        return;
    }
    std::shared_ptr<Project> project;
    try {
        // Turning the pending folder into a project can fail as well, and the folder is then
        // discarded just as after a failed copy.
        project = store.finish_project_from_video(copy->pending);
    } catch (const std::exception& e) {
        store.discard_pending_project(copy->pending);
        m_editor.session.end_operation(ticket);
        _show_process_error(error_text(e));
        return;
    }
    // The probed metadata is attached, so load_project_into_ui does not probe the video again.
    project->metadata = copy->metadata;
    project->edit_graph.input_path = project->input_path;
    // The creation operation ends here, because loading begins its own loading_project operation.
    m_editor.session.end_operation(ticket);
    const bool import = copy->import;
    // The notice runs only once loading has finished, which may come after a background probe.
    load_project_into_ui(project, [this, import, name = project->name] {
        m_editor.services.show_notice(import ? m_editor.tr(QStringLiteral("status_video_imported"))
                                             : m_editor.tr(QStringLiteral("status_project_created"), {{QStringLiteral("name"), name}}));
    });
}

void ProjectController::abandon_video_copy()
{
    if (!m_copy)
        return;
    get_logger().info(QStringLiteral("Cancelando la copia del video..."));
    // The flag is set before the wait, so the worker stops early and the wait in _end_copy stays
    // short.
    m_copy_cancel = true;
    const quint64 ticket = m_copy->ticket;
    const std::unique_ptr<Copy> copy = _end_copy();
    try {
        // A failure to remove the half-made folder is only logged; the operation still ends.
        m_editor.project_manager.discard_pending_project(copy->pending);
    } catch (const std::exception& e) {
        get_logger().error(QStringLiteral("No se pudo quitar el proyecto a medio crear: ") + error_text(e));
    }
    m_editor.session.end_operation(ticket);
}

void ProjectController::open_project()
{
    if (!m_editor.gate->admit(Entry::open_project))
        return;
    Log& log = get_logger();
    QStringList projects;
    try {
        // A listing error is logged, and the flow goes on as if there were no projects.
        projects = m_editor.project_manager.list_projects();
    } catch (const std::exception& e) {
        log.error(QStringLiteral("Error listando proyectos: ") + error_text(e));
    }
    if (projects.isEmpty()) {
        prompter().information(m_editor.window, m_editor.tr(QStringLiteral("dialog_no_projects")),
            m_editor.tr(QStringLiteral("dialog_no_projects_message")));
        return;
    }

    // Kept so that, after the dialog, the code can tell whether the dialog deleted the open
    // project.
    const QString previous_folder = m_editor.session.current_project() ? m_editor.session.current_project()->project_path : QString();

    std::unique_ptr<OpenProjectDialog> dialog = dialog_factory(projects, &m_editor.project_manager, m_editor.window, m_editor);
    // The loaded project's jobs and player let go of its files before they are deleted: no job
    // goes on working on (or reporting about) files that are gone.
    dialog->set_before_delete([this](const QString& folder) {
        // Only deleting the open project's folder stops its jobs and releases the player; any
        // other folder is deleted without that.
        if (!m_editor.session.current_project() || !same_folder(m_editor.session.current_project()->project_path, folder))
            return;
        get_logger().info(QStringLiteral("Deteniendo trabajos del proyecto actual antes de eliminarlo"));
        m_editor.services.stop_all_threads();
        _release_player();
    });
    int result = QDialog::Rejected;
    {
        const OperationGate::Hold choosing(*m_editor.gate);
        result = prompter().exec_dialog(*dialog);
    }
    const std::optional<QString> selected = dialog->selected_project();
    // The selection is read before the dialog is destroyed.
    dialog.reset();

    // The dialog may have deleted the project that was open.
    if (!previous_folder.isEmpty() && !QFileInfo::exists(previous_folder)) {
        log.info(QStringLiteral("Proyecto actual fue eliminado, limpiando UI"));
        m_editor.session.set_project(nullptr);
        m_editor.session.set_app_state(AppState::SIN_PROYECTO);
        // Its video is gone: the player lets go of it instead of playing on behind the placeholder.
        _release_player();
        update_ui_state();
        m_editor.services.show_notice(m_editor.tr(QStringLiteral("status_project_deleted")));
    }

    // A rejected dialog, or no selection, or an empty one opens nothing; the cleanup above has
    // still run.
    if (result != QDialog::Accepted || !selected || selected->isEmpty())
        return;
    open_project_folder(*selected, Entry::open_project);
}

void ProjectController::open_project_folder(const QString& folder, Entry entry)
{
    // This method can be reached with entries other than open_project, so it does its own
    // admission check.
    if (!m_editor.gate->admit(entry))
        return;
    // The folder is checked before clear_for, so a folder that no longer exists never stops an
    // export.
    if (!QFileInfo::exists(folder)) {
        prompter().warning(
            m_editor.window, QStringLiteral("Proyecto no encontrado"), QStringLiteral("El proyecto seleccionado ya no existe."));
        return;
    }
    // If the user declines to stop the export, everything stays as it was.
    if (!m_editor.gate->clear_for(entry, QFileInfo(folder).fileName()))
        return;
    try {
        std::shared_ptr<Project> project = m_editor.project_manager.load_project(folder);
        load_project_into_ui(project);
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        prompter().critical(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
            m_editor.tr(QStringLiteral("dialog_load_project_error"), {{QStringLiteral("error"), error}}));
        get_logger().error(QStringLiteral("Error cargando proyecto: ") + error);
    }
}

void ProjectController::load_project_into_ui(const std::shared_ptr<Project>& project, std::function<void()> loaded)
{
    // 1.
    m_editor.services.stop_all_threads();
    // The loading ticket guards the probe callback below and is ended in _finish_loading.
    const quint64 ticket = m_editor.session.begin_operation(Operation::loading_project, project->name);

    // 2.
    m_editor.session.set_project(project);
    // The session and the project manager hold the same project object.
    m_editor.project_manager.current_project = project;

    // 3. A project read from disk carries no metadata: its video is probed off the GUI thread, and
    // the load goes on once the answer is there.
    if (!project->metadata && QFileInfo::exists(project->input_path)) {
        background::run(
            this, [path = project->input_path] { return FFProbe::get_metadata(path); },
            [this, ticket, project, loaded](const background::Outcome<VideoMetadata>& probed) {
                // The result is dropped when another operation or another project has taken over
                // since the probe began.
                if (!m_editor.session.holds(ticket) || m_editor.session.current_project() != project)
                    return;
                try {
                    // A probe failure is logged and the load still finishes without metadata. The
                    // timeline then gets zero duration and the sync timer stays off.
                    m_editor.session.set_metadata(probed.get());
                } catch (const std::exception& e) {
                    get_logger().error(QStringLiteral("Error cargando metadata: ") + error_text(e));
                }
                _finish_loading(ticket, project, loaded);
            });
        return;
    }
    _finish_loading(ticket, project, loaded);
}

void ProjectController::_finish_loading(quint64 ticket, const std::shared_ptr<Project>& project, const std::function<void()>& loaded)
{
    const bool input_exists = QFileInfo::exists(project->input_path);

    // 4.
    if (input_exists) {
        // The player gets the session's metadata, which may be empty if the probe failed.
        m_editor.player->load_video(project->input_path, m_editor.session.current_metadata());
    } else {
        // The previous project's video must not play on behind the placeholder.
        _release_player();
        m_editor.player->show_placeholder(QStringLiteral("Video no encontrado"));
    }

    // 5.
    if (m_editor.session.current_metadata()) {
        m_editor.timeline->set_duration(m_editor.session.current_metadata()->duration);
        m_editor.timeline->set_frame_rate(m_editor.session.current_metadata()->fps);
        const EditGraph& graph = project->edit_graph;
        m_editor.timeline->set_cut_times(graph.cut_start, graph.cut_end, graph.cut_segments);
        m_editor.sync_timer->start();
    } else {
        m_editor.timeline->set_duration(0.0);
        m_editor.timeline->set_frame_rate(0.0);
        m_editor.sync_timer->stop();
    }
    // Undo never reaches back into the project that was open before.
    m_editor.timeline->reset_edit_history();

    // 6.
    m_editor.services.update_clip_info();

    // 7.
    m_editor.effects_panel->set_effects(project->edit_graph.effects);
    if (input_exists) {
        m_editor.effects_panel->set_video_info(project->input_path, 0.0);
        m_editor.effects_panel->set_filtergraph(m_editor.services.effects_filtergraph());
    }

    // 8.
    m_editor.session.set_app_state(AppState::PROYECTO_CARGADO);
    m_editor.session.end_operation(ticket);
    update_ui_state();

    // 9.
    if (m_editor.session.current_metadata())
        m_editor.services.generate_thumbnails();
    // The caller's callback runs last, after the UI is filled and the thumbnails have been asked
    // for.
    if (loaded)
        loaded();
}

void ProjectController::_release_player()
{
    // Stopping the player and clearing its source makes it let go of the file; with no media
    // player, nothing happens.
    if (QMediaPlayer* media = m_editor.player->player()) {
        media->stop();
        media->setSource(QUrl());
    }
}

void ProjectController::update_ui_state()
{
    // Only the loaded state enables the panels. Any other state also resets the timeline, the
    // player, the info label and the effects panel, and stops the sync timer.
    const bool loaded = m_editor.session.app_state() == AppState::PROYECTO_CARGADO;
    m_editor.timeline->setEnabled(loaded);
    m_editor.effects_panel->setEnabled(loaded);

    if (loaded)
        return;
    m_editor.timeline->set_duration(0.0);
    m_editor.timeline->set_position(0.0);
    m_editor.player->show_placeholder(m_editor.tr(QStringLiteral("player_no_video")));
    m_editor.clip_info_label->setText(QStringLiteral("Importa un video para ver información"));
    m_editor.sync_timer->stop();
    m_editor.effects_panel->set_video_info(std::nullopt, 0.0);
    m_editor.effects_panel->set_filtergraph(std::nullopt);
}

void ProjectController::save_current_project()
{
    // Admission comes first, so a refused save shows the gate's reason rather than the no-project
    // warning.
    if (!m_editor.gate->admit(Entry::save_project))
        return;
    if (!m_editor.session.current_project()) {
        prompter().warning(m_editor.window, m_editor.tr(QStringLiteral("dialog_no_project")),
            m_editor.tr(QStringLiteral("dialog_no_project_save")));
        return;
    }
    try {
        // A save error is shown with its raw text; the success notice appears only after the save
        // has returned.
        m_editor.project_manager.save_project(m_editor.session.current_project());
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        get_logger().error(QStringLiteral("Error guardando proyecto: ") + error);
        prompter().critical(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")), error);
        return;
    }
    m_editor.services.show_notice(m_editor.tr(QStringLiteral("status_project_saved")));
}
