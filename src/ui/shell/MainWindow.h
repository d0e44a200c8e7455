#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QThread>
#include <QString>
#include <QVariantMap>

#include "core/model/EditGraph.h"
#include "core/model/EditorSession.h"
#include "core/model/Project.h"
#include "core/store/ProjectManager.h"
#include "core/jobs/ThumbnailGenerator.h"
#include "core/media/VideoMetadata.h"
#include "ui/controllers/EditorContext.h"
#include "ui/shell/Translator.h"

class AppConfig;
class EditController;
class EffectsPanel;
class ExportController;
class ExportPreviewWindow;
class PlaybackController;
class ProjectController;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QThread;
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
// Background jobs are QThread subclasses created without a parent. A job is never destroyed while
// it runs: stopping waits a bounded time, and a job that outlives the wait is deleted only after
// its thread has finished (see JobRelease).
class MainWindow final : public QMainWindow, public EditorServices {
    Q_OBJECT

public:
    // How long stopping waits for one job.
    static constexpr int JOB_STOP_TIMEOUT_MS = 5000;
    static constexpr int SYNC_INTERVAL_MS = 100;
    static constexpr int THUMBNAIL_COUNT = 20;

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

    // --- Background jobs ---
    const QList<QThread*>& active_threads() const { return m_active_threads; }
    void add_job(QThread* job) override;
    void remove_job(QThread* job) override;
    QThread* export_worker() const override { return m_export_worker; }
    void set_export_worker(QThread* job) override { m_export_worker = job; }
    ExportPreviewWindow* export_preview_window() const override;
    void set_export_preview_window(ExportPreviewWindow* preview) override;
    QThread* cut_worker() const override { return m_cut_worker; }
    void set_cut_worker(QThread* job) override { m_cut_worker = job; }
    QThread* crop_worker() const override { return m_crop_worker; }
    void set_crop_worker(QThread* job) override { m_crop_worker = job; }
    ThumbnailGenerator* thumbnail_thread() const { return m_thumbnail_thread; }
    QTimer* timeline_sync_timer() const { return m_timeline_sync_timer; }

    // --- Widgets ---
    VideoPlayerWidget* player() const { return m_player; }
    TimelineWidget* timeline() const { return m_timeline; }
    EffectsPanel* effects_panel() const { return m_effects_panel; }
    QLabel* clip_info_label() const { return m_clip_info_label; }
    QLabel* footer_label() const { return m_footer_label; }
    QMenu* file_menu() const { return m_file_menu; }
    QAction* new_action() const { return m_new_action; }
    QAction* open_action() const { return m_open_action; }
    QAction* import_action() const { return m_import_action; }
    QAction* save_action() const { return m_save_action; }
    // Also the export button: the File menu's export entry is the one place an export starts.
    QAction* export_action() const { return m_export_action; }
    QAction* exit_action() const { return m_exit_action; }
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
    void open_export_folder() override;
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

    // The settings this window reads and writes.
    AppConfig& config() const { return m_config; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setup_ui();
    void setup_menu();
    void wire_timeline();
    // What the controllers work on.
    EditorContext controller_context();
    // Asks a job to end: its own `stop` when it has one, otherwise an interruption request.
    static void request_stop(QThread* job);
    // Waits for a running job at most JOB_STOP_TIMEOUT_MS; true when it has ended.
    static bool wait_for_job(QThread* job);

    AppConfig& m_config;
    EditorSession* m_session = nullptr;
    ProjectManager m_project_manager;

    ProjectController* m_project_controller = nullptr;
    ExportController* m_export_controller = nullptr;
    PlaybackController* m_playback_controller = nullptr;
    EditController* m_edit_controller = nullptr;

    QList<QThread*> m_active_threads;
    QPointer<QThread> m_export_worker;
    QPointer<ExportPreviewWindow> m_export_preview_window;
    QPointer<QThread> m_cut_worker;
    QPointer<QThread> m_crop_worker;
    QPointer<ThumbnailGenerator> m_thumbnail_thread;
    QTimer* m_timeline_sync_timer = nullptr;

    VideoPlayerWidget* m_player = nullptr;
    TimelineWidget* m_timeline = nullptr;
    EffectsPanel* m_effects_panel = nullptr;
    QLabel* m_clip_info_label = nullptr;
    QLabel* m_footer_label = nullptr;
    QMenu* m_file_menu = nullptr;
    QAction* m_new_action = nullptr;
    QAction* m_open_action = nullptr;
    QAction* m_import_action = nullptr;
    QAction* m_save_action = nullptr;
    QAction* m_export_action = nullptr;
    QAction* m_exit_action = nullptr;
    QPushButton* m_language_spanish_button = nullptr;
    QPushButton* m_language_english_button = nullptr;
    // Whether the current streak of failed saves has been shown to the user already.
    bool m_save_failure_shown = false;
};
