// Cost of the FFmpeg runner: wall time of an encode through execute_command against the very same
// command run by a shell, and how quickly a cancel request stops a running 720p encode.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "core/base/Errors.h"
#include "core/media/FFmpeg.h"
#include "core/base/Logger.h"
#include "TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Encodes per side per iteration; with Iterations(1) that makes 3 runner and 3 shell runs in all.
constexpr int kEncodeRuns = 3;
constexpr int kCancelRuns = 5;
constexpr double kRatioTarget = 1.03;
// A request just after a poll waits up to about one 0.1-s cycle before the callback sees it, so
// this target allows little more than one cycle.
constexpr double kTerminateTargetMs = 110.0;
constexpr double kReturnTargetMs = 1000.0;

// Taken by value, so sorting leaves the caller's vector in its order; an even count averages the
// two middle values, {10, 20, 30, 40} giving 25.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A command line for sh: every argument in single quotes.
QString shell_line(const QStringList& cmd)
{
    QStringList quoted;
    // Taken by value, so replace() edits a copy and cmd stays untouched.
    for (QString arg : cmd)
        quoted << QLatin1Char('\'') + arg.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    return quoted.join(QLatin1Char(' '));
}

void BM_ExecuteCommandVersusShell(benchmark::State& state)
{
    // A short 3-s 640x360 clip keeps each of the six encodes quick.
    const QString clip = testsupport::clip({640, 360, 3.0, 25, true, QStringLiteral("bench")});
    if (clip.isEmpty()) {
        state.SkipWithError("no clip");
        return;
    }
    QTemporaryDir dir;
    // The same argument list feeds both sides: the runner gets it as a list, the shell as one
    // quoted line.
    const QStringList cmd = FFmpeg::build_command({.input_path = clip, .output_path = dir.filePath(QStringLiteral("out.mp4"))});
    std::vector<double> runner_ms;
    std::vector<double> shell_ms;
    for (auto _ : state) {
        // Interleaved, so a change in the machine's load hits both sides alike.
        for (int i = 0; i < kEncodeRuns; ++i) {
            auto start = Clock::now();
            // The progress callback does nothing, so only the runner's own handling of the tool
            // adds to its time.
            FFmpeg::execute_command(cmd, [](double, std::optional<double>, std::optional<int>) {}, true, 3.0);
            runner_ms.push_back(ms_between(start, Clock::now()));

            start = Clock::now();
            QProcess shell;
            // sh -c parses the line back into the same arguments and runs ffmpeg with them.
            shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), shell_line(cmd)});
            shell.waitForFinished(-1);
            shell_ms.push_back(ms_between(start, Clock::now()));
            if (shell.exitCode() != 0)
                state.SkipWithError("the shell run failed");
        }
        // The median of all runner runs so far is the time the library reports.
        state.SetIterationTime(median(runner_ms) / 1000.0);
    }
    // Median ratio, then the ratio of the two fastest runs; 1030 ms against 1000 ms gives 1.03,
    // right at the target.
    const double ratio = median(runner_ms) / median(shell_ms);
    const double best_ratio = *std::min_element(runner_ms.begin(), runner_ms.end())
        / *std::min_element(shell_ms.begin(), shell_ms.end());
    state.counters["ratio"] = ratio;
    state.counters["ratio_target"] = kRatioTarget;
    std::printf("execute_command vs sh -c, median wall time: %.0f ms vs %.0f ms, ratio %.3f (target <= %.2f)"
                "; best runs ratio %.3f\n",
        median(runner_ms), median(shell_ms), ratio, kRatioTarget, best_ratio);
}

void BM_CancelRunning720pEncode(benchmark::State& state)
{
    QTemporaryDir dir;
    // A lavfi test source with no duration has no end of its own, so the encode runs until the
    // cancel stops it.
    const QStringList cmd{FFmpeg::get_ffmpeg_path(), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
        QStringLiteral("-i"), QStringLiteral("testsrc2=size=1280x720:rate=25"), QStringLiteral("-c:v"),
        QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("medium"), QStringLiteral("-pix_fmt"),
        QStringLiteral("yuv420p"), dir.filePath(QStringLiteral("cancelled.mp4"))};
    std::vector<double> terminate_ms;
    std::vector<double> return_ms;
    for (auto _ : state) {
        for (int i = 0; i < kCancelRuns; ++i) {
            std::atomic<bool> cancel{false};
            // Makes only the first true answer stamp terminating, even if the callback is asked
            // again afterwards.
            std::atomic<bool> seen{false};
            Clock::time_point requested;
            Clock::time_point terminating;
            Clock::time_point returned;
            std::thread worker([&] {
                try {
                    // The last argument is asked whether to cancel; it answers false until the
                    // main thread sets cancel.
                    FFmpeg::execute_command(cmd, {}, true, std::nullopt, [&] {
                        if (!cancel.load())
                            return false;
                        // The runner terminates the child right after this answer.
                        if (!seen.exchange(true))
                            terminating = Clock::now();
                        return true;
                    });
                } catch (const Error&) {
                }
                returned = Clock::now();
            });
            // Requests at different moments of the runner's 0.1-s polling cycle.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500 + (i * 23) % 100));
            requested = Clock::now();
            // requested is stamped before the atomic store, so it is never later than the first
            // moment the callback can see true.
            cancel = true;
            // After join, the worker's writes of terminating and returned are visible here.
            worker.join();
            terminate_ms.push_back(ms_between(requested, terminating));
            return_ms.push_back(ms_between(requested, returned));
        }
        state.SetIterationTime(median(return_ms) / 1000.0);
    }
    state.counters["terminate_ms"] = median(terminate_ms);
    state.counters["return_ms"] = median(return_ms);
    std::printf("cancel of a 720p encode, median request->terminate: %.1f ms (target <= %.0f ms)\n",
        median(terminate_ms), kTerminateTargetMs);
    std::printf("cancel of a 720p encode, median request->execute_command returns: %.0f ms (target <= %.0f ms)\n",
        median(return_ms), kReturnTargetMs);
}

} // namespace

BENCHMARK(BM_ExecuteCommandVersusShell)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelRunning720pEncode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Only the figures: the runner's log lines (a level above every real one) stay quiet.
    Logger::instance().setup(QString(), static_cast<Log::Level>(100));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
