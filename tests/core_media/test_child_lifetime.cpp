// No tool outlives what started it: a stopped job ends its running tool at once (even one that
// hangs), and a tool dies with the program however the program ends (kill -9 included).
#include <csignal>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QThread>

#include "core/media/FFmpeg.h"
#include "core/jobs/ThumbnailGenerator.h"
#include "MediaTestSupport.h"
#include "TestSupport.h"

using mediatest::FakeTree;
using mediatest::ForcedRuntime;

namespace {

const char* const helper_variable = "TAVELLO_CHILD_HELPER_TOKEN";

bool wait_until(const std::function<bool()>& condition, int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

// A thumbnail tool that hangs: stopping the job ends it within the runner's bounded waits, not
// after the tool's 30 s time-out, and leaves no tool behind.
TEST(ChildLifetime, StoppingThumbnailsEndsAHungTool)
{
    FakeTree tree;
    const QString token = mediatest::unique_token();
    tree.script(QStringLiteral("tools/ffmpeg/bin/ffmpeg"), "sleep 30\n");
    tree.script(QStringLiteral("tools/ffmpeg/bin/ffprobe"), "echo 10.0\n");
    ForcedRuntime forced({false, tree.root(), std::nullopt});
    // The token in the video's name finds the tool in the process table.
    ThumbnailGenerator generator(
        tree.write(QStringLiteral("in_%1.mp4").arg(token), "x"), tree.path(QStringLiteral("thumbs")), 3);
    QSignalSpy finished(&generator, &ThumbnailGenerator::finished);
    QSignalSpy error(&generator, &ThumbnailGenerator::error);
    generator.start();
    ASSERT_TRUE(wait_until([&] { return mediatest::process_running_with(token); }, 20000));

    QElapsedTimer timer;
    timer.start();
    generator.stop();
    ASSERT_TRUE(generator.wait(5000)) << "the stopped job still waits for its tool";
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(mediatest::process_running_with(token));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(error.count(), 0);
}

// Started by the test below in a process of its own: starts a tool through the runner, says so,
// and waits to be killed. Disabled in normal runs.
TEST(ChildLifetime, DISABLED_HelperStartsAToolAndWaits)
{
    const QString token = qEnvironmentVariable(helper_variable);
    if (token.isEmpty())
        GTEST_SKIP() << "only run as a helper process";
    ProcessOptions options;
    options.environment = QProcessEnvironment::systemEnvironment();
    options.discard_stdout = true;
    options.discard_stderr = true;
    auto tool = FFmpeg::popen_command({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("sleep 60; : ") + token},
        options);
    std::printf("started %lld\n", static_cast<long long>(tool->processId()));
    std::fflush(stdout);
    QThread::sleep(300);
}

// The program killed with SIGKILL (no handler runs, nothing is cleaned up): its tool is gone
// within two seconds all the same.
TEST(ChildLifetime, AToolDiesWithTheProgramKilledOutright)
{
    const QString token = mediatest::unique_token();
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(helper_variable), token);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    helper.setProcessEnvironment(environment);
    helper.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=ChildLifetime.DISABLED_HelperStartsAToolAndWaits")});
    ASSERT_TRUE(helper.waitForStarted());
    ASSERT_TRUE(wait_until(
        [&] {
            helper.waitForReadyRead(50);
            return mediatest::process_running_with(token);
        },
        30000))
        << helper.readAllStandardOutput().toStdString();

    ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
    helper.waitForFinished(5000);
    EXPECT_TRUE(wait_until([&] { return !mediatest::process_running_with(token); }, 2000))
        << "the tool outlived the program that started it";
}
