/*
 * Start-up helpers that main runs while the splash is up. A lazily built process clock gives the
 * milliseconds since the process began; show_main_window reads time through a replaceable Clock,
 * builds the window, sleeps only for what is left of the splash minimum, and shows the window
 * before closing the splash. The stale sweep then runs on a background thread.
 */
#include "ui/shell/Startup.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QSplashScreen>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/platform/Platform.h"
#include "ui/shell/BackgroundCall.h"

namespace startup {

std::optional<QString> setup_logging(const QString& log_file)
{
    try {
        Logger::instance().setup(log_file, Log::Level::Debug);
        return std::nullopt;
    } catch (const std::exception& e) {
        // Nothing is configured yet after a failed first setup: this one takes.
        Logger::instance().setup(QString(), Log::Level::Debug);
        const QString reason = error_text(e);
        get_logger().error(QStringLiteral("No se pudo abrir el log %1: %2").arg(log_file, reason));
        return reason;
    }
}

qint64 remaining_splash_ms(qint64 elapsed_ms, double minimum_seconds)
{
    // One second gives 1000 ms: at 350 ms elapsed 650 remain, and past 1000 the result clamps to
    // 0.
    const auto minimum_ms = static_cast<qint64>(std::llround(minimum_seconds * 1000.0));
    return std::max<qint64>(0, minimum_ms - elapsed_ms);
}

namespace {

// The process's age when it was first asked, and a timer running since then.
struct ProcessClock {
    qint64 age_at_start = 0;
    QDateTime started;
    QElapsedTimer timer;

    ProcessClock()
    {
        timer.start();
        // When the platform cannot tell the age it counts as 0, so times run from this first call;
        // the start moment is the wall clock minus that age.
        age_at_start = platform::process_age_ms().value_or(0);
        started = QDateTime::currentDateTime().addMSecs(-age_at_start);
    }
};

const ProcessClock& process_clock()
{
    // Built once, on the first call of either function below.
    static const ProcessClock clock;
    return clock;
}

} // namespace

qint64 since_process_start_ms()
{
    const ProcessClock& clock = process_clock();
    return clock.age_at_start + clock.timer.elapsed();
}

QDateTime process_start_time()
{
    return process_clock().started;
}

Clock real_clock()
{
    return Clock{&since_process_start_ms, [](qint64 ms) { QThread::msleep(static_cast<unsigned long>(ms)); }};
}

std::optional<QString> video_path_from_arguments(const QStringList& arguments)
{
    bool options_ended = false;
    // Index 0 is the program's name. Only the first "--" ends the options; a later "--", or "-x"
    // after it, is taken as a path.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!options_ended && argument == QLatin1String("--")) {
            options_ended = true;
            continue;
        }
        if (argument.isEmpty() || (!options_ended && argument.startsWith(QLatin1Char('-'))))
            continue;
        QString path = argument;
        if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            // A file: argument that QUrl does not read as a local file is skipped and the search
            // goes on.
            if (!url.isLocalFile())
                continue;
            path = url.toLocalFile();
        }
        // The first accepted argument wins: a relative path is joined to the current folder, and
        // cleanPath drops "." and ".." parts.
        return QDir::cleanPath(QDir::current().absoluteFilePath(path));
    }
    return std::nullopt;
}

std::unique_ptr<QWidget> show_main_window(QApplication& app, QSplashScreen& splash,
    const std::function<std::unique_ptr<QWidget>()>& build_window, const QIcon& icon, const Clock& clock, Times* times)
{
    Times measured;
    const qint64 start = clock.elapsed_ms();
    measured.before_ms = start;
    // Lets the splash, shown before this call, paint before the blocking build.
    app.processEvents();

    std::unique_ptr<QWidget> window = build_window();
    if (!icon.isNull())
        window->setWindowIcon(icon);
    app.processEvents();
    const qint64 built = clock.elapsed_ms();
    measured.build_ms = built - start;

    // The minimum counts from the mark, not from the process start: a 400 ms build sleeps 600 ms,
    // a 1300 ms build none.
    const qint64 wait = remaining_splash_ms(built - start);
    if (wait > 0) {
        clock.sleep_ms(wait);
        app.processEvents();
    }
    const qint64 before_show = clock.elapsed_ms();
    measured.splash_wait_ms = before_show - built;

    // Shown before the splash is told to finish on it: finish() waits (up to a second) for the
    // window to be exposed, which a window not yet shown never is.
    window->show();
    splash.finish(window.get());
    app.processEvents();
    measured.show_ms = clock.elapsed_ms() - before_show;

    get_logger().debug(QStringLiteral("Tiempo de arranque: %1 ms desde el inicio del proceso (splash a los %2 ms, "
                                      "ventana principal creada en %3 ms y mostrada en %4 ms, sin contar la espera "
                                      "mínima del splash)")
                           .arg(measured.startup_ms())
                           .arg(measured.before_ms)
                           .arg(measured.build_ms)
                           .arg(measured.show_ms));
    if (times)
        *times = measured;
    return window;
}

void start_stale_sweep(QObject* context, const temporaries::StalePlaces& places)
{
    background::start_unseen(
        context,
        [places] {
            try {
                temporaries::remove_stale_temporaries(places);
            } catch (const std::exception& e) {
                get_logger().warning(QStringLiteral("No se pudieron eliminar los temporales huérfanos: ") + error_text(e));
            }
        },
        [] {});
}

} // namespace startup
