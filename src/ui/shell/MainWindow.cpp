#include "ui/shell/MainWindow.h"

#include <QAction>
#include <functional>

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/store/AppConfig.h"
#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/platform/Platform.h"
#include "core/platform/Runtime.h"
#include "ui/effects/EffectsPanel.h"
#include "ui/shell/Prompter.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/shell/Translations.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/controllers/EditController.h"
#include "ui/controllers/ExportController.h"
#include "ui/controllers/PlaybackController.h"
#include "ui/controllers/ProjectController.h"
#include "ui/projects/OpenProjectDialog.h"

namespace {

// Where a missing tool is expected: the first place discovery looks.
QString expected_tool_path(const QString& tool)
{
    const QString file = platform::executable_name(tool);
    const std::optional<QString> resources = runtime::is_packaged() ? runtime::get_temp_dir() : std::nullopt;
    const QString root = resources ? *resources : runtime::get_base_dir();
    return QDir::cleanPath(QDir(root).filePath(QStringLiteral("tools/ffmpeg/bin/") + file));
}

QString found_or_expected(const std::function<QString()>& lookup, const QString& tool)
{
    try {
        return lookup();
    } catch (const std::exception&) {
        return expected_tool_path(tool);
    }
}

} // namespace

MainWindow::MainWindow() : MainWindow(get_config()) {}

MainWindow::MainWindow(AppConfig& config, QWidget* parent) : QMainWindow(parent), m_config(config)
{
    // 1. Store and state.
    current_language = m_config.get_language();

    m_job_host = new JobHost(JOB_STOP_TIMEOUT_MS, this);

    // 2. Controllers, before the widgets whose signals they receive.
    project_controller = new ProjectController(*this, ProjectController::default_dialog_factory(), this);
    export_controller = new ExportController(*this, this);
    playback_controller = new PlaybackController(*this, this);
    edit_controller = new EditController(*this, this);

    // 4. The sync timer, stopped.
    timeline_sync_timer = new QTimer(this);
    timeline_sync_timer->setInterval(SYNC_INTERVAL_MS);
    connect(timeline_sync_timer, &QTimer::timeout, playback_controller, &PlaybackController::sync_timeline_with_player);

    // 5.
    setup_ui();
    setup_menu();
    apply_translations();
    check_ffmpeg_available();
    update_ui_state();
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
    return translate(current_language, key, values);
}

Translator MainWindow::translator() const
{
    return [this](const QString& key, const QVariantMap& values) { return tr(key, values); };
}

void MainWindow::setup_ui()
{
    setWindowTitle(QStringLiteral("Tavello"));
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
    player = new VideoPlayerWidget(main_area);
    player->setObjectName(QStringLiteral("videoPlayer"));
    timeline = new TimelineWidget(main_area);
    timeline->setObjectName(QStringLiteral("timeline"));
    // The video takes the room the timeline does not need.
    main_layout->addWidget(player, 1);
    main_layout->addWidget(timeline, 0);
    wire_timeline();
    surface_layout->addWidget(main_area, 1);

    auto* footer = new QWidget(surface);
    footer->setObjectName(QStringLiteral("footerWidget"));
    footer->setFixedHeight(24);
    auto* footer_layout = new QHBoxLayout(footer);
    footer_layout->setContentsMargins(6, 0, 6, 0);
    footer_label = new QLabel(footer);
    footer_label->setObjectName(QStringLiteral("footerLabel"));
    footer_label->setTextFormat(Qt::RichText);
    footer_label->setAlignment(Qt::AlignCenter);
    footer_label->setOpenExternalLinks(true);
    footer_label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    footer_label->setStyleSheet(QStringLiteral("color: #627083; font-size: 11px; letter-spacing: 0.2px;"));
    footer_layout->addWidget(footer_label);
    footer_notice_label = new QLabel(footer);
    footer_notice_label->setObjectName(QStringLiteral("footerNoticeLabel"));
    footer_notice_label->setAlignment(Qt::AlignCenter);
    footer_notice_label->setTextFormat(Qt::PlainText);
    footer_notice_label->setStyleSheet(QStringLiteral("color: #cfe0ff; font-size: 12px;"));
    footer_notice_label->hide();
    footer_layout->addWidget(footer_notice_label);
    footer_notice_timer = new QTimer(this);
    footer_notice_timer->setSingleShot(true);
    connect(footer_notice_timer, &QTimer::timeout, this, [this] {
        footer_notice_label->hide();
        footer_label->show();
    });
    surface_layout->addWidget(footer);

    setCentralWidget(surface);

    statusBar()->setObjectName(QStringLiteral("mainStatusBar"));
    statusBar()->showMessage(QStringLiteral("Listo"));
    statusBar()->hide();

    // Kept up to date by the controllers, but placed in no layout and shown nowhere.
    effects_panel = new EffectsPanel(this);
    effects_panel->setObjectName(QStringLiteral("effectsPanel"));
    effects_panel->hide();
    connect(effects_panel, &EffectsPanel::effects_changed, this, &MainWindow::on_effects_changed);

    clip_info_label = new QLabel(QStringLiteral("Importa un video para ver información"), this);
    clip_info_label->setObjectName(QStringLiteral("clipInfoLabel"));
    clip_info_label->hide();
}

void MainWindow::wire_timeline()
{
    connect(timeline, &TimelineWidget::position_changed, playback_controller,
        &PlaybackController::on_timeline_position_changed);
    connect(timeline, &TimelineWidget::cut_changed, edit_controller, &EditController::on_cut_changed);
    connect(timeline, &TimelineWidget::apply_destructive_cut, edit_controller,
        &EditController::on_apply_destructive_cut);
    connect(timeline, &TimelineWidget::crop_requested, edit_controller, &EditController::on_open_crop_dialog);
}

void MainWindow::setup_menu()
{
    file_menu = menuBar()->addMenu(QString());
    const auto add = [this](const QKeySequence& shortcut) {
        QAction* action = file_menu->addAction(QString());
        action->setShortcut(shortcut);
        return action;
    };
    new_action = add(QKeySequence(QStringLiteral("Ctrl+N")));
    connect(new_action, &QAction::triggered, project_controller, &ProjectController::create_new_project);
    open_action = add(QKeySequence(QStringLiteral("Ctrl+O")));
    connect(open_action, &QAction::triggered, project_controller, &ProjectController::open_project);
    import_action = add(QKeySequence(QStringLiteral("Ctrl+I")));
    connect(import_action, &QAction::triggered, project_controller, &ProjectController::import_video);
    file_menu->addSeparator();
    save_action = add(QKeySequence(QStringLiteral("Ctrl+S")));
    connect(save_action, &QAction::triggered, project_controller, &ProjectController::save_current_project);
    export_action = add(QKeySequence(QStringLiteral("Ctrl+E")));
    connect(export_action, &QAction::triggered, export_controller, &ExportController::start_export);
    export_btn = export_action;
    file_menu->addSeparator();
    exit_action = add(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(exit_action, &QAction::triggered, this, &QWidget::close);

    auto* switcher = new QWidget(menuBar());
    switcher->setObjectName(QStringLiteral("languageSwitch"));
    auto* layout = new QHBoxLayout(switcher);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(6);
    const auto make_button = [&](const QString& text, const QString& language) {
        auto* button = new QPushButton(text, switcher);
        button->setObjectName(QStringLiteral("languageToggleButton"));
        button->setCheckable(true);
        connect(button, &QPushButton::clicked, this, [this, language] { set_language(language); });
        layout->addWidget(button);
        return button;
    };
    language_spanish_button = make_button(QStringLiteral("ES"), QStringLiteral("es"));
    language_english_button = make_button(QStringLiteral("EN"), QStringLiteral("en"));
    menuBar()->setCornerWidget(switcher, Qt::TopRightCorner);
}

void MainWindow::set_language(const QString& language)
{
    current_language = (language == QLatin1String("en")) ? QStringLiteral("en") : QStringLiteral("es");
    try {
        m_config.set_language(current_language);
    } catch (const std::exception&) {
        // Already logged by the settings; the switch still applies for this session.
    }
    apply_translations();
}

void MainWindow::apply_translations()
{
    setWindowTitle(tr(QStringLiteral("app_title")));
    file_menu->setTitle(tr(QStringLiteral("menu_file")));
    new_action->setText(tr(QStringLiteral("menu_new_project")));
    open_action->setText(tr(QStringLiteral("menu_open_project")));
    import_action->setText(tr(QStringLiteral("menu_import_video")));
    save_action->setText(tr(QStringLiteral("menu_save_project")));
    export_action->setText(tr(QStringLiteral("export_video")));
    exit_action->setText(tr(QStringLiteral("menu_exit")));

    language_spanish_button->setText(QStringLiteral("ES"));
    language_english_button->setText(QStringLiteral("EN"));
    language_spanish_button->setChecked(current_language == QLatin1String("es"));
    language_english_button->setChecked(current_language == QLatin1String("en"));

    if (!current_project)
        clip_info_label->setText(tr(QStringLiteral("clip_info_placeholder")));

    timeline->set_translator(translator());
    player->set_translator(translator());

    footer_label->setText(tr(QStringLiteral("footer_copyright")));
}

void MainWindow::check_ffmpeg_available()
{
    if (m_config.is_ffmpeg_configured()) {
        statusBar()->showMessage(QStringLiteral("FFmpeg disponible"));
        return;
    }
    const QString ffmpeg = found_or_expected([this] { return m_config.get_ffmpeg_path(); }, QStringLiteral("ffmpeg"));
    const QString ffprobe = found_or_expected([this] { return m_config.get_ffprobe_path(); }, QStringLiteral("ffprobe"));
    const QString message =
        QStringLiteral("FFmpeg no está disponible.\n\nFFmpeg es parte del núcleo del software y debe estar ubicado junto "
                       "al ejecutable.\nDirectorio base: ")
        + get_base_dir_const() + QStringLiteral("\nRutas esperadas:\n- ") + ffmpeg + QStringLiteral("\n- ") + ffprobe
        + QStringLiteral("\n\nLa aplicación no puede continuar sin FFmpeg.");
    get_logger().error(message);
    prompter().critical(this, QStringLiteral("Error crítico - FFmpeg no disponible"), message);
    statusBar()->showMessage(QStringLiteral("ERROR: FFmpeg no disponible"));
}

void MainWindow::update_ui_state()
{
    project_controller->update_ui_state();
}

void MainWindow::update_clip_info()
{
    if (!current_metadata)
        return;
    const VideoMetadata& m = *current_metadata;
    const auto line = [](const QString& label, const QString& value) -> QString {
        return QStringLiteral("<b>") + label + QStringLiteral("</b> ") + value.toHtmlEscaped();
    };
    const QStringList lines{
        line(QStringLiteral("Archivo:"), QFileInfo(m.path).fileName()),
        line(QStringLiteral("Resolución:"), QStringLiteral("%1x%2").arg(m.width).arg(m.height)),
        line(QStringLiteral("FPS:"), QString::number(m.fps, 'f', 2)),
        line(QStringLiteral("Duración:"), QString::number(m.duration, 'f', 2) + QStringLiteral("s")),
        line(QStringLiteral("Codec Video:"), m.codec_video),
        line(QStringLiteral("Codec Audio:"), m.codec_audio.value_or(QStringLiteral("N/A"))),
        line(QStringLiteral("Formato:"), m.format_name),
        line(QStringLiteral("Tamaño:"), QString::number(static_cast<double>(m.size) / 1048576.0, 'f', 2) + QStringLiteral(" MB")),
    };
    clip_info_label->setText(lines.join(QStringLiteral("<br>")));
}

void MainWindow::generate_thumbnails()
{
    if (!current_project || !current_metadata)
        return;
    stop_thumbnail_thread();
    auto* job = new ThumbnailGenerator(current_project->input_path, current_project->thumbs_dir(), THUMBNAIL_COUNT);
    connect(job, &ThumbnailGenerator::finished, this, &MainWindow::on_thumbnail_finished);
    connect(job, &ThumbnailGenerator::error, this,
        [](const QString& error) { get_logger().error(QStringLiteral("Error generando thumbnails: ") + error); });
    m_job_host->start(job, JobHost::Role::thumbnails);
}

void MainWindow::on_thumbnail_finished()
{
    statusBar()->showMessage(QStringLiteral("Thumbnails generados"));
    // The signal may come from a job that was already replaced; it is released all the same.
    auto* job = qobject_cast<Job*>(sender());
    if (!job)
        job = m_job_host->job(JobHost::Role::thumbnails);
    m_job_host->release(job);
}

void MainWindow::stop_thumbnail_thread()
{
    Job* job = m_job_host->job(JobHost::Role::thumbnails);
    if (!job)
        return;
    m_job_host->stop(job);
    m_job_host->release(job);
}

void MainWindow::open_export_folder(const QString& exported_file)
{
    if (!current_project)
        return;
    // Absolute: the file manager does not share this process's working folder.
    const QString folder = QDir(current_project->exports_dir()).absolutePath();
    QString error;
    bool opened = false;
    if (!QDir().mkpath(folder))
        error = QStringLiteral("No se pudo crear la carpeta ") + folder;
    else
        opened = platform::open_folder(folder, &error);
    if (!opened) {
        get_logger().error(QStringLiteral("Error abriendo carpeta de exportación: ") + error);
        QString text = tr(QStringLiteral("export_open_folder_error"), {{QStringLiteral("error"), error}});
        if (!exported_file.isEmpty())
            text += QStringLiteral("\n\n")
                + tr(QStringLiteral("export_saved_at"),
                    {{QStringLiteral("path"), QDir::toNativeSeparators(QFileInfo(exported_file).absoluteFilePath())}});
        prompter().warning(this, tr(QStringLiteral("dialog_error")), text);
    }
}

void MainWindow::show_notice(const QString& text)
{
    footer_notice_label->setText(text);
    footer_label->hide();
    footer_notice_label->show();
    footer_notice_timer->start(NOTICE_MS);
}

void MainWindow::stop_all_threads()
{
    Log& log = get_logger();
    JobHost& jobs = *m_job_host;

    // 1.
    stop_thumbnail_thread();

    // 2-3. The export controller releases its job in its own final handler.
    Job* export_job = jobs.job(JobHost::Role::export_video);
    if (export_job && export_job->isRunning()) {
        log.info(QStringLiteral("Deteniendo exportación activa..."));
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
        if (job == export_job)
            continue;
        if (job->isRunning()) {
            jobs.stop(job);
            jobs.release(job);
        }
    }
}

std::optional<QString> MainWindow::effects_filtergraph() const
{
    if (!current_project)
        return std::nullopt;
    const int width = current_metadata ? current_metadata->width : 1920;
    const int height = current_metadata ? current_metadata->height : 1080;
    try {
        const QString graph = current_project->edit_graph.build_ffmpeg_filtergraph(width, height);
        if (!graph.isEmpty())
            return graph;
    } catch (const std::exception& e) {
        get_logger().error(QStringLiteral("Error construyendo el filtergraph: ") + error_text(e));
    }
    return std::nullopt;
}

void MainWindow::on_effects_changed(const std::vector<EffectSettings>& effects)
{
    if (!current_project)
        return;
    current_project->edit_graph.effects = effects;
    if (current_metadata)
        effects_panel->set_filtergraph(effects_filtergraph());

    QStringList active;
    for (const EffectSettings& effect : effects)
        if (effect.enabled)
            active.append(effect.name);
    Log& log = get_logger();
    log.info(active.isEmpty() ? QStringLiteral("Efectos actualizados - Sin efectos activos")
                              : QStringLiteral("Efectos actualizados - Activos: ") + active.join(QStringLiteral(", ")));
    if (save_project_after_edit())
        log.debug(QStringLiteral("Proyecto guardado con efectos actualizados"));
}

bool MainWindow::save_project_after_edit()
{
    try {
        project_manager.save_project(current_project);
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        get_logger().error(QStringLiteral("Error guardando proyecto: ") + error);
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
    if (event->key() == Qt::Key_Escape && timeline && timeline->cut_mode) {
        timeline->cancel_cut();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    get_logger().info(QStringLiteral("Cerrando aplicación, deteniendo threads..."));
    // A cut or crop stopped by the close ends with a failure report. Nobody is left to read it,
    // and its modal message box would keep the program from ending until someone dismissed it.
    for (const JobHost::Role role : {JobHost::Role::cut, JobHost::Role::crop})
        if (Job* job = m_job_host->job(role))
            QObject::disconnect(job, nullptr, edit_controller, nullptr);
    stop_all_threads();
    event->accept();
}
