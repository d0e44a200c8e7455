// Start-up: logging, the application and its identity, the theme, the splash while the main
// window is built, then the event loop.
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSplashScreen>
#include <QThread>

#include "core/JobRelease.h"
#include "core/Logger.h"
#include "core/Platform.h"
#include "core/Resources.h"
#include "ui/DarkTheme.h"
#include "ui/GeometryDump.h"
#include "ui/MainWindow.h"
#include "ui/SplashScreen.h"
#include "ui/TerminationSignals.h"
#include "ui/Startup.h"

namespace {

// How long the end of the process waits for jobs that outlived the window's own waits.
constexpr int EXIT_JOB_WAIT_MS = 10000;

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
    // 1. Nothing logs before this.
    Logger::instance().setup(QStringLiteral("work/logs/app.log"), Log::Level::Debug);

    // 2-3.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavello"));
    QApplication::setOrganizationName(QStringLiteral("Tavello"));

    // 4.
    platform::set_app_user_model_id(QStringLiteral("Brisolen.Tavello"));

    // 5.
    const QIcon icon = load_app_icon();
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);

    // 6.
    apply_dark_theme(app);
    GeometryDump::install_if_requested(app);
    TerminationSignals::install(app);

    // 7-8.
    std::unique_ptr<QSplashScreen> splash = create_splash_screen(app, resource_path);
    splash->show();
    splash->raise();
    splash->activateWindow();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }

    // 9-13.
    std::unique_ptr<QWidget> window = startup::show_main_window(
        app, *splash, [] { return std::make_unique<MainWindow>(); }, icon);

    // 14.
    const int code = QApplication::exec();
    splash.reset();
    window.reset();

    // A job that did not stop within the window's waits is never destroyed while it runs: wait
    // for it a while longer, and if it still runs, leave without tearing anything down under it.
    if (!JobRelease::wait_for_released(EXIT_JOB_WAIT_MS)) {
        get_logger().warning(QStringLiteral("Saliendo con trabajos en segundo plano todavía activos"));
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
