/*
 * Tests CropWorker in three layers. First come its text helpers: reading ffmpeg's "time=" status,
 * formatting mm:ss and building the crop filter. Then come runs with the real ffmpeg on generated
 * clips, which check the output's size and picture, the copied audio, progress and log messages,
 * failure text, stops and the input left unchanged. Last, FakeTools swaps in shell-script tools,
 * which fix the status lines, exit codes and probed duration the job sees and record the arguments
 * it passes. JobRecorder collects the job's signals, and a fresh ProjectFolder per test lets the
 * input's hash show whether it was replaced.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <type_traits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/jobs/CropWorker.h"
#include "core/media/FrameGeometry.h"
#include "JobRecorder.h"
#include "JobsTestSupport.h"
#include "TestSupport.h"

using jobstest::FakeTools;
using jobstest::JobRecorder;
using jobstest::ProjectFolder;

// Fixes the `finished` signal's signature at compile time, so a change shows up here and not as a
// mismatch in the recorder's pair comparisons.
static_assert(std::is_same_v<decltype(&CropWorker::finished), void (CropWorker::*)(bool, const QString&)>);

namespace {

QString small_clip()
{
    // A 320x240, 4-s clip at 25 fps. Its length is the "00:04" total the progress pattern below
    // expects.
    return testsupport::clip({320, 240, 4.0, 25, true, {}});
}

QByteArray read_all(const QString& path)
{
    QFile file(path);
    // Empty when the file cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fake ffmpeg that records its arguments beside itself, writes `stderr_text` (printf format)
// to its error stream, writes "cropped" into its last argument and exits with `code`.
QByteArray fake_ffmpeg(const QByteArray& stderr_text, int code = 0)
{
    // The `for last` loop leaves the final argument, the output path, in $last. `stderr_text` is
    // inserted into a printf format string, so escapes such as \n and \r in it become real line
    // endings on the error stream.
    return "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
           "for last; do :; done\n"
           "printf '" + stderr_text + "' >&2\n"
           "printf 'cropped' > \"$last\"\n"
           "exit " + QByteArray::number(code) + "\n";
}

// A fake ffprobe that reports a 100-s video.
QByteArray fake_ffprobe_100s()
{
    // A 100-s duration makes each status time in seconds equal to the percentage the job reports.
    return "echo '{\"streams\": [{\"codec_type\": \"video\", \"width\": 320, \"height\": 240}],"
           " \"format\": {\"duration\": \"100.000000\"}}'\n";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reading the tool's status lines

TEST(CropWorkerText, StatusTimeNeedsTwoDigitFieldsAndTwoDecimals)
{
    struct Case {
        const char* line;
        std::optional<double> time;
    };
    // Only hh:mm:ss.cc with exactly two digits in each field is read. For example, 01:02:03.25
    // gives 3600 + 120 + 3.25 = 3723.25. Three-digit or one-digit hours, a single decimal, a sign
    // and "N/A" are all refused.
    const Case cases[] = {
        {"frame=  250 fps= 50 q=28.0 size=  256kB time=00:00:10.00 bitrate= 209.7kbits/s speed=2x", 10.0},
        {"time=00:00:10.50", 10.5},
        {"size=1kB time=01:02:03.25 bitrate=1", 3723.25},
        {"time=00:01:40.00", 100.0},
        {"time=00:00:10.005", 10.0},  // the pattern looks at two decimals only
        {"frame=0 time=N/A bitrate=N/A", std::nullopt},
        {"time=100:00:00.00", std::nullopt},
        {"time=0:00:10.00", std::nullopt},
        {"time=00:00:10.5", std::nullopt},
        {"time=-00:00:00.04", std::nullopt},
        {"frame=  250 fps= 50", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto time = CropWorker::parse_status_time(QString::fromLatin1(c.line));
        ASSERT_EQ(time.has_value(), c.time.has_value());
        if (time) {
            EXPECT_DOUBLE_EQ(*time, *c.time);
        }
    }
}

TEST(CropWorkerText, TimesReadAsMinutesAndSeconds)
{
    // Seconds are truncated, not rounded (75.9 gives 01:15 and 59.999 gives 00:59). Minutes are
    // not capped at two digits, and negative times show as 00:00.
    const std::pair<double, const char*> cases[] = {
        {0.0, "00:00"}, {75.9, "01:15"}, {59.999, "00:59"}, {600.0, "10:00"}, {6000.0, "100:00"}, {-3.0, "00:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(CropWorker::format_mm_ss(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(CropWorkerText, FilterTakesWidthHeightThenCorner)
{
    // The arguments after the two paths are x, y, width and height, as the log line checked in the
    // first run shows. The filter puts them in ffmpeg's crop=w:h:x:y order.
    const CropWorker job(QStringLiteral("in.mp4"), QStringLiteral("_crop_tmp.mp4"), 320, 180, 1280, 720);
    EXPECT_EQ(job.crop_filter(), QStringLiteral("crop=1280:720:320:180"));
    // Odd sizes and a rectangle past the frame go in unchanged.
    const CropWorker odd(QStringLiteral("in.mp4"), QStringLiteral("_crop_tmp.mp4"), -1, 3, 101, 5000);
    // Any clamping of the rectangle is not applied here (see
    // RectangleIsMadeEvenAndKeptInsideTheFrame).
    EXPECT_EQ(odd.crop_filter(), QStringLiteral("crop=101:5000:-1:3"));
}

// ---------------------------------------------------------------------------------------------
// Runs with the real tool

TEST(CropWorkerRun, CropsTheRectangleCopiesTheAudioAndReplacesTheInput)
{
    const QString source = small_clip();
    ProjectFolder project(source);
    ASSERT_TRUE(project.ok());
    testsupport::LogCapture log;

    // The temporary output is "_crop_tmp.mp4" next to the input. After a successful run it
    // replaces the input.
    CropWorker job(project.input(), project.temp(QStringLiteral("_crop_tmp")), 80, 60, 160, 120);
    JobRecorder<CropWorker> recorder(job);
    ASSERT_TRUE(recorder.run());

    // Exactly one ending signal must arrive.
    EXPECT_TRUE(recorder.ended_once());
    ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Crop aplicado correctamente")))
        << recorder.error().value_or(QString()).toStdString();
    EXPECT_EQ(testsupport::probe_value(project.input(), QStringLiteral("stream=width,height")),
        QStringLiteral("160\n120"));
    // The audio packets are the source's, byte for byte.
    const QString audio = jobstest::audio_packets_md5(project.input());
    EXPECT_FALSE(audio.isEmpty());
    EXPECT_EQ(audio, jobstest::audio_packets_md5(source));
    EXPECT_TRUE(jobstest::decodes_cleanly(project.input()));
    // The temporary file is gone once it has replaced the input.
    EXPECT_FALSE(QFileInfo::exists(job.temp_path()));

    // The picture is the chosen rectangle of the source, not another one.
    const QByteArray shown = jobstest::grey_frame(project.input(), 2.02);
    // The source's same rectangle, cut by ffmpeg at 2.02 s, must nearly match, and the top-left
    // rectangle must differ by at least 5 more grey levels. Together these rule out the crop
    // corner being ignored.
    const double match = jobstest::mean_difference(shown, jobstest::grey_frame(source, 2.02, QStringLiteral("crop=160:120:80:60")));
    const double other = jobstest::mean_difference(shown, jobstest::grey_frame(source, 2.02, QStringLiteral("crop=160:120:0:0")));
    EXPECT_LT(match, 3.0);
    EXPECT_GT(other, match + 5.0);

    const auto steps = recorder.progress();
    ASSERT_GE(steps.size(), 4);
    EXPECT_EQ(steps.first(), std::pair(0, QStringLiteral("Iniciando proceso de crop...")));
    // Each encoding step shows its percentage and the elapsed mm:ss over the 4-s total.
    const QRegularExpression encoding(QStringLiteral(R"(^Cropeando video\.\.\. (\d+)% \(\d\d:\d\d/00:04\)$)"));
    int last = 0;
    // Skips the opening message and the last two steps (90 for replacing and 100 for done), which
    // are checked separately.
    for (qsizetype i = 1; i < steps.size() - 2; ++i) {
        const auto match_text = encoding.match(steps[i].second);
        ASSERT_TRUE(match_text.hasMatch()) << steps[i].second.toStdString();
        EXPECT_EQ(match_text.captured(1).toInt(), steps[i].first);
        EXPECT_GT(steps[i].first, last);  // each percentage once, only growing
        last = steps[i].first;
    }
    EXPECT_EQ(steps.at(steps.size() - 2), std::pair(90, QStringLiteral("Crop completado, reemplazando archivo...")));
    EXPECT_EQ(steps.last(), std::pair(100, QStringLiteral("Crop aplicado correctamente")));
    EXPECT_TRUE(log.contains(QStringLiteral("Parámetros: x=80, y=60, width=160, height=120")));
    EXPECT_TRUE(log.contains(QStringLiteral("Archivo reemplazado: ") + project.input()));
}

TEST(CropWorkerRun, WithoutAProbedDurationStillCropsAndReportsTimesAtZero)
{
    ProjectFolder project(small_clip());
    ASSERT_TRUE(project.ok());
    testsupport::LogCapture log;
    // With no ffprobe the duration is unknown. The encoding steps then stay at 0% and show only
    // the elapsed time, with no total and no percentage.
    FakeTools tools(FakeTools::real(), QByteArray());  // ffmpeg present, ffprobe missing

    CropWorker job(project.input(), project.temp(QStringLiteral("_crop_tmp")), 0, 0, 160, 120);
    JobRecorder<CropWorker> recorder(job);
    ASSERT_TRUE(recorder.run());

    ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Crop aplicado correctamente")))
        << recorder.error().value_or(QString()).toStdString();
    EXPECT_EQ(testsupport::probe_value(project.input(), QStringLiteral("stream=width,height")),
        QStringLiteral("160\n120"));
    EXPECT_TRUE(log.contains(QStringLiteral("No se pudo obtener duración del video: ")));
    const auto steps = recorder.progress();
    ASSERT_GE(steps.size(), 4);
    const QRegularExpression encoding(QStringLiteral(R"(^Cropeando video\.\.\. \d\d:\d\d$)"));
    for (qsizetype i = 1; i < steps.size() - 2; ++i) {
        EXPECT_EQ(steps[i].first, 0);
        EXPECT_TRUE(encoding.match(steps[i].second).hasMatch()) << steps[i].second.toStdString();
    }
    EXPECT_EQ(steps.last().first, 100);
}

TEST(CropWorkerRun, ToolFailureNamesTheCauseNotTheBanner)
{
    ProjectFolder project(small_clip());
    ASSERT_TRUE(project.ok());
    // A damaged video: the tool prints its banner, then the cause.
    {
        QFile damaged(project.input());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 4096 arbitrary bytes overwrite the video, so ffmpeg prints its banner and then fails on
        // the input.
        QByteArray noise;
        for (int i = 0; i < 4096; ++i)
            noise.append(static_cast<char>((i * 7919 + 13) % 251));
        damaged.write(noise);
    }
    const QByteArray before = jobstest::file_hash(project.input());
    const QString temp = project.temp(QStringLiteral("_crop_tmp"));
    CropWorker job(project.input(), temp, 0, 0, 160, 120);
    JobRecorder<CropWorker> recorder(job);
    ASSERT_TRUE(recorder.run());

    EXPECT_TRUE(recorder.ended_once());
    ASSERT_TRUE(recorder.error());
    // The error is a header line with the non-zero exit code, a blank line, then an excerpt of the
    // tool's text.
    const QRegularExpression shape(QStringLiteral(R"(^FFmpeg falló con código (-?\d+)\n\n)"));
    const auto match = shape.match(*recorder.error());
    ASSERT_TRUE(match.hasMatch()) << recorder.error()->toStdString();
    EXPECT_NE(match.captured(1).toInt(), 0);
    const QString excerpt = recorder.error()->mid(match.capturedLength());
    // The excerpt is capped at error_excerpt_chars and skips the version and configuration banner
    // but keeps the actual cause.
    EXPECT_LE(excerpt.size(), CropWorker::error_excerpt_chars);
    EXPECT_FALSE(excerpt.contains(QStringLiteral("ffmpeg version"))) << excerpt.toStdString();
    EXPECT_FALSE(excerpt.contains(QStringLiteral("configuration:"))) << excerpt.toStdString();
    EXPECT_TRUE(excerpt.contains(QStringLiteral("Invalid data found when processing input"))) << excerpt.toStdString();
    // The whole output stays available for the box's details.
    EXPECT_TRUE(job.tool_output().contains(QStringLiteral("ffmpeg version")));
    EXPECT_TRUE(job.tool_output().contains(QStringLiteral("Invalid data found when processing input")));
    // A failed run leaves the input exactly as it was.
    EXPECT_EQ(jobstest::file_hash(project.input()), before);
}

TEST(CropWorkerRun, RectangleIsMadeEvenAndKeptInsideTheFrame)
{
    ProjectFolder project(small_clip());
    ASSERT_TRUE(project.ok());
    // Odd sides, odd corner and a rectangle past the 320x240 frame.
    CropWorker job(project.input(), project.temp(QStringLiteral("_crop_tmp")), 101, 51, 301, 221);
    JobRecorder<CropWorker> recorder(job);
    ASSERT_TRUE(recorder.run());
    ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Crop aplicado correctamente")))
        << recorder.error().value_or(QString()).toStdString();
    // The expected {20, 20, 300, 220} fits sides rounded down to even (301 to 300, 221 to 220),
    // with the corner pulled in so the rectangle ends at the frame's edge (320 − 300 = 20, 240 −
    // 220 = 20).
    EXPECT_EQ(job.output_rect(320, 240), (frame_geometry::Rect{20, 20, 300, 220}));
    EXPECT_EQ(testsupport::probe_value(project.input(), QStringLiteral("stream=width,height")), QStringLiteral("300\n220"));
}

TEST(CropWorkerRun, StopEndsTheToolAndLeavesTheInputAlone)
{
    // A 640x480, 30-s clip, long enough that the stop lands while ffmpeg is still encoding.
    ProjectFolder project(testsupport::clip({640, 480, 30.0, 25, true, QStringLiteral("long")}));
    ASSERT_TRUE(project.ok());
    const QByteArray before = jobstest::file_hash(project.input());

    CropWorker job(project.input(), project.temp(QStringLiteral("_crop_tmp")), 0, 0, 320, 240);
    JobRecorder<CropWorker> recorder(job);
    // Atomic because the progress lambda runs on the job's thread while this thread polls the
    // flag.
    std::atomic<bool> encoding = false;
    QObject::connect(&job, &CropWorker::progress, &job, [&](int percent, const QString&) {
        if (percent > 0)
            encoding = true;
    }, Qt::DirectConnection);
    job.start();
    // Also ends early if the job finishes before any encoding step. The next assertion tells that
    // case apart from a real mid-run stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return encoding.load() || job.isFinished(); }, 120000));
    ASSERT_TRUE(encoding.load());
    job.stop();  // on this thread, as the main window's shutdown calls it
    // Checked right after stop() returns, so stop() must already have ended the tool writing to
    // the temporary path.
    EXPECT_FALSE(jobstest::process_running_with(job.temp_path()));
    ASSERT_TRUE(recorder.wait());

    // The tool ended by the stop is a cancelled run, never a failure of the tool.
    EXPECT_TRUE(recorder.ended_once());
    EXPECT_EQ(recorder.finished(), std::pair(false, QStringLiteral("Crop cancelado por el usuario")));
    EXPECT_FALSE(recorder.error());
    // The input still matches its old hash and decodes to the end.
    EXPECT_EQ(jobstest::file_hash(project.input()), before);
    EXPECT_TRUE(jobstest::decodes_cleanly(project.input()));
}

// A stop that comes before the tool has started is noticed at the first look of the reading loop.
TEST(CropWorkerRun, StopBeforeTheToolStartsEndsAsCancelled)
{
    ProjectFolder project(small_clip());
    ASSERT_TRUE(project.ok());
    const QByteArray before = jobstest::file_hash(project.input());
    testsupport::LogCapture log;

    CropWorker job(project.input(), project.temp(QStringLiteral("_crop_tmp")), 0, 0, 160, 120);
    JobRecorder<CropWorker> recorder(job);
    // The opening message comes before ffmpeg is launched, so the stop is already pending when the
    // reading loop first checks.
    QObject::connect(&job, &CropWorker::progress, &job, [&job](int, const QString& message) {
        if (message == QStringLiteral("Iniciando proceso de crop..."))
            job.stop();
    }, Qt::DirectConnection);
    ASSERT_TRUE(recorder.run());

    EXPECT_TRUE(recorder.ended_once());
    EXPECT_EQ(recorder.finished(), std::pair(false, QStringLiteral("Crop cancelado por el usuario")));
    EXPECT_TRUE(log.contains(QStringLiteral("Crop interrumpido por el usuario")));
    EXPECT_EQ(jobstest::file_hash(project.input()), before);
    EXPECT_FALSE(jobstest::process_running_with(job.temp_path()));
}

// ---------------------------------------------------------------------------------------------
// The job's own reading of the status lines, fed by a scripted tool

TEST(CropWorkerRun, ReportsEachPercentageOnceAndNeverAbove100)
{
    ProjectFolder project(small_clip());
    ASSERT_TRUE(project.ok());
    testsupport::LogCapture log;
    // CR-ended status lines as ffmpeg writes them, a repeated percentage, a line past the end,
    // and lines the pattern must ignore.
    FakeTools tools(fake_ffmpeg("ffmpeg version fake\\n"
                                "frame=1 time=00:00:10.00 bitrate=1\\r"
                                "frame=2 time=00:00:10.50 bitrate=1\\r"
                                "frame=3 time=N/A bitrate=1\\r"
                                "frame=4 time=100:00:00.00 bitrate=1\\r"
                                "frame=5 time=00:00:42.37 bitrate=1\\r\\n"
                                "frame=6 time=00:01:40.00 bitrate=1\\r"
                                "frame=7 time=00:01:50.00 bitrate=1\\n"),
        fake_ffprobe_100s());

    CropWorker job(project.input(), project.temp(QStringLiteral("_crop_tmp")), 10, 20, 30, 40);
    JobRecorder<CropWorker> recorder(job);
    ASSERT_TRUE(recorder.run());

    ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Crop aplicado correctamente")))
        << recorder.error().value_or(QString()).toStdString();
    const QList<JobRecorder<CropWorker>::Progress> expected{
        {0, QStringLiteral("Iniciando proceso de crop...")},
        {10, QStringLiteral("Cropeando video... 10% (00:10/01:40)")},
        {42, QStringLiteral("Cropeando video... 42% (00:42/01:40)")},
        {100, QStringLiteral("Cropeando video... 100% (01:40/01:40)")},
        {90, QStringLiteral("Crop completado, reemplazando archivo...")},
        {100, QStringLiteral("Crop aplicado correctamente")},
    };
    EXPECT_EQ(recorder.progress(), expected);
    // The probed duration from the fake ffprobe, logged to two decimals.
    EXPECT_TRUE(log.contains(QStringLiteral("Duración del video: 100.00s")));

    // The argument list, in order, after the tool's own path.
    const QStringList args = QString::fromUtf8(read_all(QDir(tools.base()).filePath(QStringLiteral("tools/ffmpeg/bin/args.txt"))))
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The output path comes last, which is why the fake script's $last is the temporary file.
    // "0:a?" maps audio only when it exists, and audio is copied, not re-encoded.
    EXPECT_EQ(args, (QStringList{QStringLiteral("-y"), QStringLiteral("-i"), project.input(), QStringLiteral("-vf"),
                        QStringLiteral("crop=30:40:10:20"), QStringLiteral("-map"), QStringLiteral("0:v:0"),
                        QStringLiteral("-map"), QStringLiteral("0:a?"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                        QStringLiteral("-preset"), QStringLiteral("medium"), QStringLiteral("-crf"), QStringLiteral("18"),
                        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                        QStringLiteral("copy"), QStringLiteral("-loglevel"), QStringLiteral("info"),
                        project.temp(QStringLiteral("_crop_tmp"))}));
    // The input now holds what the tool wrote.
    EXPECT_EQ(read_all(project.input()), QByteArray("cropped"));
}

TEST(CropWorkerRun, OutputChecksAndExcerptFollowTheToolsOwnText)
{
    struct Case {
        const char* name;
        QByteArray ffmpeg;
        QString expected;
    };
    // Two 300-character lines. Here the expected excerpt is the first 500 characters of the tool's
    // text: 300 A's, the newline and 199 B's.
    const QByteArray long_output = QByteArray(300, 'A') + "\\n" + QByteArray(300, 'B');
    // Exit 3 gives the code header and excerpt. An exit 0 that writes nothing, and one that
    // truncates the output to zero bytes, each give a message naming the temporary path.
    const Case cases[] = {
        {"exit code 3", fake_ffmpeg(long_output, 3),
            QStringLiteral("FFmpeg falló con código 3\n\n") + QString(300, QLatin1Char('A')) + QLatin1Char('\n')
                + QString(199, QLatin1Char('B'))},
        {"no output", "exit 0\n", QStringLiteral("El archivo temporal no se creó: %1")},
        {"empty output", "for last; do :; done\n: > \"$last\"\nexit 0\n",
            QStringLiteral("El archivo temporal está vacío (0 bytes): %1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder project(small_clip());
        ASSERT_TRUE(project.ok());
        const QByteArray before = jobstest::file_hash(project.input());
        FakeTools tools(c.ffmpeg, fake_ffprobe_100s());
        const QString temp = project.temp(QStringLiteral("_crop_tmp"));
        CropWorker job(project.input(), temp, 0, 0, 16, 16);
        JobRecorder<CropWorker> recorder(job);
        ASSERT_TRUE(recorder.run());
        EXPECT_TRUE(recorder.ended_once());
        // "%1" in an expectation stands for the temporary path.
        EXPECT_EQ(recorder.error(), c.expected.contains(QLatin1String("%1")) ? c.expected.arg(temp) : c.expected);
        EXPECT_EQ(jobstest::file_hash(project.input()), before);
    }
}
