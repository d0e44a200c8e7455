#pragma once

#include <functional>
#include <memory>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "core/model/Project.h"

// The project store: creates project folders from a video, loads, saves, lists and deletes
// them under one base folder. Used from the GUI thread only.
//
// Projects are shared: the store's `current_project` and the main window's project are the
// same object, so an edit made through either is what the next save writes.
class ProjectManager final {
public:
    using Clock = std::function<QDateTime()>;

    // Creates the base folder (with parents) at once; a failure is logged and reported by the
    // first operation that needs the folder.
    explicit ProjectManager(const QString& base_dir = QStringLiteral("work/projects"));

    const QString& base_dir() const { return m_base_dir; }

    // The project last created or loaded (or set by the project controller); none at start.
    std::shared_ptr<Project> current_project;

    // A new project folder holding a copy of the video (modification time and permissions kept);
    // without `copy_input` the project points at the video where it is. Becomes current. A failure
    // leaves no folder behind.
    std::shared_ptr<Project> create_project_from_video(const QString& video_path, bool copy_input = true);

    // The same in three steps, for a caller that copies the video elsewhere (on a thread of its
    // own, with progress and cancel: see video_copy):
    // 1. begin_project_from_video claims the folder and its input folder and logs "Copiando video
    //    a {input}" (FileNotFoundError when the video is not a file; nothing stays on a failure);
    // 2. the caller copies `source_path` to `input_path`;
    // 3. finish_project_from_video writes project.json and makes the project current (on a
    //    failure the folder is removed and the error passed on), or discard_pending_project
    //    removes the folder after a failed or cancelled copy.
    // Only steps 1 and 3 touch the store; they run on the store's thread.
    struct PendingProject {
        QString name;
        QString project_path;
        QString source_path;
        QString input_path;
    };
    PendingProject begin_project_from_video(const QString& video_path);
    std::shared_ptr<Project> finish_project_from_video(const PendingProject& pending);
    void discard_pending_project(const PendingProject& pending);
    // Reads `project_path`/project.json (FileNotFoundError when there is none, ValueError for a
    // malformed file; nothing is written then), rewrites it with a fresh `updated_at` and makes
    // it current.
    std::shared_ptr<Project> load_project(const QString& project_path);
    // Saves the current project; with none, logs a warning and writes nothing.
    void save_project();
    // A null pointer means the current project.
    void save_project(const std::shared_ptr<Project>& project);
    // Completes the descriptive block, then replaces project.json atomically (RuntimeError on a
    // write failure; the old file stays whole).
    void save_project(Project& project);
    // Project folders, newest modified first; old folders without project.json are repaired.
    QStringList list_projects();
    // Removes a project folder; false (and a log line) when it is not a project or removal fails.
    bool delete_project(const QString& project_path);

    // Time source for names and stamps; tests pin it. An empty function restores the real clock.
    void set_clock(Clock clock);

private:
    QDateTime _now() const;
    QString _name_stamp() const;
    QString _make_project_folder(QString& name);
    bool _repair_legacy_project(const QString& folder);

    QString m_base_dir;
    Clock m_clock;
};
