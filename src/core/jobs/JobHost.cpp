/*
 * Keeps each host's tracked entries plus one process-wide list of released jobs whose threads
 * still run; release() sends a job either to deletion or to that list, and wait_for_released()
 * empties the list at exit. Entries hold QPointer, so a job deleted elsewhere reads as null and is
 * skipped or pruned rather than used.
 */
#include "core/jobs/JobHost.h"

#include <algorithm>

#include <QDeadlineTimer>

namespace {

// Released jobs that still ran when they were released; only the GUI thread touches this list.
QList<QPointer<Job>>& released_jobs()
{
    // A function-local static, built on first use and shared by every host.
    static QList<QPointer<Job>> jobs;
    return jobs;
}

void drop_gone_released()
{
    // A finished thread leaves the list too, so only jobs that still run count as pending.
    released_jobs().removeIf([](const QPointer<Job>& job) { return job.isNull() || job->isFinished(); });
}

} // namespace

JobHost::JobHost(QObject* parent) : JobHost(default_stop_timeout_ms, parent) {}

JobHost::JobHost(int stop_timeout_ms, QObject* parent) : QObject(parent), m_stop_timeout_ms(stop_timeout_ms) {}

JobHost::~JobHost()
{
    // Iterates a copy, since release() removes entries from m_entries while the loop runs.
    const QList<Entry> entries = m_entries;
    for (const Entry& entry : entries) {
        if (!entry.job)
            continue;
        if (entry.job->isRunning())
            entry.job->stop();
        release(entry.job);
    }
}

void JobHost::track(Job* job, Role role)
{
    if (!job || tracks(job))
        return;
    // Pruning on each track keeps entries of deleted jobs from piling up.
    drop_gone();
    m_entries.append({job, role});
}

void JobHost::start(Job* job, Role role)
{
    track(job, role);
    if (job)
        job->start();
}

void JobHost::drop_gone()
{
    m_entries.removeIf([](const Entry& entry) { return entry.job.isNull(); });
}

Job* JobHost::job(Role role) const
{
    // Searched from the back, so of two entries with one role the later-tracked one wins.
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it)
        if (it->role == role && it->job)
            return it->job;
    return nullptr;
}

bool JobHost::is_running(Role role) const
{
    const Job* found = job(role);
    return found && found->isRunning();
}

bool JobHost::tracks(const Job* job) const
{
    return job && std::any_of(m_entries.begin(), m_entries.end(), [job](const Entry& e) { return e.job == job; });
}

QList<Job*> JobHost::jobs() const
{
    QList<Job*> list;
    for (const Entry& entry : m_entries)
        if (entry.job)
            list.append(entry.job);
    return list;
}

bool JobHost::stop(Job* job)
{
    // A null job, one never started or one already ended counts as ended, with no stop request and
    // no wait.
    if (!job || !job->isRunning())
        return true;
    job->stop();
    return job->wait_for_end(m_stop_timeout_ms);
}

void JobHost::release(Job* job)
{
    if (!job)
        return;
    // Entries whose job is already gone are dropped in the same pass.
    m_entries.removeIf([job](const Entry& entry) { return entry.job == job || entry.job.isNull(); });
    // Connected before the check: a thread that ends in between still reaches deleteLater, either
    // through its signal or through the check below (deleteLater twice is harmless).
    QObject::connect(job, &QThread::finished, job, &QObject::deleteLater, Qt::UniqueConnection);
    if (job->isRunning()) {
        drop_gone_released();
        if (!released_jobs().contains(job))
            released_jobs().append(job);
        return;
    }
    job->deleteLater();
}

int JobHost::pending_count()
{
    drop_gone_released();
    return static_cast<int>(released_jobs().size());
}

bool JobHost::wait_for_released(int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    bool all_ended = true;
    const QList<QPointer<Job>> jobs = released_jobs();
    for (const QPointer<Job>& job : jobs) {
        if (job.isNull())
            continue;
        // All waits share one deadline, so the total stays within timeout_ms however many jobs are
        // waited for.
        if (job->wait(deadline)) {
            // Its queued deleteLater would need an event loop; deleting it now also drops that event.
            delete job.data();
        } else {
            all_ended = false;
        }
    }
    drop_gone_released();
    return all_ended;
}
