#pragma once

#include <optional>

#include <QString>
#include <QVariantMap>

#include "ui/shell/Translator.h"

class EditorSession;
class EffectsPanel;
class ExportPreviewWindow;
class JobHost;
class ProjectManager;
class QAction;
class QLabel;
class OperationGate;
class QTimer;
class QWidget;
class ThumbnailGenerator;
class TimelineWidget;
class VideoPlayerWidget;

// The services the window keeps for the controllers: its background jobs, the save that shows a
// failure once per streak, and the clip summary.
class EditorServices {
public:
    virtual ~EditorServices() = default;

    // --- Jobs ---
    // Thumbnails, export, cut, then every other job: each asked to stop and waited for. Only for
    // flows the operation gate has cleared: it stops an export without asking.
    virtual void stop_all_threads() = 0;
    virtual void stop_thumbnail_thread() = 0;
    virtual void generate_thumbnails() = 0;
    // The running background jobs: thumbnails, export, cut and crop, each under its role.
    virtual JobHost& job_host() const = 0;
    virtual ExportPreviewWindow* export_preview_window() const = 0;
    virtual void set_export_preview_window(ExportPreviewWindow* preview) = 0;

    // --- Edits ---
    // Saves the loaded project after an edit; see MainWindow.
    virtual bool save_project_after_edit() = 0;
    virtual void update_clip_info() = 0;
    // Opens the loaded project's exports folder; see MainWindow.
    virtual void open_export_folder(const QString& exported_file = QString()) = 0;
    // A short confirmation in the footer.
    virtual void show_notice(const QString& text) = 0;
    // The edit graph's filter chain for the loaded video, when there is one.
    virtual std::optional<QString> effects_filtergraph() const = 0;

protected:
    EditorServices() = default;
    EditorServices(const EditorServices&) = default;
    EditorServices& operator=(const EditorServices&) = default;
};

// What a controller works on: the session, the project store, the few widgets it drives and the
// window's services. `window` is only the parent of the boxes and dialogs it opens.
struct EditorContext {
    EditorSession& session;
    ProjectManager& project_manager;
    EditorServices& services;
    QWidget* window = nullptr;
    // Where every command asks whether it may start now.
    OperationGate* gate = nullptr;
    VideoPlayerWidget* player = nullptr;
    TimelineWidget* timeline = nullptr;
    EffectsPanel* effects_panel = nullptr;
    QAction* export_action = nullptr;
    QTimer* sync_timer = nullptr;
    QLabel* clip_info_label = nullptr;

    // The text of `key` in the session's language.
    QString tr(const QString& key, const QVariantMap& values = {}) const;
    // `tr` as a translator for dialogs; it follows later language changes.
    Translator translator() const;
};
