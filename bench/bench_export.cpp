// Wall time of an export against the very same ffmpeg command run directly: what the export job
// adds (thread, logging, reading the status lines, progress signals) must stay within 3 % of the
// tool's own time, and within 10 % while the export preview window shows its frames (small
// pictures the export's own ffmpeg run writes from the frames it decodes anyway, a second output
// of the same command). The preview's own pace is reported too: when its first frame came and how
// often a new one followed during that export.
//
// A 60-s 720p clip with a crop and two effects, exported with the light preset. Each iteration
// runs the plain command, the job, and the job with the preview window, in turns; the figures
// are the ratios of the fastest runs. The machine's load shows in the spread between runs: read
// the figures from a quiet machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

#include "core/model/EditGraph.h"
#include "core/jobs/ExportWorker.h"
#include "core/jobs/Exporter.h"
#include "core/media/FFProbe.h"
#include "core/media/FFmpeg.h"
#include "core/base/Logger.h"
#include "ui/export/ExportPreviewWindow.h"
#include "TestSupport.h"

namespace {

constexpr double job_target = 1.03;
constexpr double with_preview_target = 1.10;
// The preview refreshes its frame about once a second (at most once per refresh interval, as soon
// as the export has written a newer picture).
constexpr double frame_interval_target = 2.0;
constexpr double first_frame_target = 2.0;

// When the preview window put its frames on screen during one export, in seconds from the start.
struct PreviewCadence {
    QList<double> shown;
    double export_seconds = 0.0;

    double first() const { return shown.isEmpty() ? export_seconds : shown.first(); }
    // Mean time between frames over the whole export, counted from its start.
    double mean_interval() const { return shown.isEmpty() ? export_seconds : export_seconds / shown.size(); }
    double longest_gap() const
    {
        double gap = first();
        for (qsizetype i = 1; i < shown.size(); ++i)
            gap = std::max(gap, shown[i] - shown[i - 1]);
        return shown.isEmpty() ? gap : std::max(gap, export_seconds - shown.last());
    }
};

QString source_clip()
{
    return testsupport::clip({1280, 720, 60.0, 25, true, QStringLiteral("bench")});
}

EditGraph bench_graph(const QString& input)
{
    EditGraph graph;
    graph.input_path = input;
    graph.crop.preset = CropPreset::CUSTOM;
    graph.crop.x = 160;
    graph.crop.y = 90;
    graph.crop.width = 960;
    graph.crop.height = 540;
    graph.effects = {EffectSettings{QStringLiteral("sharpen"), true, {{"luma_amount", 1.5}}},
        EffectSettings{QStringLiteral("color"), true, {{"brightness", 0.05}, {"saturation", 1.2}}}};
    return graph;
}

ExportSettings bench_settings()
{
    ExportSettings settings;
    settings.output_name = QStringLiteral("bench");
    settings.preset = ExportPreset::LIGHT;
    return settings;
}

// The command the exporter builds, run as a plain child with its output thrown away.
double run_direct(const VideoMetadata& metadata, const EditGraph& graph, const ExportSettings& settings,
    const QString& output_dir)
{
    const QString chain = graph.build_ffmpeg_filtergraph(metadata.width, metadata.height);
    const QStringList cmd = ExportCommands::build_command({.input_path = graph.input_path,
        .output_path = QDir(output_dir).filePath(QStringLiteral("direct.mp4")),
        .in_time = graph.in_time,
        .out_time = graph.out_time,
        .filters = chain.isEmpty() ? QStringList{} : chain.split(QLatin1Char(',')),
        .crf = settings.get_crf(),
        .preset = settings.get_preset(),
        .scale = Exporter::get_output_resolution(settings, metadata.width, metadata.height)});
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(cmd.first(), cmd.mid(1));
    process.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (process.exitCode() != 0)
        std::fprintf(stderr, "direct ffmpeg failed with code %d\n", process.exitCode());
    return seconds;
}

// The job as the export controller runs it: started from the GUI thread, whose event loop takes
// its signals (and feeds the preview window when there is one).
double run_job(const VideoMetadata& metadata, const EditGraph& graph, const ExportSettings& settings,
    const QString& output_dir, bool with_preview, int* frames = nullptr, PreviewCadence* cadence = nullptr)
{
    QElapsedTimer timer;
    std::unique_ptr<ExportPreviewWindow> preview;
    if (with_preview) {
        timer.start();  // the window opens (and probes) before the job starts, as in the program
        preview = std::make_unique<ExportPreviewWindow>(graph.input_path);
        preview->show();
        if (cadence) {
            cadence->shown.clear();
            QObject::connect(preview.get(), &ExportPreviewWindow::frame_shown, preview.get(),
                [&] { cadence->shown << timer.nsecsElapsed() / 1e9; });
        }
    }
    ExportWorker worker(metadata, graph, settings, output_dir);
    if (preview)
        worker.set_preview_folder(preview->frame_folder());
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&worker, &ExportWorker::progress, &loop, [&](double current, double total, int percent) {
        if (preview)
            preview->update_progress(current, total, percent);
    });
    QObject::connect(&worker, &ExportWorker::finished, &loop, [&](const QString& path) {
        ok = true;
        if (preview)
            preview->set_completed(path);
    });
    QObject::connect(&worker, &ExportWorker::error, &loop, [](const QString& message) {
        std::fprintf(stderr, "export failed: %s\n", message.right(2000).toUtf8().constData());
    });
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    QElapsedTimer job_timer;
    job_timer.start();
    worker.start();
    loop.exec();
    const double seconds = job_timer.nsecsElapsed() / 1e9;
    if (cadence && with_preview)
        cadence->export_seconds = timer.nsecsElapsed() / 1e9;
    if (!ok)
        std::fprintf(stderr, "export did not succeed\n");
    if (preview) {
        if (frames)
            *frames = preview->frames_shown();
        preview->accept();
    }
    return seconds;
}

void report(benchmark::State& state, const char* name, const char* what, double measured, double direct, double target)
{
    const double ratio = measured / direct;
    state.counters[name] = ratio;
    std::printf("%s: %.2f s against ffmpeg alone %.2f s, ratio %.3f (target <= %.2f) %s\n", what, measured, direct, ratio,
        target, ratio <= target ? "OK" : "ABOVE TARGET");
    std::fflush(stdout);
}

void BM_ExportAgainstDirectFFmpeg(benchmark::State& state)
{
    const QString source = source_clip();
    const VideoMetadata metadata = FFProbe::get_metadata(source);
    const EditGraph graph = bench_graph(source);
    const ExportSettings settings = bench_settings();
    double best_direct = std::numeric_limits<double>::max();
    double best_job = std::numeric_limits<double>::max();
    double best_with_preview = std::numeric_limits<double>::max();
    int frames = 0;
    PreviewCadence cadence;
    int iteration = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        // The order turns round from one iteration to the next, so no kind of run always goes
        // first (or last) on a machine whose load drifts.
        for (int step = 0; step < 3; ++step) {
            switch ((step + iteration) % 3) {
            case 0:
                best_direct = std::min(best_direct, run_direct(metadata, graph, settings, out.path()));
                break;
            case 1: {
                const double job = run_job(metadata, graph, settings, out.path(), false);
                state.SetIterationTime(job);
                best_job = std::min(best_job, job);
                break;
            }
            default: {
                int run_frames = 0;
                PreviewCadence run_cadence;
                const double with_preview = run_job(metadata, graph, settings, out.path(), true, &run_frames, &run_cadence);
                // The cadence is reported for the run the ratio comes from.
                if (with_preview < best_with_preview) {
                    best_with_preview = with_preview;
                    frames = run_frames;
                    cadence = run_cadence;
                }
                break;
            }
            }
        }
        ++iteration;
    }
    report(state, "job_ratio", "export job", best_job, best_direct, job_target);
    report(state, "preview_ratio", "export job with the preview window", best_with_preview, best_direct,
        with_preview_target);
    state.counters["preview_frames"] = frames;
    state.counters["preview_shown"] = static_cast<double>(cadence.shown.size());
    state.counters["preview_interval_s"] = cadence.mean_interval();
    std::printf("export preview: %d frames shown in %.1f s; first after %.2f s (target <= %.2f) %s\n", frames,
        cadence.export_seconds, cadence.first(), first_frame_target, cadence.first() <= first_frame_target ? "OK" : "ABOVE TARGET");
    std::printf("export preview: one frame every %.2f s on average, longest gap %.2f s (target <= %.2f) %s\n",
        cadence.mean_interval(), cadence.longest_gap(), frame_interval_target,
        cadence.mean_interval() <= frame_interval_target ? "OK" : "ABOVE TARGET");
    std::fflush(stdout);
}
BENCHMARK(BM_ExportAgainstDirectFFmpeg)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The run's own log lines would only add noise to the figures.
    Logger::instance().setup(QString(), Log::Level::Warning);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
