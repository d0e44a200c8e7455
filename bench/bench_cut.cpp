// What a cut costs, and how that cost grows: with the place of the clips in the video (it must
// not), with the number of clips (linearly), and by mode (a lossless copy takes seconds).
//
// Sources, made once with a fast preset and cached with the test media of the build tree:
// a 10-min 1080p H.264 video with a key frame every 2 s, and a 3-hour 160x120 one. Each figure
// comes from one run of this program, all of its times measured back to back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "core/jobs/CutWorker.h"
#include "core/media/FFProbe.h"
#include "core/media/FFmpeg.h"
#include "core/media/commands/CutCommands.h"
#include "core/media/Keyframes.h"
#include "core/media/SmartCut.h"
#include "core/media/EncoderPolicy.h"
#include "core/base/Logger.h"
#include "core/base/NumberFormat.h"
#include "HandCut.h"
#include "TestSupport.h"

namespace {

QString cached_source(const QString& name, const QString& video, double seconds, const QStringList& encoder)
{
    const QString dir = QStringLiteral(TAVELLO_TEST_MEDIA_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/bench_") + name + QStringLiteral(".mp4");
    if (QFileInfo::exists(path))
        return path;
    std::fprintf(stderr, "making %s (once) ...\n", qPrintable(path));
    const QString partial = path + QStringLiteral(".part.mp4");
    QStringList args{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
        QStringLiteral("lavfi"), QStringLiteral("-i"), video, QStringLiteral("-f"), QStringLiteral("lavfi"),
        QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=44100"), QStringLiteral("-t"),
        format_number(seconds), QStringLiteral("-c:v"), QStringLiteral("libx264")};
    args << encoder << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-c:a")
         << QStringLiteral("aac") << QStringLiteral("-ac") << QStringLiteral("1") << partial;
    if (testsupport::run_tool(QStringLiteral("ffmpeg"), args, nullptr, nullptr, 3 * 3600 * 1000) != 0)
        return QString();
    QFile::rename(partial, path);
    return path;
}

// 10 min of 1080p at 25 fps, a key frame every 2 s.
QString long_hd_source()
{
    return cached_source(QStringLiteral("1080p_10min_gop2s"), QStringLiteral("testsrc2=size=1920x1080:rate=25"), 600.0,
        {QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("50"),
            QStringLiteral("-keyint_min"), QStringLiteral("50"), QStringLiteral("-sc_threshold"), QStringLiteral("0")});
}

// 3 hours of 160x120 at 25 fps.
QString three_hour_source()
{
    return cached_source(QStringLiteral("160x120_3h"), QStringLiteral("testsrc2=size=160x120:rate=25"), 3 * 3600.0,
        {QStringLiteral("-preset"), QStringLiteral("ultrafast")});
}

struct Project {
    QTemporaryDir dir;
    QString input = QDir(dir.path()).filePath(QStringLiteral("input/video.mp4"));
    explicit Project(const QString& source)
    {
        QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("input")));
        // A hard link where possible: the big sources are not copied for every run.
        if (!QFile::link(source, input) || QFileInfo(input).isSymLink()) {
            QFile::remove(input);
            QFile::copy(source, input);
        }
    }
    QString temp() const { return QDir(dir.path()).filePath(QStringLiteral("input/_cut_tmp.mp4")); }
};

double run_cut(const QString& source, const std::vector<Clip>& clips, CutWorker::Mode mode = CutWorker::Mode::exact,
    double* check_seconds = nullptr)
{
    Project project(source);
    CutWorker job(project.input, project.temp(), clips, mode);
    // As in the editor, which probed the video when the project opened.
    job.set_known_metadata(FFProbe::get_metadata(project.input));
    bool ok = false;
    QObject::connect(&job, &CutWorker::finished, &job, [&ok](bool success, const QString&) { ok = success; },
        Qt::DirectConnection);
    QObject::connect(&job, &CutWorker::error, &job,
        [](const QString& message) { std::fprintf(stderr, "cut failed: %s\n", message.toUtf8().constData()); },
        Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    job.start();
    job.wait();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!ok)
        std::fprintf(stderr, "cut did not succeed\n");
    if (check_seconds)
        *check_seconds = job.check_seconds();
    return seconds;
}

// The least a smart cut can cost: the same edge encodes, middle copies, sound and join, run one
// after the other by someone who already knows where the key frames are (the scan is not timed),
// without the program's probes and checks.
double run_least_by_hand(const QString& source, const std::vector<Clip>& clips)
{
    Project project(source);
    const QString ffmpeg = FFmpeg::get_ffmpeg_path();
    const QDir work(QDir(project.dir.path()).filePath(QStringLiteral("input/_cut_segments_tmp")));
    QDir().mkpath(work.path());
    const smart_cut::Scan scan = smart_cut::read_scan(project.input, clips);
    const QStringList encoder = encoder_policy::matching_video_args(scan.stream);
    QElapsedTimer timer;
    timer.start();
    QStringList video_lines;
    QStringList sound_lines;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const std::vector<smart_cut::Piece> pieces = smart_cut::plan_clip(clips[i], scan.packets);
        const double span = smart_cut::picture_end(clips[i], scan.packets) - clips[i].first;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const smart_cut::Piece& piece = pieces[k];
            const QString part = work.filePath(QStringLiteral("part_%1_%2.ts").arg(i).arg(k));
            FFmpeg::run_command(piece.copy
                    ? cut_commands::smart_middle({.ffmpeg = ffmpeg, .input = project.input,
                          .seek = smart_cut::copy_seek(scan, piece.start, false), .frames = piece.frames, .output = part})
                    : cut_commands::smart_edge({.ffmpeg = ffmpeg, .input = project.input, .start = piece.start,
                          .frames = piece.frames, .encoder = encoder, .output = part}));
            const double next_at = k + 1 < pieces.size() ? pieces[k + 1].at : span;
            video_lines << cut_commands::concat_entry(part, next_at - piece.at);
        }
        const QString sound = work.filePath(QStringLiteral("sound_%1.mkv").arg(i));
        FFmpeg::run_command(cut_commands::smart_sound({.ffmpeg = ffmpeg, .input = project.input,
            .start = clips[i].first + pieces.front().at, .length = span - pieces.front().at, .output = sound}));
        sound_lines << cut_commands::concat_entry(sound, span - pieces.front().at);
    }
    const auto write_list = [&work](const QString& name, const QStringList& lines) {
        QFile file(work.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(lines.join(QLatin1Char('\n')).toUtf8());
        return file.fileName();
    };
    FFmpeg::run_command(cut_commands::smart_join({.ffmpeg = ffmpeg, .video_list = write_list(QStringLiteral("v.txt"), video_lines),
        .sound_list = write_list(QStringLiteral("s.txt"), sound_lines), .output = project.temp()}));
    return timer.nsecsElapsed() / 1e9;
}

// The clip commands a person would type for the same ranges (seek before the input), and the
// join, run one after the other without the program.
double run_by_hand(const QString& source, const std::vector<Clip>& clips)
{
    Project project(source);
    const QString ffmpeg = FFmpeg::get_ffmpeg_path();
    const QString work = QDir(project.dir.path()).filePath(QStringLiteral("input/_cut_segments_tmp"));
    QDir().mkpath(work);
    const handcut::Commands hand = handcut::commands(ffmpeg, project.input, clips, work, project.temp());
    QElapsedTimer timer;
    timer.start();
    for (const QStringList& clip : hand.clips)
        FFmpeg::run_command(clip);
    QFile file(hand.list_path);
    file.open(QIODevice::WriteOnly);
    file.write(hand.list_text.toUtf8());
    file.close();
    FFmpeg::run_command(hand.join);
    return timer.nsecsElapsed() / 1e9;
}

// How often the figures that are compared with each other are measured.
constexpr int kRounds = 3;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// The benchmark's source, or an empty text once the benchmark is marked as skipped.
QString source_or_skip(benchmark::State& state, const QString& source)
{
    if (source.isEmpty())
        state.SkipWithError("could not make the source");
    return source;
}

void print_line(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// The exact cut against the same commands by hand, and its cost with the place of a clip
// (--benchmark_filter=ExactCut).
void BM_ExactCut(benchmark::State& state)
{
    const QString hd = source_or_skip(state, long_hd_source());
    if (hd.isEmpty())
        return;
    for (auto _ : state) {
        char line[256];
        print_line("Cut figures, one run, against targets:");

        // Two 5-s clips in the last minute of the 10-min 1080p video.
        const std::vector<Clip> late{{545.0, 550.0}, {580.0, 585.0}};
        const double job = run_cut(hd, late);
        const double hand = run_by_hand(hd, late);
        std::snprintf(line, sizeof line,
            "exact cut, two 5-s clips in the last minute of 10-min 1080p: %.2f s, by hand %.2f s, ratio %.3f "
            "(target <= 1.10)", job, hand, job / hand);
        print_line(line);

        // One 5-s clip at the start and at 90 %.
        const double at_start = run_cut(hd, {{0.0, 5.0}});
        const double at_ninety = run_cut(hd, {{540.0, 545.0}});
        std::snprintf(line, sizeof line, "one 5-s clip at 90 %% / at 0 %%: %.2f s / %.2f s = %.3f (target <= 1.2)",
            at_ninety, at_start, at_ninety / at_start);
        print_line(line);
        print_line("");
        state.SetIterationTime(job);
    }
}

BENCHMARK(BM_ExactCut)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Two 60-s clips: the smart cut (the exact cut's default on this source) against the full
// re-encode of the same clips (the commands by hand) (--benchmark_filter=SmartCut).
void BM_SmartCut(benchmark::State& state)
{
    const QString hd = source_or_skip(state, long_hd_source());
    if (hd.isEmpty())
        return;
    for (auto _ : state) {
        char line[256];
        const std::vector<Clip> minutes{{100.0, 160.0}, {400.0, 460.0}};
        // Runs taken in turns and their medians: a shared machine's slow moments fall on both.
        std::vector<double> smarts;
        std::vector<double> leasts;
        std::vector<double> checks;
        for (int round = 0; round < kRounds; ++round) {
            double check = 0.0;
            smarts.push_back(run_cut(hd, minutes, CutWorker::Mode::exact, &check));
            checks.push_back(check);
            leasts.push_back(run_least_by_hand(hd, minutes));
        }
        const double smart = median(smarts);
        const double least = median(leasts);
        const double check = median(checks);
        const double full = run_by_hand(hd, minutes);
        std::snprintf(line, sizeof line,
            "smart cut of two 60-s clips of 10-min 1080p: %.2f s, the least work by hand %.2f s (medians of %d), "
            "ratio %.3f (target <= 1.2)", smart, least, kRounds, smart / std::max(least, 1e-3));
        print_line(line);
        std::snprintf(line, sizeof line, "  its result's check: %.2f s, %.1f %% of the smart cut (target <= 10)", check,
            100.0 * check / std::max(smart, 1e-3));
        print_line(line);
        std::snprintf(line, sizeof line, "  full re-encode of the same clips by hand %.2f s = %.1fx the smart cut", full,
            full / std::max(smart, 1e-3));
        print_line(line);
        print_line("");
        state.SetIterationTime(smart);
    }
}

BENCHMARK(BM_SmartCut)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// 100 and 300 one-second clips spread over the 3-hour video: the time per clip must not grow
// (--benchmark_filter=ManyClips).
void BM_ManyClips(benchmark::State& state)
{
    const QString small = source_or_skip(state, three_hour_source());
    if (small.isEmpty())
        return;
    for (auto _ : state) {
        char line[256];
        double per_clip[2] = {};
        const int counts[2] = {100, 300};
        for (int k = 0; k < 2; ++k) {
            std::vector<Clip> clips;
            const double step = 3 * 3600.0 / counts[k];
            for (int i = 0; i < counts[k]; ++i)
                clips.emplace_back(i * step + 1.0, i * step + 2.0);
            per_clip[k] = run_cut(small, clips) / counts[k];
        }
        std::snprintf(line, sizeof line,
            "one-second clips of 3-hour 160x120: %.3f s per clip at 100, %.3f s at 300, ratio %.3f "
            "(target <= 1.2)",
            per_clip[0], per_clip[1], per_clip[1] / per_clip[0]);
        print_line(line);
        print_line("");
        state.SetIterationTime(per_clip[1] * counts[1]);
    }
}

BENCHMARK(BM_ManyClips)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

double seconds_of(const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return timer.nsecsElapsed() / 1e9;
}

// The lossless cut of two 60-s clips alone (--benchmark_filter=Lossless), with the time of each
// tool run it is made of: the confirmation's key-frame read, then the job as a whole, then the
// job's steps one by one with the same commands (probe, reorder delay, one copy per range, join).
void BM_LosslessCut(benchmark::State& state)
{
    const QString hd = source_or_skip(state, long_hd_source());
    if (hd.isEmpty())
        return;
    for (auto _ : state) {
        char line[512];
        const std::vector<Clip> minutes{{100.0, 160.0}, {400.0, 460.0}};
        // The editor knows the file's start time from the probe it made when the project opened.
        const double origin = FFProbe::get_metadata(hd).start_time;
        std::vector<double> reads;
        std::vector<double> jobs;
        std::vector<double> totals;
        for (int round = 0; round < kRounds; ++round) {
            std::vector<Clip> snapped;
            reads.push_back(seconds_of([&] {
                try {
                    snapped = keyframes::snap(minutes, keyframes::read_times_near(hd, minutes, 600.0, origin), 600.0);
                } catch (const std::exception&) {
                }
            }));
            jobs.push_back(run_cut(hd, snapped, CutWorker::Mode::lossless));
            totals.push_back(reads.back() + jobs.back());
        }
        const double keyframe_read = median(reads);
        const double job = median(jobs);
        std::snprintf(line, sizeof line,
            "lossless cut, two 60-s clips of 10-min 1080p: %.2f s (median of %d; key frames %.2f s + job %.2f s) "
            "(target <= 3)",
            median(totals), kRounds, keyframe_read, job);
        print_line(line);

        print_line("");
        state.SetIterationTime(median(totals));
    }
}

BENCHMARK(BM_LosslessCut)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The cut jobs log every tool line at debug level: keep the figures readable.
    Logger::instance().setup(QString(), Log::Level::Warning);
    testsupport::ScopedWorkDir work;  // the settings file is made relative to the working folder
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
