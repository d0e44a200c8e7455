#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include "core/jobs/Job.h"

// Starts, tracks, stops and releases the background jobs of the program; used on the GUI thread.
//
// A job is tracked from start() until release(), in start order, under the role it was started
// with (at most one tracked job per role is the caller's rule: it stops and releases the old one
// first). Stopping asks the job to stop and waits at most stop_timeout_ms. Releasing never
// destroys a job that still runs: an ended job is deleted at once (deleteLater), a running one
// once its thread has ended, and it is remembered until then so that the process can wait for it
// at exit (wait_for_released) instead of destroying it while it runs.
class JobHost final : public QObject {
    Q_OBJECT

public:
    enum class Role { thumbnails, export_video, cut, crop, other };

    // How long stopping waits for one job, by default.
    static constexpr int default_stop_timeout_ms = 5000;

    explicit JobHost(QObject* parent = nullptr);
    explicit JobHost(int stop_timeout_ms, QObject* parent = nullptr);
    // Every job still tracked is asked to stop and released, without waiting.
    ~JobHost() override;
    Q_DISABLE_COPY_MOVE(JobHost)

    // Takes a job without a parent, tracks it under `role` and starts it.
    void start(Job* job, Role role);
    // Tracks a job without starting it (a job started by its owner, or one that is to run later).
    void track(Job* job, Role role);

    // The newest tracked job with the role; null when there is none.
    Job* job(Role role) const;
    template <typename T>
    T* job_as(Role role) const
    {
        return qobject_cast<T*>(job(role));
    }
    bool is_running(Role role) const;
    bool tracks(const Job* job) const;
    // The tracked jobs, in start order.
    QList<Job*> jobs() const;

    // Asks the job to stop and waits for it at most stop_timeout_ms; true when it has ended.
    bool stop(Job* job);
    // Stops tracking the job and deletes it once its thread has ended (never while it runs).
    // A null job is ignored.
    void release(Job* job);

    int stop_timeout_ms() const { return m_stop_timeout_ms; }
    // Tests shorten the wait.
    void set_stop_timeout_ms(int timeout_ms) { m_stop_timeout_ms = timeout_ms; }

    // Released jobs (by any host) whose threads still run.
    static int pending_count();
    // For the end of the process, after the event loop: waits at most `timeout_ms` in all for the
    // released jobs that still run and deletes those that have ended. Returns true when none is
    // left running; the ones still running are left alone (never destroyed).
    static bool wait_for_released(int timeout_ms);

private:
    struct Entry {
        QPointer<Job> job;
        Role role;
    };
    void drop_gone();

    int m_stop_timeout_ms;
    QList<Entry> m_entries;
};
