#include "ui/platform/TerminationSignals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "core/base/Logger.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The handler only writes the signal's number into a socket; the GUI thread reads it.
int g_pipe[2] = {-1, -1};

void on_signal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

void restore_default_actions()
{
    for (int number : kSignals)
        std::signal(number, SIG_DFL);
}

QString signal_name(int number)
{
    switch (number) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    case SIGINT: return QStringLiteral("SIGINT");
    }
    return QString::number(number);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::on_readable);
}

TerminationSignals::~TerminationSignals()
{
    restore_default_actions();
}

TerminationSignals* TerminationSignals::install(QApplication& app)
{
    if (g_pipe[0] >= 0)
        return app.findChild<TerminationSignals*>(QString(), Qt::FindDirectChildrenOnly);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return nullptr;
    ::fcntl(g_pipe[0], F_SETFL, ::fcntl(g_pipe[0], F_GETFL) | O_NONBLOCK);
    auto* watcher = new TerminationSignals(&app);

    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals)
        ::sigaction(number, &action, nullptr);
    return watcher;
}

void TerminationSignals::on_readable()
{
    unsigned char byte = 0;
    if (::read(g_pipe[1], &byte, 1) != 1)
        return;
    // A second request while the windows close takes the default action: the user insists.
    restore_default_actions();
    m_notifier->setEnabled(false);

    const int number = byte;
    get_logger().info(QStringLiteral("Señal %1 recibida, cerrando aplicación...").arg(signal_name(number)));
    emit termination_requested(number);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Main windows only: dialogs and tool windows belong to one and go with it.
        if (window->isVisible() && !window->parentWidget())
            window->close();
    }
}

#else

// Windows sends a GUI process no such signals: the end of a session reaches the windows through
// Qt's own session handling, so nothing is installed here.
TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals() = default;

TerminationSignals* TerminationSignals::install(QApplication&)
{
    return nullptr;
}

void TerminationSignals::on_readable() {}

#endif
