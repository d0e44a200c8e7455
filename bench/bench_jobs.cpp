// Wall time of the destructive jobs against the very same ffmpeg commands run by a plain shell
// script: what the jobs add (thread, argument lists, reading the tools' status lines, progress
// reports, checks, the replacement) must stay within 5 % of the tools' own time.
//
// Each iteration runs the job and the script once each, interleaved, on fresh copies of a 60-s
// 720p clip; the figure is the ratio of the fastest job run to the fastest script run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "core/jobs/CropWorker.h"
#include "core/jobs/CutWorker.h"
#include "core/media/FFmpeg.h"
#include "core/base/Logger.h"
#include "core/base/NumberFormat.h"
#include "HandCut.h"
#include "TestSupport.h"

namespace {

// The highest accepted ratio of fastest job run to fastest script run; a job at 31.5 s against a
// script at 30.0 s gives 1.05 and still passes, since report compares with <=.
constexpr double target_ratio = 1.05;

// Every Project of both benchmarks copies this one file, so job and script start from identical
// input.
QString source_clip()
{
    // The source is made with the ultrafast preset, once, and cached.
    return testsupport::clip({1280, 720, 60.0, 25, true, QStringLiteral("bench")});
}

// A shell word: the text in single quotes, each quote written as '\''.
QString quoted(const QString& text)
{
    // Each single quote closes the quoted word, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s', which sh reads back as the original text.
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString command_line(const QStringList& args)
{
    // Every argument is quoted, even ones with no special characters, so paths with spaces or
    // shell symbols pass through as one word each.
    QStringList words;
    for (const QString& arg : args)
        words << quoted(arg);
    // The program gives its tools an empty input as well.
    return words.join(QLatin1Char(' ')) + QStringLiteral(" < /dev/null");
}

// A fresh project folder with a copy of the source as its input.
struct Project {
    // Declared before input, so the folder exists and its path is known when input's initializer
    // runs; the folder and all in it are removed when the Project goes out of scope.
    QTemporaryDir dir;
    QString input = QDir(dir.path()).filePath(QStringLiteral("input/video.mp4"));
    explicit Project(const QString& source)
    {
        // The input subfolder must exist before the copy, since QFile::copy does not create
        // missing folders.
        QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("input")));
        QFile::copy(source, input);
    }
    // Job and script both write their temporaries here, beside the input they replace.
    QString in_input_dir(const QString& name) const { return QDir(dir.path()).filePath(QStringLiteral("input/") + name); }
};

double run_script(const QString& script_text)
{
    // The script lives in its own temporary folder, removed on return, apart from the project it
    // works on.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("run.sh"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(script_text.toUtf8());
    file.close();
    // The clock starts after the script file is written, so only the shell's run is timed, as
    // start() to wait() is in run_job.
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    // With -e the shell stops at the first failing command, so a failed ffmpeg run shows as a
    // nonzero exit code instead of later lines running on missing files.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-e"), path});
    // -1 waits with no time limit; these encodes can outlast QProcess's default 30-s wait.
    shell.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Only the last 2000 bytes of the error output are printed; the time is returned either way.
    if (shell.exitCode() != 0)
        std::fprintf(stderr, "script failed: %s\n", shell.readAllStandardError().right(2000).constData());
    return seconds;
}

template <typename Job>
double run_job(Job& job)
{
    // Set from the worker's thread and read only after wait() returns, when that thread has ended.
    bool ok = false;
    // DirectConnection runs the handler in the emitting thread; the main thread runs no event loop
    // while it blocks in wait(), so a queued call would not arrive before ok is read.
    QObject::connect(&job, &Job::finished, &job, [&ok](bool success, const QString&) { ok = success; },
        Qt::DirectConnection);
    QObject::connect(&job, &Job::error, &job, [](const QString& message) {
        std::fprintf(stderr, "job failed: %s\n", message.toUtf8().constData());
    }, Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    // start() to wait() times the whole job run, the thread's start and end included.
    job.start();
    job.wait();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!ok)
        std::fprintf(stderr, "job did not succeed\n");
    return seconds;
}

void report(benchmark::State& state, const char* what, double job, double script)
{
    // Above 1 the job is slower than the script; the counters also carry both raw times for the
    // library's own report.
    const double ratio = job / script;
    state.counters["job_s"] = job;
    state.counters["script_s"] = script;
    state.counters["ratio"] = ratio;
    state.counters["target"] = target_ratio;
    std::printf("%s: job %.2f s, script %.2f s, ratio %.3f (target <= %.2f) %s\n", what, job, script, ratio,
        target_ratio, ratio <= target_ratio ? "OK" : "ABOVE TARGET");
    std::fflush(stdout);
}

// Three kept ranges in seconds, 2 + 3 + 2 = 7 s of the clip, the figure named in the cut report.
const std::vector<Clip> kept_ranges{{2.0, 4.0}, {20.0, 23.0}, {40.0, 42.0}};

void BM_CutJobAgainstScript(benchmark::State& state)
{
    const QString source = source_clip();
    const QString ffmpeg = FFmpeg::get_ffmpeg_path();
    // They start at the largest double so the first run always replaces them.
    double best_job = std::numeric_limits<double>::max();
    double best_script = std::numeric_limits<double>::max();
    for (auto _ : state) {
        {
            // A new Project per run: the job replaces its input, so each run needs its own fresh
            // copy.
            Project project(source);
            CutWorker job(project.input, project.in_input_dir(QStringLiteral("_cut_tmp.mp4")), kept_ranges);
            const double seconds = run_job(job);
            // With UseManualTime only the job's time is handed to the library; the script's runs
            // feed best_script alone.
            state.SetIterationTime(seconds);
            best_job = std::min(best_job, seconds);
        }
        {
            // The same commands, written out by hand.
            Project project(source);
            const QString temp = project.in_input_dir(QStringLiteral("_cut_tmp.mp4"));
            const QString work = project.in_input_dir(QStringLiteral("_cut_segments_tmp"));
            // Clears any leftover temporary file and segment folder, then makes the folder the
            // clip commands write into.
            QStringList lines{QStringLiteral("rm -f ") + quoted(temp), QStringLiteral("rm -rf ") + quoted(work),
                QStringLiteral("mkdir -p ") + quoted(work)};
            const handcut::Commands hand = handcut::commands(ffmpeg, project.input, kept_ranges, work, temp);
            for (const QStringList& clip : hand.clips)
                lines << command_line(clip);
            // printf '%s' writes the list text verbatim, with none of its characters read as
            // format, into the list file the join command reads.
            lines << QStringLiteral("printf '%s' ") + quoted(hand.list_text) + QStringLiteral(" > ") + quoted(hand.list_path);
            lines << command_line(hand.join);
            // The joined output then replaces the input, and the segment folder is removed.
            lines << QStringLiteral("mv -f ") + quoted(temp) + QLatin1Char(' ') + quoted(project.input);
            lines << QStringLiteral("rm -rf ") + quoted(work);
            best_script = std::min(best_script, run_script(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')));
        }
    }
    // Fastest against fastest, over the two iterations.
    report(state, "cut (3 ranges, 7 s of a 60-s 720p clip)", best_job, best_script);
}

void BM_CropJobAgainstScript(benchmark::State& state)
{
    const QString source = source_clip();
    const QString ffmpeg = FFmpeg::get_ffmpeg_path();
    double best_job = std::numeric_limits<double>::max();
    double best_script = std::numeric_limits<double>::max();
    for (auto _ : state) {
        {
            Project project(source);
            CropWorker job(project.input, project.in_input_dir(QStringLiteral("_crop_tmp.mp4")), 320, 180, 640, 360);
            const double seconds = run_job(job);
            state.SetIterationTime(seconds);
            best_job = std::min(best_job, seconds);
        }
        {
            Project project(source);
            const QString temp = project.in_input_dir(QStringLiteral("_crop_tmp.mp4"));
            // ffmpeg's crop filter reads width:height:x:y, here a 640x360 area with its top-left
            // at 320,180, centred in the 1280x720 frame since (1280 - 640) / 2 = 320 and (720 -
            // 360) / 2 = 180.
            const QString script = command_line({ffmpeg, QStringLiteral("-y"), QStringLiteral("-i"), project.input,
                                       QStringLiteral("-vf"), QStringLiteral("crop=640:360:320:180"), QStringLiteral("-map"),
                                       QStringLiteral("0:v:0"), QStringLiteral("-map"), QStringLiteral("0:a?"),
                                       QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                       QStringLiteral("medium"), QStringLiteral("-crf"), QStringLiteral("18"),
                                       QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                                       QStringLiteral("copy"), QStringLiteral("-loglevel"), QStringLiteral("info"), temp})
                + QStringLiteral("\nmv -f ") + quoted(temp) + QLatin1Char(' ') + quoted(project.input) + QLatin1Char('\n');
            best_script = std::min(best_script, run_script(script));
        }
    }
    report(state, "crop (640x360 of a 60-s 720p clip)", best_job, best_script);
}

// Two iterations each, reported in seconds from SetIterationTime rather than the library's own
// clock.
BENCHMARK(BM_CutJobAgainstScript)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_CropJobAgainstScript)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Logger::instance().setup(QString(), Log::Level::Warning);
    testsupport::ScopedWorkDir work;  // the settings file is made relative to the working folder
    benchmark::Initialize(&argc, argv);
    // Stops with exit code 1 when an argument is left that the library does not know.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
