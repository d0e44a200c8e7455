// The lossless cut (stream copy between key frames) and the time-left estimate of the progress.

#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "JobRecorder.h"
#include "JobsTestSupport.h"
#include "TestSupport.h"
#include "core/jobs/CutWorker.h"
#include "core/media/Keyframes.h"
#include "core/base/TimeLeft.h"

namespace {

// A 10-s source with a key frame every second (25 frames) and B-frames between.
QString one_second_gop_source()
{
    const QString path = QStringLiteral(TAVELLO_TEST_MEDIA_DIR) + QStringLiteral("/gop25_10s.mp4");
    if (QFileInfo::exists(path))
        return path;
    QDir().mkpath(QStringLiteral(TAVELLO_TEST_MEDIA_DIR));
    // The partial file's name carries the process id, so test processes running side by side each
    // write their own copy and never overwrite one that another process is still writing.
    const QString partial = path + QStringLiteral(".part%1.mp4").arg(QCoreApplication::applicationPid());
    // The key frames are pinned at every 25th picture: -g and -keyint_min both fix the interval,
    // and -sc_threshold 0 stops scene changes from adding key frames of their own. Two B-frames
    // lie between the reference pictures.
    const int code = testsupport::run_tool(QStringLiteral("ffmpeg"),
        {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("testsrc2=size=320x240:rate=25"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440"), QStringLiteral("-t"),
            QStringLiteral("10"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
            QStringLiteral("veryfast"), QStringLiteral("-g"), QStringLiteral("25"), QStringLiteral("-keyint_min"),
            QStringLiteral("25"), QStringLiteral("-sc_threshold"), QStringLiteral("0"), QStringLiteral("-bf"),
            QStringLiteral("2"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
            QStringLiteral("aac"), partial});
    if (code != 0)
        return QString();
    // QFile::rename does not replace an existing file. If another process has already put its copy
    // in place, this rename fails and the remove below deletes the leftover partial file. After a
    // successful rename, the remove finds nothing to delete.
    QFile::rename(partial, path);
    QFile::remove(partial);
    return path;
}

// MD5 of every decoded picture of the first video stream between two times of a file (the
// whole file without them), one line per picture.
QStringList picture_hashes(const QString& path, std::optional<std::pair<double, double>> range = std::nullopt)
{
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
        QStringLiteral("0:v:0")};
    // Both trim bounds move 1 ms earlier, so a picture lying exactly on the start is kept and one
    // exactly on the end is left out despite rounded times. For example, 1.0..3.0 at 25 fps keeps
    // pictures 25 to 74, which is 50 pictures.
    if (range)
        args << QStringLiteral("-vf")
             << QStringLiteral("trim=start=%1:end=%2").arg(range->first - 0.001).arg(range->second - 0.001);
    // Passthrough writes each decoded picture once, without duplicating or dropping pictures to
    // reach a constant rate, so the hash count equals the picture count.
    args << QStringLiteral("-fps_mode") << QStringLiteral("passthrough") << QStringLiteral("-f")
         << QStringLiteral("framemd5") << QStringLiteral("-");
    const auto out = jobstest::ffmpeg_bytes(args);
    QStringList hashes;
    // A failed run yields an empty list, and the callers' size assertions then fail.
    if (!out)
        return hashes;
    for (const QString& line : QString::fromUtf8(*out).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty())
            continue;
        // The MD5 is the last comma-separated field of each framemd5 line. Lines starting with '#'
        // are the header.
        hashes << line.section(QLatin1Char(','), -1).trimmed();
    }
    return hashes;
}

} // namespace

TEST(Keyframes, ReadsKeyPacketsOnly)
{
    const QString source = one_second_gop_source();
    ASSERT_FALSE(source.isEmpty());
    // Ten seconds with a key frame every second gives key frames at 0, 1, …, 9 s, and no others.
    const std::vector<double> times = keyframes::read_times(source);
    ASSERT_EQ(times.size(), 10u);
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], static_cast<double>(i), 1e-3);
}

TEST(Keyframes, ReadingNearTheEdgesSnapsLikeReadingEverything)
{
    // A 1-s GOP, a 10-s GOP (longer than the first stretch read after an edge) and a single key
    // frame at the start.
    struct Source {
        const char* name;
        QString path;
        double duration;
    };
    // A reading that looks only near the edges must give the same snapped clips as a reading of
    // every key frame, for each source and clip set.
    const Source sources[] = {
        {"1-s GOP", one_second_gop_source(), 10.0},
        {"10-s GOP", jobstest::timed_source({.name = QStringLiteral("smart_gop10_b"),
                         .encoder_options = {QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-g"),
                             QStringLiteral("250"), QStringLiteral("-keyint_min"), QStringLiteral("250"),
                             QStringLiteral("-sc_threshold"), QStringLiteral("0"), QStringLiteral("-bf"), QStringLiteral("3")},
                         .seconds = 25.0}),
            25.0},
        {"one key frame", jobstest::timed_source({.name = QStringLiteral("one_key_frame"),
                              .encoder_options = {QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                                  QStringLiteral("-g"), QStringLiteral("1000")}}),
            12.0},
    };
    // The sets cover a clip at the very start, clips that overlap, and a clip ending after the
    // file does.
    const std::vector<std::vector<Clip>> clip_sets{
        {{1.3, 2.6}, {6.2, 7.9}},
        {{0.0, 0.5}},
        {{3.0, 4.0}},       // both edges on key frames of the 1-s GOP
        {{9.5, 30.0}},      // past the end
        {{2.2, 2.4}, {2.3, 9.0}, {11.0, 24.9}},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        ASSERT_FALSE(source.path.isEmpty());
        const std::vector<double> all = keyframes::read_times(source.path);
        for (const std::vector<Clip>& clips : clip_sets) {
            // The reference result is snap() applied to the full list of key times from
            // read_times.
            const std::vector<Clip> expected = keyframes::snap(clips, all, source.duration);
            EXPECT_EQ(keyframes::snap(clips, keyframes::read_times_near(source.path, clips, source.duration), source.duration),
                expected)
                << clips.front().first << " .. " << clips.back().second;
        }
    }
}

TEST(Keyframes, EdgesMoveOutwardToKeyFrames)
{
    // Key frames every 2 s and a duration of 7.5 s, so a clip after the last key frame can only
    // end at the file's end.
    const std::vector<double> keys{0.0, 2.0, 4.0, 6.0};
    struct Case {
        const char* name;
        std::vector<Clip> given;
        std::vector<Clip> snapped;
    };
    const Case cases[] = {
        {"inside one GOP", {{2.5, 3.5}}, {{2.0, 4.0}}},
        {"already on key frames", {{2.0, 4.0}}, {{2.0, 4.0}}},
        {"past the last key frame: to the end", {{6.5, 7.0}}, {{6.0, 7.5}}},
        {"two clips that now touch merge", {{0.5, 1.5}, {2.5, 3.0}}, {{0.0, 4.0}}},
        {"two apart stay apart", {{0.5, 1.0}, {4.5, 5.0}}, {{0.0, 2.0}, {4.0, 6.0}}},
        {"unsorted and overlapping", {{4.1, 4.2}, {0.1, 0.2}}, {{0.0, 2.0}, {4.0, 6.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyframes::snap(c.given, keys, 7.5), c.snapped);
    }
    // With no key times at all, nothing can be snapped and the result is empty.
    EXPECT_TRUE(keyframes::snap({{1.0, 2.0}}, {}, 7.5).empty());
}

TEST(CutWorkerLossless, CopiesThePicturesBetweenTheKeyFramesUntouched)
{
    const QString source = one_second_gop_source();
    ASSERT_FALSE(source.isEmpty());
    jobstest::ProjectFolder project(source);
    ASSERT_TRUE(project.ok());
    // 1.3 moves back to the key frame at 1 s and 2.6 forward to 3 s. Likewise, 6.2 becomes 6 s and
    // 7.9 becomes 8 s.
    const std::vector<Clip> snapped = keyframes::snap({{1.3, 2.6}, {6.2, 7.9}}, keyframes::read_times(source), 10.0);
    ASSERT_EQ(snapped, (std::vector<Clip>{{1.0, 3.0}, {6.0, 8.0}}));
    const QString audio_codec = testsupport::probe_value(source, QStringLiteral("stream=codec_name"), QStringLiteral("a:0"));

    CutWorker job(project.input(), project.temp(QStringLiteral("_cut_tmp")), snapped, CutWorker::Mode::lossless);
    jobstest::JobRecorder<CutWorker> recorder(job);
    ASSERT_TRUE(recorder.run());
    ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Corte aplicado correctamente")))
        << recorder.error().value_or(QString()).toStdString();
    EXPECT_TRUE(jobstest::decodes_cleanly(project.input()));

    // Every picture of the two ranges, decoded from the copy, is bit for bit the source's.
    const QStringList expected = picture_hashes(source, std::pair(1.0, 3.0)) + picture_hashes(source, std::pair(6.0, 8.0));
    // Two 2-s ranges at 25 fps give 50 + 50 = 100 pictures.
    ASSERT_EQ(expected.size(), 100);
    const QStringList copied = picture_hashes(project.input());
    ASSERT_EQ(copied.size(), expected.size());
    for (qsizetype i = 0; i < copied.size(); ++i)
        ASSERT_EQ(copied[i], expected[i]) << "picture " << i;
    // The lossless cut must not change the sound's codec.
    EXPECT_EQ(testsupport::probe_value(project.input(), QStringLiteral("stream=codec_name"), QStringLiteral("a:0")),
        audio_codec);
    // The job's working folder must be gone once the job has finished.
    EXPECT_FALSE(QFileInfo::exists(job.work_dir()));
}

TEST(TimeLeftEstimate, WaitsForAMeaningfulStartThenScalesTheElapsedTime)
{
    // The estimate reads time only through this function, so the test moves the clock by setting
    // `now` before each update.
    qint64 now = 1000;
    TimeLeft estimate([&] { return now; });
    struct Step {
        qint64 at;  // ms after the start
        int percent;
        std::optional<double> left;
    };
    // The left time is elapsed × (100 − percent) / percent. For example, 3 s at 10 % gives 3 × 90
    // / 10 = 27 s, and 10 s at 50 % gives 10 s. No estimate is given while too little time has
    // passed or too little work is done.
    const Step steps[] = {
        {500, 10, std::nullopt},  // too early
        {3000, 1, std::nullopt},  // too little done
        {3000, 10, 27.0},         // 3 s for 10 %: 27 s for the other 90 %
        {10000, 50, 10.0},
        {12000, 100, 0.0},
    };
    for (const Step& step : steps) {
        now = 1000 + step.at;
        const std::optional<double> left = estimate.update(step.percent);
        ASSERT_EQ(left.has_value(), step.left.has_value()) << step.at;
        if (left) {
            EXPECT_DOUBLE_EQ(*left, *step.left);
        }
    }
    // After restart the start time becomes the current `now`, so an update at the same moment has
    // no elapsed time and gives no estimate, even at 50 %.
    estimate.restart();
    EXPECT_FALSE(estimate.update(50));

    // Seconds are rounded up, so 0.2 shows as 0:01 and 605.5 as 10:06. An hour field appears only
    // from 3600 s on (3725 s is 1:02:05), and negative times show as 0:00.
    EXPECT_EQ(TimeLeft::format(0.2), QStringLiteral("0:01"));
    EXPECT_EQ(TimeLeft::format(27.0), QStringLiteral("0:27"));
    EXPECT_EQ(TimeLeft::format(605.5), QStringLiteral("10:06"));
    EXPECT_EQ(TimeLeft::format(3725.0), QStringLiteral("1:02:05"));
    EXPECT_EQ(TimeLeft::format(-3.0), QStringLiteral("0:00"));
}
