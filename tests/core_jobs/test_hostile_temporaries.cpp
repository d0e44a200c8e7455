// The destructive jobs' temporaries: never the user's video, never removed through a link, and
// the ones a crashed run left behind removed at the next start unless a live job owns them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantList>

#include "core/jobs/CropWorker.h"
#include "core/jobs/CutWorker.h"
#include "core/store/Temporaries.h"
#include "JobRecorder.h"
#include "JobsTestSupport.h"
#include "TestSupport.h"

using jobstest::JobRecorder;
using jobstest::ProjectFolder;

namespace {

QString short_clip()
{
    return testsupport::clip({320, 240, 4.0, 25, true, {}});
}

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QStringList names_in(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The id of a process that has ended (and been reaped).
qint64 dead_pid()
{
    QProcess process;
    process.start(QStringLiteral("sleep"), {QStringLiteral("0.05")});
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

} // namespace

TEST(JobTemporaries, ANameIsNeverTheVideosOwn)
{
    const struct {
        const char* input;
        const char* base;
        bool extension;
        const char* expected;
    } cases[] = {
        {"/p/input/movie.mkv", "_cut_tmp", true, "/p/input/_cut_tmp.mkv"},
        {"/p/input/_cut_tmp.mp4", "_cut_tmp", true, "/p/input/_cut_tmp_1.mp4"},
        {"/p/input/_CROP_TMP.MOV", "_crop_tmp", true, "/p/input/_crop_tmp_1.MOV"},
        {"/p/input/noext", "_crop_tmp", true, "/p/input/_crop_tmp"},
        {"/p/input/_cut_segments_tmp", "_cut_segments_tmp", false, "/p/input/_cut_segments_tmp_1"},
        {"/p/input/v.mp4", "_cut_segments_tmp", false, "/p/input/_cut_segments_tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(temporaries::path_beside(QString::fromUtf8(c.input), QString::fromUtf8(c.base), c.extension),
            QString::fromUtf8(c.expected));
    }
}

// A work folder that is a link to another folder: the cut removes the link, never what lies
// behind it, and still cuts.
TEST(JobTemporaries, ALinkedWorkFolderIsRemovedAsALink)
{
    ProjectFolder project(short_clip());
    ASSERT_TRUE(project.ok());
    const QString outside = QDir(project.root()).filePath(QStringLiteral("precious"));
    write(QDir(outside).filePath(QStringLiteral("keep.txt")), "keep");
    write(QDir(outside).filePath(QStringLiteral("sub/deeper.txt")), "deeper");
    ASSERT_TRUE(QFile::link(outside, QDir(project.input_dir()).filePath(QStringLiteral("_cut_segments_tmp"))));

    CutWorker job(project.input(), project.temp(QStringLiteral("_cut_tmp")), QVariantList{QVariantList{1.0, 2.0}});
    JobRecorder<CutWorker> recorder(job);
    ASSERT_TRUE(recorder.run());
    ASSERT_TRUE(recorder.ended_once());
    EXPECT_FALSE(recorder.error()) << recorder.error().value_or(QString()).toStdString();
    EXPECT_EQ(names_in(outside), (QStringList{QStringLiteral("keep.txt"), QStringLiteral("sub")}));
    EXPECT_EQ(names_in(QDir(outside).filePath(QStringLiteral("sub"))), QStringList{QStringLiteral("deeper.txt")});
    EXPECT_EQ(names_in(project.input_dir()), QStringList{QStringLiteral("video.mp4")});
}

// The jobs refuse to start on paths that would put them outside their place: the temporary is
// the video itself, the video is a link (its target lies anywhere), or the temporary lies in
// another folder. Nothing is touched.
TEST(JobTemporaries, JobsRefusePathsOutsideTheirPlace)
{
    ProjectFolder project(short_clip(), QStringLiteral("project/input"), QStringLiteral("_cut_tmp.mp4"));
    ASSERT_TRUE(project.ok());
    const QString outside = QDir(project.root()).filePath(QStringLiteral("precious.mp4"));
    ASSERT_TRUE(QFile::copy(project.input(), outside));
    const QString link = QDir(project.input_dir()).filePath(QStringLiteral("linked.mp4"));
    ASSERT_TRUE(QFile::link(outside, link));
    const QByteArray video_hash = jobstest::file_hash(project.input());
    const QByteArray outside_hash = jobstest::file_hash(outside);

    const struct {
        const char* label;
        QString input;
        QString temp;
    } cases[] = {
        {"the temporary is the video", project.input(), project.input()},
        {"the video is a link", link, QDir(project.input_dir()).filePath(QStringLiteral("_crop_tmp.mp4"))},
        {"the temporary lies elsewhere", project.input(), QDir(project.root()).filePath(QStringLiteral("_tmp.mp4"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CutWorker cut(c.input, c.temp, QVariantList{QVariantList{1.0, 2.0}});
        JobRecorder<CutWorker> cut_recorder(cut);
        ASSERT_TRUE(cut_recorder.run());
        ASSERT_TRUE(cut_recorder.error());
        EXPECT_TRUE(cut_recorder.error()->startsWith(QStringLiteral("Error durante el corte: "))) << cut_recorder.error()->toStdString();

        CropWorker crop(c.input, c.temp, 0, 0, 160, 120);
        JobRecorder<CropWorker> crop_recorder(crop);
        ASSERT_TRUE(crop_recorder.run());
        ASSERT_TRUE(crop_recorder.error());
        EXPECT_TRUE(crop_recorder.error()->startsWith(QStringLiteral("Error durante el crop: "))) << crop_recorder.error()->toStdString();

        EXPECT_EQ(jobstest::file_hash(project.input()), video_hash);
        EXPECT_EQ(jobstest::file_hash(outside), outside_hash);
        EXPECT_EQ(names_in(project.input_dir()), (QStringList{QStringLiteral("_cut_tmp.mp4"), QStringLiteral("linked.mp4")}));
    }
}

// At start-up, the job temporaries no live job holds are removed; the video is never one of
// them, whatever its name, and a link is removed as a link.
TEST(JobTemporaries, StaleJobTemporariesAreRemovedAtStart)
{
    testsupport::ScopedWorkDir work;
    const auto project = [](const char* name, const char* video) -> QString {
        const QString folder = QStringLiteral("work/projects/") + QString::fromLatin1(name);
        write(folder + QStringLiteral("/project.json"),
            QStringLiteral(R"({"name": "%1", "input_path": "%2/input/%3"})").arg(QString::fromLatin1(name), folder, QString::fromLatin1(video)).toUtf8());
        write(folder + QStringLiteral("/input/") + QString::fromLatin1(video), "the video");
        return folder + QStringLiteral("/input");
    };
    // A crashed cut and crop; the video itself carries a temporary's name.
    const QString crashed = project("crashed", "_crop_tmp.mp4");
    write(crashed + QStringLiteral("/_cut_tmp.mp4"), "partial");
    write(crashed + QStringLiteral("/_crop_tmp_1.mp4"), "partial");
    write(crashed + QStringLiteral("/_cut_segments_tmp/segment_001.mp4"), "clip");
    write(crashed + QStringLiteral("/notes.txt"), "the user's");
    // A work folder that is a link to the user's files.
    const QString linked = project("linked", "v.mp4");
    write(work.file(QStringLiteral("precious/keep.txt")), "keep");
    ASSERT_TRUE(QFile::link(work.file(QStringLiteral("precious")), linked + QStringLiteral("/_cut_segments_tmp")));
    // A job that runs now (its lock is held).
    const QString running = project("running", "v.mp4");
    write(running + QStringLiteral("/_cut_tmp.mp4"), "being written");
    // A project file nobody can read: nothing tells which file is the video.
    write(QStringLiteral("work/projects/broken/project.json"), "{");
    write(QStringLiteral("work/projects/broken/input/_cut_tmp.mp4"), "maybe the video");

    const temporaries::JobLock live(running);
    ASSERT_TRUE(live.acquired());
    const QStringList removed = temporaries::remove_stale_job_temporaries(QStringLiteral("work/projects"));

    EXPECT_EQ(names_in(crashed), (QStringList{QStringLiteral("_crop_tmp.mp4"), QStringLiteral("notes.txt")}));
    EXPECT_EQ(names_in(linked), QStringList{QStringLiteral("v.mp4")});
    EXPECT_EQ(names_in(work.file(QStringLiteral("precious"))), QStringList{QStringLiteral("keep.txt")});
    EXPECT_TRUE(QFileInfo::exists(running + QStringLiteral("/_cut_tmp.mp4")));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("work/projects/broken/input/_cut_tmp.mp4")));
    EXPECT_EQ(removed.size(), 4) << removed.join(QLatin1Char(' ')).toStdString();
}

// A killed export leaves "{name}.partial{.ext}" in the exports folder; the next start removes it
// (and the dead owner's lock) unless a live export holds it, and never reaches through a link.
TEST(JobTemporaries, StalePartialExportsAreRemovedAtStart)
{
    testsupport::ScopedWorkDir work;
    const QString exports = QStringLiteral("work/projects/p1/exports/");
    write(exports + QStringLiteral("clip_1.partial.mp4"), "killed before its lock file");
    write(exports + QStringLiteral("clip_2.partial.mkv"), "killed: its lock names a dead owner");
    write(exports + QStringLiteral("clip_2.partial.mkv.lock"), QByteArray::number(dead_pid()) + "\ntavello\n\n");
    write(exports + QStringLiteral("clip_3.partial.mp4"), "being written");
    write(exports + QStringLiteral("clip_0.mp4"), "a finished export");
    write(exports + QStringLiteral("notes.txt"), "the user's");
    // An exports folder that is a link to the user's files.
    write(work.file(QStringLiteral("precious/film.partial.mp4")), "keep");
    QDir().mkpath(QStringLiteral("work/projects/p2"));
    ASSERT_TRUE(QFile::link(work.file(QStringLiteral("precious")), QStringLiteral("work/projects/p2/exports")));

    const temporaries::JobLock live = temporaries::JobLock::on_file(exports + QStringLiteral("clip_3.partial.mp4"));
    ASSERT_TRUE(live.acquired());
    const QStringList removed = temporaries::remove_stale_partial_exports(QStringLiteral("work/projects"));

    EXPECT_EQ(names_in(exports), (QStringList{QStringLiteral("clip_0.mp4"), QStringLiteral("clip_3.partial.mp4"),
                                     QStringLiteral("clip_3.partial.mp4.lock"), QStringLiteral("notes.txt")}));
    EXPECT_EQ(names_in(work.file(QStringLiteral("precious"))), QStringList{QStringLiteral("film.partial.mp4")});
    EXPECT_EQ(removed.size(), 2) << removed.join(QLatin1Char(' ')).toStdString();
}

// A new project's copy killed midway leaves a folder with nothing but its temporary; the next start
// removes that folder, and nothing that holds more, is still being copied or is reached by a link.
TEST(JobTemporaries, FoldersOfAKilledCopyAreRemovedAtStart)
{
    testsupport::ScopedWorkDir work;
    const QString base = QStringLiteral("work/projects/");
    const QByteArray dead_lock = QByteArray::number(dead_pid()) + "\ntavello\n\n";
    write(base + QStringLiteral("killed/input/_copy_tmp.mp4"), "half a video");
    write(base + QStringLiteral("killed/input/_tavello_job.lock"), dead_lock);
    write(base + QStringLiteral("killed_before_its_lock/input/_copy_tmp_1.mkv"), "half a video");
    write(base + QStringLiteral("copying/input/_copy_tmp.mp4"), "being written");
    write(base + QStringLiteral("copied/input/clip.mp4"), "a whole video, its project.json never written");
    write(base + QStringLiteral("with_more/input/_copy_tmp.mp4"), "half a video");
    write(base + QStringLiteral("with_more/notes.txt"), "the user's");
    write(base + QStringLiteral("a_project/project.json"), R"({"name": "a_project", "input_path": "x/input/v.mp4"})");
    write(base + QStringLiteral("a_project/input/_copy_tmp.mp4"), "left to the job clean-up");
    write(work.file(QStringLiteral("precious/input/_copy_tmp.mp4")), "keep");
    ASSERT_TRUE(QFile::link(work.file(QStringLiteral("precious")), base + QStringLiteral("linked")));
    QDir().mkpath(base + QStringLiteral("input_linked"));
    ASSERT_TRUE(QFile::link(work.file(QStringLiteral("precious/input")), base + QStringLiteral("input_linked/input")));

    const temporaries::JobLock live(base + QStringLiteral("copying/input"));
    ASSERT_TRUE(live.acquired());
    const QStringList removed = temporaries::remove_stale_project_copies(QStringLiteral("work/projects"));

    EXPECT_EQ(names_in(base), (QStringList{QStringLiteral("a_project"), QStringLiteral("copied"), QStringLiteral("copying"),
                                  QStringLiteral("input_linked"), QStringLiteral("linked"), QStringLiteral("with_more")}));
    EXPECT_EQ(names_in(work.file(QStringLiteral("precious/input"))), QStringList{QStringLiteral("_copy_tmp.mp4")});
    EXPECT_EQ(removed.size(), 2) << removed.join(QLatin1Char(' ')).toStdString();
}

// Preview folders carry their owner's process id and lock; at start-up those whose owner has
// gone are removed, the others (and folders of other programs) stay.
TEST(JobTemporaries, StalePreviewFoldersAreRemovedAtStart)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QDir folder(temp.path());
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(sleeper.waitForStarted());
    const QString live = QString::number(sleeper.processId());
    const QString dead = QString::number(dead_pid());

    const QString crashed = QStringLiteral("tavello_export_preview_") + dead + QStringLiteral("_a1b2c3");
    write(folder.filePath(crashed + QStringLiteral("/preview_1.jpg")), "frame");
    const QString alive = QStringLiteral("tavello_effects_preview_") + live + QStringLiteral("_d4e5f6");
    write(folder.filePath(alive + QStringLiteral("/preview_1.jpg")), "frame");
    // The number in the name was reused by another process; the lock names the dead owner.
    const QString reused = QStringLiteral("tavello_export_preview_") + live + QStringLiteral("_g7h8i9");
    write(folder.filePath(reused + QStringLiteral("/owner.lock")), dead.toUtf8() + "\ntavello\n\n");
    const QString foreign = QStringLiteral("tavello_export_preview_abcdef");
    write(folder.filePath(foreign + QStringLiteral("/preview_1.jpg")), "frame");
    write(folder.filePath(QStringLiteral("outside/keep.txt")), "keep");
    const QString link = QStringLiteral("tavello_effects_preview_") + dead + QStringLiteral("_link");
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("outside")), folder.filePath(link)));

    const QStringList removed = temporaries::remove_stale_preview_folders(temp.path());
    EXPECT_EQ(names_in(temp.path()), (QStringList{QStringLiteral("outside"), alive, foreign}));
    EXPECT_EQ(names_in(folder.filePath(QStringLiteral("outside"))), QStringList{QStringLiteral("keep.txt")});
    EXPECT_EQ(removed.size(), 3);
    sleeper.kill();
    sleeper.waitForFinished();

    // A folder of this process: its id in the name, its lock inside, gone with the object.
    QString path;
    {
        temporaries::OwnedTempDir owned(QStringLiteral("tavello_export_preview_"));
        ASSERT_TRUE(owned.isValid()) << owned.errorString().toStdString();
        path = owned.path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(
            QStringLiteral("tavello_export_preview_%1_").arg(QCoreApplication::applicationPid())));
        EXPECT_TRUE(QFileInfo::exists(QDir(path).filePath(QStringLiteral("owner.lock"))));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}
