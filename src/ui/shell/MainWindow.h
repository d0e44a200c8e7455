#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "core/model/EditGraph.h"
#include "core/model/Project.h"
#include "core/store/ProjectManager.h"
#include "core/jobs/JobHost.h"
#include "core/jobs/ThumbnailGenerator.h"
#include "core/media/VideoMetadata.h"
#include "ui/shell/AppState.h"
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
class QTimer;
class TimelineWidget;
class VideoPlayerWidget;

// The one top-level window and the hub the controllers work on.
//
// It owns the project store, the loaded project and its metadata, the interface language, the
// four controllers, the running background jobs and the 100 ms sync timer; it builds the player
// above the timeline, the footer, the File menu and the language switch. The controllers read
// and write the public members below directly.
//
// Background jobs (see Job) are created without a parent and tracked by the window's JobHost,
// which starts, stops and releases them: a job is never destroyed while it runs; stopping waits a
// bounded time, and a job that outlives the wait is deleted only after its thread has finished.
class MainWindow final : public QMainWindow {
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
    ProjectManager project_manager;
    std::shared_ptr<Project> current_project;
    std::optional<VideoMetadata> current_metadata;
    AppState app_state = AppState::SIN_PROYECTO;
    QString current_language;

    // --- Controllers (children of the window, made before the widgets) ---
    ProjectController* project_controller = nullptr;
    ExportController* export_controller = nullptr;
    PlaybackController* playback_controller = nullptr;
    EditController* edit_controller = nullptr;

    // --- Background jobs (tracked by job_host()) ---
    QPointer<ExportPreviewWindow> export_preview_window;
    QTimer* timeline_sync_timer = nullptr;

    // --- Widgets ---
    VideoPlayerWidget* player = nullptr;
    TimelineWidget* timeline = nullptr;
    EffectsPanel* effects_panel = nullptr;
    QLabel* clip_info_label = nullptr;
    QLabel* footer_label = nullptr;
    // Short confirmations ("Proyecto guardado", "Exportado: ...") take the footer's place for
    // NOTICE_MS; the status bar is never shown.
    QLabel* footer_notice_label = nullptr;
    QTimer* footer_notice_timer = nullptr;
    static constexpr int NOTICE_MS = 5000;
    QAction* export_btn = nullptr;

    QMenu* file_menu = nullptr;
    QAction* new_action = nullptr;
    QAction* open_action = nullptr;
    QAction* import_action = nullptr;
    QAction* save_action = nullptr;
    QAction* export_action = nullptr;
    QAction* exit_action = nullptr;
    QPushButton* language_spanish_button = nullptr;
    QPushButton* language_english_button = nullptr;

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
    void update_clip_info();
    void generate_thumbnails();
    void stop_thumbnail_thread();
    void on_thumbnail_finished();
    // Opens the loaded project's exports folder. When that fails the warning names the folder's
    // trouble and, when given, where `exported_file` is, by its full path.
    void open_export_folder(const QString& exported_file = QString());
    // Shows `text` in the footer for NOTICE_MS, then the footer's own text again.
    void show_notice(const QString& text);
    // Thumbnails, export, cut, then every other job: each asked to stop and waited for at most
    // JOB_STOP_TIMEOUT_MS.
    void stop_all_threads();
    // Saves the loaded project after an edit (a clip, an effect, a reload after a cut or crop).
    // A failure is logged and shown in a warning box with its reason, once per streak of failed
    // saves: the user learns that the changes are not on disk without a box per drag event.
    // Returns whether the project file now holds the project.
    bool save_project_after_edit();
    // The effects panel changed: store the effects, refresh the panel's filter graph, save.
    void on_effects_changed(const std::vector<EffectSettings>& effects);
    // The edit graph's filter chain for the loaded video's size (1920 x 1080 without metadata);
    // absent when empty or when it cannot be built.
    std::optional<QString> effects_filtergraph() const;

    // The settings this window reads and writes.
    AppConfig& config() const { return m_config; }
    // The running background jobs: thumbnails, export, cut and crop, each under its role.
    JobHost& job_host() const { return *m_job_host; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setup_ui();
    void setup_menu();
    void wire_timeline();
    AppConfig& m_config;
    JobHost* m_job_host = nullptr;
    // Whether the current streak of failed saves has been shown to the user already.
    bool m_save_failure_shown = false;
};
