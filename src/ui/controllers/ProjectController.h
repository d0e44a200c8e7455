#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

class MainWindow;
class OpenProjectDialog;
class ProjectManager;
struct Project;

// The File menu's project commands (new, import, open, save), the one routine that puts a project
// into the main window, and the one that applies the window's state to its widgets.
// It keeps no state: it reads and writes the window's members.
class ProjectController final : public QObject {
    Q_OBJECT

public:
    // Makes the open-project dialog for the given folders, store and window.
    using DialogFactory = std::function<std::unique_ptr<OpenProjectDialog>(
        const QStringList& projects, ProjectManager* project_manager, MainWindow& window)>;
    // The real dialog, in the window's language.
    static DialogFactory default_dialog_factory();

    ProjectController(MainWindow& window, DialogFactory dialog_factory, QObject* parent = nullptr);

    void create_new_project();
    void import_video();
    void open_project();
    void save_current_project();
    // Stops the window's jobs, then shows `project`: player, timeline, effects, state, thumbnails.
    void load_project_into_ui(const std::shared_ptr<Project>& project);
    void update_ui_state();

private:
    // New project and import differ only in the dialog's title and the final status.
    void _create_project_from_video(const QString& title_key, bool import);
    void _show_status(const QString& text);
    // Stops the player and clears its source: nothing of the old video plays or stays open.
    void _release_player();

    MainWindow& window;
    DialogFactory dialog_factory;
};
