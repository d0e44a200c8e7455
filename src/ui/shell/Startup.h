#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QApplication;
class QIcon;
class QSplashScreen;
class QWidget;

// The part of start-up that runs while the splash is up: the main window is built, the splash
// stays for at least a second, then the window takes over.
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

// Time source and sleep, replaceable in tests.
struct Clock {
    std::function<qint64()> elapsed_ms;        // monotonic milliseconds since some fixed point
    std::function<void(qint64 ms)> sleep_ms;  // blocks the calling thread
};
Clock real_clock();

// What one start-up took, in ms.
struct Times {
    qint64 build_ms = 0;        // constructing the main window (and the events after it)
    qint64 splash_wait_ms = 0;  // the sleep that completes the splash's minimum
    qint64 show_ms = 0;         // showing the window until it is on screen and the splash is gone
    // Start-up as the user feels it, without the splash's deliberate wait.
    qint64 startup_ms() const { return build_ms + show_ms; }
};

// Notes the splash's start mark, builds the window with `build_window`, gives it `icon` when that
// is not empty, keeps the splash up until `SPLASH_MINIMUM_SECONDS` have passed since the mark,
// shows the window and closes the splash once the window is on screen. Logs the start-up time
// (debug).
std::unique_ptr<QWidget> show_main_window(QApplication& app, QSplashScreen& splash,
    const std::function<std::unique_ptr<QWidget>()>& build_window, const QIcon& icon, const Clock& clock = real_clock(),
    Times* times = nullptr);

} // namespace startup
