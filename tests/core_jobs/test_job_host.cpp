#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include "core/jobs/JobHost.h"

namespace {

// Ends as soon as it is asked to.
class PoliteJob final : public Job {
protected:
    void run() override
    {
        // Polling every 5 ms means the job ends within about one sleep of the request.
        while (!stop_requested())
            msleep(5);
    }
};

// Ignores the interruption request; only its own way of ending (stop_running_work) or let_go
// ends it, as a job whose tool must be killed.
class ToolJob final : public Job {
public:
    std::atomic<bool> tool_ended{false};
    std::atomic<bool> let_go{false};
    bool honour_stop = true;
    ~ToolJob() override
    {
        // Setting let_go first lets run's loop exit even when honour_stop is false, so
        // end_before_destruction is not left with a thread that never ends.
        let_go = true;
        end_before_destruction();
    }

protected:
    void run() override
    {
        while (!tool_ended && !let_go)
            msleep(5);
    }
    void stop_running_work() override
    {
        // With honour_stop false nothing happens here, which models a tool that ignores being
        // killed.
        if (honour_stop)
            tool_ended = true;
    }
};

} // namespace

TEST(JobHost, TracksJobsByRoleInStartOrderUntilReleased)
{
    JobHost host;
    QPointer<PoliteJob> first = new PoliteJob;
    QPointer<PoliteJob> second = new PoliteJob;
    QPointer<PoliteJob> cut = new PoliteJob;
    host.start(first, JobHost::Role::thumbnails);
    host.start(cut, JobHost::Role::cut);
    host.start(second, JobHost::Role::thumbnails);
    host.start(second, JobHost::Role::thumbnails);  // tracked once

    EXPECT_EQ(host.jobs(), (QList<Job*>{first, cut, second}));
    EXPECT_EQ(host.job(JobHost::Role::thumbnails), second.data()) << "the newest of a role";
    EXPECT_EQ(host.job(JobHost::Role::cut), cut.data());
    EXPECT_EQ(host.job(JobHost::Role::export_video), nullptr);
    EXPECT_TRUE(host.is_running(JobHost::Role::cut));
    EXPECT_FALSE(host.is_running(JobHost::Role::crop));

    for (Job* job : host.jobs()) {
        EXPECT_TRUE(host.stop(job));
        EXPECT_TRUE(job->isFinished());
    }
    host.release(second);
    EXPECT_FALSE(host.tracks(second));
    EXPECT_EQ(host.job(JobHost::Role::thumbnails), first.data());
    host.release(first);
    host.release(cut);
    EXPECT_TRUE(host.jobs().isEmpty());
    // Release leads to deletion later rather than at once, so the test waits for the QPointers to
    // go null instead of checking right away.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull() && second.isNull() && cut.isNull(); }, 2000));
}

TEST(JobHost, StopUsesTheJobsOwnWayToEndItsWorkAndWaitsABoundedTime)
{
    struct Case {
        const char* name;
        bool honour_stop;
        bool ends;
    };
    for (const Case c : {Case{"the job ends its tool", true, true}, Case{"the tool ignores everything", false, false}}) {
        SCOPED_TRACE(c.name);
        // The 300 bounds how long stop waits; the timing checks below expect under 300 ms when the
        // job ends and at least 290 ms when it does not.
        JobHost host(300);
        auto* job = new ToolJob;
        job->honour_stop = c.honour_stop;
        const QPointer<ToolJob> tracked(job);
        host.start(job, JobHost::Role::crop);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(host.stop(job), c.ends);
        if (c.ends) {
            EXPECT_LT(clock.elapsed(), 300);
            EXPECT_TRUE(job->isFinished());
            host.release(job);
        } else {
            // 290 rather than 300 leaves room for timer granularity.
            EXPECT_GE(clock.elapsed(), 290);
            EXPECT_TRUE(job->isRunning());
            EXPECT_TRUE(job->isInterruptionRequested());
            // Released while it still runs: never destroyed before its thread ends.
            host.release(job);
            QTest::qWait(20);
            ASSERT_FALSE(tracked.isNull());
            // pending_count is static and counts released jobs whose threads still run; it returns
            // to 0 once let_go ends this job.
            EXPECT_EQ(JobHost::pending_count(), 1);
            job->let_go = true;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return tracked.isNull(); }, 3000));
    }
    EXPECT_EQ(JobHost::pending_count(), 0);
}

TEST(JobHost, ADestroyedHostStopsAndReleasesWhatItStillTracks)
{
    QPointer<ToolJob> running = new ToolJob;
    running->honour_stop = false;  // still running when the host is gone
    QPointer<PoliteJob> idle = new PoliteJob;  // tracked, never started
    {
        JobHost host;
        host.start(running, JobHost::Role::export_video);
        host.track(idle, JobHost::Role::other);
    }
    // The running job was asked to stop (without a wait) and goes once its thread has ended.
    ASSERT_FALSE(running.isNull());
    EXPECT_TRUE(running->isInterruptionRequested());
    // After this pause the job must still exist, which proves the host does not delete a job whose
    // thread is still running.
    QTest::qWait(20);
    ASSERT_FALSE(running.isNull());
    running->let_go = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return running.isNull() && idle.isNull(); }, 3000));
}
