/*
 * Tests the ffmpeg runner from its pure helpers (line splitting, status-line parsing, command
 * building) through the child environment, run_command, execute_command and run_reading_lines,
 * down to cancellation, time-outs and detection of a failed output write. Tests that need a
 * controlled tool build a FakeTools: it writes shell scripts under tools/ffmpeg/bin in a temporary
 * tree and forces the runtime to that tree, so the runner starts those scripts. The other tests
 * run whatever ffmpeg the current runtime resolves. Leftover children are found by a unique token
 * placed in their command line and looked up with process_running_with.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/store/AppConfig.h"
#include "core/base/Errors.h"
#include "core/media/FFProbe.h"
#include "core/media/FFmpeg.h"
#include "core/base/LineSplitter.h"
#include "core/base/Logger.h"
#include "MediaTestSupport.h"
#include "TestSupport.h"

using mediatest::FakeTree;
using mediatest::ForcedRuntime;
using Clock = std::chrono::steady_clock;

namespace {

// Returns b minus a in seconds, negative when b comes first; the cancel test uses it on time
// points rebuilt from atomic tick counts.
double seconds_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Sets or unsets PATH for the lifetime of the object.
class ScopedPath {
public:
    // Records whether PATH was set, and its text, before changing it, so an unset PATH and an
    // empty one stay distinct; both cases are tested.
    explicit ScopedPath(const std::optional<QByteArray>& value)
        : m_had(qEnvironmentVariableIsSet("PATH")), m_old(qgetenv("PATH"))
    {
        if (value)
            qputenv("PATH", *value);
        else
            qunsetenv("PATH");
    }
    // Restores PATH on every exit path, including a failed assertion that leaves the test early; a
    // PATH that was unset is unset again, not set to empty.
    ~ScopedPath()
    {
        if (m_had)
            qputenv("PATH", m_old);
        else
            qunsetenv("PATH");
    }

private:
    // True when PATH existed on construction; m_old alone cannot tell an empty PATH from an unset
    // one.
    bool m_had;
    QByteArray m_old;
};

// A fake tool folder under a forced development layout; `ffmpeg_body` is the script the
// runner starts as ffmpeg.
struct FakeTools {
    // Members are initialised in declaration order, so both scripts and bin_dir exist before the
    // runtime is forced; the default bodies exit 0 at once.
    explicit FakeTools(const QByteArray& ffmpeg_body = "exit 0\n", const QByteArray& ffprobe_body = "exit 0\n")
        : ffmpeg(tree.script(QStringLiteral("tools/ffmpeg/bin/ffmpeg"), ffmpeg_body)),
          ffprobe(tree.script(QStringLiteral("tools/ffmpeg/bin/ffprobe"), ffprobe_body)),
          bin_dir(tree.path(QStringLiteral("tools/ffmpeg/bin"))), forced({false, tree.root(), std::nullopt})
    {
    }
    FakeTree tree;
    QString ffmpeg;
    QString ffprobe;
    QString bin_dir;
    // Declared last, so it is destroyed first: the override is cleared while the tree and its
    // scripts still exist.
    ForcedRuntime forced;
};

// Text that starts every ToolError message from execute_command, as the tests below expect.
const QString kPrefix = QStringLiteral("Error ejecutando FFmpeg: ");

// A command that runs silently for a long time: real-time reading of a generated source, no
// status lines. `token` marks it in the process table.
QStringList silent_long_run(const QString& token)
{
    // -re reads the generated 60 s source at real speed, so the run lasts about a minute unless
    // stopped; -nostats and -v error keep stderr silent, so no status line ever arrives; the token
    // rides in the -metadata argument, which makes it part of the command line; -f null - discards
    // the output.
    return {FFmpeg::get_ffmpeg_path(), QStringLiteral("-nostats"), QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc2=size=160x120:rate=25:duration=60"), QStringLiteral("-metadata"),
        QStringLiteral("comment=") + token, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pure parts

TEST(LineSplitter, SplitsOnCrLfAndCrLfAcrossChunks)
{
    // Each case feeds its chunks in order to a fresh splitter. Trace of the fourth case: "x\r"
    // ends "x", the second CR ends an empty line, and the LF right after it completes that CR LF
    // pair rather than ending a third line, giving {"x", ""}. An empty chunk yields nothing, and a
    // tail without an ending stays in rest.
    const struct {
        QList<QByteArray> chunks;
        QList<QByteArray> lines;
        QByteArray rest;
    } cases[] = {
        {{"a\nb\rc\r\nd"}, {"a", "b", "c"}, "d"},
        {{"frame= 1 time=00:00:00.04\r", "frame= 2 time=00:00:00.08\r", "\n"}, {"frame= 1 time=00:00:00.04", "frame= 2 time=00:00:00.08"}, ""},
        {{"par", "tial", " line\r", "\nnext\n"}, {"partial line", "next"}, ""},
        {{"x\r", "\r", "\n"}, {"x", ""}, ""},
        {{"\n\n"}, {"", ""}, ""},
        {{"", "no ending"}, {}, "no ending"},
        {{"ñandú\r\n"}, {"ñandú"}, ""},
    };
    // A new splitter per case, so no rest carries over between cases.
    for (const auto& c : cases) {
        LineSplitter splitter;
        QList<QByteArray> lines;
        for (const QByteArray& chunk : c.chunks)
            lines += splitter.feed(chunk);
        EXPECT_EQ(lines, c.lines) << c.chunks.join("|").toStdString();
        // take_rest hands over the unfinished tail and empties it, which is why has_rest is false
        // afterwards in every case, including those whose rest was empty.
        EXPECT_EQ(splitter.take_rest(), c.rest);
        EXPECT_FALSE(splitter.has_rest());
    }
}

TEST(FFmpegProgress, StatusLineTable)
{
    // %1 is replaced by the time value under test; the other fields stay as they are.
    const QString status = QStringLiteral("frame=  250 fps=0.0 q=-1.0 size=N/A time=%1 bitrate=N/A speed=20x");
    // The percent is current divided by total times 100, truncated and capped at 100: 10/40 gives
    // 25, 10/8 gives 125 and is capped to 100, 9.999/10 gives 99.99 and truncates to 99. A zero or
    // negative total gives no percent. Negative times are not capped below: -2/8 gives -25, while
    // -0.04/40 gives -0.1 and truncates to 0. Hours, minutes and seconds are summed: 01:02:03.50
    // is 3600 + 120 + 3.5 = 3723.5, and 0.5:1:0 is 1800 + 60 = 1860. Two or four time fields, N/A,
    // or an empty value give no update.
    const struct {
        QString line;
        std::optional<double> total;
        std::optional<ProgressUpdate> expected;
    } cases[] = {
        {status.arg(QStringLiteral("00:00:10.00")), 40.0, ProgressUpdate{10.0, 40.0, 25}},
        {status.arg(QStringLiteral("00:00:10.00")), 8.0, ProgressUpdate{10.0, 8.0, 100}},
        {status.arg(QStringLiteral("00:00:10.00")), std::nullopt, ProgressUpdate{10.0, std::nullopt, std::nullopt}},
        {status.arg(QStringLiteral("00:00:10.00")), 0.0, ProgressUpdate{10.0, 0.0, std::nullopt}},
        {status.arg(QStringLiteral("00:00:10.00")), -3.0, ProgressUpdate{10.0, -3.0, std::nullopt}},
        {status.arg(QStringLiteral("00:00:09.999")), 10.0, ProgressUpdate{9.999, 10.0, 99}},
        {status.arg(QStringLiteral("01:02:03.50")), std::nullopt, ProgressUpdate{3723.5, std::nullopt, std::nullopt}},
        {QStringLiteral("time=0.5:1:0"), std::nullopt, ProgressUpdate{1860.0, std::nullopt, std::nullopt}},
        // A time before the start passes through unclamped; the whole time carries the sign.
        {status.arg(QStringLiteral("-00:00:00.04")), 40.0, ProgressUpdate{-0.04, 40.0, 0}},
        {status.arg(QStringLiteral("-00:00:02.00")), 8.0, ProgressUpdate{-2.0, 8.0, -25}},
        // Only the first "time=" counts, even inside another key; white space before the token is skipped.
        {QStringLiteral("out_time=00:00:01.00 time=00:00:05.00"), std::nullopt, ProgressUpdate{1.0, std::nullopt, std::nullopt}},
        {QStringLiteral("size= 1kB time=   00:00:02.00 bitrate=1"), 4.0, ProgressUpdate{2.0, 4.0, 50}},
        // Lines that report nothing.
        {status.arg(QStringLiteral("N/A")), 40.0, std::nullopt},
        {QStringLiteral("time=N/A:00:01"), 40.0, std::nullopt},
        {QStringLiteral("time=00:10.00"), 40.0, std::nullopt},
        {QStringLiteral("time=00:00:00:10.00"), 40.0, std::nullopt},
        {QStringLiteral("size=1kB time="), 40.0, std::nullopt},
        {QStringLiteral("time=\n"), 40.0, std::nullopt},
        {QStringLiteral("Stream mapping:"), 40.0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = FFmpeg::parse_progress_line(c.line, c.total);
        // ASSERT rather than EXPECT, so c.expected is never dereferenced when it is empty.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.line.toStdString();
        if (!got)
            continue;
        // DOUBLE_EQ allows for rounding in values such as 9.999 after the fields are summed.
        EXPECT_DOUBLE_EQ(got->current, c.expected->current) << c.line.toStdString();
        EXPECT_EQ(got->total, c.expected->total) << c.line.toStdString();
        EXPECT_EQ(got->percent, c.expected->percent) << c.line.toStdString();
    }
}

TEST(FFmpegBuildCommand, StandardTranscodeLines)
{
    // Needs a resolvable ffmpeg, since build_command puts its path first.
    const QString ffmpeg = FFmpeg::get_ffmpeg_path();
    const QString in = QStringLiteral("/media/in.mp4");
    const QString out = QStringLiteral("/media/out.mp4");
    // Builds the expected list: the tool path, the middle text split on spaces, then the output
    // path; this only works because no expected argument contains a space.
    const auto list = [&](const QString& middle) {
        return QStringList{ffmpeg} + middle.split(QLatin1Char(' ')) + QStringList{out};
    };
    const QString head = QStringLiteral("-y -i /media/in.mp4");
    const QString encode = QStringLiteral("-c:v libx264 -crf 18 -preset medium -pix_fmt yuv420p -c:a aac -b:a 192k");
    const QString maps = QStringLiteral("-map 0:v:0 -map 0:a?");

    struct Case {
        const char* name;
        TranscodeOptions options;
        QString middle;
    };
    // Filter texts have no spaces, so they survive the split in list().
    const QStringList filters{QStringLiteral("crop=1080:1080:420:0"), QStringLiteral("hqdn3d=4.0:3.0:6.0:4.5")};
    const std::pair<int, int> uhd{3840, 2160};
    // Expected order: -y -i input, then -ss and -to after the input, then the maps, then -vf, then
    // the codecs. Times print in their shortest exact form with a ".0" kept on whole numbers: 12.3
    // - 10.1 prints as 2.200000000000001. An end of 0.0 is still emitted, so zero is not treated
    // as absent. Stream copy applies only with no filters and no scale (an explicitly empty filter
    // list counts as none); a scale appends scale=W:H,setsar=1 after any filters and forces a full
    // encode.
    const Case cases[] = {
        {"defaults", {.input_path = in, .output_path = out}, head + u' ' + maps + u' ' + encode},
        {"a range", {.input_path = in, .output_path = out, .in_time = 12.5, .out_time = 30.0},
            head + QStringLiteral(" -ss 12.5 -to 30.0 ") + maps + u' ' + encode},
        {"a range in shortest exact form", {.input_path = in, .output_path = out, .in_time = 12.3 - 10.1, .out_time = 4.0},
            head + QStringLiteral(" -ss 2.200000000000001 -to 4.0 ") + maps + u' ' + encode},
        {"an end of 0", {.input_path = in, .output_path = out, .out_time = 0.0},
            head + QStringLiteral(" -to 0.0 ") + maps + u' ' + encode},
        // Stream copy only without filters and without scale.
        {"copy", {.input_path = in, .output_path = out, .copy_streams = true},
            head + u' ' + maps + QStringLiteral(" -c copy")},
        {"copy with a start", {.input_path = in, .output_path = out, .in_time = 1.0, .filters = {}, .copy_streams = true},
            head + QStringLiteral(" -ss 1.0 ") + maps + QStringLiteral(" -c copy")},
        {"copy refused: filters and scale",
            {.input_path = in, .output_path = out, .filters = filters, .scale = uhd, .copy_streams = true},
            head + u' ' + maps + QStringLiteral(" -vf crop=1080:1080:420:0,hqdn3d=4.0:3.0:6.0:4.5,scale=3840:2160,setsar=1 ")
                + encode},
        {"copy refused: scale alone", {.input_path = in, .output_path = out, .scale = uhd, .copy_streams = true},
            head + u' ' + maps + QStringLiteral(" -vf scale=3840:2160,setsar=1 ") + encode},
        {"other codecs and quality",
            {.input_path = in, .output_path = out, .filters = filters, .video_codec = QStringLiteral("libx265"),
                .audio_codec = QStringLiteral("opus"), .crf = 23, .preset = QStringLiteral("slow")},
            head + u' ' + maps
                + QStringLiteral(" -vf crop=1080:1080:420:0,hqdn3d=4.0:3.0:6.0:4.5 -c:v libx265 -crf 23 -preset slow "
                                 "-pix_fmt yuv420p -c:a opus -b:a 192k")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FFmpeg::build_command(c.options), list(c.middle)) << c.name;
}

// ---------------------------------------------------------------------------------------------
// Child environment

TEST(FFmpegEnvironment, ToolsFolderGoesFirstUnlessItsTextIsAlreadyInPath)
{
    // The fake folder must exist and the runtime must point at it, so the runner has a bin folder
    // to add.
    FakeTools tools;
    const QString folder = tools.bin_dir;
    const QString other = QStringLiteral("/usr/local/bin:/usr/bin:/bin");
    // Each case gives the PATH before the call, the PATH the child environment should get, and
    // whether the debug line announcing the addition should be logged.
    const struct {
        std::optional<QString> path;
        QString expected;
        bool added;
    } cases[] = {
        {other, folder + u':' + other, true},
        {QStringLiteral("/usr/bin:") + folder + QStringLiteral(":/bin"), QStringLiteral("/usr/bin:") + folder + QStringLiteral(":/bin"), false},
        {folder, folder, false},
        // A plain substring test: part of a longer entry counts as present.
        {QStringLiteral("/bin:") + folder + QStringLiteral("/older"), QStringLiteral("/bin:") + folder + QStringLiteral("/older"), false},
        // PATH unset or empty leaves a trailing separator.
        {std::nullopt, folder + u':', true},
        {QString(), folder + u':', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? c.path->toStdString() : std::string("<unset>"));
        // Scoped per iteration, so each case starts from its own PATH and the process's PATH is
        // restored afterwards.
        ScopedPath path(c.path ? std::optional<QByteArray>(c.path->toUtf8()) : std::nullopt);
        // A fresh capture per case, so the log check sees only this case's calls.
        testsupport::LogCapture log;
        EXPECT_EQ(FFmpeg::_get_env_with_ffmpeg_path().value(QStringLiteral("PATH")), c.expected);
        // FFProbe must build the same PATH as FFmpeg.
        EXPECT_EQ(FFProbe::_get_env_with_ffmpeg_path().value(QStringLiteral("PATH")), c.expected);
        EXPECT_EQ(log.contains(QStringLiteral(" - DEBUG - Agregado al PATH: ") + folder), c.added);
        // The rest of the environment is the process's own.
        EXPECT_EQ(FFmpeg::_get_env_with_ffmpeg_path().value(QStringLiteral("HOME")), qEnvironmentVariable("HOME"));
    }
}

TEST(FFmpegEnvironment, ChildrenGetItAndCallerOptionsWin)
{
    // The fake ffmpeg prints its PATH and working directory separated by '|', so one run shows
    // both.
    FakeTools tools("printf '%s|%s' \"$PATH\" \"$(pwd)\"\n");
    ScopedPath path(QByteArray("/usr/bin:/bin"));
    const RunResult run = FFmpeg::run_command({tools.ffmpeg});
    EXPECT_EQ(run.returncode, 0);
    // By default the child gets the tools folder prepended to the caller's PATH.
    EXPECT_TRUE(run.stdout_text.startsWith(tools.bin_dir + QStringLiteral(":/usr/bin:/bin|"))) << run.stdout_text.toStdString();

    ProcessOptions options;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/custom"));
    // A caller-supplied environment replaces the default outright: PATH becomes "/custom" with no
    // tools folder added.
    options.environment = env;
    options.working_directory = tools.tree.root();
    EXPECT_EQ(FFmpeg::run_command({tools.ffmpeg}, std::nullopt, false, options).stdout_text,
        QStringLiteral("/custom|") + tools.tree.root());

    options.discard_stdout = true;
    auto process = FFmpeg::popen_command({tools.ffmpeg}, options);
    // The test expects popen_command to hand back a process that has already been started.
    EXPECT_NE(process->state(), QProcess::NotRunning);
    ASSERT_TRUE(process->waitForFinished(10000));
    // With discard_stdout set, nothing of the script's output can be read back.
    EXPECT_TRUE(process->readAllStandardOutput().isEmpty());
}

TEST(FFmpegEnvironment, MissingToolErrorPassesThroughEveryOperation)
{
    FakeTree tree;
    QDir().mkpath(tree.path(QStringLiteral("app")));
    // Points both forced folders at an empty app folder, so no ffmpeg can be found there.
    ForcedRuntime forced({true, tree.path(QStringLiteral("app")), tree.path(QStringLiteral("app"))});
    QString expected;
    try {
        // The message is taken from the lookup itself, so the loop below compares exact text
        // rather than a copy of it.
        get_ffmpeg_path_const();
    } catch (const FileNotFoundError& e) {
        expected = e.message();
    }
    ASSERT_TRUE(expected.startsWith(QStringLiteral("FFmpeg no encontrado")));
    // Each operation must surface the lookup error unchanged, even with /bin/true as the command,
    // so the tool path is resolved before any child is started; build_command fails too because it
    // begins with that path.
    const std::function<void()> calls[] = {
        [] { FFmpeg::get_ffmpeg_path(); },
        [] { FFmpeg::_get_env_with_ffmpeg_path(); },
        [] { FFmpeg::run_command({QStringLiteral("/bin/true")}); },
        [] { FFmpeg::popen_command({QStringLiteral("/bin/true")}); },
        [] { FFmpeg::build_command({.input_path = QStringLiteral("a.mp4"), .output_path = QStringLiteral("b.mp4")}); },
        [] { FFmpeg::execute_command({QStringLiteral("/bin/true")}); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const FileNotFoundError& e) {
            EXPECT_EQ(e.message(), expected);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// run_command

TEST(FFmpegRunCommand, CapturesBothStreamsAndLeavesTheExitCodeToTheCaller)
{
    const QString ffmpeg = FFmpeg::get_ffmpeg_path();
    // The real tool, so the checks depend on its actual output format.
    const RunResult version = FFmpeg::run_command({ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-version")});
    EXPECT_EQ(version.returncode, 0);
    EXPECT_TRUE(version.stdout_text.startsWith(QStringLiteral("ffmpeg version"))) << version.stdout_text.toStdString();
    EXPECT_EQ(version.args.first(), ffmpeg);

    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.mp4"));
    const QStringList failing{ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-i"), missing, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
    // 30.0 is the time-out in seconds; without the check flag a nonzero exit is returned, not
    // thrown.
    const RunResult failed = FFmpeg::run_command(failing, 30.0);
    EXPECT_NE(failed.returncode, 0);
    EXPECT_EQ(failed.stderr_text, missing + QStringLiteral(": No such file or directory\n"));

    try {
        // The third argument turns a nonzero exit into a RuntimeError naming the code and carrying
        // stderr.
        FFmpeg::run_command(failing, 30.0, true);
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("El comando terminó con el código %1: ").arg(failed.returncode)));
        EXPECT_TRUE(e.message().contains(missing + QStringLiteral(": No such file or directory")));
    }

    // Status lines end in CR; the text hands every ending over as LF.
    const RunResult stats = FFmpeg::run_command({ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-stats"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=64x48:duration=1"),
        QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    EXPECT_EQ(stats.returncode, 0);
    EXPECT_TRUE(stats.stderr_text.contains(QStringLiteral("time=")));
    // The stats run writes CR-ended status lines; the captured text must hold none of those CRs.
    EXPECT_FALSE(stats.stderr_text.contains(QLatin1Char('\r')));
}

TEST(FFmpegRunCommand, TimeOutKillsTheChildAndThrows)
{
    const QString token = mediatest::unique_token();
    QElapsedTimer timer;
    timer.start();
    try {
        // A 0.5 s time-out on a run that would otherwise last about a minute.
        FFmpeg::run_command(silent_long_run(token), 0.5);
        ADD_FAILURE() << "no time-out";
    } catch (const TimeoutError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Tiempo de espera agotado (0.5 s): "))) << e.message().toStdString();
    }
    // 450 rather than 500 leaves slack for timer granularity; the upper bound only rules out
    // waiting for the tool to finish.
    EXPECT_GE(timer.elapsed(), 450);
    EXPECT_LT(timer.elapsed(), 10000);
    // The time-out must also end the child, not just stop waiting for it.
    EXPECT_FALSE(mediatest::process_running_with(token));
}

TEST(FFmpegRunCommand, ChildThatCannotStartThrows)
{
    try {
        // A child that fails to start raises a RuntimeError naming the program.
        FFmpeg::run_command({QStringLiteral("/nonexistent/tool")});
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("No se pudo iniciar /nonexistent/tool: ")));
    }
}

// ---------------------------------------------------------------------------------------------
// execute_command

TEST(FFmpegExecute, ReportsProgressOfARealRunAndLogsIt)
{
    // A short generated clip; an empty path means none could be made, and the test stops there.
    const QString clip = testsupport::clip({320, 240, 2.0, 25, true, {}});
    ASSERT_FALSE(clip.isEmpty());
    // Real-time reading makes the tool write several status lines, each ended by a bare CR.
    const QStringList cmd{FFmpeg::get_ffmpeg_path(), QStringLiteral("-hide_banner"), QStringLiteral("-re"),
        QStringLiteral("-i"), clip, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
    struct Report {
        double current;
        std::optional<double> total;
        std::optional<int> percent;
    };
    std::vector<Report> reports;
    testsupport::LogCapture log;
    // The arguments after the callback are the log_output flag and the total duration, 2.0, from
    // which each percent is computed.
    const RunResult result = FFmpeg::execute_command(
        cmd, [&](double current, std::optional<double> total, std::optional<int> percent) {
            reports.push_back({current, total, percent});
        },
        true, 2.0);

    EXPECT_EQ(result.returncode, 0);
    EXPECT_EQ(result.args, cmd);
    ASSERT_GE(reports.size(), 2u);
    // Starts below any possible time, so the first report passes the order check.
    double previous = -1.0;
    for (const Report& r : reports) {
        EXPECT_EQ(r.total, 2.0);
        ASSERT_TRUE(r.percent.has_value());
        // The same truncate-and-cap rule as parse_progress_line: a current of 1.23 gives 61.
        EXPECT_EQ(*r.percent, std::min(static_cast<int>(r.current / 2.0 * 100.0), 100));
        EXPECT_GE(r.current, previous);
        previous = r.current;
    }
    // The last report must come near the end of the clip, so the final status lines are not lost.
    EXPECT_GE(reports.back().current, 1.9);
    EXPECT_GE(*reports.back().percent, 95);
    // Lines keep their own LF, so the joined text has an empty line between them.
    EXPECT_TRUE(result.stderr_text.contains(QStringLiteral("\n\n")));
    EXPECT_TRUE(result.stderr_text.contains(QStringLiteral("time=00:00:0")));
    EXPECT_TRUE(log.contains(QStringLiteral(" - INFO - Ejecutando: ") + cmd.join(QLatin1Char(' '))));
    // With log_output each stderr line is also copied to the log at debug level.
    EXPECT_TRUE(log.contains(QStringLiteral(" - DEBUG - Stream mapping:")));
    EXPECT_TRUE(log.contains(QStringLiteral(" - INFO - FFmpeg completado exitosamente")));

    // No total: no percentage. No debug copy of the output without log_output.
    testsupport::LogCapture quiet_log;
    std::vector<Report> untimed;
    FFmpeg::execute_command(
        {FFmpeg::get_ffmpeg_path(), QStringLiteral("-hide_banner"), QStringLiteral("-i"), clip, QStringLiteral("-f"),
            QStringLiteral("null"), QStringLiteral("-")},
        [&](double current, std::optional<double> total, std::optional<int> percent) {
            untimed.push_back({current, total, percent});
        },
        false);
    ASSERT_FALSE(untimed.empty());
    EXPECT_EQ(untimed.back().total, std::nullopt);
    EXPECT_EQ(untimed.back().percent, std::nullopt);
    EXPECT_FALSE(quiet_log.contains(QStringLiteral(" - DEBUG - Stream mapping:")));
}

TEST(FFmpegExecute, FailureRaisesTheExactErrorText)
{
    // A missing input makes the real tool fail with one known line.
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.mp4"));
    testsupport::LogCapture log;
    try {
        FFmpeg::execute_command({FFmpeg::get_ffmpeg_path(), QStringLiteral("-hide_banner"), QStringLiteral("-v"),
            QStringLiteral("error"), QStringLiteral("-i"), missing, QStringLiteral("-f"), QStringLiteral("null"),
            QStringLiteral("-")});
        ADD_FAILURE() << "no error";
    } catch (const ToolError& e) {
        // The message names the cause; the whole output stays in the details.
        EXPECT_EQ(e.message(), kPrefix + missing + QStringLiteral(": No such file or directory"));
        EXPECT_EQ(e.details(), missing + QStringLiteral(": No such file or directory\n"));
    }
    // The failure is also logged at error level with the full output.
    EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - FFmpeg falló: ") + missing + QStringLiteral(": No such file or directory\n")));
}

TEST(FFmpegExecute, JoinsLinesAsTheyWereHandedOver)
{
    // Endings of every kind, a last line without one, output on both streams, a failing exit.
    FakeTools tools("printf 'x\\ny\\n'; printf 'a\\rb\\r\\nc\\nd' >&2; exit 3\n");
    // Exit 3: only the stderr lines make up the error; the stdout lines x and y appear in neither
    // text.
    try {
        FFmpeg::execute_command({tools.ffmpeg});
        ADD_FAILURE() << "no error";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.message(), kPrefix + QStringLiteral("a\nb\nc\nd"));
        // Details join the handed-over lines, each keeping its own LF, with another LF, hence the
        // doubled breaks; the message joins the bare lines.
        EXPECT_EQ(e.details(), QStringLiteral("a\n\nb\n\nc\n\nd"));
    }

    // stdout's CR LF becomes LF and the text carries no trailing LF; the one stderr line is ended
    // by a bare CR.
    FakeTools ok("printf 'x\\r\\ny\\n'; printf 'time=00:00:01.00\\r' >&2\n");
    int calls = 0;
    const RunResult result = FFmpeg::execute_command(
        {ok.ffmpeg}, [&](double current, std::optional<double>, std::optional<int> percent) {
            ++calls;
            EXPECT_EQ(current, 1.0);
            // 1.0 of a 2.0 total gives 50.
            EXPECT_EQ(percent, 50);
        },
        true, 2.0);
    // A single status line must give exactly one progress call.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.stdout_text, QStringLiteral("x\ny"));
    EXPECT_EQ(result.stderr_text, QStringLiteral("time=00:00:01.00\n"));
}

TEST(FFmpegReadLines, TheHookSeesEveryErrorLineInOrderAndTheExitCodeIsReturned)
{
    struct Case {
        const char* name;
        QByteArray body;
        // A line that had an ending arrives with LF appended; a last line without one arrives
        // bare.
        QStringList lines;  // as the hook receives them
        int code;
    };
    const Case cases[] = {
        {"status lines ended by CR", "printf 'frame=1 time=00:00:01.00\\rframe=2 time=00:00:02.00\\r' >&2; printf 'end\\n' >&2\n",
            {QStringLiteral("frame=1 time=00:00:01.00\n"), QStringLiteral("frame=2 time=00:00:02.00\n"), QStringLiteral("end\n")}, 0},
        {"CR LF and a last line without ending", "printf 'a\\r\\nb' >&2; exit 4\n",
            {QStringLiteral("a\n"), QStringLiteral("b")}, 4},
        {"standard output is not handed to the hook", "printf 'out\\n'; printf 'err\\n' >&2\n",
            {QStringLiteral("err\n")}, 0},
        {"no output at all", "exit 0\n", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script per case; the old tree is removed when tools goes out of scope.
        FakeTools tools(c.body);
        QStringList seen;
        qint64 started_pid = 0;
        ProcessOptions options;
        // on_started must report a real pid for every case, even for a script that exits at once.
        options.on_started = [&](qint64 pid) { started_pid = pid; };
        const LineRunResult run = FFmpeg::run_reading_lines(
            {tools.ffmpeg}, [&](const QString& line) { seen << line; }, {}, options);
        EXPECT_EQ(seen, c.lines);
        // error_lines must match what the hook saw, in the same order.
        EXPECT_EQ(run.error_lines, c.lines);
        EXPECT_EQ(run.returncode, c.code);
        EXPECT_FALSE(run.cancelled);
        EXPECT_GT(started_pid, 0);
    }
}

TEST(FFmpegReadLines, ACancelEndsTheToolAndIsReportedWithoutAnError)
{
    // Prints one stderr line, then loops forever; only a cancel can end it.
    FakeTools tools("printf 'started\\n' >&2\nwhile :; do sleep 0.05; done\n");
    QStringList seen;
    const LineRunResult run = FFmpeg::run_reading_lines(
        {tools.ffmpeg}, [&](const QString& line) { seen << line; }, [&] { return !seen.isEmpty(); });
    EXPECT_TRUE(run.cancelled);
    // A cancelled run reports cancelled and a nonzero code instead of throwing.
    EXPECT_NE(run.returncode, 0);
    EXPECT_EQ(seen, QStringList{QStringLiteral("started\n")});
    // The script path is in the sh command line, so it serves as the token.
    EXPECT_FALSE(mediatest::process_running_with(tools.ffmpeg));
}

TEST(FFmpegExecute, CancelOfASilentToolTerminatesItPromptlyAndReturnsOnceItEnded)
{
    const QString token = mediatest::unique_token();
    // Atomics because the requester thread writes these values while the runner polls and logs on
    // this one; times are kept as tick counts so each fits in a plain atomic.
    std::atomic<bool> cancel{false};
    std::atomic<Clock::rep> requested{0};
    std::atomic<Clock::rep> terminating{0};
    Log& log = get_logger();
    // Stamps the moment the runner logs that it is cancelling, which is when termination begins.
    const int listener = log.add_listener([&](Log::Level, const QString& line) {
        if (line.endsWith(QStringLiteral("Cancelando proceso FFmpeg por solicitud del usuario")))
            terminating = Clock::now().time_since_epoch().count();
    });
    // Requests the cancel after 700 ms, while the silent tool is still running.
    std::thread requester([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        requested = Clock::now().time_since_epoch().count();
        cancel = true;
    });

    QString message;
    try {
        // No progress callback, log_output on, no total, and the cancel predicate last.
        FFmpeg::execute_command(silent_long_run(token), {}, true, std::nullopt, [&] { return cancel.load(); });
        ADD_FAILURE() << "a cancelled run must fail";
    } catch (const RuntimeError& e) {
        message = e.message();
    }
    const Clock::time_point returned = Clock::now();
    requester.join();
    log.remove_listener(listener);

    EXPECT_TRUE(message.startsWith(kPrefix)) << message.toStdString();
    EXPECT_FALSE(mediatest::process_running_with(token));
    const Clock::time_point request{Clock::duration(requested.load())};
    // Zero means the cancel message was never logged, and the time checks below would be
    // meaningless.
    ASSERT_NE(terminating.load(), 0);
    const Clock::time_point terminate{Clock::duration(terminating.load())};
    // About 0.1 s by design; the bounds leave room for a loaded machine.
    EXPECT_LT(seconds_between(request, terminate), 0.5);
    // The return must come after the tool has ended, yet within 2.5 s of the request.
    EXPECT_LT(seconds_between(request, returned), 2.5);
}

TEST(FFmpegExecute, CancelKillsAToolThatIgnoresTermination)
{
    // A stand-in for a tool stuck where termination does not reach it.
    FakeTools tools("trap '' TERM\nwhile :; do sleep 0.05; done\n");
    // The script path appears in the sh command line, so it finds the loop in the process table.
    const QString token = tools.ffmpeg;
    const QStringList cmd{tools.ffmpeg};
    QElapsedTimer timer;
    timer.start();
    qint64 requested = -1;
    EXPECT_THROW(FFmpeg::execute_command(cmd, {}, true, std::nullopt,
                     [&] {
                         // Latches the time of the first poll after 300 ms; from then on the
                         // predicate stays true.
                         if (requested < 0 && timer.elapsed() >= 300)
                             requested = timer.elapsed();
                         return requested >= 0;
                     }),
        RuntimeError);
    // Time from the request to the throw; it must span at least the termination grace period, less
    // 100 ms of slack, before the kill, and not much longer.
    const qint64 took = timer.elapsed() - requested;
    EXPECT_GE(took, FFmpeg::terminate_grace_ms - 100);
    EXPECT_LT(took, FFmpeg::terminate_grace_ms + 3000);
    EXPECT_FALSE(mediatest::process_running_with(token));
}

TEST(FFmpegExecute, ThrowingProgressCallbackLeavesNoChildBehind)
{
    const QString token = mediatest::unique_token();
    QStringList cmd = silent_long_run(token);
    // Status lines are switched on here so progress reaches the callback, which throws at the
    // first one.
    cmd.removeAll(QStringLiteral("-nostats"));
    cmd.insert(1, QStringLiteral("-stats"));
    EXPECT_THROW(FFmpeg::execute_command(
                     cmd, [](double, std::optional<double>, std::optional<int>) { throw std::runtime_error("stop"); }),
        std::runtime_error);
    EXPECT_FALSE(mediatest::process_running_with(token));
}

// ---------------------------------------------------------------------------------------------
// A failed write of the output is a failure, whatever the exit code

TEST(FFmpegWriteFailure, AReportedFailedWriteFailsEveryWayOfRunningTheTool)
{
    struct Case {
        const char* name;
        // Passed through printf, so \\r in the source becomes a CR in the output and %% prints one
        // percent sign.
        QByteArray stderr_text;  // printf format
        int code;
        std::optional<QString> reason;  // nullopt: the run succeeds
    };
    // Reason given when the device is full; unfinished covers other write errors on the output.
    const QString full = QStringLiteral("No queda espacio en el disco");
    const QString unfinished = QStringLiteral("No se pudo terminar de escribir el archivo de salida");
    const Case cases[] = {
        {"the index did not fit, exit 0",
            "frame=  100 time=00:00:04.00\\rError writing trailer of out.mp4: No space left on device\\n", 0, full},
        {"the last flush did not fit, exit 0",
            "video:347kB audio:169kB\\nError closing file out.mp4: No space left on device\\n", 0, full},
        {"the trailer failed for another reason, exit 0", "Error writing trailer of out.mp4: Input/output error\\n", 0,
            unfinished},
        {"a full disk and a failing exit", "Error writing trailer of out.mp4: No space left on device\\nConversion failed!\\n",
            1, full},
        {"a clean run, exit 0", "frame=  100 time=00:00:04.00\\rvideo:347kB audio:169kB muxing overhead: 0.01%%\\n", 0,
            std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script prints the case's text to stderr and exits with its code.
        FakeTools tools("printf '" + c.stderr_text + "' >&2; exit " + QByteArray::number(c.code) + "\n");
        const QStringList cmd{tools.ffmpeg};

        // The reading loop and the plain run report it beside the exit code.
        const LineRunResult read = FFmpeg::run_reading_lines(cmd, {});
        EXPECT_EQ(read.returncode, c.code);
        EXPECT_EQ(read.write_failure, c.reason);
        // succeeded needs both no write failure and exit code 0.
        EXPECT_EQ(read.succeeded(), !c.reason && c.code == 0);
        const RunResult plain = FFmpeg::run_command(cmd, 30.0);
        EXPECT_EQ(plain.returncode, c.code);
        EXPECT_EQ(plain.write_failure, c.reason);
        EXPECT_EQ(plain.succeeded(), !c.reason && c.code == 0);

        // A checked run and a followed run throw, the reason first.
        bool checked_threw = false;
        try {
            FFmpeg::run_command(cmd, 30.0, true);
        } catch (const RuntimeError& e) {
            checked_threw = true;
            // With exit 0 the message leads with the reason; with a failing exit only the throw
            // itself is checked.
            if (c.reason && c.code == 0) {
                EXPECT_TRUE(e.message().startsWith(*c.reason + QStringLiteral(": "))) << e.message().toStdString();
            }
        }
        EXPECT_EQ(checked_threw, c.reason.has_value() || c.code != 0);

        bool followed_threw = false;
        try {
            // A clean case must return a result that reports success.
            const RunResult run = FFmpeg::execute_command(cmd);
            EXPECT_TRUE(run.succeeded());
        } catch (const ToolError& e) {
            followed_threw = true;
            if (c.reason) {
                // execute_command puts the reason on the first line after kPrefix, followed by the
                // output.
                EXPECT_TRUE(e.message().startsWith(kPrefix + *c.reason + QLatin1Char('\n'))) << e.message().toStdString();
            }
            EXPECT_TRUE(e.details().contains(QStringLiteral("out.mp4"))) << e.details().toStdString();
        }
        // Throws for a write failure even when the tool exited 0.
        EXPECT_EQ(followed_threw, c.reason.has_value() || c.code != 0);
    }
}

TEST(FFmpegWriteFailure, OnlyAFailedWriteOfTheOutputCounts)
{
    // Only failures writing the output count: a failed trailer, interleaved frame or file close.
    // No space left gives the full-disk reason; any other error gives the unfinished-write reason.
    // The moov atom second pass, a status line and an empty line give none.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"Error writing trailer of /p/_crop_tmp.mp4: No space left on device",
            QStringLiteral("No queda espacio en el disco")},
        {"av_interleaved_write_frame(): No space left on device", QStringLiteral("No queda espacio en el disco")},
        {"Error closing file /p/x.mov: Input/output error",
            QStringLiteral("No se pudo terminar de escribir el archivo de salida")},
        {"[mp4 @ 0x1] Starting second pass: moving the moov atom to the beginning of the file", std::nullopt},
        {"frame=  250 fps= 50 q=28.0 size=  256kB time=00:00:10.00 bitrate= 209.7kbits/s", std::nullopt},
        {"", std::nullopt},
    };
    // Every case text is plain ASCII, so reading it as Latin-1 keeps it as written.
    for (const auto& [output, reason] : cases)
        EXPECT_EQ(FFmpeg::write_failure(QString::fromLatin1(output)), reason) << output;
}
