// Timeline painting and playhead updates on a long video with many clips.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "ui/timeline/TimelineArea.h"
#include "ui/timeline/TimelineWidget.h"

namespace {

// 10800 s; with 300 clips that makes one clip every 36 s.
constexpr double VIDEO_SECONDS = 3 * 3600.0;
constexpr int CLIP_COUNT = 300;
constexpr double PAINT_TARGET_MS = 1.5;
constexpr double POSITION_TARGET_MS = 20.0;

struct Figure {
    double median_ms = 0.0;
    double target_ms = 0.0;
};
// Filled by each benchmark function and printed by main after all runs; keys carry the zoom, so
// each argument gets its own line, and a later call of the same one overwrites it.
std::map<std::string, Figure> figures;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Empty input gives 0; otherwise the upper middle value.
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// A 3-hour video with 300 clips spread over it, in cut mode, one clip active.
void load_timeline(TimelineWidget& timeline)
{
    timeline.set_duration(VIDEO_SECONDS);
    std::vector<Clip> clips;
    const double spacing = VIDEO_SECONDS / CLIP_COUNT;
    for (int i = 0; i < CLIP_COUNT; ++i)
        clips.emplace_back(i * spacing + 1.0, i * spacing + spacing * 0.6);
    timeline.set_cut_times(std::nullopt, std::nullopt, clips);
    timeline.enter_cut_mode();
    // Clip 150 spans 5401 to 5421.6 s, so the playhead at 5400 + 3 = 5403 s sits inside the active
    // clip.
    timeline._set_active_segment(CLIP_COUNT / 2);
    timeline.set_position(VIDEO_SECONDS / 2 + 3.0);
}

void BM_PaintTimeline(benchmark::State& state)
{
    // The zoom comes from Arg: 1, 10, 100 or 1000.
    const double zoom = double(state.range(0));
    TimelineWidget timeline;
    load_timeline(timeline);
    timeline.timeline_area()->resize(1600, 120);
    timeline.set_zoom_and_center(zoom, VIDEO_SECONDS / 2);
    // An offscreen target the size of the area, so each render() paints the whole area.
    QImage image(1600, 120, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> samples;
    for (auto _ : state) {
        // Only render() is in the samples, apart from the library's own loop timing.
        const auto begin = std::chrono::steady_clock::now();
        timeline.timeline_area()->render(&image);
        const auto end = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
    }
    const double med = median(samples);
    state.counters["median_ms"] = med;
    state.counters["target_ms"] = PAINT_TARGET_MS;
    figures["paint 1600x120, 3 h, 300 clips, zoom " + std::to_string(int(zoom))] = {med, PAINT_TARGET_MS};
}
BENCHMARK(BM_PaintTimeline)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same with the thumbnail job's 20 stills along the track (under the clips): the stills cost
// next to nothing once scaled, so the same target holds.

void BM_PaintTimelineWithStills(benchmark::State& state)
{
    const double zoom = double(state.range(0));
    TimelineWidget timeline;
    load_timeline(timeline);
    std::vector<TrackThumbnails::Still> stills;
    for (int i = 0; i < 20; ++i) {
        QImage image(160, 90, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 18, 200, 200));
        // Stills at (i + 1) / 21 of the length, evenly spaced with none at either end, the first
        // near 514 s and the last near 10286 s; hues run 0 to 342 degrees in steps of 18.
        stills.push_back({VIDEO_SECONDS * (i + 1) / 21.0, image});
    }
    timeline.set_thumbnails(std::move(stills));
    timeline.timeline_area()->resize(1600, 120);
    timeline.set_zoom_and_center(zoom, VIDEO_SECONDS / 2);
    QImage image(1600, 120, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        timeline.timeline_area()->render(&image);
        const auto end = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
    }
    const double med = median(samples);
    state.counters["median_ms"] = med;
    state.counters["target_ms"] = PAINT_TARGET_MS;
    figures["paint 1600x120, 3 h, 300 clips, 20 stills, zoom " + std::to_string(int(zoom))] = {med, PAINT_TARGET_MS};
}
BENCHMARK(BM_PaintTimelineWithStills)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

// 1,000 playhead moves while the user drags, following the playhead through a zoomed view
// (so the view scrolls); the paints they schedule run outside the timed part.
void BM_SetPositionDuringDrag(benchmark::State& state)
{
    TimelineWidget timeline;
    load_timeline(timeline);
    timeline.resize(1600, 200);
    timeline.show();
    timeline.set_zoom_and_center(100.0, 0.0);
    // Shows and lays out the widget before timing, so the first paint is not in the samples.
    QApplication::processEvents();
    timeline.start_drag(TimelineWidget::drag_playhead());
    std::vector<double> samples;
    int round = 0;
    for (auto _ : state) {
        // Ten origins from 0 to 9000 s in turn; 1000 moves of 0.75 s cover 749.25 s from each, so
        // even the last run, 9000 to 9749.25, stays inside the 10800-s video.
        const double origin = (round++ % 10) * 1000.0;
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i)
            timeline.set_position(origin + i * 0.75);
        const auto end = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        // The paints the moves scheduled run with the library's timer paused and outside the
        // samples, so they do not pile up into the next round.
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    const double med = median(samples);
    state.counters["median_ms"] = med;
    state.counters["target_ms"] = POSITION_TARGET_MS;
    figures["1000 set_position calls during a drag (total)"] = {med, POSITION_TARGET_MS};
}
BENCHMARK(BM_SetPositionDuringDrag)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Offscreen by default so the benchmark runs without a display; a platform already set is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nFigure (median) against target:\n");
    bool all_met = true;
    for (const auto& [name, figure] : figures) {
        const bool met = figure.median_ms <= figure.target_ms;
        all_met = all_met && met;
        std::printf("  %-52s %8.3f ms  target <= %.1f ms  %s\n", name.c_str(), figure.median_ms, figure.target_ms,
            met ? "met" : "MISSED");
    }
    // Exit code 1 when any figure missed its target, so a calling script can test the result.
    return all_met ? 0 : 1;
}
