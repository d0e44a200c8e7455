#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "core/store/Temporaries.h"

class QApplication;
class QDateTime;
class QObject;
class QIcon;
class QSplashScreen;
class QWidget;

// The part of start-up that runs while the splash is up: the main window is built, the splash
// stays for at least a second, then the window takes over; once it has, the clean-up of what
// earlier runs left behind starts beside it.
namespace startup {

// Configures the process-wide logger with `log_file` at the debug level. When the file cannot be
// made (the work folder cannot be created where the program runs), the logger writes to standard
// output only and the reason is returned, for the user to see once the application exists.
std::optional<QString> setup_logging(const QString& log_file);

// The video named on the command line (`tavello /path/video.mp4`, as "Open with" starts it):
// the first argument after the program's own name that is not an option ("-x", "--x"; "--" ends
// the options), a file: URL taken as its local path, a relative path made absolute against the
// current folder. Nothing when no such argument is given. Whether the file exists is left to the
// new-project flow, which reports it.
std::optional<QString> video_path_from_arguments(const QStringList& arguments);

inline constexpr double SPLASH_MINIMUM_SECONDS = 1.0;

// How long the splash must still stay, in ms, when `elapsed_ms` have passed since its start mark.
qint64 remaining_splash_ms(qint64 elapsed_ms, double minimum_seconds = SPLASH_MINIMUM_SECONDS);

// Milliseconds since the process began: since the system created it where the system tells
// (platform::process_age_ms), otherwise since the first call. main() calls it first of all.
qint64 since_process_start_ms();
// The moment the process began, on the wall clock (what file times are compared with).
QDateTime process_start_time();

// Time source and sleep, replaceable in tests.
struct Clock {
    std::function<qint64()> elapsed_ms;        // monotonic milliseconds since the process began
    std::function<void(qint64 ms)> sleep_ms;  // blocks the calling thread
};
Clock real_clock();

// What one start-up took, in ms.
struct Times {
    qint64 before_ms = 0;       // from the process's start to the splash's start mark
    qint64 build_ms = 0;        // constructing the main window (and the events after it)
    qint64 splash_wait_ms = 0;  // the sleep that completes the splash's minimum
    qint64 show_ms = 0;         // showing the window until it is on screen and the splash is gone
    // Start-up as the user feels it, from the process's start, without the splash's deliberate
    // wait.
    qint64 startup_ms() const { return before_ms + build_ms + show_ms; }
};

// Notes the splash's start mark, builds the window with `build_window`, gives it `icon` when that
// is not empty, keeps the splash up until `SPLASH_MINIMUM_SECONDS` have passed since the mark,
// shows the window and closes the splash once the window is on screen. Logs the start-up time
// (debug).
std::unique_ptr<QWidget> show_main_window(QApplication& app, QSplashScreen& splash,
    const std::function<std::unique_ptr<QWidget>()>& build_window, const QIcon& icon, const Clock& clock = real_clock(),
    Times* times = nullptr);

// Starts the removal of what crashed or killed runs left behind (temporaries::remove_stale_temporaries)
// on a thread of its own and returns at once: called once the main window is up, so that nothing
// the projects folder holds delays the first window. The removals are logged from that thread.
void start_stale_sweep(QObject* context, const temporaries::StalePlaces& places);

} // namespace startup
