#pragma once

#include <array>

#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QMainWindow>

#include "core/media/commands/DetectCommands.h"
#include <QPointer>
#include <QThread>
#include <QString>
#include <QVariantMap>

#include "core/model/EditGraph.h"
#include "core/model/EditorSession.h"
#include "core/model/Project.h"
#include "core/store/ProjectManager.h"
#include "core/jobs/JobHost.h"
#include "core/jobs/ThumbnailGenerator.h"
#include "core/media/VideoMetadata.h"
#include "ui/controllers/EditorContext.h"
#include "ui/shell/Translator.h"

class AppConfig;
class ClipExportController;
class DetectController;
class EditController;
class EffectsPanel;
class ExportController;
class ExportPreviewWindow;
class KeyController;
class OperationGate;
class PlaybackController;
class ProjectController;
class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTimer;
class TimelineWidget;
class VideoPlayerWidget;

// The one top-level window.
//
// It builds the player above the timeline, the footer, the File menu and the language switch,
// owns the editor session (project, metadata, state, language), the project store, the four
// controllers, the running background jobs and the 100 ms sync timer, and wires them together.
// The controllers receive the session, the widgets they drive and the window's services
// (EditorServices), never the window itself.
//
// Background jobs (see Job) are created without a parent and tracked by the window's JobHost,
// which starts, stops and releases them: a job is never destroyed while it runs; stopping waits a
// bounded time, and a job that outlives the wait is deleted only after its thread has finished.
class MainWindow final : public QMainWindow, public EditorServices {
    Q_OBJECT

public:
    // How long stopping waits for one job.
    static constexpr int JOB_STOP_TIMEOUT_MS = 5000;
    static constexpr int SYNC_INTERVAL_MS = 100;
    static constexpr int THUMBNAIL_COUNT = 20;
    // The effects panel's width beside the player: at first, and at least.
    static constexpr int EFFECTS_PANEL_WIDTH = 340;
    static constexpr int EFFECTS_PANEL_MIN_WIDTH = 300;

    // `config` holds the interface language (the process-wide settings unless a test passes its own).
    explicit MainWindow(AppConfig& config, QWidget* parent = nullptr);
    MainWindow();
    ~MainWindow() override;
    Q_DISABLE_COPY_MOVE(MainWindow)

    // --- Project and state ---
    EditorSession& session() { return *m_session; }
    const EditorSession& session() const { return *m_session; }
    ProjectManager& project_manager() { return m_project_manager; }

    // --- Controllers ---
    ProjectController* project_controller() const { return m_project_controller; }
    ExportController* export_controller() const { return m_export_controller; }
    PlaybackController* playback_controller() const { return m_playback_controller; }
    EditController* edit_controller() const { return m_edit_controller; }
    ClipExportController* clip_export_controller() const { return m_clip_export_controller; }
    DetectController* detect_controller() const { return m_detect_controller; }
    QMenu* detect_menu() const { return m_detect_menu; }
    // Detect > Silences, Black stretches, Scene changes.
    QAction* detect_action(DetectKind kind) const { return m_detect_actions[std::size_t(kind)]; }
    // The Edit and Playback menus and their keys.
    KeyController* key_controller() const { return m_key_controller; }
    // What every command asks before it starts.
    OperationGate* operation_gate() const { return m_gate; }

    // --- Background jobs (tracked by job_host()) ---
    ExportPreviewWindow* export_preview_window() const override;
    void set_export_preview_window(ExportPreviewWindow* preview) override;
    QTimer* timeline_sync_timer() const { return m_timeline_sync_timer; }

    // --- Widgets ---
    VideoPlayerWidget* player() const { return m_player; }
    TimelineWidget* timeline() const { return m_timeline; }
    EffectsPanel* effects_panel() const { return m_effects_panel; }
    // The effects panel's place beside the player (a scrolling area in a splitter); shown while
    // View -> Effects is checked.
    QScrollArea* effects_area() const { return m_effects_area; }
    QSplitter* player_splitter() const { return m_player_splitter; }
    QLabel* clip_info_label() const { return m_clip_info_label; }
    QLabel* footer_label() const { return m_footer_label; }
    // Short confirmations ("Proyecto guardado", "Exportado: ...") and the reasons a command is
    // refused take the footer's place for NOTICE_MS.
    QLabel* footer_notice_label() const { return m_footer_notice_label; }
    static constexpr int NOTICE_MS = 5000;
    QMenu* file_menu() const { return m_file_menu; }
    QAction* new_action() const { return m_new_action; }
    QAction* open_action() const { return m_open_action; }
    QAction* import_action() const { return m_import_action; }
    QAction* save_action() const { return m_save_action; }
    // Also the export button: the File menu's export entry is the one place an export starts.
    QAction* export_action() const { return m_export_action; }
    QAction* export_clips_action() const { return m_export_clips_action; }
    // Edit menu: undo or redo the last cut or crop, discard the version kept for that, and
    // whether a version is kept at all.
    QAction* undo_edit_action() const { return m_undo_edit_action; }
    QAction* redo_edit_action() const { return m_redo_edit_action; }
    QAction* discard_kept_action() const { return m_discard_kept_action; }
    QAction* keep_previous_action() const { return m_keep_previous_action; }
    QAction* exit_action() const { return m_exit_action; }
    QMenu* view_menu() const { return m_view_menu; }
    // Checkable: shows or hides the effects panel, remembered in the settings.
    QAction* effects_action() const { return m_effects_action; }
    QPushButton* language_spanish_button() const { return m_language_spanish_button; }
    QPushButton* language_english_button() const { return m_language_english_button; }

    // --- Operations ---
    // The text of `key` in the current language (see translate()).
    QString tr(const QString& key, const QVariantMap& values = {}) const;
    // `tr` as a translator for widgets and dialogs; it follows later language changes.
    Translator translator() const;
    // "en" or "es" (anything else means "es"); stored in the settings, then the texts are re-applied.
    void set_language(const QString& language);
    void apply_translations();
    // Start-up check that ffmpeg and ffprobe are there; a critical box when one is missing.
    void check_ffmpeg_available();
    void update_ui_state();
    void update_clip_info() override;
    void generate_thumbnails() override;
    void stop_thumbnail_thread() override;
    void on_thumbnail_finished();
    // Shows or hides the effects panel and remembers the choice in the settings.
    void set_effects_panel_visible(bool visible);
    // Opens the loaded project's exports folder. When that fails the warning names the folder's
    // trouble and, when given, where `exported_file` is, by its full path.
    void open_export_folder(const QString& exported_file = QString()) override;
    // Shows `text` in the footer for NOTICE_MS, then the footer's own text again.
    void show_notice(const QString& text) override;
    // Thumbnails, export, cut, then every other job: each asked to stop and waited for at most
    // JOB_STOP_TIMEOUT_MS.
    void stop_all_threads() override;
    // Saves the loaded project after an edit (a clip, an effect, a reload after a cut or crop).
    // A failure is logged and shown in a warning box with its reason, once per streak of failed
    // saves: the user learns that the changes are not on disk without a box per drag event.
    // Returns whether the project file now holds the project.
    bool save_project_after_edit() override;
    // The effects panel changed: store the effects, refresh the panel's filter graph, save.
    void on_effects_changed(const std::vector<EffectSettings>& effects);
    // The edit graph's filter chain for the loaded video's size (1920 x 1080 without metadata);
    // absent when empty or when it cannot be built.
    std::optional<QString> effects_filtergraph() const override;

    // --- Desktop integration: drops, recent projects, title, geometry, start-up file ---
    // The one local file that a drag carries, or nothing (several URLs, a remote URL, a folder).
    static std::optional<QString> dropped_video_path(const QMimeData* mime);
    // Whether a drop would start a project now (at once, or after the question of a running
    // export): not while the running operation refuses one, nor while a dialog waits for the user.
    bool accepts_video_drop() const;
    // File -> Recent: the recent projects whose folders exist, newest first, then "clear".
    QMenu* recent_menu() const { return m_recent_menu; }
    void rebuild_recent_menu();
    // "{title} — Tavello" with a project (its title in the interface language), else "Tavello".
    void update_window_title();
    // The saved size, position and maximised state, kept within the screen; no saved geometry
    // keeps the default size.
    void restore_window_state();
    void save_window_state();
    // Starts a new project from `path` from the event loop once the window is shown (the command
    // line's file).
    void open_video_when_shown(const QString& path);
    // A later start of the program handed its command line's file over to this one (empty: it
    // named none): the window comes to the front and the file is taken like a dropped one.
    void receive_launch(const QString& file);

    // The settings this window reads and writes.
    AppConfig& config() const { return m_config; }
    // The running background jobs: thumbnails, export, cut and crop, each under its role.
    JobHost& job_host() const override { return *m_job_host; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setup_ui();
    void setup_menu();
    void wire_timeline();
    // The Edit and Playback menus; buttons and sliders stop taking the keyboard focus, so that
    // the window's keys reach their menu entries wherever the user clicked last.
    void setup_keys();
    // The Edit menu's entries for the last cut or crop and the version kept for it.
    void setup_version_actions();
    // The Detect menu, after Playback.
    void setup_detect_menu();
    void update_version_actions();
    // The loaded project's stills on the timeline; with `fresh_only`, only those made since its
    // video last changed.
    void show_track_thumbnails(bool fresh_only);
    // What the controllers work on.
    EditorContext controller_context();
    // The menus, buttons and keys whose availability the operation gate decides.
    void bind_controls();
    void on_operation_changed(Operation operation);
    // File -> Recent is available when it lists something (`has_entries`; read from the
    // settings when not given) and the running operation allows opening a project.
    void update_recent_availability(std::optional<bool> has_entries = std::nullopt);

    AppConfig& m_config;
    JobHost* m_job_host = nullptr;
    EditorSession* m_session = nullptr;
    ProjectManager m_project_manager;

    ProjectController* m_project_controller = nullptr;
    ExportController* m_export_controller = nullptr;
    PlaybackController* m_playback_controller = nullptr;
    EditController* m_edit_controller = nullptr;
    ClipExportController* m_clip_export_controller = nullptr;
    DetectController* m_detect_controller = nullptr;
    QMenu* m_detect_menu = nullptr;
    std::array<QAction*, 3> m_detect_actions{};
    KeyController* m_key_controller = nullptr;
    OperationGate* m_gate = nullptr;
    bool m_busy_cursor = false;

    QPointer<ExportPreviewWindow> m_export_preview_window;
    QTimer* m_timeline_sync_timer = nullptr;

    VideoPlayerWidget* m_player = nullptr;
    TimelineWidget* m_timeline = nullptr;
    EffectsPanel* m_effects_panel = nullptr;
    QScrollArea* m_effects_area = nullptr;
    QSplitter* m_player_splitter = nullptr;
    QLabel* m_clip_info_label = nullptr;
    QLabel* m_footer_label = nullptr;
    QLabel* m_footer_notice_label = nullptr;
    QTimer* m_footer_notice_timer = nullptr;
    QMenu* m_file_menu = nullptr;
    QAction* m_new_action = nullptr;
    QAction* m_open_action = nullptr;
    QAction* m_import_action = nullptr;
    QAction* m_save_action = nullptr;
    QAction* m_export_action = nullptr;
    QAction* m_export_clips_action = nullptr;
    QAction* m_undo_edit_action = nullptr;
    QAction* m_redo_edit_action = nullptr;
    QAction* m_discard_kept_action = nullptr;
    QAction* m_keep_previous_action = nullptr;
    QAction* m_exit_action = nullptr;
    QMenu* m_view_menu = nullptr;
    QAction* m_effects_action = nullptr;
    QMenu* m_recent_menu = nullptr;
    QString m_video_on_show;
    QPushButton* m_language_spanish_button = nullptr;
    QPushButton* m_language_english_button = nullptr;
    // Whether the current streak of failed saves has been shown to the user already.
    bool m_save_failure_shown = false;
};
