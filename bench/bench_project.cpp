// Speed of the project store and the filter chain builder, each printed with its target.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <time.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include "core/model/EditGraph.h"
#include "core/store/ProjectManager.h"
#include "core/store/ProjectSerializer.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time used by the calling thread alone, in microseconds: 1 s and 500000 ns give 1000000 + 500
// = 1000500; time spent blocked, such as waiting on the disk, is missing from it but counts in
// wall time.
double thread_cpu_us()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// One named measurement; samples and cpu get one entry per timed run, in the same order.
struct Figure {
    std::vector<double> samples; // wall microseconds
    std::vector<double> cpu;     // this thread's CPU microseconds
    double target_us = 0.0;      // 0: a reference figure without target
    std::string unit;
};
// Created on first use and kept for the whole process, so main can read it after every benchmark
// has run; being a std::map, it prints the figures sorted by name.
std::map<std::string, Figure>& figures()
{
    static std::map<std::string, Figure> all;
    return all;
}

template <typename F>
void timed(benchmark::State& state, const std::string& name, double target_us, const char* unit, F&& body)
{
    // operator[] adds the figure on the first call and returns the same one later, so samples pile
    // up over every call the library makes of a benchmark, its trial runs included, since they are
    // never cleared.
    Figure& figure = figures()[name];
    figure.target_us = target_us;
    figure.unit = unit;
    for (auto _ : state) {
        // The CPU readings bracket the wall clock, so both cover the same body call.
        const double cpu_start = thread_cpu_us();
        const auto start = Clock::now();
        body();
        figure.samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        figure.cpu.push_back(thread_cpu_us() - cpu_start);
    }
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// An enabled effect with the given name and its parameters as JSON.
EffectSettings effect(const char* name, nlohmann::ordered_json params)
{
    EffectSettings e;
    e.name = QString::fromLatin1(name);
    e.enabled = true;
    e.params = std::move(params);
    return e;
}

std::vector<EffectSettings> every_effect(const QString& lut)
{
    // Five effects with several parameters each; the lut3d path is only stored, and only the
    // filter chain benchmark writes a file there.
    return {effect("sharpen", {{"luma_amount", 1.5}, {"luma_msize_x", 7}, {"luma_msize_y", 7}}),
        effect("denoise", {{"luma_spatial", 4.0}, {"chroma_spatial", 3.0}, {"luma_temporal", 6.0}, {"chroma_temporal", 4.5}}),
        effect("deband", {{"threshold", 0.02}, {"blur", true}}),
        effect("color", {{"brightness", 0.1}, {"contrast", 1.2}, {"saturation", 1.3}, {"gamma", 0.9}, {"red", 0.1},
                            {"green", -0.1}, {"blue", 0.2}, {"white", 0.9}, {"black", 0.05}}),
        effect("lut3d", {{"lut_path", lut.toStdString()}})};
}

void BM_list_projects_1000(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("projects"));
    // Folder names end in the index padded to six digits, 42 giving _000042; each folder holds an
    // input folder and a small project.json.
    for (int i = 0; i < 1000; ++i) {
        const QString folder = base + QStringLiteral("/project_20250131_%1").arg(i, 6, 10, QLatin1Char('0'));
        QDir().mkpath(folder + QStringLiteral("/input"));
        write_file(folder + QStringLiteral("/project.json"), R"({"name": "p", "input_path": "v.mp4"})");
    }
    // Built after the folders exist; only the listing itself is timed, against 150000 us, that is
    // 150 ms.
    ProjectManager manager(base);
    timed(state, "list_projects over 1,000 project folders", 150000.0, "ms", [&] {
        const QStringList listed = manager.list_projects();
        // Any count other than 1000 marks the run as failed rather than timing a wrong listing.
        if (listed.size() != 1000)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(listed);
    });
}

void BM_save_project_500_clips(benchmark::State& state)
{
    QTemporaryDir dir;
    ProjectManager manager(dir.filePath(QStringLiteral("projects")));
    auto project = std::make_shared<Project>();
    project->name = QStringLiteral("project_20250131_140509");
    // The folder under the manager's base, made by ensure_directories before the first save.
    project->project_path = manager.base_dir() + QStringLiteral("/") + project->name;
    project->input_path = project->project_path + QStringLiteral("/input/video.mp4");
    project->ensure_directories();
    project->edit_graph.input_path = project->input_path;
    // 500 segments of 1.2 s, one every 2 s: i = 0 gives 0.1 to 1.3, i = 499 gives 998.1 to 999.3.
    for (int i = 0; i < 500; ++i)
        project->edit_graph.cut_segments.push_back({i * 2.0 + 0.1, i * 2.0 + 1.3});
    project->edit_graph.effects = every_effect(dir.filePath(QStringLiteral("look.cube")));
    // Each timed call saves the same unchanged project again; the target of 5000 us is 5 ms.
    timed(state, "save_project, 500 clips and five effects", 5000.0, "ms", [&] { manager.save_project(project); });
}

// The disk's share of a save: the same text through QSaveFile alone (write, fsync, rename).
void BM_save_file_alone(benchmark::State& state)
{
    QTemporaryDir dir;
    Project project;
    project.name = QStringLiteral("project_20250131_140509");
    project.input_path = QStringLiteral("input/video.mp4");
    for (int i = 0; i < 500; ++i)
        project.edit_graph.cut_segments.push_back({i * 2.0 + 0.1, i * 2.0 + 1.3});
    project.edit_graph.effects = every_effect(dir.filePath(QStringLiteral("look.cube")));
    // Serialized once before timing, so the loop measures only QSaveFile's open, write and commit.
    const QByteArray text = ProjectSerializer::to_text(project);
    const QString file = dir.filePath(QStringLiteral("project.json"));
    // Target 0 marks a reference: main prints its median with no verdict.
    timed(state, "reference: QSaveFile of the same text alone", 0.0, "ms", [&] {
        QSaveFile target(file);
        target.open(QIODevice::WriteOnly);
        target.write(text);
        target.commit();
    });
}

void BM_build_filtergraph_every_effect(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString lut = dir.filePath(QStringLiteral("look.cube"));
    // A minimal cube LUT of size 2: 2 x 2 x 2 = 8 RGB rows, one per corner of the cube.
    write_file(lut, "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    EditGraph graph;
    graph.input_path = QStringLiteral("video.mp4");
    graph.crop.preset = CropPreset::CUSTOM;
    graph.crop.x = 100;
    graph.crop.y = 50;
    graph.crop.width = 801;
    graph.crop.height = 451;
    graph.effects = every_effect(lut);
    timed(state, "build_ffmpeg_filtergraph, every effect on", 20.0, "us", [&] {
        // Only the building of the string is timed, against 20 us.
        const QString chain = graph.build_ffmpeg_filtergraph(1920, 1080);
        benchmark::DoNotOptimize(chain);
    });
}

} // namespace

BENCHMARK(BM_list_projects_1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_save_project_500_clips)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_save_file_alone)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_build_filtergraph_every_effect)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The summary below reads figures() only after every benchmark has run.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nMedians against targets:\n");
    for (auto& [name, figure] : figures()) {
        // A figure with no timed run has no samples, and indexing an empty vector would be out of
        // range.
        if (figure.samples.empty())
            continue;
        // Sorts in place and takes the upper middle value: of 4 samples, index 2, the third
        // smallest.
        auto median_of = [](std::vector<double>& values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        const double median = median_of(figure.samples);
        const double cpu = median_of(figure.cpu);
        // ms figures are stored in microseconds and divided by 1000 for printing, 3200 us printing
        // as 3.200 ms; the target check below compares the unscaled microseconds.
        const double scale = figure.unit == "ms" ? 1000.0 : 1.0;
        const char* unit = figure.unit.c_str();
        std::printf("  %-45s median %9.3f %s (cpu %.3f %s)", name.c_str(), median / scale, unit, cpu / scale, unit);
        if (figure.target_us > 0)
            std::printf("   target <= %g %s   %s", figure.target_us / scale, unit,
                median <= figure.target_us ? "ok" : "OVER TARGET");
        std::printf("\n");
    }
    return 0;
}
