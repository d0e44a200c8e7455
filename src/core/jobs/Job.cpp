/*
 * Ends a job's thread on request or at destruction: stop() raises the interruption flag before
 * ending running work, and the destructor then waits without a time limit.
 */
#include "core/jobs/Job.h"

#include <QDeadlineTimer>

Job::Job(QObject* parent) : QThread(parent) {}

Job::~Job()
{
    end_before_destruction();
}

void Job::stop()
{
    requestInterruption();
    stop_running_work();
}

bool Job::wait_for_end(int timeout_ms)
{
    return wait(QDeadlineTimer(timeout_ms));
}

void Job::end_before_destruction()
{
    if (!isRunning())
        return;
    stop();
    wait();
}
