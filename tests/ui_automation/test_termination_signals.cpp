// A termination request from the system closes the main windows in order, even behind a modal
// dialog, and only the first request is handled that way.
#include <gtest/gtest.h>

#include <csignal>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "ui/platform/TerminationSignals.h"

// POSIX signals only.
#ifdef Q_OS_UNIX

namespace {

class ClosingWindow final : public QWidget {
public:
    int close_events = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++close_events;
        event->accept();
    }
};

bool has_default_action(int number)
{
    struct sigaction current = {};
    ::sigaction(number, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

TEST(TerminationSignals, SigtermClosesTheMainWindowEvenWhileAModalDialogBlocksIt)
{
    ClosingWindow window;
    window.setWindowTitle(QStringLiteral("Main"));
    window.show();
    // A window-modal dialog, as the progress dialog of a cut: the window refuses closes from the
    // window system while it is up.
    QDialog progress(&window);
    progress.setWindowModality(Qt::WindowModal);
    progress.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));

    TerminationSignals* watcher = TerminationSignals::install(*qApp);
    ASSERT_NE(watcher, nullptr);
    EXPECT_EQ(TerminationSignals::install(*qApp), watcher) << "installed once per process";
    EXPECT_FALSE(has_default_action(SIGTERM));
    QSignalSpy requested(watcher, &TerminationSignals::termination_requested);

    ASSERT_EQ(std::raise(SIGTERM), 0);
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, 5000);
    EXPECT_EQ(requested.first().first().toInt(), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    EXPECT_EQ(window.close_events, 1);

    // From now on a request ends the process at once: the user insists.
    EXPECT_TRUE(has_default_action(SIGTERM));
    EXPECT_TRUE(has_default_action(SIGHUP));
    EXPECT_TRUE(has_default_action(SIGINT));
}

} // namespace

#endif
