#pragma once

class QThread;

// Releasing background jobs (QThread subclasses) without ever destroying one that still runs.
//
// A job that has ended (or never started) is scheduled for deletion at once. A job that still
// runs is deleted on the GUI thread once its thread has finished (QThread::finished -> deleteLater)
// and is remembered until then, so that the process can wait for it at exit instead of destroying
// it while it runs.
class JobRelease final {
public:
    JobRelease() = delete;

    // Call on the thread that owns the job (the GUI thread). A null job is ignored.
    static void release(QThread* job);

    // Released jobs whose threads still run.
    static int pending_count();

    // For the end of the process, after the event loop: waits at most `timeout_ms` in all for the
    // released jobs that still run and deletes those that have ended. Returns true when none is
    // left running; the ones that are still running are left alone (never destroyed).
    static bool wait_for_released(int timeout_ms);
};
