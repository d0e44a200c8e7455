// Start-up: the application and its identity, one copy per work folder, logging, the theme, the
// splash while the main window is built, the clean-up of earlier runs beside the shown window,
// then the event loop.
#include <cstdio>
#include <cstdlib>

#include <optional>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QSplashScreen>
#include <QThread>

#include "core/store/AppConfig.h"
#include "core/jobs/JobHost.h"
#include "core/base/Logger.h"
#include "core/platform/Platform.h"
#include "core/platform/Resources.h"
#include "core/store/Temporaries.h"
#include "ui/shell/BackgroundCall.h"
#include "ui/shell/DarkTheme.h"
#include "ui/shell/GeometryDump.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/SingleInstance.h"
#include "ui/shell/SplashScreen.h"
#include "ui/shell/Startup.h"
#include "ui/platform/TerminationSignals.h"
#include "ui/shell/Translations.h"

namespace {

// How long the end of the process waits for jobs that outlived the window's own waits.
constexpr int EXIT_JOB_WAIT_MS = 10000;

// Everything the program keeps (projects, settings, the log) lies under this folder of the
// folder it is started in.
const QString WORK_FOLDER = QStringLiteral("work");

// The application icon, or an empty icon when it cannot be found or read.
QIcon load_app_icon()
{
    try {
        const QPixmap pixmap(get_app_icon_path());
        if (!pixmap.isNull())
            return QIcon(pixmap);
    } catch (const std::exception&) {
    }
    return QIcon();
}

} // namespace

int main(int argc, char* argv[])
{
    // The start-time line and the clean-up of earlier runs count from here on.
    startup::since_process_start_ms();

    // Output piped into a program that has ended (`tavello | head`) must not end this one.
    platform::ignore_broken_pipe();

    // 1-2.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavello"));
    QApplication::setOrganizationName(QStringLiteral("Tavello"));

    // 3. One copy per work folder, settled before anything is written there. A later start hands
    // its file over to the copy that runs and ends, having written nothing.
    const std::optional<QString> video = startup::video_path_from_arguments(QCoreApplication::arguments());
    SingleInstance instance(WORK_FOLDER);
    switch (instance.acquire(video.value_or(QString()))) {
    case SingleInstance::Role::HandedOver:
        return EXIT_SUCCESS;
    case SingleInstance::Role::Unreachable:
        std::fprintf(stderr, "%s\n", instance.problem().toUtf8().constData());
        return EXIT_FAILURE;
    case SingleInstance::Role::Primary:
        break;
    }

    // 4. Nothing logs before this. Without a work folder the program still starts, logging to
    // standard output only, and says so once the application exists.
    const std::optional<QString> logging_failure
        = startup::setup_logging(WORK_FOLDER + QStringLiteral("/logs/app.log"));
    if (!instance.problem().isEmpty())
        get_logger().warning(instance.problem());

    // 5.
    platform::set_app_user_model_id(QStringLiteral("Brisolen.Tavello"));

    // 6.
    const QIcon icon = load_app_icon();
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);

    // 7.
    apply_dark_theme(app);
    GeometryDump::install_if_requested(app);
    TerminationSignals::install(app);

    if (logging_failure) {
        const QString language = get_config().get_language();
        prompter().warning(nullptr, translate(language, QStringLiteral("dialog_work_folder_error_title")),
            translate(language, QStringLiteral("dialog_work_folder_error"),
                {{QStringLiteral("folder"), QDir::currentPath()}, {QStringLiteral("error"), *logging_failure}}));
    }

    // 8-9.
    std::unique_ptr<QSplashScreen> splash = create_splash_screen(app, resource_path);
    splash->show();
    splash->raise();
    splash->activateWindow();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }

    // 10-14.
    MainWindow* main_window = nullptr;
    std::unique_ptr<QWidget> window = startup::show_main_window(
        app, *splash,
        [&main_window] {
            auto built = std::make_unique<MainWindow>();
            main_window = built.get();
            return built;
        },
        icon);

    // What a crashed or killed run left behind, unless a live process still owns it: removed
    // beside the window, which nothing in the projects folder may hold back.
    startup::start_stale_sweep(main_window,
        temporaries::StalePlaces{.projects_dir = WORK_FOLDER + QStringLiteral("/projects"),
            .config_file = AppConfig::default_config_path(),
            .temp_dir = QDir::tempPath(),
            .started = startup::process_start_time()});

    // A video named on the command line ("Open with Tavello") becomes a new project once the
    // event loop runs.
    if (video)
        main_window->open_video_when_shown(*video);
    // Files handed over by later starts, from now on and those that came while the window was
    // being built.
    QObject::connect(&instance, &SingleInstance::launch_received, main_window, &MainWindow::receive_launch);
    instance.deliver_launches();

    // 15.
    const int code = QApplication::exec();
    // A start from now on waits for this copy to end and then takes the folder.
    instance.stop_listening();
    splash.reset();
    window.reset();

    // A job that did not stop within the window's waits is never destroyed while it runs: wait
    // for it a while longer, and if it still runs, leave without tearing anything down under it.
    if (!JobHost::wait_for_released(EXIT_JOB_WAIT_MS) || !background::wait_for_all(EXIT_JOB_WAIT_MS)) {
        get_logger().warning(QStringLiteral("Saliendo con trabajos en segundo plano todavía activos"));
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
