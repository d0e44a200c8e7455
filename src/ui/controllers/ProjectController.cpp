#include "ui/controllers/ProjectController.h"

#include <exception>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMediaPlayer>
#include <QScopeGuard>
#include <QUrl>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include "core/base/Errors.h"
#include "core/media/FFProbe.h"
#include "core/base/Logger.h"
#include "ui/shell/BackgroundCall.h"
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
    return [](const QStringList& projects, ProjectManager* project_manager, QWidget* parent, const EditorContext& editor) {
        return std::make_unique<OpenProjectDialog>(
            projects, project_manager, parent, editor.translator(), editor.session.language());
    };
}

ProjectController::ProjectController(const EditorContext& editor, DialogFactory dialog_factory_, QObject* parent)
    : QObject(parent), m_editor(editor),
      dialog_factory(dialog_factory_ ? std::move(dialog_factory_) : default_dialog_factory())
{
}

void ProjectController::_show_status(const QString& text)
{
    m_editor.show_status(text);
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
    if (_refuse_while_creating(title_key))
        return;
    const QString file = prompter().get_open_file_name(
        m_editor.window, m_editor.tr(title_key), QString(), m_editor.tr(QStringLiteral("file_videos_filter")));
    if (file.isEmpty())
        return;
    create_project_from_path(file, import);
}

void ProjectController::create_project_from_path(const QString& file, bool import)
{
    if (_refuse_while_creating(file))
        return;
    // The probe and the copy turn the event loop: nothing else may start a project meanwhile.
    m_creating = true;
    m_copy_cancel = false;
    const auto creating_ends = qScopeGuard([this] {
        m_creating = false;
        m_copy_cancel = false;
    });
    // Nothing changed: the project that was open stays as it was.
    const auto report_cancel = [this, &file] {
        get_logger().info(QStringLiteral("Copia del video cancelada: ") + file);
        const QString text = m_editor.tr(QStringLiteral("file_copy_cancelled"));
        _show_status(text);
        m_editor.services.show_notice(text);
    };
    _show_status(m_editor.tr(QStringLiteral("status_reading_metadata")));
    try {
        // Probed first: a file that is not a video never gets a project folder.
        const VideoMetadata metadata = background::call([&file] { return FFProbe::get_metadata(file); });
        if (m_copy_cancel) {
            report_cancel();
            return;
        }
        ProjectManager& store = m_editor.project_manager;
        const ProjectManager::PendingProject pending = store.begin_project_from_video(file);
        bool copied = false;
        try {
            copied = _copy_video(pending);
        } catch (...) {
            // A full disk or a vanished video: no half-made project stays behind.
            store.discard_pending_project(pending);
            throw;
        }
        if (!copied) {
            store.discard_pending_project(pending);
            report_cancel();
            return;
        }
        std::shared_ptr<Project> project = store.finish_project_from_video(pending);
        project->metadata = metadata;
        project->edit_graph.input_path = project->input_path;
        load_project_into_ui(project);
        _show_status(import ? m_editor.tr(QStringLiteral("status_video_imported"))
                            : m_editor.tr(QStringLiteral("status_project_created"), {{QStringLiteral("name"), project->name}}));
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        prompter().critical(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
            m_editor.tr(QStringLiteral("dialog_process_video_error"), {{QStringLiteral("error"), error}}));
        get_logger().error(QStringLiteral("Error procesando proyecto/video: ") + error);
    }
}

bool ProjectController::_refuse_while_creating(const QString& command)
{
    if (!m_creating)
        return false;
    get_logger().warning(QStringLiteral("Creación de proyecto en curso, no se inicia: ") + command);
    return true;
}

void ProjectController::cancel_video_copy()
{
    if (!m_creating)
        return;
    get_logger().info(QStringLiteral("Cancelando la copia del video..."));
    m_copy_cancel = true;
}

bool ProjectController::_copy_video(const ProjectManager::PendingProject& pending)
{
    // The copy's state, shared with its thread, which ends before this returns.
    struct Shared {
        std::atomic<qint64> done{0};
        std::atomic<qint64> total{0};
        video_copy::Result result = video_copy::Result::cancelled;
        std::exception_ptr failure;
    } shared;
    const std::unique_ptr<QThread> thread(QThread::create([&shared, &pending, this] {
        try {
            shared.result = video_copy::copy_with_times(
                pending.source_path, pending.input_path,
                [&shared](qint64 done, qint64 total) {
                    shared.total = total;
                    shared.done = done;
                },
                &m_copy_cancel);
        } catch (...) {
            shared.failure = std::current_exception();
        }
    }));

    // Queued to this thread: each quits the loop below even when it comes before the loop runs.
    QEventLoop loop;
    bool ended = false;
    bool window_due = false;
    QObject::connect(thread.get(), &QThread::finished, &loop, [&loop, &ended] {
        ended = true;
        loop.quit();
    });
    QTimer window_timer;
    window_timer.setSingleShot(true);
    QObject::connect(&window_timer, &QTimer::timeout, &loop, [&loop, &window_due] {
        window_due = true;
        loop.quit();
    });

    // First as a short probe waits: input held back, busy cursor. Most copies end here.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    thread->start();
    window_timer.start(copy_window_delay_ms);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QGuiApplication::restoreOverrideCursor();

    // A long copy: its window, modal to the main window, with the percentage and Cancel.
    if (!ended && window_due && !m_copy_cancel) {
        VideoCopyDialog dialog(QFileInfo(pending.source_path).fileName(), m_editor.window, m_editor.translator());
        QObject::connect(&dialog, &VideoCopyDialog::cancel_requested, &dialog, [this] {
            get_logger().info(QStringLiteral("Copia del video cancelada por el usuario"));
            m_copy_cancel = true;
        });
        QObject::connect(&dialog, &VideoCopyDialog::quit_requested, &dialog, [this] {
            if (m_editor.window)
                m_editor.window->close();
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &dialog,
            [&dialog, &shared] { dialog.set_progress(shared.done.load(), shared.total.load()); });
        dialog.set_progress(shared.done.load(), shared.total.load());
        dialog.show();
        poll.start(copy_progress_poll_ms);
        loop.exec();
        poll.stop();
        dialog.finish();
    }
    // The loop also ends when the program quits: the copy stops then too.
    if (!ended)
        m_copy_cancel = true;
    thread->wait();

    // A cancel counts whatever the copy's end: one that came as the last chunk was written (the
    // caller removes the whole folder, the finished copy with it), and one that met a failure on
    // its way (the user asked for nothing, so no error box).
    if (m_copy_cancel)
        return false;
    if (shared.failure)
        std::rethrow_exception(shared.failure);
    return shared.result == video_copy::Result::copied;
}

void ProjectController::open_project()
{
    if (_refuse_while_creating(QStringLiteral("open_project")))
        return;
    Log& log = get_logger();
    QStringList projects;
    try {
        projects = m_editor.project_manager.list_projects();
    } catch (const std::exception& e) {
        log.error(QStringLiteral("Error listando proyectos: ") + error_text(e));
    }
    if (projects.isEmpty()) {
        prompter().information(m_editor.window, m_editor.tr(QStringLiteral("dialog_no_projects")),
            m_editor.tr(QStringLiteral("dialog_no_projects_message")));
        return;
    }

    const QString previous_folder = m_editor.session.current_project() ? m_editor.session.current_project()->project_path : QString();

    std::unique_ptr<OpenProjectDialog> dialog = dialog_factory(projects, &m_editor.project_manager, m_editor.window, m_editor);
    // The loaded project's jobs and player let go of its files before they are deleted: no job
    // goes on working on (or reporting about) files that are gone.
    dialog->before_delete = [this](const QString& folder) {
        if (!m_editor.session.current_project() || !same_folder(m_editor.session.current_project()->project_path, folder))
            return;
        get_logger().info(QStringLiteral("Deteniendo trabajos del proyecto actual antes de eliminarlo"));
        m_editor.services.stop_all_threads();
        _release_player();
    };
    const int result = prompter().exec_dialog(*dialog);
    const std::optional<QString> selected = dialog->selected_project;
    dialog.reset();

    // The dialog may have deleted the project that was open.
    if (!previous_folder.isEmpty() && !QFileInfo::exists(previous_folder)) {
        log.info(QStringLiteral("Proyecto actual fue eliminado, limpiando UI"));
        m_editor.session.set_project(nullptr);
        m_editor.session.set_app_state(AppState::SIN_PROYECTO);
        // Its video is gone: the player lets go of it instead of playing on behind the placeholder.
        _release_player();
        update_ui_state();
        _show_status(m_editor.tr(QStringLiteral("status_project_deleted")));
    }

    if (result != QDialog::Accepted || !selected || selected->isEmpty())
        return;
    open_project_folder(*selected);
}

void ProjectController::open_project_folder(const QString& folder)
{
    if (_refuse_while_creating(folder))
        return;
    if (!QFileInfo::exists(folder)) {
        prompter().warning(
            m_editor.window, QStringLiteral("Proyecto no encontrado"), QStringLiteral("El proyecto seleccionado ya no existe."));
        return;
    }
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

void ProjectController::load_project_into_ui(const std::shared_ptr<Project>& project)
{
    Log& log = get_logger();

    // 1.
    m_editor.services.stop_all_threads();

    // 2.
    m_editor.session.set_project(project);
    m_editor.project_manager.current_project = project;

    // 3. A project read from disk carries no metadata: probe its video.
    const bool input_exists = QFileInfo::exists(project->input_path);
    if (!project->metadata && input_exists) {
        try {
            // Off the GUI thread: the previous video's backend and the window keep being served.
            const QString path = project->input_path;
            m_editor.session.set_metadata(background::call([&path] { return FFProbe::get_metadata(path); }));
        } catch (const std::exception& e) {
            log.error(QStringLiteral("Error cargando metadata: ") + error_text(e));
        }
    }

    // 4.
    if (input_exists) {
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
    update_ui_state();

    // 9.
    if (m_editor.session.current_metadata())
        m_editor.services.generate_thumbnails();
}

void ProjectController::_release_player()
{
    if (QMediaPlayer* media = m_editor.player->player()) {
        media->stop();
        media->setSource(QUrl());
    }
}

void ProjectController::update_ui_state()
{
    const bool loaded = m_editor.session.app_state() == AppState::PROYECTO_CARGADO;
    m_editor.timeline->setEnabled(loaded);
    m_editor.export_action->setEnabled(loaded);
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
    if (!m_editor.session.current_project()) {
        prompter().warning(m_editor.window, m_editor.tr(QStringLiteral("dialog_no_project")),
            m_editor.tr(QStringLiteral("dialog_no_project_save")));
        return;
    }
    try {
        m_editor.project_manager.save_project(m_editor.session.current_project());
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        get_logger().error(QStringLiteral("Error guardando proyecto: ") + error);
        prompter().critical(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")), error);
        return;
    }
    _show_status(m_editor.tr(QStringLiteral("status_project_saved")));
    m_editor.services.show_notice(m_editor.tr(QStringLiteral("status_project_saved")));
}
