/*
 * Builds the main editor window and connects it to the session, the job host, the operation gate
 * and the controllers that carry out each command. The constructor's order matters: session and
 * host come first, then widgets and menus, then the gate and the controllers, which all receive
 * one EditorContext of pointers to those widgets, then keys and gate bindings, and last
 * translations, the tool check and the saved geometry. Commands reach the controllers through menu
 * actions, timeline signals, drops and launch requests. When the window closes, jobs are stopped
 * and its geometry is saved.
 */
#include "ui/shell/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <functional>
#include <utility>

#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/store/AppConfig.h"
#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/platform/Platform.h"
#include "core/platform/Runtime.h"
#include "ui/effects/EffectsPanel.h"
#include "ui/export/ExportPreviewWindow.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/ScreenFit.h"
#include "ui/timeline/TimelineArea.h"
#include "ui/timeline/TimelineSlider.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/timeline/TrackThumbnails.h"
#include "ui/shell/Translations.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/controllers/ClipExportController.h"
#include "core/jobs/ExportPlan.h"
#include "ui/controllers/DetectController.h"
#include "ui/controllers/EditController.h"
#include "ui/controllers/ExportController.h"
#include "ui/controllers/KeyController.h"
#include "ui/controllers/OperationGate.h"
#include "ui/controllers/PlaybackController.h"
#include "ui/controllers/ProjectController.h"
#include "ui/projects/OpenProjectDialog.h"

namespace {

// Where a missing tool is expected: the first place discovery looks.
QString expected_tool_path(const QString& tool)
{
    // The tool's file name, in the form the platform uses, is joined under tools/ffmpeg/bin in the
    // packaged resources folder when the program is packaged and get_temp_dir yields a folder, and
    // otherwise in the base folder.
    const QString file = platform::executable_name(tool);
    const std::optional<QString> resources = runtime::is_packaged() ? runtime::get_temp_dir() : std::nullopt;
    const QString root = resources ? *resources : runtime::get_base_dir();
    // cleanPath removes "." and ".." parts, so the path shown to the user is as short as possible.
    return QDir::cleanPath(QDir(root).filePath(QStringLiteral("tools/ffmpeg/bin/") + file));
}

QString found_or_expected(const std::function<QString()>& lookup, const QString& tool)
{
    // Any std::exception from the lookup is taken to mean that the tool was not found. The message
    // then shows the path where it was expected instead.
    try {
        return lookup();
    } catch (const std::exception&) {
        return expected_tool_path(tool);
    }
}

} // namespace

// Delegates to the main constructor, using the process-wide configuration from get_config().
MainWindow::MainWindow() : MainWindow(get_config()) {}

MainWindow::MainWindow(AppConfig& config, QWidget* parent) : QMainWindow(parent), m_config(config)
{
    // 1. Session and state.
    m_session = new EditorSession(m_config.get_language(), this);

    // Also a child of the window. The destructor still deletes it first, before ~QObject tears
    // down the remaining children.
    m_job_host = new JobHost(JOB_STOP_TIMEOUT_MS, this);

    // 2. The sync timer, stopped.
    m_timeline_sync_timer = new QTimer(this);
    // Created stopped. It is connected to the playback controller once that controller exists, and
    // it reaches the controllers through the context.
    m_timeline_sync_timer->setInterval(SYNC_INTERVAL_MS);

    // 3. The widgets, the gate every command asks, the controllers that drive them, the wiring.
    setup_ui();
    // setup_menu reads m_effects_area's visibility, so setup_ui must run first. Both must also run
    // before the context is built, because the context hands m_export_action and the widgets to
    // the controllers.
    setup_menu();
    // A refused command's reason reaches the footer through show_notice.
    m_gate = new OperationGate(*m_session, translator(), this, [this](const QString& text) { show_notice(text); }, this);
    // Built after the gate so every controller gets it. Each controller_context call takes the
    // pointers as they are at that moment.
    const EditorContext context = controller_context();
    m_project_controller = new ProjectController(context, ProjectController::default_dialog_factory(), this);
    m_export_controller = new ExportController(context, &m_config, this);
    m_playback_controller = new PlaybackController(context, this);
    m_edit_controller = new EditController(context, &m_config, this);
    m_clip_export_controller = new ClipExportController(context, this);
    m_detect_controller = new DetectController(context, &m_config, this);
    // On each tick of the sync timer, the playback controller brings the timeline in line with the
    // player.
    connect(m_timeline_sync_timer, &QTimer::timeout, m_playback_controller,
        &PlaybackController::sync_timeline_with_player);
    // Connects timeline signals to the playback, edit and clip-export controllers, so it can only
    // run after all three exist.
    wire_timeline();
    connect(m_new_action, &QAction::triggered, m_project_controller, &ProjectController::create_new_project);
    connect(m_open_action, &QAction::triggered, m_project_controller, &ProjectController::open_project);
    connect(m_import_action, &QAction::triggered, m_project_controller, &ProjectController::import_video);
    connect(m_save_action, &QAction::triggered, m_project_controller, &ProjectController::save_current_project);
    connect(m_export_action, &QAction::triggered, m_export_controller, &ExportController::start_export);
    connect(m_export_clips_action, &QAction::triggered, m_timeline, &TimelineWidget::export_clips);
    m_gate->set_stop_work([this] { m_export_controller->stop_for_other_work(); });
    // setup_keys builds the key controller and the version and Detect actions. bind_controls binds
    // those actions to the gate, so it must come after.
    setup_keys();
    bind_controls();
    // Each change of the running operation updates the Recent menu, the busy cursor and whether
    // the central widget can be used.
    connect(m_session, &EditorSession::operation_changed, this, &MainWindow::on_operation_changed);

    // Every project that reaches the window (new, imported, opened) becomes the newest recent one;
    // the menu is rebuilt from the settings each time File opens.
    setAcceptDrops(true);
    connect(m_session, &EditorSession::project_changed, this, [this] {
        if (const auto& project = m_session->current_project()) {
            try {
                m_config.add_recent_project(project->project_path);
            } catch (const std::exception&) {
                // Already logged by the settings; the list only misses this entry.
            }
        }
        // Also runs when the project becomes none, so the title falls back to the bare application
        // title.
        update_window_title();
    });
    // Built again each time File opens, so projects added while the program runs are listed.
    connect(m_file_menu, &QMenu::aboutToShow, this, &MainWindow::rebuild_recent_menu);

    // 4.
    apply_translations();
    // Runs before the window is shown. Its message text is fixed and does not follow the language
    // setting, and construction goes on after the box closes.
    check_ffmpeg_available();
    update_ui_state();
    // Last, once every widget exists, so no later size change undoes the restored geometry.
    restore_window_state();
}

EditorContext MainWindow::controller_context()
{
    // A fresh value on each call, holding the pointers as they stand at that moment. A context
    // built before the gate exists carries null for it.
    return EditorContext{
        .session = *m_session,
        .project_manager = m_project_manager,
        .services = *this,
        .window = this,
        .gate = m_gate,
        .player = m_player,
        .timeline = m_timeline,
        .effects_panel = m_effects_panel,
        .export_action = m_export_action,
        .sync_timer = m_timeline_sync_timer,
        .clip_info_label = m_clip_info_label,
    };
}

ExportPreviewWindow* MainWindow::export_preview_window() const
{
    return m_export_preview_window;
}

void MainWindow::set_export_preview_window(ExportPreviewWindow* preview)
{
    m_export_preview_window = preview;
}

MainWindow::~MainWindow()
{
    // The close event has already stopped and waited for the jobs; a window torn down without one
    // (or a job that outlived its wait) must still not take a running job down with it: the host
    // asks whatever is left to stop and releases it, deleted once its thread has ended.
    delete m_job_host;
    m_job_host = nullptr;
}

QString MainWindow::tr(const QString& key, const QVariantMap& values) const
{
    // Every text is looked up in the session's current language, so a language switch takes effect
    // at the very next call.
    return translate(m_session->language(), key, values);
}

Translator MainWindow::translator() const
{
    // The lambda captures the window pointer, so each call reads the language when it is made, not
    // when the translator was created.
    return [this](const QString& key, const QVariantMap& values) { return tr(key, values); };
}

void MainWindow::setup_ui()
{
    setWindowTitle(QStringLiteral("Tavello"));
    // restore_window_state may lower this minimum so the window fits a smaller screen.
    setMinimumSize(1024, 680);

    auto* surface = new QWidget(this);
    surface->setObjectName(QStringLiteral("mainSurface"));
    auto* surface_layout = new QVBoxLayout(surface);
    surface_layout->setContentsMargins(14, 14, 14, 12);
    surface_layout->setSpacing(12);

    auto* main_area = new QWidget(surface);
    auto* main_layout = new QVBoxLayout(main_area);
    main_layout->setContentsMargins(0, 0, 0, 0);
    main_layout->setSpacing(12);
    // The player, with the effects panel beside it when View -> Effects is on.
    m_player_splitter = new QSplitter(Qt::Horizontal, main_area);
    m_player_splitter->setObjectName(QStringLiteral("playerSplitter"));
    // Neither side can be dragged down to zero width, so the player and the panel always keep some
    // room.
    m_player_splitter->setChildrenCollapsible(false);
    m_player = new VideoPlayerWidget(m_player_splitter);
    m_player->setObjectName(QStringLiteral("videoPlayer"));
    m_player_splitter->addWidget(m_player);
    m_effects_area = new QScrollArea(m_player_splitter);
    m_effects_area->setObjectName(QStringLiteral("effectsArea"));
    m_effects_area->setWidgetResizable(true);
    m_effects_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_effects_area->setFrameShape(QFrame::NoFrame);
    // The panel area never gets narrower than EFFECTS_PANEL_MIN_WIDTH, even when the user drags
    // the splitter toward it.
    m_effects_area->setMinimumWidth(EFFECTS_PANEL_MIN_WIDTH);
    // The panel's preview runs only while the panel is shown (see EffectsPanel).
    m_effects_panel = new EffectsPanel(m_effects_area);
    m_effects_panel->setObjectName(QStringLiteral("effectsPanel"));
    m_effects_area->setWidget(m_effects_panel);
    m_player_splitter->addWidget(m_effects_area);
    // With stretch 1 for the player and 0 for the panel, resizing the window changes only the
    // player's width.
    m_player_splitter->setStretchFactor(0, 1);
    m_player_splitter->setStretchFactor(1, 0);
    // Only the starting ratio: QSplitter scales these sizes to the width it actually has.
    m_player_splitter->setSizes({1000, EFFECTS_PANEL_WIDTH});
    // The panel's visibility comes from the settings, and setup_menu reads it back to set the View
    // action's check mark.
    m_effects_area->setVisible(m_config.get_effects_panel_visible());
    connect(m_effects_panel, &EffectsPanel::effects_changed, this, &MainWindow::on_effects_changed);
    m_timeline = new TimelineWidget(main_area);
    m_timeline->setObjectName(QStringLiteral("timeline"));
    // The video takes the room the m_timeline does not need.
    main_layout->addWidget(m_player_splitter, 1);
    main_layout->addWidget(m_timeline, 0);
    surface_layout->addWidget(main_area, 1);

    auto* footer = new QWidget(surface);
    footer->setObjectName(QStringLiteral("footerWidget"));
    footer->setFixedHeight(24);
    auto* footer_layout = new QHBoxLayout(footer);
    footer_layout->setContentsMargins(6, 0, 6, 0);
    m_footer_label = new QLabel(footer);
    m_footer_label->setObjectName(QStringLiteral("footerLabel"));
    // Rich text with external links enabled: a link in the footer's translated text opens in the
    // system browser.
    m_footer_label->setTextFormat(Qt::RichText);
    m_footer_label->setAlignment(Qt::AlignCenter);
    m_footer_label->setOpenExternalLinks(true);
    m_footer_label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_footer_label->setStyleSheet(QStringLiteral("color: #627083; font-size: 11px; letter-spacing: 0.2px;"));
    footer_layout->addWidget(m_footer_label);
    m_footer_notice_label = new QLabel(footer);
    m_footer_notice_label->setObjectName(QStringLiteral("footerNoticeLabel"));
    m_footer_notice_label->setAlignment(Qt::AlignCenter);
    // Plain text, so any markup characters in a notice are shown exactly as written.
    m_footer_notice_label->setTextFormat(Qt::PlainText);
    m_footer_notice_label->setStyleSheet(QStringLiteral("color: #cfe0ff; font-size: 12px;"));
    // Hidden until show_notice is called. Only one of the two footer labels is shown at a time.
    m_footer_notice_label->hide();
    footer_layout->addWidget(m_footer_notice_label);
    m_footer_notice_timer = new QTimer(this);
    // Single-shot, so the footer goes back to its normal text once each notice has timed out.
    m_footer_notice_timer->setSingleShot(true);
    connect(m_footer_notice_timer, &QTimer::timeout, this, [this] {
        m_footer_notice_label->hide();
        m_footer_label->show();
    });
    surface_layout->addWidget(footer);

    setCentralWidget(surface);

    // Parented to the window but placed in no layout, and hidden. It is handed to the controllers
    // through the context, and apply_translations replaces this first text.
    m_clip_info_label = new QLabel(QStringLiteral("Importa un video para ver información"), this);
    m_clip_info_label->setObjectName(QStringLiteral("clipInfoLabel"));
    m_clip_info_label->hide();
}

void MainWindow::wire_timeline()
{
    connect(m_timeline, &TimelineWidget::position_changed, m_playback_controller,
        &PlaybackController::on_timeline_position_changed);
    connect(m_timeline, &TimelineWidget::scrubbed, m_playback_controller, &PlaybackController::on_timeline_scrubbed);
    connect(m_timeline, &TimelineWidget::cut_changed, m_edit_controller, &EditController::on_cut_changed);
    connect(m_timeline, &TimelineWidget::apply_destructive_cut, m_edit_controller,
        &EditController::on_apply_destructive_cut);
    connect(m_timeline, &TimelineWidget::crop_requested, m_edit_controller, &EditController::on_open_crop_dialog);
    connect(m_timeline, &TimelineWidget::export_clips_requested, m_clip_export_controller,
        &ClipExportController::export_clips);
}

void MainWindow::setup_menu()
{
    m_file_menu = menuBar()->addMenu(QString());
    // Each action gets its shortcut now and its text in apply_translations.
    const auto add = [this](const QKeySequence& shortcut) {
        QAction* action = m_file_menu->addAction(QString());
        action->setShortcut(shortcut);
        return action;
    };
    m_new_action = add(QKeySequence(QStringLiteral("Ctrl+N")));
    m_open_action = add(QKeySequence(QStringLiteral("Ctrl+O")));
    m_import_action = add(QKeySequence(QStringLiteral("Ctrl+I")));
    // The Recent submenu sits after Import, just above the first separator.
    m_recent_menu = m_file_menu->addMenu(QString());
    m_recent_menu->setObjectName(QStringLiteral("recentMenu"));
    m_file_menu->addSeparator();
    m_save_action = add(QKeySequence(QStringLiteral("Ctrl+S")));
    m_export_action = add(QKeySequence(QStringLiteral("Ctrl+E")));
    m_export_clips_action = add(QKeySequence(QStringLiteral("Ctrl+Shift+E")));
    m_file_menu->addSeparator();
    m_exit_action = add(QKeySequence(QStringLiteral("Ctrl+Q")));
    // close() goes through closeEvent, so Exit stops jobs and saves the window state just as
    // closing the window does.
    connect(m_exit_action, &QAction::triggered, this, &QWidget::close);

    m_view_menu = menuBar()->addMenu(QString());
    m_effects_action = m_view_menu->addAction(QString());
    m_effects_action->setCheckable(true);
    // isVisibleTo(this) and not isVisible: the window itself is not shown yet, so isVisible would
    // be false even for a panel that is meant to show.
    m_effects_action->setChecked(m_effects_area->isVisibleTo(this));
    connect(m_effects_action, &QAction::toggled, this, &MainWindow::set_effects_panel_visible);

    auto* switcher = new QWidget(menuBar());
    switcher->setObjectName(QStringLiteral("languageSwitch"));
    auto* layout = new QHBoxLayout(switcher);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(6);
    const auto make_button = [&](const QString& text, const QString& language) {
        auto* button = new QPushButton(text, switcher);
        button->setObjectName(QStringLiteral("languageToggleButton"));
        button->setCheckable(true);
        // The language is captured by value. A click toggles the checkable button, but
        // apply_translations then sets both buttons from the session, so clicking the active
        // language leaves its button checked.
        connect(button, &QPushButton::clicked, this, [this, language] { set_language(language); });
        layout->addWidget(button);
        return button;
    };
    m_language_spanish_button = make_button(QStringLiteral("ES"), QStringLiteral("es"));
    m_language_english_button = make_button(QStringLiteral("EN"), QStringLiteral("en"));
    // The two buttons sit in the menu bar's top-right corner, outside the menus.
    menuBar()->setCornerWidget(switcher, Qt::TopRightCorner);
}

void MainWindow::setup_keys()
{
    m_key_controller = new KeyController(controller_context(), *m_playback_controller, this);
    // The loop below moves View in front of the menu whose object name is playbackMenu. If no menu
    // matches, View stays where setup_menu put it.
    m_key_controller->add_menus(menuBar());
    // Needs the key controller's Edit menu, and setup_detect_menu needs the key controller for its
    // hooks, so both follow its creation.
    setup_version_actions();
    setup_detect_menu();
    // File, Edit, View, Playback.
    for (QAction* entry : menuBar()->actions()) {
        if (entry->menu() && entry->menu()->objectName() == QStringLiteral("playbackMenu")) {
            menuBar()->removeAction(m_view_menu->menuAction());
            // Removing the action first and then inserting it moves View rather than adding it to
            // the bar a second time.
            menuBar()->insertAction(entry, m_view_menu->menuAction());
            break;
        }
    }
    // A click leaves the focus where it was: Space, the arrows, Home and End stay the window's keys
    // instead of pressing the last clicked button again or moving the volume.
    QList<QWidget*> controls{m_language_spanish_button, m_language_english_button, m_player->play_btn(),
        m_player->mute_btn(), m_player->volume_slider(), m_player->time_slider(), m_timeline->scrollbar(),
        m_timeline->timeline_area()};
    // Taken now, after the timeline has built its buttons, so every push button under it is
    // included.
    for (QPushButton* button : m_timeline->findChildren<QPushButton*>())
        controls.append(button);
    for (QWidget* control : controls)
        control->setFocusPolicy(Qt::NoFocus);
}

void MainWindow::setup_version_actions()
{
    QMenu* edit = m_key_controller->edit_menu();
    QAction* first_clip_key = m_key_controller->action(KeyController::Key::mark_in);
    // After undo and redo, before the clip keys.
    const auto add = [&](const char* name) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        edit->insertAction(first_clip_key, action);
        return action;
    };
    // The separator and each action below are inserted right before the first clip key. The result
    // reads: separator, undo, redo, discard, keep previous, then the clip keys.
    edit->insertSeparator(first_clip_key);
    m_undo_edit_action = add("undoEditAction");
    m_redo_edit_action = add("redoEditAction");
    m_discard_kept_action = add("discardKeptAction");
    m_keep_previous_action = add("keepPreviousAction");
    m_keep_previous_action->setCheckable(true);
    // The check mark starts from the settings, and later toggles go to the edit controller.
    m_keep_previous_action->setChecked(m_config.get_keep_previous_version());
    connect(m_undo_edit_action, &QAction::triggered, m_edit_controller, &EditController::restore_kept_version);
    // Undo and redo both call restore_kept_version. Which way it goes is recorded in the kept
    // version itself, not in the action that was chosen.
    connect(m_redo_edit_action, &QAction::triggered, m_edit_controller, &EditController::restore_kept_version);
    connect(m_discard_kept_action, &QAction::triggered, m_edit_controller, &EditController::discard_kept_version);
    connect(m_keep_previous_action, &QAction::toggled, m_edit_controller, &EditController::set_keep_previous_version);

    const auto restores = [this](kept_version::Restores direction) {
        const auto& kept = m_edit_controller->kept_version();
        return kept && kept->restores == direction;
    };
    // The hooks tell the key controller whether undo or redo is currently available and what to
    // run for each.
    m_key_controller->set_edit_hooks({[restores] { return restores(kept_version::Restores::undo); },
        [restores] { return restores(kept_version::Restores::redo); },
        [this] { m_edit_controller->restore_kept_version(); }, [this] { m_edit_controller->restore_kept_version(); }});
    connect(m_edit_controller, &EditController::kept_version_changed, this, &MainWindow::update_version_actions);
    connect(m_edit_controller, &EditController::kept_version_changed, this, &MainWindow::update_clip_info);
    // A new project brings the edit controller's kept version up to date with it.
    connect(m_session, &EditorSession::project_changed, m_edit_controller, &EditController::refresh_kept_version);
    // The version actions follow the running operation, because the gate's refusal text changes
    // with it.
    connect(m_session, &EditorSession::operation_changed, this, &MainWindow::update_version_actions);
}

void MainWindow::setup_detect_menu()
{
    m_detect_menu = menuBar()->addMenu(QString());
    m_detect_menu->setObjectName(QStringLiteral("detectMenu"));
    m_detect_menu->setToolTipsVisible(true);
    // Three detectors, each with the object name its action gets.
    const std::array<std::pair<DetectKind, const char*>, 3> entries{
        {{DetectKind::silence, "detectSilences"}, {DetectKind::black, "detectBlack"}, {DetectKind::scene, "detectScenes"}}};
    for (const auto& [kind, name] : entries) {
        QAction* action = m_detect_menu->addAction(QString());
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, m_detect_controller, [this, kind = kind] { m_detect_controller->detect(kind); });
        // Indexed by the kind's value, so the array's order follows DetectKind, not the order of
        // this list.
        m_detect_actions[std::size_t(kind)] = action;
    }
    m_key_controller->set_detected_points([this] { return m_detect_controller->detected_points(); });
    m_key_controller->set_snapshot([this] { m_playback_controller->take_snapshot(); });
    // What was found belongs to the video it was found in.
    connect(m_session, &EditorSession::metadata_changed, m_detect_controller, &DetectController::clear_points);
    connect(m_session, &EditorSession::project_changed, m_detect_controller, &DetectController::clear_points);
}

void MainWindow::update_version_actions()
{
    // Returns for any call that arrives before setup_version_actions has created the actions.
    if (!m_undo_edit_action)
        return;
    const auto& kept = m_edit_controller->kept_version();
    const bool crop = kept && kept->kind == kept_version::Kind::crop;
    const bool undo = kept && kept->restores == kept_version::Restores::undo;
    // Refused while another operation runs, with its reason as the tooltip.
    const QString refusal = m_gate->refusal_text(Entry::cut);
    m_undo_edit_action->setText(tr(crop ? QStringLiteral("menu_undo_crop") : QStringLiteral("menu_undo_cut")));
    m_redo_edit_action->setText(tr(crop ? QStringLiteral("menu_redo_crop") : QStringLiteral("menu_redo_cut")));
    // With a kept version that restores undo, only Undo is enabled; with any other kept version,
    // only Redo; with none, both are disabled. A refusal from the gate disables both.
    m_undo_edit_action->setEnabled(kept && undo && refusal.isEmpty());
    m_redo_edit_action->setEnabled(kept && !undo && refusal.isEmpty());
    m_undo_edit_action->setToolTip(refusal);
    m_redo_edit_action->setToolTip(refusal);
    // With a kept version, the text gives its size on disk. Without one, a separate text is shown
    // and the action is disabled.
    m_discard_kept_action->setText(kept ? tr(QStringLiteral("menu_discard_kept"),
                                              {{QStringLiteral("size"), export_plan::format_bytes(m_edit_controller->kept_version_size())}})
                                        : tr(QStringLiteral("menu_discard_kept_none")));
    m_discard_kept_action->setEnabled(kept.has_value() && refusal.isEmpty());
    m_keep_previous_action->setText(tr(QStringLiteral("menu_keep_previous")));
    // Passes the change on, so the key controller can update its own undo and redo actions.
    m_key_controller->update_history_actions();
}

void MainWindow::set_language(const QString& language)
{
    m_session->set_language(language);
    try {
        // Saves the value the session holds after the switch, read back from it, not the raw
        // argument.
        m_config.set_language(m_session->language());
    } catch (const std::exception&) {
        // Already logged by the settings; the switch still applies for this session.
    }
    // Every text and both button states are refreshed in the new language.
    apply_translations();
}

void MainWindow::apply_translations()
{
    update_window_title();
    m_file_menu->setTitle(tr(QStringLiteral("menu_file")));
    m_new_action->setText(tr(QStringLiteral("menu_new_project")));
    m_open_action->setText(tr(QStringLiteral("menu_open_project")));
    m_import_action->setText(tr(QStringLiteral("menu_import_video")));
    m_save_action->setText(tr(QStringLiteral("menu_save_project")));
    m_export_action->setText(tr(QStringLiteral("export_video")));
    m_export_clips_action->setText(tr(QStringLiteral("export_clips")));
    m_exit_action->setText(tr(QStringLiteral("menu_exit")));
    m_key_controller->apply_translations();
    update_version_actions();
    m_detect_menu->setTitle(tr(QStringLiteral("menu_detect")));
    detect_action(DetectKind::silence)->setText(tr(QStringLiteral("menu_detect_silences")));
    detect_action(DetectKind::black)->setText(tr(QStringLiteral("menu_detect_black")));
    detect_action(DetectKind::scene)->setText(tr(QStringLiteral("menu_detect_scenes")));
    m_view_menu->setTitle(tr(QStringLiteral("menu_view")));
    m_effects_action->setText(tr(QStringLiteral("menu_view_effects")));
    m_recent_menu->setTitle(tr(QStringLiteral("menu_recent")));
    // Rebuilt so the Clear entry's text follows the language.
    rebuild_recent_menu();

    m_language_spanish_button->setText(QStringLiteral("ES"));
    m_language_english_button->setText(QStringLiteral("EN"));
    m_language_spanish_button->setChecked(m_session->language() == QLatin1String("es"));
    // Both buttons are set from the session, so at most one of them is checked.
    m_language_english_button->setChecked(m_session->language() == QLatin1String("en"));

    // The placeholder is used only while no project is open. Otherwise the label keeps the text
    // from update_clip_info, whose field names are fixed.
    if (!m_session->current_project())
        m_clip_info_label->setText(tr(QStringLiteral("clip_info_placeholder")));

    // The timeline and the player each receive a translator that reads the current language on
    // every call.
    m_timeline->set_translator(translator());
    m_player->set_translator(translator());

    m_footer_label->setText(tr(QStringLiteral("footer_copyright")));
    // The timeline's own tooltips came back above: a refusal's reason goes over them again.
    m_gate->refresh();
}

void MainWindow::check_ffmpeg_available()
{
    // Nothing is shown when the tools are configured. Otherwise the message lists the paths found
    // or expected for both tools.
    if (m_config.is_ffmpeg_configured())
        return;
    const QString ffmpeg = found_or_expected([this] { return m_config.get_ffmpeg_path(); }, QStringLiteral("ffmpeg"));
    const QString ffprobe = found_or_expected([this] { return m_config.get_ffprobe_path(); }, QStringLiteral("ffprobe"));
    const QString message =
        QStringLiteral("FFmpeg no está disponible.\n\nFFmpeg es parte del núcleo del software y debe estar ubicado junto "
                       "al ejecutable.\nDirectorio base: ")
        + get_base_dir_const() + QStringLiteral("\nRutas esperadas:\n- ") + ffmpeg + QStringLiteral("\n- ") + ffprobe
        + QStringLiteral("\n\nLa aplicación no puede continuar sin FFmpeg.");
    get_logger().error(message);
    // The box is modal, but construction carries on after it closes; the window is still built.
    prompter().critical(this, QStringLiteral("Error crítico - FFmpeg no disponible"), message);
}

void MainWindow::update_ui_state()
{
    m_project_controller->update_ui_state();
}

void MainWindow::update_clip_info()
{
    if (!m_session->current_metadata())
        return;
    const VideoMetadata& m = *m_session->current_metadata();
    const auto line = [](const QString& label, const QString& value) -> QString {
        // The value is HTML-escaped, because file names and codec names may contain "<" or "&".
        // The labels are fixed or translated texts.
        return QStringLiteral("<b>") + label + QStringLiteral("</b> ") + value.toHtmlEscaped();
    };
    QStringList lines{
        line(QStringLiteral("Archivo:"), QFileInfo(m.path).fileName()),
        line(QStringLiteral("Resolución:"), QStringLiteral("%1x%2").arg(m.width).arg(m.height)),
        line(QStringLiteral("FPS:"), QString::number(m.fps, 'f', 2)),
        line(QStringLiteral("Duración:"), QString::number(m.duration, 'f', 2) + QStringLiteral("s")),
        line(QStringLiteral("Codec Video:"), m.codec_video),
        line(QStringLiteral("Codec Audio:"), m.codec_audio.value_or(QStringLiteral("N/A"))),
        line(QStringLiteral("Formato:"), m.format_name),
        line(QStringLiteral("Tamaño:"), QString::number(static_cast<double>(m.size) / 1048576.0, 'f', 2) + QStringLiteral(" MB")),
    };
    // What the version kept for an undo holds on the disk, while there is one.
    if (m_edit_controller->kept_version())
        lines << line(tr(QStringLiteral("clip_info_kept")), export_plan::format_bytes(m_edit_controller->kept_version_size()));
    // Joined with <br> into one rich-text block for the label.
    m_clip_info_label->setText(lines.join(QStringLiteral("<br>")));
}

void MainWindow::set_effects_panel_visible(bool visible)
{
    if (m_effects_action->isChecked() != visible) {
        // Comes back here through the action's toggled signal.
        m_effects_action->setChecked(visible);
        return;
    }
    // Reached only once the action's check mark agrees with the request, so the panel and the menu
    // stay in step.
    m_effects_area->setVisible(visible);
    // Skips the write when the setting already holds this value.
    if (m_config.get_effects_panel_visible() == visible)
        return;
    try {
        m_config.set_effects_panel_visible(visible);
    } catch (const std::exception&) {
        // Already logged by the settings; the panel still follows the choice for this session.
    }
}

void MainWindow::show_track_thumbnails(bool fresh_only)
{
    // With no project or no metadata, the timeline's thumbnails are cleared.
    if (!m_session->current_project() || !m_session->current_metadata()) {
        m_timeline->set_thumbnails({});
        return;
    }
    const Project& project = *m_session->current_project();
    std::optional<QDateTime> not_before;
    // With fresh_only, stills older than the video file's last modification are ignored, so stills
    // of an earlier version of the video are not shown.
    if (fresh_only)
        not_before = QFileInfo(project.input_path).lastModified();
    // Loads THUMBNAIL_COUNT stills from the project's thumbs folder, spread over the video's
    // duration.
    m_timeline->set_thumbnails(TrackThumbnails::load_folder(
        project.thumbs_dir(), m_session->current_metadata()->duration, THUMBNAIL_COUNT, not_before));
}

void MainWindow::generate_thumbnails()
{
    // Stills left from an earlier run show at once, unless the video has changed since.
    show_track_thumbnails(true);
    if (!m_session->current_project() || !m_session->current_metadata())
        return;
    // Any earlier thumbnails job is stopped and released before a new one takes the role.
    stop_thumbnail_thread();
    auto* job = new ThumbnailGenerator(m_session->current_project()->input_path, m_session->current_project()->thumbs_dir(), THUMBNAIL_COUNT);
    connect(job, &ThumbnailGenerator::finished, this, &MainWindow::on_thumbnail_finished);
    connect(job, &ThumbnailGenerator::error, this,
        [](const QString& error) { get_logger().error(QStringLiteral("Error generando thumbnails: ") + error); });
    // The host runs the job under the thumbnails role. Its finished signal loads the new stills
    // and releases it.
    m_job_host->start(job, JobHost::Role::thumbnails);
}

void MainWindow::on_thumbnail_finished()
{
    // Shows whatever has been written to the folder by now.
    show_track_thumbnails(true);
    // The signal may come from a job that was already replaced; it is released all the same.
    auto* job = qobject_cast<Job*>(sender());
    // sender() is null when this is called directly and not through a signal. The host's current
    // thumbnails job is then released instead.
    if (!job)
        job = m_job_host->job(JobHost::Role::thumbnails);
    m_job_host->release(job);
}

void MainWindow::stop_thumbnail_thread()
{
    Job* job = m_job_host->job(JobHost::Role::thumbnails);
    if (!job)
        return;
    // Stopped first and then released, so the host no longer holds it under the thumbnails role.
    m_job_host->stop(job);
    m_job_host->release(job);
}

void MainWindow::open_export_folder(const QString& exported_file)
{
    if (!m_session->current_project())
        return;
    // Absolute: the file manager does not share this process's working folder.
    const QString folder = QDir(m_session->current_project()->exports_dir()).absolutePath();
    QString error;
    bool opened = false;
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(folder))
        error = QStringLiteral("No se pudo crear la carpeta ") + folder;
    else
        opened = platform::open_folder(folder, &error);
    if (!opened) {
        get_logger().error(QStringLiteral("Error abriendo carpeta de exportación: ") + error);
        QString text = tr(QStringLiteral("export_open_folder_error"), {{QStringLiteral("error"), error}});
        // When the exported file is known, its full native path is added, so the user can still
        // find it by hand.
        if (!exported_file.isEmpty())
            text += QStringLiteral("\n\n")
                + tr(QStringLiteral("export_saved_at"),
                    {{QStringLiteral("path"), QDir::toNativeSeparators(QFileInfo(exported_file).absoluteFilePath())}});
        prompter().warning(this, tr(QStringLiteral("dialog_error")), text);
    }
}

void MainWindow::show_notice(const QString& text)
{
    m_footer_notice_label->setText(text);
    m_footer_label->hide();
    m_footer_notice_label->show();
    // Restarting the timer resets it, so each notice stays up for NOTICE_MS from when it was
    // shown, even if it replaces an earlier one.
    m_footer_notice_timer->start(NOTICE_MS);
}

void MainWindow::stop_all_threads()
{
    Log& log = get_logger();
    JobHost& jobs = *m_job_host;

    // 1.
    stop_thumbnail_thread();

    // 2-3. The export controller releases its job in its own final handler.
    Job* export_job = jobs.job(JobHost::Role::export_video);
    // A running export is only stopped here. Releasing it is left to the export controller.
    if (export_job && export_job->isRunning()) {
        log.info(QStringLiteral("Deteniendo exportación activa..."));
        // stop returning false means the export was still active after the wait. That is only
        // logged.
        if (!jobs.stop(export_job))
            log.warning(QStringLiteral("La exportación sigue activa durante el cierre"));
    }

    // 4. A cut job that exists but no longer runs is left to its own final handler.
    if (Job* cut = jobs.job(JobHost::Role::cut); cut && cut->isRunning()) {
        log.info(QStringLiteral("Deteniendo thread de corte..."));
        jobs.stop(cut);
        jobs.release(cut);
    }

    // 5-6. Every other job: stopped when it runs, then released.
    for (Job* job : jobs.jobs()) {
        // The export job is skipped because it was dealt with above.
        if (job == export_job)
            continue;
        // A job that has already ended is left to its own final handler and is not released here.
        if (job->isRunning()) {
            jobs.stop(job);
            jobs.release(job);
        }
    }
}

std::optional<QString> MainWindow::effects_filtergraph() const
{
    if (!m_session->current_project())
        return std::nullopt;
    // 1920×1080 is used when there is no metadata. on_effects_changed calls this only when
    // metadata exists.
    const int width = m_session->current_metadata() ? m_session->current_metadata()->width : 1920;
    const int height = m_session->current_metadata() ? m_session->current_metadata()->height : 1080;
    try {
        const QString graph = m_session->current_project()->edit_graph.build_ffmpeg_filtergraph(width, height);
        // An empty graph gives nullopt, the same result as a failure to build one.
        if (!graph.isEmpty())
            return graph;
    } catch (const std::exception& e) {
        get_logger().error(QStringLiteral("Error construyendo el filtergraph: ") + error_text(e));
    }
    return std::nullopt;
}

void MainWindow::on_effects_changed(const std::vector<EffectSettings>& effects)
{
    if (!m_session->current_project())
        return;
    // Stored in the project even without metadata; the preview's filtergraph is updated only when
    // metadata exists.
    m_session->current_project()->edit_graph.effects = effects;
    if (m_session->current_metadata())
        m_effects_panel->set_filtergraph(effects_filtergraph());

    QStringList active;
    for (const EffectSettings& effect : effects)
        if (effect.enabled)
            active.append(effect.name);
    Log& log = get_logger();
    log.info(active.isEmpty() ? QStringLiteral("Efectos actualizados - Sin efectos activos")
                              : QStringLiteral("Efectos actualizados - Activos: ") + active.join(QStringLiteral(", ")));
    // The project is saved after every change to the effects.
    if (save_project_after_edit())
        log.debug(QStringLiteral("Proyecto guardado con efectos actualizados"));
}

bool MainWindow::save_project_after_edit()
{
    try {
        m_project_manager.save_project(m_session->current_project());
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        get_logger().error(QStringLiteral("Error guardando proyecto: ") + error);
        // One warning for each run of failures: a success resets the flag, so the next failure
        // after it warns again.
        if (!m_save_failure_shown) {
            m_save_failure_shown = true;
            prompter().warning(this, tr(QStringLiteral("dialog_save_failed_title")),
                tr(QStringLiteral("dialog_save_failed_message"), {{QStringLiteral("error"), error}}));
        }
        return false;
    }
    m_save_failure_shown = false;
    return true;
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape only leaves the timeline's cut mode. Any other key, or Escape outside cut mode, goes
    // to QMainWindow.
    if (event->key() == Qt::Key_Escape && m_timeline && m_timeline->cut_mode()) {
        m_timeline->cancel_cut();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    get_logger().info(QStringLiteral("Cerrando aplicación, deteniendo threads..."));
    // A new project's copy stops, and the half-made folder goes, before the program ends.
    m_project_controller->abandon_video_copy();
    // A cut or crop stopped by the close ends with a failure report. Nobody is left to read it,
    // and its modal message box would keep the program from ending until someone dismissed it.
    for (const JobHost::Role role : {JobHost::Role::cut, JobHost::Role::crop})
        if (Job* job = m_job_host->job(role))
            QObject::disconnect(job, nullptr, m_edit_controller, nullptr);
    // Runs after the disconnects above, so a cut or crop stopped here no longer reaches the edit
    // controller.
    stop_all_threads();
    // Saved after the jobs are stopped, and on every accepted close.
    save_window_state();
    event->accept();
}

void MainWindow::update_window_title()
{
    const std::shared_ptr<Project>& project = m_session->current_project();
    if (!project) {
        // With no project, the bare title is shown; otherwise the title includes the project's
        // display title in the current language.
        setWindowTitle(tr(QStringLiteral("app_title")));
        return;
    }
    setWindowTitle(tr(QStringLiteral("app_title_project"),
        {{QStringLiteral("title"), project->display_title(m_session->language())}}));
}

void MainWindow::rebuild_recent_menu()
{
    // Removed now, deleted later: the entry being chosen may be the one that led here.
    for (QAction* old : m_recent_menu->actions()) {
        m_recent_menu->removeAction(old);
        old->deleteLater();
    }
    const QStringList folders = m_config.existing_recent_projects();
    for (const QString& folder : folders) {
        // The entry shows the folder's last path component. The full native path is its tooltip
        // and the folder its data.
        QAction* action = m_recent_menu->addAction(QFileInfo(folder).fileName());
        action->setToolTip(QDir::toNativeSeparators(folder));
        action->setData(folder);
        connect(action, &QAction::triggered, this, [this, folder] {
            // Each choice reads the list afresh through the project's own checks.
            m_project_controller->open_project_folder(folder, Entry::open_recent);
        });
    }
    // The separator and Clear appear only when something is listed.
    if (!folders.isEmpty()) {
        m_recent_menu->addSeparator();
        QAction* clear = m_recent_menu->addAction(tr(QStringLiteral("menu_recent_clear")));
        clear->setObjectName(QStringLiteral("recentClearAction"));
        connect(clear, &QAction::triggered, this, [this] {
            try {
                m_config.set_recent_projects({});
            } catch (const std::exception&) {
                // Already logged by the settings.
            }
            // Rebuilt at once. The Clear action itself is among those removed and deleted later by
            // the loop above.
            rebuild_recent_menu();
        });
    }
    // Passes the answer it already has, so update_recent_availability does not read the settings
    // again.
    update_recent_availability(!folders.isEmpty());
}

std::optional<QString> MainWindow::dropped_video_path(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = mime->urls();
    // Exactly one local file. Dropping two files, or a remote URL, is refused.
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return std::nullopt;
    const QString path = urls.first().toLocalFile();
    // Folders are refused. Whether the file exists is not checked here.
    if (path.isEmpty() || QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}

// Accepts when the gate's verdict for a drop is anything but refuse and no modal dialog is open.
bool MainWindow::accepts_video_drop() const
{
    // A drop that would have to ask first counts: the question comes once it lands.
    return m_session->decide(Entry::drop).verdict != operation_policy::Verdict::refuse && !QApplication::activeModalWidget();
}

// A file is taken whenever it is one: what becomes of it is the gate's answer once it lands, with
// the reason in the footer when it is refused.
void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Decided from the dropped data alone. The gate is asked only once the drop lands.
    if (dropped_video_path(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    // The same test runs on each move, so the cursor keeps showing whether a drop would be taken.
    if (dropped_video_path(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const std::optional<QString> path = dropped_video_path(event->mimeData());
    if (!path) {
        event->ignore();
        return;
    }
    // Accepted before the flow runs, so the drag finishes at once.
    event->acceptProposedAction();
    get_logger().info(QStringLiteral("Video soltado en la ventana: ") + *path);
    // After the drop has returned: the drag's source is not kept waiting by a question or the
    // flow. The gate decides then, and says why when it refuses.
    QTimer::singleShot(0, this, [this, file = *path] { m_project_controller->create_project_from_path(file, Entry::drop); });
}

void MainWindow::open_video_when_shown(const QString& path)
{
    // Not shown yet: the path is kept, and showEvent opens it once the window is visible.
    if (!isVisible()) {
        m_video_on_show = path;
        return;
    }
    // From the event loop: a start-up still busy showing the window is not held up by the probe
    // and the copy, and a close meanwhile ends the program as usual.
    QTimer::singleShot(0, this, [this, path] { m_project_controller->create_project_from_path(path, Entry::command_line); });
}

void MainWindow::receive_launch(const QString& file)
{
    // A second launch brings this window forward, restoring it first if it was minimised.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // An empty file means the other launch only asked for the window to come forward.
    if (file.isEmpty())
        return;
    get_logger().info(QStringLiteral("Video recibido de otro inicio del programa: ") + file);
    QTimer::singleShot(0, this, [this, file] { m_project_controller->create_project_from_path(file, Entry::second_launch); });
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The std::exchange below empties the member as the timer is set up, so a later show, such as
    // after restoring from minimised, opens nothing again.
    if (m_video_on_show.isEmpty())
        return;
    // Once, after the window is on screen, so that the flow's boxes have it as their parent.
    QTimer::singleShot(0, this, [this, file = std::exchange(m_video_on_show, QString())] {
        m_project_controller->create_project_from_path(file, Entry::command_line);
    });
}

void MainWindow::bind_controls()
{
    m_gate->bind(m_new_action, Entry::new_project);
    m_gate->bind(m_import_action, Entry::import_video);
    m_gate->bind(m_open_action, Entry::open_project);
    m_gate->bind(m_save_action, Entry::save_project);
    m_gate->bind(m_export_action, Entry::export_video);
    // The timeline buttons pass a tooltip key along with their entry.
    m_gate->bind(m_timeline->cut_btn(), Entry::edit_clips, QStringLiteral("timeline_create_clip_tooltip"));
    m_gate->bind(m_timeline->apply_cut_btn(), Entry::cut);
    m_gate->bind(m_export_clips_action, Entry::export_clips);
    // Each detector counts as a clip edit and is refused whenever clip editing is refused.
    for (QAction* action : m_detect_actions)
        m_gate->bind(action, Entry::edit_clips);
    m_gate->bind(m_timeline->export_clips_btn(), Entry::export_clips);
    m_gate->bind(m_timeline->crop_btn(), Entry::crop, QStringLiteral("timeline_crop_tooltip"));
    using Key = KeyController::Key;
    for (int i = 0; i < KeyController::KEY_COUNT; ++i) {
        const auto key = Key(i);
        if (key == Key::undo || key == Key::redo)
            continue;  // they follow the edit history; the keys check the gate when pressed
        // Mark in, mark out and delete clip are clip edits; every other key except undo and redo
        // counts as playback.
        const bool clip_key = key == Key::mark_in || key == Key::mark_out || key == Key::delete_clip;
        m_gate->bind(m_key_controller->action(key), clip_key ? Entry::edit_clips : Entry::playback);
    }
    // Tooltips are shown inside menus, so a disabled action's tooltip gives the reason it is
    // refused.
    for (QMenu* menu : {m_file_menu, m_key_controller->edit_menu(), m_key_controller->playback_menu()})
        menu->setToolTipsVisible(true);
}

void MainWindow::update_recent_availability(std::optional<bool> has_entries)
{
    // Available when it lists something and the running operation allows opening a project;
    // otherwise its tooltip says why.
    const bool listed = has_entries ? *has_entries : !m_config.existing_recent_projects().isEmpty();
    const QString refusal = m_gate->refusal_text(Entry::open_recent);
    m_recent_menu->setEnabled(listed && refusal.isEmpty());
    m_recent_menu->menuAction()->setToolTip(refusal);
}

void MainWindow::on_operation_changed(Operation operation)
{
    update_recent_availability();
    // While a project is made or opened the editor shows the old one or none: nothing in it
    // may be used meanwhile, and the cursor says the program is busy.
    const bool waiting = operation == Operation::creating_project || operation == Operation::loading_project;
    // The flag keeps the override cursor to one push and one pop. Qt stacks override cursors, so
    // two pushes would need two restores.
    if (waiting && !m_busy_cursor) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        m_busy_cursor = true;
    } else if (!waiting && m_busy_cursor) {
        QGuiApplication::restoreOverrideCursor();
        m_busy_cursor = false;
    }
    // The whole central widget is disabled while a project is being made or loaded, and enabled
    // again afterwards.
    centralWidget()->setEnabled(!waiting);
}

void MainWindow::restore_window_state()
{
    const QByteArray saved = m_config.get_window_geometry();
    // Empty or unreadable saved data leaves the default size and position.
    if (!saved.isEmpty() && restoreGeometry(saved)) {
        // The screens may have changed since: the window comes back whole on one of them.
        const QScreen* target = QGuiApplication::screenAt(geometry().center());
        if (!target)
            target = screen() ? screen() : QGuiApplication::primaryScreen();
        if (target) {
            const QRect available = target->availableGeometry();
            const QRect placed = screen_fit::placed_within(geometry(), available);
            // The minimum is limited against the placed size through screen_fit::bounded, so the
            // setGeometry below is not pushed back above the space available.
            setMinimumSize(screen_fit::bounded(minimumSize(), placed.size()));
            setGeometry(placed);
        }
    }
    // The maximized state is applied even when no geometry was restored. Any restored geometry is
    // the normal size behind it.
    if (m_config.get_window_maximized())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::save_window_state()
{
    try {
        // The maximized flag is stored beside the geometry, and restore_window_state reads both.
        m_config.set_window_state(saveGeometry(), isMaximized());
    } catch (const std::exception&) {
        // Already logged by the settings; the next start uses the default size.
    }
}
