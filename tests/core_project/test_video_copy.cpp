// Copying a new project's video a few megabytes at a time: progress, cancel and failures, and the
// store's steps around a copy made elsewhere.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "core/base/Errors.h"
#include "core/store/ProjectManager.h"
#include "core/store/Temporaries.h"
#include "core/store/VideoCopy.h"
#include "ProjectTestHelpers.h"
#include "TestSupport.h"

using projecttest::read_bytes;
using projecttest::write_bytes;

namespace {

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray random_bytes(qint64 size)
{
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    QRandomGenerator generator(static_cast<quint32>(size) + 7u);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.generate() & 0xff);
    return bytes;
}

// Removes the chunk hook when the test ends, whatever happens.
struct ChunkHook {
    explicit ChunkHook(video_copy::ChunkHook hook) { video_copy::set_chunk_hook(std::move(hook)); }
    ~ChunkHook() { video_copy::set_chunk_hook({}); }
    ChunkHook(const ChunkHook&) = delete;
    ChunkHook& operator=(const ChunkHook&) = delete;
};

} // namespace

// Whole chunks, a part of one, nothing at all: the progress climbs from 0 to the whole size, the
// copy is the source byte for byte with its time and permission bits, and no temporary is left.
TEST(VideoCopy, ReportsRisingProgressAndEndsWithTheWholeFile)
{
    const qint64 chunk = video_copy::chunk_bytes;
    for (const qint64 size : {qint64(0), qint64(1), chunk, 2 * chunk + 12345}) {
        SCOPED_TRACE(size);
        testsupport::ScopedWorkDir work;
        const QString source = work.file(QStringLiteral("origen/clip de prueba.mp4"));
        const QByteArray bytes = random_bytes(size);
        write_bytes(source, bytes);
        const auto old_time
            = std::filesystem::file_time_type(std::chrono::seconds(1600000000)) + std::chrono::microseconds(123457);
        std::filesystem::last_write_time(source.toStdString(), old_time);
        std::filesystem::permissions(source.toStdString(), std::filesystem::perms(0640));
        QDir().mkpath(work.file(QStringLiteral("input")));
        const QString target = work.file(QStringLiteral("input/clip de prueba.mp4"));

        std::vector<std::pair<qint64, qint64>> reports;
        const auto result = video_copy::copy_with_times(
            source, target, [&reports](qint64 done, qint64 total) { reports.emplace_back(done, total); });

        EXPECT_EQ(result, video_copy::Result::copied);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.front(), std::make_pair(qint64(0), size));
        EXPECT_EQ(reports.back(), std::make_pair(size, size));
        for (size_t i = 1; i < reports.size(); ++i) {
            EXPECT_GT(reports[i].first, reports[i - 1].first) << "report " << i;
            EXPECT_EQ(reports[i].second, size);
        }
        // One report per chunk after the first one.
        EXPECT_EQ(static_cast<qint64>(reports.size()), 1 + (size + chunk - 1) / chunk);
        EXPECT_EQ(read_bytes(target), bytes);
        EXPECT_EQ(std::filesystem::last_write_time(target.toStdString()), old_time);
        EXPECT_EQ(std::filesystem::status(target.toStdString()).permissions(), std::filesystem::perms(0640));
        EXPECT_EQ(entries(work.file(QStringLiteral("input"))), QStringList{QStringLiteral("clip de prueba.mp4")});
    }
}

// A cancel before the start or in the middle leaves neither the target nor the temporary.
TEST(VideoCopy, ACancelLeavesNothingBehind)
{
    const qint64 chunk = video_copy::chunk_bytes;
    const struct {
        const char* what;
        qint64 cancel_after; // bytes written when the flag is set; -1: set before the start
    } cases[] = {{"before the start", -1}, {"after the first chunk", chunk}, {"after the second chunk", 2 * chunk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedWorkDir work;
        const QString source = work.file(QStringLiteral("big.mov"));
        write_bytes(source, random_bytes(3 * chunk + 5));
        QDir().mkpath(work.file(QStringLiteral("input")));
        const QString target = work.file(QStringLiteral("input/big.mov"));

        std::atomic<bool> cancel{c.cancel_after < 0};
        qint64 last_done = 0;
        const auto result = video_copy::copy_with_times(
            source, target,
            [&](qint64 done, qint64) {
                last_done = done;
                if (c.cancel_after >= 0 && done >= c.cancel_after)
                    cancel = true;
            },
            &cancel);

        EXPECT_EQ(result, video_copy::Result::cancelled);
        // Stopped at the next chunk, not at the end.
        EXPECT_EQ(last_done, std::max<qint64>(c.cancel_after, 0));
        EXPECT_EQ(entries(work.file(QStringLiteral("input"))), QStringList());
        EXPECT_TRUE(QFileInfo::exists(source));
    }
}

// A source that is missing or ends early, a folder that is not there or not a folder, a disk that
// fills up: a failure naming the copy, and nothing of it left beside the target.
TEST(VideoCopy, FailuresThrowAndLeaveNoFile)
{
    const qint64 chunk = video_copy::chunk_bytes;
    const struct {
        const char* what;
        const char* target; // relative to the work folder
        bool remove_source;
        bool shrink_source_midway;
        bool full_disk;
    } cases[] = {
        {"the source has vanished", "input/v.mp4", true, false, false},
        {"the source ends early (a stick pulled out)", "input/v.mp4", false, true, false},
        {"the target folder does not exist", "missing/v.mp4", false, false, false},
        {"the target folder is a file", "input/blocker/v.mp4", false, false, false},
        {"the disk fills up", "input/v.mp4", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedWorkDir work;
        const QString source = work.file(QStringLiteral("v.mp4"));
        write_bytes(source, random_bytes(2 * chunk + 100));
        QDir().mkpath(work.file(QStringLiteral("input")));
        write_bytes(work.file(QStringLiteral("input/blocker")), "a file, not a folder");
        const QStringList input_before = entries(work.file(QStringLiteral("input")));
        if (c.remove_source) {
            ASSERT_TRUE(QFile::remove(source));
        }
        const QString target = work.file(QString::fromLatin1(c.target));

        const ChunkHook hook([&](qint64 done) {
            if (c.shrink_source_midway && done >= chunk)
                QFile(source).resize(chunk + 10);
        });
        // The largest file this process may write, as a full disk would stop it (binds root too).
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old_limit{};
        getrlimit(RLIMIT_FSIZE, &old_limit);
        if (c.full_disk) {
            rlimit lowered = old_limit;
            lowered.rlim_cur = static_cast<rlim_t>(chunk + 1000);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
        }
        QString message;
        try {
            video_copy::copy_with_times(source, target);
        } catch (const RuntimeError& e) {
            message = e.message();
        }
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);

        EXPECT_TRUE(message.startsWith(QStringLiteral("No se pudo copiar el video %1 a %2: ").arg(source, target)))
            << message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_EQ(entries(work.file(QStringLiteral("input"))), input_before);
    }
}

// The store's steps around a copy made elsewhere: the folder is claimed and the copy announced,
// then either the project is written and made current, or the folder goes.
TEST(VideoCopy, TheStoreClaimsFinishesOrDiscardsAPendingProject)
{
    testsupport::ScopedWorkDir work;
    ProjectManager manager;
    const QString source = work.file(QStringLiteral("viaje.mp4"));
    write_bytes(source, random_bytes(1000));

    testsupport::LogCapture log;
    const ProjectManager::PendingProject dropped = manager.begin_project_from_video(source);
    EXPECT_TRUE(QFileInfo(QFileInfo(dropped.input_path).absolutePath()).isDir());
    EXPECT_EQ(QFileInfo(dropped.input_path).fileName(), QStringLiteral("viaje.mp4"));
    EXPECT_TRUE(log.contains(QStringLiteral("INFO - Copiando video a ") + dropped.input_path));
    manager.discard_pending_project(dropped);
    EXPECT_FALSE(QFileInfo::exists(dropped.project_path));
    EXPECT_EQ(manager.current_project, nullptr);

    const ProjectManager::PendingProject kept = manager.begin_project_from_video(source);
    ASSERT_EQ(video_copy::copy_with_times(kept.source_path, kept.input_path), video_copy::Result::copied);
    const auto project = manager.finish_project_from_video(kept);
    EXPECT_EQ(manager.current_project, project);
    EXPECT_EQ(project->input_path, kept.input_path);
    EXPECT_TRUE(QFileInfo::exists(project->project_file()));
    EXPECT_TRUE(log.contains(QStringLiteral("INFO - Proyecto creado: %1 en %2").arg(kept.name, kept.project_path)));
    EXPECT_EQ(manager.list_projects(), QStringList{kept.project_path});

    EXPECT_THROW(manager.begin_project_from_video(work.file(QStringLiteral("nada.mp4"))), FileNotFoundError);
    EXPECT_EQ(manager.list_projects().size(), 1);
}

// While the copy runs its folder is locked, so that another start of the program never takes the
// temporary for a crash's leftover; the lock goes with the copy.
TEST(VideoCopy, TheFolderIsLockedWhileTheCopyRuns)
{
    testsupport::ScopedWorkDir work;
    const QString source = work.file(QStringLiteral("clip.mp4"));
    write_bytes(source, random_bytes(2 * video_copy::chunk_bytes));
    QDir().mkpath(work.file(QStringLiteral("input")));
    std::vector<bool> free_during_copy;
    {
        const ChunkHook hook([&](qint64) {
            free_during_copy.push_back(temporaries::JobLock(work.file(QStringLiteral("input"))).acquired());
        });
        EXPECT_EQ(video_copy::copy_with_times(source, work.file(QStringLiteral("input/clip.mp4"))),
            video_copy::Result::copied);
    }
    ASSERT_FALSE(free_during_copy.empty());
    EXPECT_EQ(std::count(free_during_copy.begin(), free_during_copy.end(), true), 0);
    EXPECT_TRUE(temporaries::JobLock(work.file(QStringLiteral("input"))).acquired());
    EXPECT_EQ(entries(work.file(QStringLiteral("input"))), QStringList{QStringLiteral("clip.mp4")});
}

// A copy cut short by a crash leaves its temporary in a folder without project.json: the list
// never makes a project of half a video.
TEST(VideoCopy, AnInterruptedCopyIsNeverListedAsAProject)
{
    testsupport::ScopedWorkDir work;
    ProjectManager manager;
    const QString folder = QStringLiteral("work/projects/project_20250131_150000");
    write_bytes(folder + QStringLiteral("/input/_copy_tmp.mp4"), random_bytes(100));

    EXPECT_EQ(manager.list_projects(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/project.json")));
}
