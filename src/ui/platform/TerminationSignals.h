#pragma once

#include <QObject>

class QApplication;
class QSocketNotifier;

// Ends the program in order when the system asks it to: SIGTERM (log-out, shut-down, `kill`),
// SIGHUP (its terminal went away) and SIGINT (Ctrl+C in the terminal that started it).
//
// Without this the process would die on the spot, with a cut or crop half done and ffmpeg still
// writing temporary files. Instead the request becomes, on the GUI thread, a close of every main
// window, exactly as if the user had closed it: the main window stops its jobs within its bounded
// waits and the program leaves its event loop. The close goes through even while a modal dialog
// (such as the progress dialog of a destructive edit) blocks the window for the user.
//
// Only the first request is handled this way; a second one while closing takes the default action
// and ends the process at once.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    // Installs the handlers once per process; the object is owned by `app`. Returns null when the
    // handlers could not be installed (the signals then keep their default action).
    static TerminationSignals* install(QApplication& app);
    ~TerminationSignals() override;

signals:
    // Emitted on the GUI thread with the signal's number, before the windows are closed.
    void termination_requested(int signal_number);

private:
    explicit TerminationSignals(QObject* parent);
    void on_readable();

    QSocketNotifier* m_notifier = nullptr;
};
