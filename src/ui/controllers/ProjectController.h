#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

#include "core/store/ProjectManager.h"
#include "core/media/VideoMetadata.h"
#include "core/model/Operation.h"
#include "ui/controllers/EditorContext.h"
#include "ui/shell/BackgroundCall.h"

class OpenProjectDialog;
class QWidget;
struct Project;

// The File menu's project commands (new, import, open, save), the one routine that puts a project
// into the editor (session, player, timeline, effects), and the one that applies the session's
// state to the widgets. It keeps only the state of a new project's video copy while it runs.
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
    ~ProjectController() override;

    void create_new_project();
    void import_video();
    // A new project from `file` without asking for it (a dropped file, the command line, a later
    // start of the program: `entry` says which): the same probe, copy, load and errors as after
    // New Project's file dialog. It runs on from the event loop: the project is loaded when the
    // session's operation has ended.
    void create_project_from_path(const QString& file, Entry entry = Entry::drop, bool import = false);
    void open_project();
    // Loads the project in `folder` (a recent project): a folder that is gone gets the "not found"
    // warning, a project that cannot be read the load error, as in the open-project dialog.
    void open_project_folder(const QString& folder, Entry entry = Entry::open_recent);
    void save_current_project();
    // Stops the window's jobs, then shows `project`: player, timeline, effects, state, thumbnails.
    // A project without metadata has its video probed in the background first; `loaded` runs
    // once it shows (not when the load was given up).
    void load_project_into_ui(const std::shared_ptr<Project>& project, std::function<void()> loaded = {});
    void update_ui_state();

    // The window is closing: a copy under way is stopped and waited for, and the half-made
    // project removed, before the event loop ends.
    void abandon_video_copy();

    // How long a copy runs before its progress window appears: a small file shows nothing new.
    static constexpr int copy_window_delay_ms = 500;
    // How often the progress window reads the copy's progress.
    static constexpr int copy_progress_poll_ms = 100;

private:
    // The state of one video copy, shared with its thread.
    struct Copy;

    // New project and import differ only in the dialog's title and the final notice.
    void _create_project_from_video(const QString& title_key, bool import);
    // Stops the player and clears its source: nothing of the old video plays or stays open.
    void _release_player();
    void _on_new_video_probed(quint64 ticket, const QString& file, bool import, const background::Outcome<VideoMetadata>& probed);
    // Copies the pending project's video on a thread of its own; the progress window appears
    // after copy_window_delay_ms. The flow goes on in _on_video_copied.
    void _start_copy(quint64 ticket, const ProjectManager::PendingProject& pending, const VideoMetadata& metadata, bool import);
    void _on_video_copied(quint64 ticket);
    // The copy's end, whichever way: its window closes and its state goes.
    std::unique_ptr<Copy> _end_copy();
    void _report_copy_cancelled(const QString& file);
    void _show_process_error(const QString& error);
    void _finish_loading(quint64 ticket, const std::shared_ptr<Project>& project, const std::function<void()>& loaded);

    EditorContext m_editor;
    DialogFactory dialog_factory;
    std::atomic<bool> m_copy_cancel{false};
    std::unique_ptr<Copy> m_copy;
};
