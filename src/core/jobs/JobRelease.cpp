#include "core/jobs/JobRelease.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QThread>

namespace {

// Only the GUI thread touches this list.
QList<QPointer<QThread>>& released_jobs()
{
    static QList<QPointer<QThread>> jobs;
    return jobs;
}

void drop_gone_jobs()
{
    released_jobs().removeIf([](const QPointer<QThread>& job) { return job.isNull() || job->isFinished(); });
}

} // namespace

void JobRelease::release(QThread* job)
{
    if (!job)
        return;
    // Connected before the check: a thread that ends in between still reaches deleteLater, either
    // through its signal or through the check below (deleteLater twice is harmless).
    QObject::connect(job, &QThread::finished, job, &QObject::deleteLater, Qt::UniqueConnection);
    if (job->isRunning()) {
        drop_gone_jobs();
        if (!released_jobs().contains(job))
            released_jobs().append(job);
        return;
    }
    job->deleteLater();
}

int JobRelease::pending_count()
{
    drop_gone_jobs();
    return static_cast<int>(released_jobs().size());
}

bool JobRelease::wait_for_released(int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    bool all_ended = true;
    const QList<QPointer<QThread>> jobs = released_jobs();
    for (const QPointer<QThread>& job : jobs) {
        if (job.isNull())
            continue;
        if (job->wait(deadline)) {
            // Its queued deleteLater would need an event loop; deleting it now also drops that event.
            delete job.data();
        } else {
            all_ended = false;
        }
    }
    drop_gone_jobs();
    return all_ended;
}
