#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

#include "core/store/ProjectManager.h"
#include "ui/controllers/EditorContext.h"

class OpenProjectDialog;
class QWidget;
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

    // Whether a new project is being made (its video probed, copied, loaded). Meanwhile every
    // command that would start another project is refused (see create_project_from_path).
    bool creating_project() const { return m_creating; }
    // Asks the new project's copy to stop, or not to start (the window is closing); the flow then
    // removes the half-made project. Nothing happens while no project is being made.
    void cancel_video_copy();

    // How long a copy runs before its progress window appears: a small file shows nothing new.
    static constexpr int copy_window_delay_ms = 500;
    // How often the progress window reads the copy's progress.
    static constexpr int copy_progress_poll_ms = 100;

private:
    // New project and import differ only in the dialog's title and the final status.
    void _create_project_from_video(const QString& title_key, bool import);
    void _show_status(const QString& text);
    // Stops the player and clears its source: nothing of the old video plays or stays open.
    void _release_player();
    // A command that would start another project while one is being made: logged and refused.
    bool _refuse_while_creating(const QString& command);
    // Copies the pending project's video on a thread of its own while the GUI thread keeps turning
    // its event loop; the progress window appears after copy_window_delay_ms. Returns false when
    // the copy was cancelled (nothing of it is left then); a failure is thrown.
    bool _copy_video(const ProjectManager::PendingProject& pending);

    EditorContext m_editor;
    DialogFactory dialog_factory;
    bool m_creating = false;
    std::atomic<bool> m_copy_cancel{false};
};
