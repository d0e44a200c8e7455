// Exporting clips writes new files and leaves the project alone: the marked pictures exactly, in
// each mode, under names made from a pattern; a cancel leaves only whole files.
#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "JobsTestSupport.h"
#include "TestSupport.h"
#include "core/jobs/ClipExportWorker.h"
#include "core/media/FFProbe.h"
#include "core/media/Keyframes.h"
#include "core/model/ClipNames.h"

namespace {

// The rate the source is made at (TimedSource's default of 25). expected_pictures turns clip
// seconds into picture numbers with it, so the clip {1.0, 3.0} covers source pictures 25 to 74,
// which is 50 pictures.
constexpr double kRate = 25.0;

// Records which of the job's three ending signals arrived and what it carried. A field stays empty
// when its signal never came, so each test checks the one it expects and prints the error text
// when `finished` is missing.
struct Outcome {
    std::optional<QStringList> finished;
    std::optional<QStringList> cancelled;
    std::optional<QString> error;
};

// Runs the job to its end on its own thread; `on_progress` may stop it.
Outcome run(ClipExportWorker& job, const std::function<void(int file, int files)>& on_progress = {})
{
    // The lambdas write into `outcome` by reference on the job's own thread, as each signal is
    // emitted. This needs DirectConnection: `job` lives on this thread, so an automatic connection
    // would queue the calls for an event loop that nothing spins here, and they would never
    // arrive.
    Outcome outcome;
    QObject::connect(&job, &ClipExportWorker::finished, &job, [&](const QStringList& w) { outcome.finished = w; },
        Qt::DirectConnection);
    QObject::connect(&job, &ClipExportWorker::cancelled, &job, [&](const QStringList& w) { outcome.cancelled = w; },
        Qt::DirectConnection);
    QObject::connect(&job, &ClipExportWorker::error, &job, [&](const QString& m) { outcome.error = m; },
        Qt::DirectConnection);
    // Connected only when a hook is given. The signal's third argument is dropped.
    if (on_progress) {
        QObject::connect(&job, &ClipExportWorker::progress, &job,
            [&](int file, int files, int) { on_progress(file, files); }, Qt::DirectConnection);
    }
    // start() runs the job on its own thread, and wait() blocks until it ends. Because of this,
    // every direct call above has already filled `outcome` by the time it is returned.
    job.start();
    job.wait();
    return outcome;
}


// Which of the source's pictures `clips` hold, in order (25 fps, starting at 0).
std::vector<qsizetype> expected_pictures(qsizetype source_count, const std::vector<Clip>& clips)
{
    // For each clip, takes the pictures from round(first × 25) up to but not including
    // round(second × 25), stopping at the source's last picture. Clips are appended in order,
    // matching a one-file export. For example, {6.2, 8.0} gives pictures 155 to 199. llround keeps
    // a product like 6.2 × 25 from falling to 154 through floating-point error.
    std::vector<qsizetype> pictures;
    for (const Clip& clip : clips) {
        for (auto k = static_cast<qsizetype>(std::llround(clip.first * kRate));
             k < static_cast<qsizetype>(std::llround(clip.second * kRate)) && k < source_count; ++k)
            pictures.push_back(k);
    }
    return pictures;
}

// A 10-s source with a key frame at every 25th picture, which is each whole second: -g and
// -keyint_min fix the interval and -sc_threshold 0 stops scene-cut key frames. Two B-frames give
// it reordered pictures, so a clip starting at 6.2 s begins between key frames.
QString source_video()
{
    return jobstest::timed_source({.name = QStringLiteral("clip_export"),
        .encoder_options = {QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-g"), QStringLiteral("25"),
            QStringLiteral("-keyint_min"), QStringLiteral("25"), QStringLiteral("-sc_threshold"), QStringLiteral("0"),
            QStringLiteral("-bf"), QStringLiteral("2")},
        .seconds = 10.0});
}

}  // namespace

TEST(ClipNames, PatternsBecomePlainFileNames)
{
    // Seconds and the text time_text must give. Minutes appear only past 60 s and hours only past
    // 3600 s, the lower fields are two digits once a higher field is present, and fractions keep
    // only the digits they need.
    const struct {
        double seconds;
        const char* text;
    } times[] = {{0.0, "0s"}, {12.48, "12.48s"}, {65.0, "1m05s"}, {65.5, "1m05.5s"}, {3723.25, "1h02m03.25s"}};
    for (const auto& t : times)
        EXPECT_EQ(clip_names::time_text(t.seconds), QString::fromLatin1(t.text)) << t.seconds;

    // From the expectation, the default pattern gives project, number, start and end, with clip 3
    // of 12 written as "03".
    const QString pattern = QString::fromLatin1(clip_names::default_pattern);
    EXPECT_EQ(clip_names::file_name(pattern, QStringLiteral("Viaje"), 3, 12, 61.0, 75.5, QStringLiteral("mp4")),
        QStringLiteral("Viaje_03_1m01s-1m15.5s.mp4"));
    // What the project's name or the pattern holds never leaves the folder or hides the file.
    EXPECT_EQ(clip_names::file_name(QStringLiteral("../{project}:{n}"), QStringLiteral("a/b\\c"), 1, 1, 0, 1,
                  QStringLiteral("mkv")),
        QStringLiteral("_a_b_c_1.mkv"));
    // A pattern made only of dots and an empty project name still yield a usable name: "clip_" and
    // the clip's number.
    EXPECT_EQ(clip_names::file_name(QStringLiteral("..."), QString(), 2, 9, 0, 1, QStringLiteral("mp4")),
        QStringLiteral("clip_2.mp4"));
    // With one_file set, the two clips give a single name spanning from the first start to the
    // last end (1 s to 9 s).
    EXPECT_EQ(clip_names::file_names(pattern, QStringLiteral("P"), {{1.0, 2.0}, {5.0, 9.0}}, true, QStringLiteral("mp4")),
        QStringList{QStringLiteral("P_1_1s-9s.mp4")});

    QTemporaryDir dir;
    QFile taken(QDir(dir.path()).filePath(QStringLiteral("a.mp4")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    // "a.mp4" already exists on disk, so it becomes "a_2.mp4". The second "b.mp4" clashes only
    // with the first one in the same list, and it too gets "_2".
    EXPECT_EQ(clip_names::unique_in(dir.path(), {QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("b.mp4")}),
        (QStringList{QStringLiteral("a_2.mp4"), QStringLiteral("b.mp4"), QStringLiteral("b_2.mp4")}));
}

// Each mode, one file per clip and all in one: exactly the marked pictures (copies identical in
// the lossless mode, the others close to the source and closer to it than to its neighbours), the
// video and the project file untouched.
TEST(ClipExport, EveryModeWritesTheMarkedPicturesAndLeavesTheProjectAlone)
{
    const QString source = source_video();
    ASSERT_FALSE(source.isEmpty());
    // Reference pictures indexed by source picture number. The checks below compare each written
    // picture with its expected index and with that index's neighbours.
    const QList<QByteArray> source_pictures = jobstest::grey_frames(source);
    // The first clip starts on a key frame (1 s) and the second does not (6.2 s).
    const std::vector<Clip> marked{{1.0, 3.0}, {6.2, 8.0}};
    const double duration = testsupport::probe_duration(source);

    const struct {
        const char* name;
        ClipExportWorker::Mode mode;
        bool one_file;
    } cases[] = {
        {"exact, a file per clip", ClipExportWorker::Mode::exact, false},
        {"exact, one file", ClipExportWorker::Mode::exact, true},
        {"lossless, a file per clip", ClipExportWorker::Mode::lossless, false},
        {"re-encoded, a file per clip", ClipExportWorker::Mode::reencode, false},
        {"re-encoded, one file", ClipExportWorker::Mode::reencode, true},
    };
    // Each case gets a fresh project tree, so files from one mode cannot be mistaken for
    // another's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        jobstest::ProjectFolder project(source);
        ASSERT_TRUE(project.ok());
        // The project's root is the parent of the input folder. The exports folder and
        // project.json sit beside the input folder.
        const QString project_root = QFileInfo(project.input_dir()).absolutePath();
        const QString exports = QDir(project_root).filePath(QStringLiteral("exports"));
        ASSERT_TRUE(QDir().mkpath(exports));
        const QString project_file = QDir(project_root).filePath(QStringLiteral("project.json"));
        {
            QFile file(project_file);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(R"({"name": "Viaje"})");
        }
        const QByteArray video_before = jobstest::file_hash(project.input());
        const QByteArray project_before = jobstest::file_hash(project_file);

        // The lossless mode gets its clips moved onto key-frame times read from the input, while
        // the other modes get the marked times unchanged. The snapped clips then also decide the
        // expected pictures for that mode.
        const std::vector<Clip> clips = c.mode == ClipExportWorker::Mode::lossless
            ? keyframes::snap(marked, keyframes::read_times(project.input()), duration)
            : marked;
        // Snapping must neither merge nor drop a clip.
        ASSERT_EQ(clips.size(), 2u);
        const QStringList names = clip_names::unique_in(exports,
            clip_names::file_names(QString::fromLatin1(clip_names::default_pattern), QStringLiteral("Viaje"), clips,
                c.one_file, QStringLiteral("mp4")));
        ClipExportWorker::Request request{.mode = c.mode, .input_path = project.input(),
            .metadata = FFProbe::get_metadata(project.input())};
        request.edit_graph.input_path = project.input();
        // In one-file mode a single name holds both clips; otherwise output i gets clip i alone.
        for (int i = 0; i < names.size(); ++i) {
            request.outputs.push_back({.clips = c.one_file ? clips : std::vector<Clip>{clips[static_cast<std::size_t>(i)]},
                .path = QDir(exports).filePath(names[i])});
        }
        ClipExportWorker job(request);
        const Outcome outcome = run(job);
        ASSERT_TRUE(outcome.finished.has_value()) << outcome.error.value_or(QString()).toStdString();

        QStringList expected_paths;
        for (const ClipExportWorker::Output& output : request.outputs)
            expected_paths << output.path;
        EXPECT_EQ(*outcome.finished, expected_paths);
        // Nothing else is left in the exports folder or beside the video.
        EXPECT_EQ(QDir(exports).entryList(QDir::Files | QDir::Hidden), names);
        EXPECT_EQ(QDir(project.input_dir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("video.mp4")});
        EXPECT_EQ(jobstest::file_hash(project.input()), video_before);
        EXPECT_EQ(jobstest::file_hash(project_file), project_before);

        for (const ClipExportWorker::Output& output : request.outputs) {
            SCOPED_TRACE(output.path.toStdString());
            const QList<QByteArray> written = jobstest::grey_frames(output.path);
            const std::vector<qsizetype> wanted = expected_pictures(source_pictures.size(), output.clips);
            // The count must match first, because the loop indexes `wanted` by written picture.
            ASSERT_EQ(static_cast<std::size_t>(written.size()), wanted.size());
            for (qsizetype k = 0; k < written.size(); ++k) {
                const qsizetype j = wanted[static_cast<std::size_t>(k)];
                if (c.mode == ClipExportWorker::Mode::lossless) {
                    ASSERT_EQ(written[k], source_pictures[j]) << "picture " << k << " is not a copy";
                }
                // testsrc2 draws a different picture every frame. A PSNR of at least 35 dB that is
                // also higher than the score against either neighbour shows the written picture is
                // the right one, not one frame early or late.
                const double own = jobstest::psnr(written[k], source_pictures[j]);
                ASSERT_GE(own, 35.0) << "picture " << k;
                for (const qsizetype neighbour : {j - 1, j + 1}) {
                    if (neighbour >= 0 && neighbour < source_pictures.size()) {
                        ASSERT_GT(own, jobstest::psnr(written[k], source_pictures[neighbour]))
                            << "picture " << k << " looks more like source picture " << neighbour << " than " << j;
                    }
                }
            }
            EXPECT_TRUE(jobstest::decodes_cleanly(output.path));
        }
    }
}

// Stopped while the second of three files is made: the first stays whole, the second is gone,
// the third never starts, and the video is as it was.
TEST(ClipExport, ACancelLeavesOnlyWholeFiles)
{
    const QString source = source_video();
    ASSERT_FALSE(source.isEmpty());
    jobstest::ProjectFolder project(source);
    ASSERT_TRUE(project.ok());
    const QString exports = QDir(QFileInfo(project.input_dir()).absolutePath()).filePath(QStringLiteral("exports"));
    ASSERT_TRUE(QDir().mkpath(exports));
    const QByteArray video_before = jobstest::file_hash(project.input());
    // Both modes share one project folder. The exports folder is emptied at the start of each
    // pass, so the listing below sees only that mode's files.
    for (const ClipExportWorker::Mode mode : {ClipExportWorker::Mode::exact, ClipExportWorker::Mode::reencode}) {
        SCOPED_TRACE(mode == ClipExportWorker::Mode::exact ? "exact" : "re-encoded");
        for (const QString& name : QDir(exports).entryList(QDir::Files))
            QFile::remove(QDir(exports).filePath(name));
        ClipExportWorker::Request request{
            .mode = mode, .input_path = project.input(), .metadata = FFProbe::get_metadata(project.input())};
        request.edit_graph.input_path = project.input();
        // Three clips with no overlap. Files are named c1.mp4, c2.mp4 and c3.mp4 in clip order.
        const std::vector<Clip> clips{{0.5, 2.5}, {3.0, 6.0}, {7.0, 9.0}};
        for (std::size_t i = 0; i < clips.size(); ++i)
            request.outputs.push_back({{clips[i]}, QDir(exports).filePath(QStringLiteral("c%1.mp4").arg(i + 1))});
        ClipExportWorker job(request);
        // The job is stopped from the progress callback once it reports the second file. By then
        // c1.mp4 is complete and c2.mp4 is in progress.
        const Outcome outcome = run(job, [&job](int file, int) {
            if (file == 2)
                job.stop();
        });
        ASSERT_TRUE(outcome.cancelled.has_value());
        // `cancelled` lists only the outputs that were finished.
        EXPECT_EQ(*outcome.cancelled, QStringList{request.outputs[0].path});
        EXPECT_EQ(QDir(exports).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("c1.mp4")});
        // The first clip, 0.5 s to 2.5 s at 25 fps, holds 50 pictures.
        EXPECT_EQ(jobstest::grey_frames(request.outputs[0].path).size(), 50);
        EXPECT_EQ(jobstest::file_hash(project.input()), video_before);
        EXPECT_EQ(QDir(project.input_dir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("video.mp4")});
    }
}
