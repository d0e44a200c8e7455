#include "ui/shell/BackgroundCall.h"

#include <mutex>

#include <QCursor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>

namespace background {

namespace {

std::mutex& registry_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Threads that have started and not yet been deleted.
QList<QThread*>& registry()
{
    static QList<QThread*> threads;
    return threads;
}

void start_thread(QObject* context, std::function<void()> work, std::function<void()> done, bool busy)
{
    QThread* thread = QThread::create(std::move(work));
    {
        const std::lock_guard lock(registry_mutex());
        registry().append(thread);
    }
    // The cursor says the program is busy until the flow has its answer.
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    // Queued to the context's thread: it runs from the event loop, after whatever is under way.
    QObject::connect(thread, &QThread::finished, context, std::move(done), Qt::QueuedConnection);
    // Connected second, so delivered after `done`: a thread counts until its continuation has run.
    QObject::connect(thread, &QThread::finished, thread, [thread, busy] {
        {
            const std::lock_guard lock(registry_mutex());
            registry().removeAll(thread);
        }
        if (busy)
            QGuiApplication::restoreOverrideCursor();
        thread->deleteLater();
    });
    thread->start();
}

} // namespace

void start(QObject* context, std::function<void()> work, std::function<void()> done)
{
    start_thread(context, std::move(work), std::move(done), true);
}

void start_unseen(QObject* context, std::function<void()> work, std::function<void()> done)
{
    start_thread(context, std::move(work), std::move(done), false);
}

int running_count()
{
    const std::lock_guard lock(registry_mutex());
    return int(registry().size());
}

bool wait_for_all(int timeout_ms)
{
    QList<QThread*> threads;
    {
        const std::lock_guard lock(registry_mutex());
        threads = registry();
    }
    const QDeadlineTimer deadline(timeout_ms);
    for (QThread* thread : threads)
        if (!thread->wait(deadline))
            return false;
    return true;
}

} // namespace background
