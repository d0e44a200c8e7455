#pragma once

#include "core/jobs/Job.h"
#include "core/jobs/JobHost.h"

namespace testsupport {

// A job that idles until it is asked to stop, held by `host` under `role` while the object lives:
// a stand-in for a running export, cut or crop when only "a job is running" matters.
class RunningIdleJob {
public:
    RunningIdleJob(JobHost& host, JobHost::Role role) : m_host(host) { host.start(m_job, role); }
    ~RunningIdleJob()
    {
        m_host.stop(m_job);
        m_host.release(m_job);
    }
    RunningIdleJob(const RunningIdleJob&) = delete;
    RunningIdleJob& operator=(const RunningIdleJob&) = delete;

private:
    class IdleJob final : public Job {
    protected:
        void run() override
        {
            while (!stop_requested())
                msleep(10);
        }
    };
    JobHost& m_host;
    IdleJob* m_job = new IdleJob;
};

} // namespace testsupport
