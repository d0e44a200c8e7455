/*
 * Runs DetectWorker against a ten-second clip built with ffmpeg whose silences, red stretch and
 * black stretch sit at known times, and checks each finding to within one picture. run_job starts
 * the job's thread, collects its signals through direct connections and waits for it before
 * reading found(). The remaining tests cover a source whose clock starts late, the cancelled and
 * failed outcomes, and the pure detection helpers that turn tool lines and findings into
 * stretches, gaps and cut points.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"
#include "core/jobs/DetectWorker.h"
#include "core/media/Detection.h"

namespace {

// One picture at 25 fps, 0.04 s: the tolerance for every time compared, since tools report on
// picture boundaries.
constexpr double kFrame = 1.0 / 25.0;

// Ten seconds at 25 fps with PCM sound in Matroska: the sound is silent over 2-3 s and
// 6.5-7.5 s; the picture turns red over 3-6 s (scene cuts at 3 and 6) and black over 8-9 s
// (cuts at 8 and 9, and a black stretch).
QString known_source(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("known.mkv"));
    // The red box is enabled up to 5.99 rather than 6, so the picture at 6.0 is already unboxed
    // and the cut lands at 6; the black box ends at 8.99 the same way.
    const int code = testsupport::run_tool(QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=160x120:rate=25:duration=10,"
                           "drawbox=c=red:t=fill:enable='between(t,3,5.99)',drawbox=c=black:t=fill:enable='between(t,8,8.99)'"),
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=f=440:sample_rate=48000:duration=10,"
                           "volume=0:enable='between(t,2,3)+between(t,6.5,7.5)'"),
            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("50"),
            QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), path});
    // EXPECT rather than ASSERT because gtest's ASSERT only works in functions returning void; on
    // failure the path is still returned and the run fails later on the missing file.
    EXPECT_EQ(code, 0);
    return path;
}

// Filled from the job's thread and read only after wait() returns, so the fields need no locking.
struct DetectRun {
    detection::Found found;
    QList<int> progress;
    bool finished = false;
    bool cancelled = false;
    QString error;
};

DetectRun run_job(DetectWorker& job, bool stop_at_once = false)
{
    DetectRun run;
    // Direct connections run each lambda on the emitting thread at once; the test thread runs no
    // event loop that could deliver queued signals.
    QObject::connect(&job, &DetectWorker::progress, &job, [&](int percent) { run.progress << percent; }, Qt::DirectConnection);
    QObject::connect(&job, &DetectWorker::finished, &job, [&] { run.finished = true; }, Qt::DirectConnection);
    QObject::connect(&job, &DetectWorker::cancelled, &job, [&] { run.cancelled = true; }, Qt::DirectConnection);
    QObject::connect(&job, &DetectWorker::error, &job, [&](const QString& error) { run.error = error; }, Qt::DirectConnection);
    job.start();
    // Stopping right after start lets the request arrive before or during the tool's run; both
    // must end as cancelled.
    if (stop_at_once)
        job.stop();
    // Two minutes at most; found() is read only after the thread has ended.
    EXPECT_TRUE(job.wait(120000));
    run.found = job.found();
    return run;
}

void expect_near(const std::vector<Clip>& found, const std::vector<Clip>& expected)
{
    // An ASSERT here leaves only this helper, so the calling test goes on to its remaining checks.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_NEAR(found[i].first, expected[i].first, kFrame) << "stretch " << i;
        EXPECT_NEAR(found[i].second, expected[i].second, kFrame) << "stretch " << i;
    }
}

TEST(Detect, EachDetectorFindsWhatTheSourceHoldsWithinAFrame)
{
    QTemporaryDir dir;
    const QString source = known_source(dir);
    struct Case {
        const char* name;
        DetectKind kind;
        double start;
        double length;
        double threshold;
        double min_length;
        std::vector<Clip> stretches;
        std::vector<double> points;
    };
    const Case cases[] = {
        {"silences, whole video", DetectKind::silence, 0.0, 10.0, -40.0, 0.5, {{2.0, 3.0}, {6.5, 7.5}}, {}},
        // Times count from the file's start, not from the stretch looked through.
        {"silences from 5 s on", DetectKind::silence, 5.0, 5.0, -40.0, 0.5, {{6.5, 7.5}}, {}},
        {"silences longer than they are", DetectKind::silence, 0.0, 10.0, -40.0, 1.5, {}, {}},
        {"black, whole video", DetectKind::black, 0.0, 10.0, 0.1, 0.5, {{8.0, 9.0}}, {}},
        // A stretch that runs past the end of what is looked through ends there.
        {"black, cut short", DetectKind::black, 0.0, 8.5, 0.1, 0.2, {{8.0, 8.5}}, {}},
        {"scene cuts, whole video", DetectKind::scene, 0.0, 10.0, 10.0, 0.0, {}, {3.0, 6.0, 8.0, 9.0}},
        {"scene cuts from 4 s on", DetectKind::scene, 4.0, 6.0, 10.0, 0.0, {}, {6.0, 8.0, 9.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectWorker job({source, c.kind, c.start, c.length, c.threshold, c.min_length, 0});
        const DetectRun run = run_job(job);
        ASSERT_TRUE(run.finished) << run.error.toStdString();
        expect_near(run.found.stretches, c.stretches);
        ASSERT_EQ(run.found.points.size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i)
            EXPECT_NEAR(run.found.points[i], c.points[i], kFrame) << "point " << i;
        EXPECT_EQ(run.progress.last(), 100);
        // Progress may repeat a value but never falls.
        EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    }
}

TEST(Detect, TimesCountFromTheFilesStartWhateverItsClockSays)
{
    // What a recorder writes: the same streams, starting at 0.5 s on the file's clock.
    QTemporaryDir dir;
    const QString shifted = dir.filePath(QStringLiteral("shifted.mkv"));
    ASSERT_EQ(testsupport::run_tool(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), known_source(dir),
                      QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy"),
                      QStringLiteral("-output_ts_offset"), QStringLiteral("0.5"), shifted}),
        0);
    for (const DetectKind kind : {DetectKind::silence, DetectKind::black}) {
        // The expected times match the unshifted source, so the 0.5 s the file's clock starts at
        // must be taken off every finding.
        DetectWorker job({shifted, kind, 0.0, 10.0, kind == DetectKind::silence ? -40.0 : 0.1, 0.5, 0});
        const DetectRun run = run_job(job);
        ASSERT_TRUE(run.finished) << run.error.toStdString();
        expect_near(run.found.stretches,
            kind == DetectKind::silence ? std::vector<Clip>{{2.0, 3.0}, {6.5, 7.5}} : std::vector<Clip>{{8.0, 9.0}});
    }
}

TEST(Detect, AStoppedRunReportsCancelledAndAFailedOneItsError)
{
    QTemporaryDir dir;
    const QString source = known_source(dir);
    DetectWorker stopped({source, DetectKind::scene, 0.0, 10.0, 10.0, 0.0, 0});
    // Neither finished nor an error is expected; only cancelled.
    const DetectRun cancelled = run_job(stopped, true);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.finished);

    // No second sound track: ffmpeg refuses the stream and the run says so.
    DetectWorker failing({source, DetectKind::silence, 0.0, 10.0, -40.0, 0.5, 3});
    const DetectRun failed = run_job(failing);
    EXPECT_FALSE(failed.finished);
    EXPECT_FALSE(failed.error.isEmpty());
    // The tool's own text is kept so the failure can be shown with its cause.
    EXPECT_FALSE(failing.tool_output().isEmpty());
}

TEST(Detect, FindingsBecomeStretchesScenesAndTheirGaps)
{
    // A silence still open at the end reaches the end of what was looked through.
    detection::Reader silence(DetectKind::silence, 10.0, 20.0);
    // The Reader adds 10 to each time: silence_start 1.5 and silence_end 2.5 become 11.5 and 12.5;
    // the status line adds nothing; the silence starting at 8 becomes 18 and, never ended, is
    // closed at 20.
    for (const char* line : {"[silencedetect @ 0x1] silence_start: 1.5", "[silencedetect @ 0x1] silence_end: 2.5 | silence_duration: 1",
             "size=N/A time=00:00:05.00 bitrate=N/A speed=10x", "[silencedetect @ 0x1] silence_start: 8"})
        silence.read_line(QString::fromLatin1(line));
    EXPECT_EQ(silence.found().stretches, (std::vector<Clip>{{11.5, 12.5}, {18.0, 20.0}}));

    struct Case {
        const char* name;
        std::vector<Clip> stretches;
        std::vector<Clip> between;
    };
    const Case cases[] = {
        {"inside", {{2.0, 3.0}, {5.0, 6.0}}, {{0.0, 2.0}, {3.0, 5.0}, {6.0, 10.0}}},
        {"touching both ends", {{0.0, 1.0}, {9.0, 10.0}}, {{1.0, 9.0}}},
        {"everything", {{0.0, 10.0}}, {}},
        {"nothing", {}, {{0.0, 10.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // between gives the complement of the stretches inside 0 to 10, including gaps at both
        // ends and none where a stretch touches an end.
        EXPECT_EQ(detection::between(c.stretches, 0.0, 10.0), c.between);
    }
    const detection::Found cuts{{}, {3.0, 6.0}};
    // Scene cuts at 3 and 6 split 0 to 10 into three back-to-back stretches.
    EXPECT_EQ(detection::stretches_of(DetectKind::scene, cuts, 0.0, 10.0), (std::vector<Clip>{{0.0, 3.0}, {3.0, 6.0}, {6.0, 10.0}}));
    // With a spacing of 1, 0.5 lies within 1 s of the start 0 and 3.4 within 1 s of the kept 3, so
    // only 3 and 6 remain.
    EXPECT_EQ(detection::thinned({0.5, 3.0, 3.4, 6.0}, 0.0, 1.0), (std::vector<double>{3.0, 6.0}));
    // The stretch's two ends and the cut points are merged in order, and the 3 present in both
    // appears once.
    EXPECT_EQ(detection::points_of({{{2.0, 3.0}}, {3.0, 6.0}}), (std::vector<double>{2.0, 3.0, 6.0}));
}

} // namespace
