#include <csignal>
#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/base/Errors.h"
#include "core/store/FileReplace.h"
#include "core/store/KeptVersion.h"
#include "core/store/ProjectManager.h"
#include "core/store/ProjectSerializer.h"
#include "ProjectTestHelpers.h"
#include "TestSupport.h"

using projecttest::read_bytes;
using projecttest::write_bytes;

namespace {

// What a kill looks like to the swap: it stops between two renames and nothing is put back.
struct Killed {};

const QByteArray before_bytes = QByteArrayLiteral("the video before the cut, whole");
const QByteArray after_bytes = QByteArrayLiteral("the cut result");
const std::vector<Clip> marked_clips{{1.0, 2.0}, {3.5, 4.0}};

ino_t inode_of(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A project whose video `source_name` had the clips marked, then was cut by a job: the result
// replaced it under `result_name` (another container when the names differ) while the version
// before was staged and then kept, as the editor does around its jobs.
class KeptVersionTest : public ::testing::Test {
protected:
    testsupport::ScopedWorkDir work;
    ProjectManager store{QStringLiteral("work/projects")};
    std::shared_ptr<Project> project;
    ino_t before_inode = 0;

    void make_cut_project(const QString& source_name, const QString& result_name)
    {
        const QString source = work.file(source_name);
        write_bytes(source, before_bytes);
        project = store.create_project_from_video(source);
        project->edit_graph.cut_segments = marked_clips;
        store.save_project(*project);
        before_inode = inode_of(project->input_path);

        kept_version::stage(*project, {QString(), project->edit_graph, kept_version::Kind::cut, kept_version::Restores::undo});
        // The job: its result takes the video's place by a rename (under another name when the
        // container changes, the old name then removed).
        const QString result_path = QDir(project->input_dir()).filePath(result_name);
        const QString temporary = QDir(project->input_dir()).filePath(QStringLiteral("_cut_tmp.") + QFileInfo(result_name).suffix());
        write_bytes(temporary, after_bytes);
        ASSERT_EQ(replace_file_atomically(temporary, result_path), ReplaceStatus::replaced);
        if (result_path != project->input_path) {
            ASSERT_TRUE(QFile::remove(project->input_path));
        }
        project->input_path = project->edit_graph.input_path = result_path;
        ASSERT_TRUE(kept_version::promote(*project));
        project->edit_graph.cut_segments.clear();
        store.save_project(*project);
    }

    // The project as the file on the disk says, read as the editor reads it.
    Project stored() const
    {
        return ProjectSerializer::project_from_json(
            ProjectSerializer::read_file(project->project_file()), project->project_path, project->project_file());
    }

    // Every video file of the project (its input folder and the kept one), by content.
    QList<QByteArray> videos() const
    {
        QList<QByteArray> found;
        for (const QString& folder : {project->input_dir(), kept_version::folder(*project)})
            for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
                if (file.suffix() != QLatin1String("json"))
                    found << read_bytes(file.filePath());
        return found;
    }

    // The project plays one of the two versions, with the edit state that belongs to it, and the
    // other one is the kept version.
    void expect_consistent(const Project& loaded) const
    {
        const QByteArray playing = read_bytes(loaded.input_path);
        ASSERT_TRUE(playing == before_bytes || playing == after_bytes) << loaded.input_path.toStdString();
        const bool restored = playing == before_bytes;
        EXPECT_EQ(loaded.edit_graph.cut_segments, restored ? marked_clips : std::vector<Clip>{});
        EXPECT_EQ(loaded.edit_graph.input_path, loaded.input_path);
        const std::optional<kept_version::Record> kept = kept_version::read(loaded);
        ASSERT_TRUE(kept);
        EXPECT_EQ(read_bytes(QDir(kept_version::folder(loaded)).filePath(kept->video)), restored ? after_bytes : before_bytes);
        EXPECT_EQ(kept->restores, restored ? kept_version::Restores::redo : kept_version::Restores::undo);
        EXPECT_EQ(kept->edit_graph.cut_segments, restored ? std::vector<Clip>{} : marked_clips);
        EXPECT_FALSE(QFileInfo::exists(QDir(kept_version::folder(loaded)).filePath(QString::fromLatin1(kept_version::journal_name))));
        EXPECT_EQ(videos().size(), 2);
    }
};

struct Names {
    const char* name;
    const char* source;
    const char* result;
};
const Names name_cases[] = {
    {"the same container", "clip.mp4", "clip.mp4"},
    {"another container", "clip.webm", "clip.mp4"},
};

TEST_F(KeptVersionTest, UndoAndRedoSwapTheVideosByRenameWithTheirEditState)
{
    for (const Names& names : name_cases) {
        SCOPED_TRACE(names.name);
        make_cut_project(QString::fromLatin1(names.source), QString::fromLatin1(names.result));
        const QString cut_path = project->input_path;

        std::optional<kept_version::Record> kept = kept_version::read(*project);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->video, QString::fromLatin1(names.source));
        EXPECT_EQ(kept->kind, kept_version::Kind::cut);
        EXPECT_EQ(kept->restores, kept_version::Restores::undo);
        EXPECT_EQ(kept_version::size_on_disk(*project), before_bytes.size());
        EXPECT_FALSE(QFileInfo::exists(kept_version::staging_folder(*project)));

        // Undo: the old bytes under the old name, the very same file (no copy was ever made).
        kept_version::swap(*project);
        store.save_project(*project);
        kept_version::finish_swap(*project);
        EXPECT_EQ(QFileInfo(project->input_path).fileName(), QString::fromLatin1(names.source));
        EXPECT_EQ(read_bytes(project->input_path), before_bytes);
        EXPECT_EQ(inode_of(project->input_path), before_inode);
        EXPECT_EQ(stored().edit_graph.cut_segments, marked_clips);
        EXPECT_EQ(stored().input_path, project->input_path);
        expect_consistent(*project);
        EXPECT_EQ(kept_version::size_on_disk(*project), after_bytes.size());

        // Redo: the cut result is back, with no clips.
        kept_version::swap(*project);
        store.save_project(*project);
        kept_version::finish_swap(*project);
        EXPECT_EQ(project->input_path, cut_path);
        EXPECT_EQ(read_bytes(project->input_path), after_bytes);
        EXPECT_TRUE(stored().edit_graph.cut_segments.empty());
        expect_consistent(*project);

        // Discarding it frees the old bytes and nothing is left to swap.
        ASSERT_TRUE(kept_version::discard(*project));
        EXPECT_FALSE(kept_version::read(*project));
        EXPECT_EQ(kept_version::size_on_disk(*project), 0);
        EXPECT_THROW(kept_version::swap(*project), RuntimeError);
        EXPECT_EQ(read_bytes(project->input_path), after_bytes);
    }
}

TEST_F(KeptVersionTest, ASwapKilledAfterAnyRenameIsFinishedByTheNextLoad)
{
    for (const Names& names : name_cases) {
        const int steps = QByteArray(names.source) == QByteArray(names.result) ? 3 : 2;
        for (int killed_after = 0; killed_after < steps; ++killed_after) {
            SCOPED_TRACE(std::string(names.name) + ", killed after rename " + std::to_string(killed_after));
            make_cut_project(QString::fromLatin1(names.source), QString::fromLatin1(names.result));
            try {
                kept_version::swap(*project, [killed_after](int step) {
                    if (step == killed_after)
                        throw Killed{};
                });
                FAIL() << "the swap ran to its end";
            } catch (const Killed&) {
            }
            // Killed mid-way: both versions are whole files somewhere in the project.
            QList<QByteArray> found = videos();
            std::sort(found.begin(), found.end());
            QList<QByteArray> expected{before_bytes, after_bytes};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(found, expected);

            const std::shared_ptr<Project> loaded = store.load_project(project->project_path);
            EXPECT_EQ(read_bytes(loaded->input_path), before_bytes);
            expect_consistent(*loaded);
            EXPECT_EQ(stored().input_path, loaded->input_path);
            EXPECT_EQ(stored().edit_graph.cut_segments, marked_clips);
        }
    }
}

TEST_F(KeptVersionTest, AKillNineDuringUndoAndRedoLeavesBothVersionsWhole)
{
    // A child process swaps back and forth, slowly between renames, and is killed at moments
    // that fall before, inside and after swaps.
    for (const Names& names : name_cases)
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(std::string(names.name) + ", round " + std::to_string(round));
        if (round == 0)
            make_cut_project(QString::fromLatin1(names.source), QString::fromLatin1(names.result));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                for (;;) {
                    kept_version::swap(*project, [](int) { ::usleep(15000); });
                    store.save_project(*project);
                    kept_version::finish_swap(*project);
                }
            } catch (...) {
            }
            ::_exit(0);
        }
        ::usleep(useconds_t(7000 + round * 11000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        project = store.load_project(project->project_path);
        expect_consistent(*project);
        const Project on_disk = stored();
        EXPECT_EQ(on_disk.input_path, project->input_path);
        EXPECT_EQ(on_disk.edit_graph.cut_segments, project->edit_graph.cut_segments);
    }
}

TEST_F(KeptVersionTest, AVersionStagedByAKilledJobIsSettledAtLoad)
{
    struct Case {
        const char* name;
        bool job_replaced_video;
    };
    for (const Case& c : {Case{"killed before the result took the video's place", false},
             Case{"killed after it, before the version was kept", true}}) {
        SCOPED_TRACE(c.name);
        const QString source = work.file(QStringLiteral("staged.mp4"));
        write_bytes(source, before_bytes);
        project = store.create_project_from_video(source);
        kept_version::stage(*project, {QString(), project->edit_graph, kept_version::Kind::crop, kept_version::Restores::undo});
        if (c.job_replaced_video) {
            const QString temporary = QDir(project->input_dir()).filePath(QStringLiteral("_crop_tmp.mp4"));
            write_bytes(temporary, after_bytes);
            ASSERT_EQ(replace_file_atomically(temporary, project->input_path), ReplaceStatus::replaced);
        }
        // Nothing to undo until the job has replaced the video.
        EXPECT_FALSE(kept_version::read(*project));

        const std::shared_ptr<Project> loaded = store.load_project(project->project_path);
        EXPECT_FALSE(QFileInfo::exists(kept_version::staging_folder(*loaded)));
        const std::optional<kept_version::Record> kept = kept_version::read(*loaded);
        EXPECT_EQ(kept.has_value(), c.job_replaced_video);
        EXPECT_EQ(read_bytes(loaded->input_path), c.job_replaced_video ? after_bytes : before_bytes);
        if (kept) {
            EXPECT_EQ(kept->kind, kept_version::Kind::crop);
            EXPECT_EQ(read_bytes(QDir(kept_version::folder(*loaded)).filePath(kept->video)), before_bytes);
        }
    }
}

TEST_F(KeptVersionTest, KeepingThatMeetsAFullDiskFailsWholeAndLeavesTheKeptVersionAlone)
{
    make_cut_project(QStringLiteral("clip.mp4"), QStringLiteral("clip.mp4"));
    set_write_limit_hook([](const QString& temporary) { return temporary.contains(QStringLiteral("kept.json")) ? 0 : -1; });
    EXPECT_THROW(kept_version::stage(*project, {QString(), project->edit_graph, kept_version::Kind::cut, kept_version::Restores::undo}),
        RuntimeError);
    set_write_limit_hook({});
    EXPECT_FALSE(QFileInfo::exists(kept_version::staging_folder(*project)));
    // The version kept by the cut before is still there, whole.
    const std::optional<kept_version::Record> kept = kept_version::read(*project);
    ASSERT_TRUE(kept);
    EXPECT_EQ(read_bytes(QDir(kept_version::folder(*project)).filePath(kept->video)), before_bytes);
    EXPECT_EQ(read_bytes(project->input_path), after_bytes);
}

TEST(KeptVersionRoom, TheResultAndAMarginMustFit)
{
    constexpr qint64 mib = 1024 * 1024;
    struct Case {
        qint64 free;
        qint64 estimated;
        bool room;
    };
    const Case cases[] = {
        {-1, 500 * mib, true},          // unknown: the job's own write will tell
        {100 * mib, 50 * mib, true},
        {60 * mib, 50 * mib, false},    // under the 16 MiB margin
        {1000 * mib, 950 * mib, true},  // a twentieth is under 50 MiB
        {1040 * mib, 1000 * mib, false},
        {0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.free) + " free for " + std::to_string(c.estimated));
        EXPECT_EQ(kept_version::room_to_keep(c.free, c.estimated), c.room);
    }
}

} // namespace
