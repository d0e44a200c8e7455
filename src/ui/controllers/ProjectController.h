#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

#include "ui/controllers/EditorContext.h"

class OpenProjectDialog;
class QWidget;
class ProjectManager;
struct Project;

// The File menu's project commands (new, import, open, save), the one routine that puts a project
// into the editor (session, player, timeline, effects), and the one that applies the session's
// state to the widgets. It keeps no state of its own.
class ProjectController final : public QObject {
    Q_OBJECT

public:
    // Makes the open-project dialog for the given folders and store, over `parent`, in the
    // session's language.
    using DialogFactory = std::function<std::unique_ptr<OpenProjectDialog>(
        const QStringList& projects, ProjectManager* project_manager, QWidget* parent, const EditorContext& editor)>;
    // The real dialog.
    static DialogFactory default_dialog_factory();

    ProjectController(const EditorContext& editor, DialogFactory dialog_factory, QObject* parent = nullptr);

    void create_new_project();
    void import_video();
    // A new project from `file` without asking for it (a dropped file, the command line): the
    // same probe, copy, load and errors as after New Project's file dialog.
    void create_project_from_path(const QString& file, bool import = false);
    void open_project();
    // Loads the project in `folder` (a recent project): a folder that is gone gets the "not found"
    // warning, a project that cannot be read the load error, as in the open-project dialog.
    void open_project_folder(const QString& folder);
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

    EditorContext m_editor;
    DialogFactory dialog_factory;
};
