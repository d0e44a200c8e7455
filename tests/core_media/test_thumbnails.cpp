/*
 * Runs ThumbnailGenerator as a thread from start to end and checks its signals, the JPEG stills it
 * leaves and, in some tests, the exact command lines it launches. Each test builds a generator
 * from an input file, a thumbnail folder and a still count, attaches Spies before the start, then
 * calls run_to_end, which starts the thread and waits for it to finish before any check. Real
 * clips come from the ffmpeg tool. Where a test must fail a step or see the arguments, it writes
 * fake ffmpeg and ffprobe scripts into a FakeTree and sets a ForcedRuntime on that tree's root.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/jobs/ThumbnailGenerator.h"
#include "MediaTestSupport.h"
#include "TestSupport.h"

using mediatest::FakeTree;
using mediatest::ForcedRuntime;

namespace {

// The signals of one run, the job's own and the thread's end.
struct Spies {
    // The spies must exist before start() so that no emission is missed. thread_finished listens
    // to QThread::finished, which the generator inherits, so it shows that the thread ended even
    // when the job emitted nothing.
    explicit Spies(ThumbnailGenerator* generator)
        : progress(generator, &ThumbnailGenerator::progress), finished(generator, &ThumbnailGenerator::finished),
          error(generator, &ThumbnailGenerator::error), thread_finished(generator, &QThread::finished)
    {
    }
    // Reads the first two arguments of each recorded progress emission as ints and returns them as
    // (done, total) pairs, so a whole sequence compares in one EXPECT_EQ.
    QList<QPair<int, int>> progress_reports() const
    {
        QList<QPair<int, int>> reports;
        for (const QList<QVariant>& args : progress)
            reports << qMakePair(args.at(0).toInt(), args.at(1).toInt());
        return reports;
    }
    QSignalSpy progress;
    QSignalSpy finished;
    QSignalSpy error;
    QSignalSpy thread_finished;
};

// Blocks until the thread ends. The two-minute limit turns a hung job into a test failure instead
// of a hang.
void run_to_end(ThumbnailGenerator& generator)
{
    generator.start();
    ASSERT_TRUE(generator.wait(120000));
}

// Returns regular files only, sorted by name, so the thumb_NNNN.jpg names come back in a fixed
// order.
QStringList files_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// A clip whose brightness grows with time (luma 40 per second), so a still shows when it was taken.
QString ramp_clip(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("ramp.mp4"));
    // geq sets the luma of each frame to T*40 for a time T in seconds and holds both chroma planes
    // at 128, so the frames are grey. The result is 4 s of 64x48 frames at 25 fps, encoded with
    // libx264.
    const int code = testsupport::run_tool(QStringLiteral("ffmpeg"),
        {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("color=c=black:s=64x48:r=25:d=4,format=yuv420p,geq=lum='T*40':cb=128:cr=128"),
            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), path});
    // An empty path means ffmpeg failed; callers assert on it.
    return code == 0 ? path : QString();
}

} // namespace

TEST(ThumbnailGenerator, StillsAreEvenlySpreadAndNamedInOrder)
{
    QTemporaryDir dir;
    const QString clip = ramp_clip(dir);
    ASSERT_FALSE(clip.isEmpty());
    // The folder is nested three levels deep and does not exist yet, so the constructor must
    // create the whole path.
    const QString thumbs = dir.filePath(QStringLiteral("project/cache/thumbs"));
    ThumbnailGenerator generator(clip, thumbs, 3);
    EXPECT_TRUE(QDir(thumbs).exists());  // made by the constructor
    Spies spies(&generator);
    run_to_end(generator);

    // One progress report per still, as (still number, total).
    EXPECT_EQ(spies.progress_reports(), (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(spies.finished.count(), 1);
    EXPECT_EQ(spies.error.count(), 0);
    EXPECT_EQ(spies.thread_finished.count(), 1);
    ASSERT_EQ(files_in(thumbs),
        (QStringList{QStringLiteral("thumb_0000.jpg"), QStringLiteral("thumb_0001.jpg"), QStringLiteral("thumb_0002.jpg")}));
    // 4 s and 3 stills: at 1, 2 and 3 s. The video's limited-range luma becomes full range in the JPEG.
    for (int i = 0; i < 3; ++i) {
        const QImage image(QDir(thumbs).filePath(QStringLiteral("thumb_000%1.jpg").arg(i)));
        ASSERT_FALSE(image.isNull());
        // With no width given, the stills come out 160 wide. The scale keeps the 4:3 shape of the
        // 64x48 source, so the height is 120.
        EXPECT_EQ(image.size(), QSize(160, 120));
        // Worked number: still 0 is taken at 1 s, where the video luma is 40, giving
        // (40-16)*255/219 ≈ 27.9. Still 2 is taken at 3 s, where the luma is 120, giving ≈ 121.1.
        // The tolerance of 6 absorbs the H.264 and JPEG loss.
        const double expected = (40.0 * (i + 1) - 16.0) * 255.0 / 219.0;
        // (80, 60) is the centre pixel, away from the edges.
        EXPECT_NEAR(qGray(image.pixel(80, 60)), expected, 6.0) << "still " << i;
    }
}

TEST(ThumbnailGenerator, CountZeroFinishesWithoutStills)
{
    // A 1 s clip. With a count of 0, the run must still emit finished once, with no progress and
    // no files.
    const QString clip = testsupport::clip({160, 120, 1.0, 25, false, {}});
    QTemporaryDir dir;
    ThumbnailGenerator generator(clip, dir.path(), 0);
    Spies spies(&generator);
    run_to_end(generator);
    EXPECT_EQ(spies.finished.count(), 1);
    EXPECT_EQ(spies.progress.count(), 0);
    EXPECT_EQ(spies.error.count(), 0);
    EXPECT_TRUE(files_in(dir.path()).isEmpty());
}

TEST(ThumbnailGenerator, StopBetweenStillsEndsWithoutFinishedOrError)
{
    // Five stills are asked for from a 2 s clip, but a stop comes after the first one.
    const QString clip = testsupport::clip({160, 120, 2.0, 25, false, {}});
    QTemporaryDir dir;
    ThumbnailGenerator generator(clip, dir.path(), 5);
    Spies spies(&generator);
    // The stop arrives on the job's thread right after the first still.
    QObject::connect(&generator, &ThumbnailGenerator::progress, &generator, [&generator] { generator.stop(); },
        Qt::DirectConnection);
    testsupport::LogCapture log;
    run_to_end(generator);
    EXPECT_EQ(spies.progress.count(), 1);
    EXPECT_EQ(spies.finished.count(), 0);
    EXPECT_EQ(spies.error.count(), 0);
    EXPECT_EQ(spies.thread_finished.count(), 1);
    // The still written before the stop stays in place.
    EXPECT_EQ(files_in(dir.path()), QStringList{QStringLiteral("thumb_0000.jpg")});
    // A stop is logged at INFO and emits neither finished nor error.
    EXPECT_TRUE(log.contains(QStringLiteral(" - INFO - Generación de thumbnails interrumpida")));
}

TEST(ThumbnailGenerator, StopBeforeTheJobBeginsRunsNoTool)
{
    FakeTree tree;
    const QString ran = tree.path(QStringLiteral("ran"));
    // Each fake tool touches the ran file, so the existence of that file shows that some tool was
    // launched.
    tree.script(QStringLiteral("tools/ffmpeg/bin/ffmpeg"), "touch '" + ran.toUtf8() + "'\n");
    // The fake ffprobe would also print a 10 s duration, so the job could go on if it ever ran.
    tree.script(QStringLiteral("tools/ffmpeg/bin/ffprobe"), "touch '" + ran.toUtf8() + "'\necho 10.0\n");
    ForcedRuntime forced({false, tree.root(), std::nullopt});
    ThumbnailGenerator generator(tree.write(QStringLiteral("in.mp4"), "x"), tree.path(QStringLiteral("thumbs")), 3);
    Spies spies(&generator);
    // QThread::start clears an earlier request; the stop arrives as the thread starts, before the job.
    QObject::connect(&generator, &QThread::started, &generator, [&generator] { generator.stop(); }, Qt::DirectConnection);
    testsupport::LogCapture log;
    run_to_end(generator);
    // None of the job's signals fire, no tool runs and nothing is logged, so the stop is honoured
    // before the duration query.
    EXPECT_EQ(spies.progress.count() + spies.finished.count() + spies.error.count(), 0);
    EXPECT_EQ(spies.thread_finished.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(ran));
    // On failure, the message prints the captured log lines.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST(ThumbnailGenerator, FileWithoutUsableDurationReportsError)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    // A text file with no media in it.
    mediatest::write_file(text, "not a video\n");
    // A single PNG frame, for which the duration query answers N/A.
    const QString picture = dir.filePath(QStringLiteral("still.png"));
    ASSERT_EQ(testsupport::run_tool(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=64x48"),
                      QStringLiteral("-frames:v"), QStringLiteral("1"), picture}),
        0);
    const struct {
        QString input;
        QString message;
    } cases[] = {
        // The duration query fails (quietly: there is no error text to add).
        {text, QStringLiteral("No se pudo obtener duración: ")},
        // The duration query answers N/A.
        {picture, QStringLiteral("Duración no válida: 'N/A'")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        // Each case gets its own folder named after the suffix (thumbs_txt, thumbs_png), so the
        // two cases' folders never mix.
        const QString thumbs = dir.filePath(QStringLiteral("thumbs_") + QFileInfo(c.input).suffix());
        ThumbnailGenerator generator(c.input, thumbs, 4);
        Spies spies(&generator);
        testsupport::LogCapture log;
        run_to_end(generator);
        ASSERT_EQ(spies.error.count(), 1);
        // The message is the first argument of error. For the failed query, it ends right after
        // the colon because the tool gave no error text.
        EXPECT_EQ(spies.error.at(0).at(0).toString(), c.message);
        EXPECT_EQ(spies.finished.count(), 0);
        EXPECT_EQ(spies.progress.count(), 0);
        EXPECT_TRUE(files_in(thumbs).isEmpty());
        // The same message is logged at ERROR behind a fixed prefix.
        EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error en generación de thumbnails: ") + c.message));
    }
}

TEST(ThumbnailGenerator, FailedStillIsSkippedWithWarningAndTheCommandIsExact)
{
    FakeTree tree;
    const QString calls = tree.path(QStringLiteral("calls"));
    // The fake ffmpeg records its arguments, fails the still at 5.0 s and writes the others.
    tree.script(QStringLiteral("tools/ffmpeg/bin/ffmpeg"),
        "echo \"$*\" >> '" + calls.toUtf8() + "'\n"
        "if [ \"$3\" = 5.0 ]; then echo 'seek failed' >&2; exit 1; fi\n"
        "for last; do :; done; touch \"$last\"\n");
    // The duration is printed with leading spaces, so it must be trimmed before it is read as a
    // number.
    tree.script(QStringLiteral("tools/ffmpeg/bin/ffprobe"),
        "echo \"$*\" >> '" + calls.toUtf8() + "'\nprintf '  10.0\\n'\n");
    ForcedRuntime forced({false, tree.root(), std::nullopt});
    const QString video = tree.write(QStringLiteral("in.mp4"), "x");
    const QString thumbs = tree.path(QStringLiteral("thumbs"));

    // The fourth argument is the still width; it reaches the command as scale=96:-1.
    ThumbnailGenerator generator(video, thumbs, 3, 96);
    Spies spies(&generator);
    testsupport::LogCapture log;
    run_to_end(generator);

    // Still 1 fails, so its report is missing. The reports carry the still's own number, {1,3}
    // then {3,3}, not a running count of successes.
    EXPECT_EQ(spies.progress_reports(), (QList<QPair<int, int>>{{1, 3}, {3, 3}}));
    EXPECT_EQ(spies.finished.count(), 1);
    EXPECT_EQ(spies.error.count(), 0);
    // The warning names the zero-based index of the failed still and the tool's stderr text.
    EXPECT_TRUE(log.contains(QStringLiteral(" - WARNING - Error generando thumbnail 1: seek failed\n")));
    // The failed still leaves a gap in the names: there is no thumb_0001.jpg.
    EXPECT_EQ(files_in(thumbs), (QStringList{QStringLiteral("thumb_0000.jpg"), QStringLiteral("thumb_0002.jpg")}));
    // Worked number: stills fall at duration*(i+1)/(count+1). For 10 s and 3 stills, that is 2.5,
    // 5.0 and 7.5 s; for the 4 s clip above, it is 1, 2 and 3 s.
    const QString still = QStringLiteral("-y -ss %1 -i ") + video + QStringLiteral(" -vframes 1 -vf scale=96:-1 -q:v 2 ")
        + thumbs + QStringLiteral("/thumb_%2.jpg");
    // One line per launch, in order: first the ffprobe duration query, then one ffmpeg per still,
    // the failed one included.
    EXPECT_EQ(QString::fromUtf8(mediatest::read_file(calls)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        (QStringList{QStringLiteral("-v quiet -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 ") + video,
            still.arg(QStringLiteral("2.5"), QStringLiteral("0000")), still.arg(QStringLiteral("5.0"), QStringLiteral("0001")),
            still.arg(QStringLiteral("7.5"), QStringLiteral("0002"))}));
}
