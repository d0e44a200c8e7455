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
#include "core/store/ProjectManager.h"
#include "ui/effects/EffectsPanel.h"
#include "ui/shell/MainWindow.h"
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
    return [](const QStringList& projects, ProjectManager* project_manager, MainWindow& window) {
        return std::make_unique<OpenProjectDialog>(
            projects, project_manager, &window, window.translator(), window.current_language);
    };
}

ProjectController::ProjectController(MainWindow& window_, DialogFactory dialog_factory_, QObject* parent)
    : QObject(parent), window(window_),
      dialog_factory(dialog_factory_ ? std::move(dialog_factory_) : default_dialog_factory())
{
}

void ProjectController::_show_status(const QString& text)
{
    window.statusBar()->showMessage(text);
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
        &window, window.tr(title_key), QString(), window.tr(QStringLiteral("file_videos_filter")));
    if (file.isEmpty())
        return;

    _show_status(window.tr(QStringLiteral("status_reading_metadata")));
    try {
        // Probed first: a file that is not a video never gets a project folder.
        const VideoMetadata metadata = FFProbe::get_metadata(file);
        std::shared_ptr<Project> project = window.project_manager.create_project_from_video(file, true);
        project->metadata = metadata;
        project->edit_graph.input_path = project->input_path;
        load_project_into_ui(project);
        _show_status(import ? window.tr(QStringLiteral("status_video_imported"))
                            : window.tr(QStringLiteral("status_project_created"), {{QStringLiteral("name"), project->name}}));
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        prompter().critical(&window, window.tr(QStringLiteral("dialog_error")),
            window.tr(QStringLiteral("dialog_process_video_error"), {{QStringLiteral("error"), error}}));
        get_logger().error(QStringLiteral("Error procesando proyecto/video: ") + error);
    }
}

void ProjectController::open_project()
{
    Log& log = get_logger();
    QStringList projects;
    try {
        projects = window.project_manager.list_projects();
    } catch (const std::exception& e) {
        log.error(QStringLiteral("Error listando proyectos: ") + error_text(e));
    }
    if (projects.isEmpty()) {
        prompter().information(&window, window.tr(QStringLiteral("dialog_no_projects")),
            window.tr(QStringLiteral("dialog_no_projects_message")));
        return;
    }

    const QString previous_folder = window.current_project ? window.current_project->project_path : QString();

    std::unique_ptr<OpenProjectDialog> dialog = dialog_factory(projects, &window.project_manager, window);
    // The loaded project's jobs and player let go of its files before they are deleted: no job
    // goes on working on (or reporting about) files that are gone.
    dialog->before_delete = [this](const QString& folder) {
        if (!window.current_project || !same_folder(window.current_project->project_path, folder))
            return;
        get_logger().info(QStringLiteral("Deteniendo trabajos del proyecto actual antes de eliminarlo"));
        window.stop_all_threads();
        _release_player();
    };
    const int result = prompter().exec_dialog(*dialog);
    const std::optional<QString> selected = dialog->selected_project;
    dialog.reset();

    // The dialog may have deleted the project that was open.
    if (!previous_folder.isEmpty() && !QFileInfo::exists(previous_folder)) {
        log.info(QStringLiteral("Proyecto actual fue eliminado, limpiando UI"));
        window.current_project.reset();
        window.current_metadata.reset();
        window.app_state = AppState::SIN_PROYECTO;
        // Its video is gone: the player lets go of it instead of playing on behind the placeholder.
        _release_player();
        update_ui_state();
        _show_status(window.tr(QStringLiteral("status_project_deleted")));
    }

    if (result != QDialog::Accepted || !selected || selected->isEmpty())
        return;
    if (!QFileInfo::exists(*selected)) {
        prompter().warning(
            &window, QStringLiteral("Proyecto no encontrado"), QStringLiteral("El proyecto seleccionado ya no existe."));
        return;
    }
    try {
        std::shared_ptr<Project> project = window.project_manager.load_project(*selected);
        load_project_into_ui(project);
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        prompter().critical(&window, window.tr(QStringLiteral("dialog_error")),
            window.tr(QStringLiteral("dialog_load_project_error"), {{QStringLiteral("error"), error}}));
        log.error(QStringLiteral("Error cargando proyecto: ") + error);
    }
}

void ProjectController::load_project_into_ui(const std::shared_ptr<Project>& project)
{
    Log& log = get_logger();

    // 1.
    window.stop_all_threads();

    // 2.
    window.current_project = project;
    window.project_manager.current_project = project;

    // 3. A project read from disk carries no metadata: probe its video.
    const bool input_exists = QFileInfo::exists(project->input_path);
    if (project->metadata) {
        window.current_metadata = project->metadata;
    } else {
        window.current_metadata.reset();
        if (input_exists) {
            try {
                VideoMetadata metadata = FFProbe::get_metadata(project->input_path);
                window.current_metadata = metadata;
                project->metadata = metadata;
            } catch (const std::exception& e) {
                log.error(QStringLiteral("Error cargando metadata: ") + error_text(e));
            }
        }
    }

    // 4.
    if (input_exists) {
        window.player->load_video(project->input_path, window.current_metadata);
    } else {
        // The previous project's video must not play on behind the placeholder.
        _release_player();
        window.player->show_placeholder(QStringLiteral("Video no encontrado"));
    }

    // 5.
    if (window.current_metadata) {
        window.timeline->set_duration(window.current_metadata->duration);
        const EditGraph& graph = project->edit_graph;
        window.timeline->set_cut_times(graph.cut_start, graph.cut_end, graph.cut_segments);
        window.timeline_sync_timer->start();
    } else {
        window.timeline->set_duration(0.0);
        window.timeline_sync_timer->stop();
    }

    // 6.
    window.update_clip_info();

    // 7.
    window.effects_panel->set_effects(project->edit_graph.effects);
    if (input_exists) {
        window.effects_panel->set_video_info(project->input_path, 0.0);
        window.effects_panel->set_filtergraph(window.effects_filtergraph());
    }

    // 8.
    window.app_state = AppState::PROYECTO_CARGADO;
    update_ui_state();

    // 9.
    if (window.current_metadata)
        window.generate_thumbnails();
}

void ProjectController::_release_player()
{
    if (QMediaPlayer* media = window.player->player()) {
        media->stop();
        media->setSource(QUrl());
    }
}

void ProjectController::update_ui_state()
{
    const bool loaded = window.app_state == AppState::PROYECTO_CARGADO;
    window.timeline->setEnabled(loaded);
    window.export_btn->setEnabled(loaded);
    window.effects_panel->setEnabled(loaded);

    if (loaded)
        return;
    window.timeline->set_duration(0.0);
    window.timeline->set_position(0.0);
    window.player->show_placeholder(window.tr(QStringLiteral("player_no_video")));
    window.clip_info_label->setText(QStringLiteral("Importa un video para ver información"));
    window.timeline_sync_timer->stop();
    window.effects_panel->set_video_info(std::nullopt, 0.0);
    window.effects_panel->set_filtergraph(std::nullopt);
}

void ProjectController::save_current_project()
{
    if (!window.current_project) {
        prompter().warning(&window, window.tr(QStringLiteral("dialog_no_project")),
            window.tr(QStringLiteral("dialog_no_project_save")));
        return;
    }
    try {
        window.project_manager.save_project(window.current_project);
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        get_logger().error(QStringLiteral("Error guardando proyecto: ") + error);
        prompter().critical(&window, window.tr(QStringLiteral("dialog_error")), error);
        return;
    }
    _show_status(window.tr(QStringLiteral("status_project_saved")));
    window.show_notice(window.tr(QStringLiteral("status_project_saved")));
}
