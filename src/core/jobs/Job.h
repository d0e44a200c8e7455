#pragma once

#include <QString>
#include <QThread>

// A background job: a QThread whose run() does the work and reports through queued signals. The
// stop and report contract every job keeps, written here once:
//
// - stop() asks the job to end, from any thread: an interruption request that run() polls at
//   least every 0.1 s while a tool runs, plus whatever the job does to end a running tool at once
//   (stop_running_work()). Like any interruption request it is cleared by start(), so it only
//   acts on a started job.
// - wait_for_end() waits a bounded time; a job that outlives it runs on and is released (see
//   JobHost), never destroyed while it runs.
// - Reports: each job declares its own `progress` and `finished` (their values differ per job;
//   `finished` is the job's result, which hides QThread::finished by name: connect with the class
//   named, `&CutWorker::finished` for the result and `&QThread::finished` for the end of the
//   thread). `error` carries a failure's message and is the same for every job. Exactly one final
//   report (the job's `finished`, `error`, or for the export `cancelled`) ends a run, except that
//   a stopped thumbnail run ends without one.
class Job : public QThread {
    Q_OBJECT

public:
    ~Job() override;
    Q_DISABLE_COPY_MOVE(Job)

    // Asks the job to end (see above). Safe from any thread.
    void stop();
    // Waits at most `timeout_ms` for the thread to end; true when it has ended (or never ran).
    bool wait_for_end(int timeout_ms);

signals:
    void error(const QString& message);

protected:
    explicit Job(QObject* parent = nullptr);

    bool stop_requested() const { return isInterruptionRequested(); }
    // Called by stop() after the interruption request, on the stopping thread: ends a running
    // tool at once. Must be safe from any thread; blocks for a bounded time at most.
    virtual void stop_running_work() {}
    // For the destructor of every job: stops the thread and waits for its end, so that no member
    // of the job is destroyed while run() still uses it. Owners release jobs only once they have
    // ended (see JobHost); this is the safety net if one did not.
    void end_before_destruction();
};
