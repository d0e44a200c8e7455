#include "ui/controllers/ProjectController.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QUrl>
#include <QStatusBar>
#include <QTimer>

#include "core/base/Errors.h"
#include "core/media/FFProbe.h"
#include "core/base/Logger.h"
#include "ui/controllers/BackgroundCall.h"
#include "ui/effects/EffectsPanel.h"
#include "core/model/EditorSession.h"
#include "core/store/ProjectManager.h"
#include "ui/projects/OpenProjectDialog.h"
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
    const QString file = prompter().get_open_file_name(
        m_editor.window, m_editor.tr(title_key), QString(), m_editor.tr(QStringLiteral("file_videos_filter")));
    if (file.isEmpty())
        return;
    create_project_from_path(file, import);
}

void ProjectController::create_project_from_path(const QString& file, bool import)
{
    _show_status(m_editor.tr(QStringLiteral("status_reading_metadata")));
    try {
        // Probed first: a file that is not a video never gets a project folder.
        const VideoMetadata metadata = background::call([&file] { return FFProbe::get_metadata(file); });
        std::shared_ptr<Project> project = m_editor.project_manager.create_project_from_video(file, true);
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

void ProjectController::open_project()
{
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
