// Start-up of the main window: construction until the window is shown, the part of start-up that
// the user waits for apart from the splash's deliberate one-second minimum.
// Target: at most 400 ms on the reference machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>

#include "TestSupport.h"
#include "core/store/AppConfig.h"
#include "core/base/Logger.h"
#include "ui/shell/MainWindow.h"

namespace {

constexpr double TARGET_MS = 400.0;

// Every timed window of the benchmark below, for the summary line printed after the run.
std::vector<double> g_window_ms;

void BM_MainWindowConstructAndShow(benchmark::State& state)
{
    testsupport::ScopedWorkDir work;
    AppConfig config;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<MainWindow>(config);
        window->show();
        QApplication::processEvents();
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        g_window_ms.push_back(seconds * 1000.0);
        window.reset();
        QApplication::processEvents();
    }
    state.counters["target_ms"] = TARGET_MS;
}
BENCHMARK(BM_MainWindowConstructAndShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Logger::instance().setup(QString(), Log::Level::Warning);
    benchmark::Initialize(&argc, argv);
    {
        // The first window of a process pays for the media back-end, fonts and style: what a
        // user waits for at start.
        testsupport::ScopedWorkDir work;
        AppConfig config;
        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<MainWindow>(config);
        window->show();
        QApplication::processEvents();
        std::printf("First main window of the process (construction to shown): %lld ms, target <= %.0f ms\n",
            static_cast<long long>(clock.elapsed()), TARGET_MS);
    }
    benchmark::RunSpecifiedBenchmarks();
    if (!g_window_ms.empty()) {
        std::sort(g_window_ms.begin(), g_window_ms.end());
        std::printf("Later main windows (construction to shown), median of %zu: %.1f ms, target <= %.0f ms\n",
            g_window_ms.size(), g_window_ms[g_window_ms.size() / 2], TARGET_MS);
    }
    benchmark::Shutdown();
    return 0;
}
