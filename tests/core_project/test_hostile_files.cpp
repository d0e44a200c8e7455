// What the user owns survives full disks, links and hostile project folders: the project and
// settings files are replaced whole or not at all, never written through a link, and a stored
// path never leads the program out of the project's own folder.
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/store/AppConfig.h"
#include "core/base/Errors.h"
#include "core/store/FileReplace.h"
#include "core/store/ProjectManager.h"
#include "ProjectTestHelpers.h"
#include "TestSupport.h"

using projecttest::read_bytes;
using projecttest::write_bytes;

namespace {

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// A project made the way the program makes one: its video copied into its input folder.
std::shared_ptr<Project> made_project(ProjectManager& manager, testsupport::ScopedWorkDir& work)
{
    const QString video = work.file(QStringLiteral("source.mp4"));
    write_bytes(video, "a video");
    return manager.create_project_from_video(video);
}

// Restores normal writing when the test ends, whatever happens.
struct WriteLimit {
    explicit WriteLimit(qint64 room)
    {
        set_write_limit_hook([room](const QString&) { return room; });
    }
    ~WriteLimit() { set_write_limit_hook({}); }
};

} // namespace

// The save of a clip edit (project.json) and of a language switch (app_config.json) on a disk
// that takes only part of the file: the failure is reported and the old file stays byte for byte.
TEST(HostileFiles, AFailingWriteNeverReplacesTheProjectOrTheSettings)
{
    testsupport::ScopedWorkDir work;
    ProjectManager manager;
    auto project = made_project(manager, work);
    AppConfig config;
    config.set_language(QStringLiteral("en"));
    const QByteArray project_before = read_bytes(project->project_file());
    const QByteArray settings_before = read_bytes(config.config_path());
    const QStringList project_files = entries(project->project_path);
    const QStringList settings_files = entries(QFileInfo(config.config_path()).absolutePath());

    for (const qint64 room : {qint64(0), qint64(10)}) {
        SCOPED_TRACE(room);
        const WriteLimit limit(room);
        project->edit_graph.cut_segments = {{1.0, 2.0}};
        try {
            manager.save_project();
            ADD_FAILURE() << "the failed save was not reported";
        } catch (const RuntimeError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("No se pudo guardar ") + project->project_file()))
                << e.message().toStdString();
        }
        EXPECT_THROW(config.set_language(QStringLiteral("es")), RuntimeError);
    }
    EXPECT_EQ(read_bytes(project->project_file()), project_before);
    EXPECT_EQ(read_bytes(config.config_path()), settings_before);
    // No temporary of the failed writes is left either.
    EXPECT_EQ(entries(project->project_path), project_files);
    EXPECT_EQ(entries(QFileInfo(config.config_path()).absolutePath()), settings_files);
}

// The same on a real full file system: a small tmpfs, filled up. A buffered write only fails at
// its flush; renaming the empty temporary over the project file would lose the project.
TEST(HostileFiles, AFullDiskKeepsTheOldFilesByteForByte)
{
    testsupport::ScopedWorkDir work;
    testsupport::SmallDisk disk(work.file(QStringLiteral("work")), 256 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.skip_reason().toStdString();
    ProjectManager manager;
    auto project = made_project(manager, work);
    AppConfig config;
    config.set_language(QStringLiteral("en"));
    const QByteArray project_before = read_bytes(project->project_file());
    const QByteArray settings_before = read_bytes(config.config_path());
    disk.fill();

    project->edit_graph.cut_segments = {{1.0, 2.0}};
    EXPECT_THROW(manager.save_project(), RuntimeError);
    EXPECT_THROW(config.set_language(QStringLiteral("es")), RuntimeError);
    EXPECT_EQ(read_bytes(project->project_file()), project_before);
    EXPECT_EQ(read_bytes(config.config_path()), settings_before);
    // Loading saves at once: on a full disk the load fails and the file stays as it was.
    EXPECT_THROW(manager.load_project(project->project_path), RuntimeError);
    EXPECT_EQ(read_bytes(project->project_file()), project_before);
}

// A new project whose copy fails (the disk is full) leaves no half-made folder behind.
TEST(HostileFiles, AFailedCopyRemovesTheHalfMadeProject)
{
    testsupport::ScopedWorkDir work;
    ProjectManager manager;
    const QString video = work.file(QStringLiteral("big.mp4"));
    write_bytes(video, QByteArray(64 * 1024, 'v'));

    // The largest file this process may write, as a full disk would stop it (binds root too).
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit lowered = old_limit;
    lowered.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    EXPECT_THROW(manager.create_project_from_video(video), RuntimeError);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(entries(QStringLiteral("work/projects")), QStringList());
    EXPECT_EQ(manager.current_project, nullptr);
}

// project.json and app_config.json that are links: a save replaces the link itself; the file it
// pointed to is never written.
TEST(HostileFiles, SavesReplaceALinkAndNeverWriteThroughIt)
{
    testsupport::ScopedWorkDir work;
    ProjectManager manager;
    auto project = made_project(manager, work);
    const QString outside = work.file(QStringLiteral("outside.json"));
    write_bytes(outside, "keep me");
    ASSERT_TRUE(QFile::remove(project->project_file()));
    ASSERT_TRUE(QFile::link(outside, project->project_file()));

    project->edit_graph.cut_segments = {{1.0, 2.0}};
    manager.save_project();
    EXPECT_EQ(read_bytes(outside), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(project->project_file()).isSymLink());
    EXPECT_TRUE(read_bytes(project->project_file()).contains("\"cut_segments\""));

    QDir().mkpath(QStringLiteral("work/config"));
    ASSERT_TRUE(QFile::link(outside, QStringLiteral("work/config/app_config.json")));
    AppConfig config;
    config.set_language(QStringLiteral("en"));
    EXPECT_EQ(read_bytes(outside), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(QStringLiteral("work/config/app_config.json")).isSymLink());
    EXPECT_EQ(config.get_language(), QStringLiteral("en"));
}

// Listing projects never creates a file through a dangling project.json link, and a linked
// project folder is no project of this store.
TEST(HostileFiles, ListingNeverWritesThroughLinks)
{
    testsupport::ScopedWorkDir work;
    ProjectManager manager;
    const QString target = work.file(QStringLiteral("elsewhere/created_by_listing.json"));
    QDir().mkpath(work.file(QStringLiteral("elsewhere")));
    write_bytes(QStringLiteral("work/projects/dangling/input/v.mp4"), "v");
    ASSERT_TRUE(QFile::link(target, QStringLiteral("work/projects/dangling/project.json")));
    // A folder elsewhere, linked in as if it were a project; it would be repaired (written).
    write_bytes(work.file(QStringLiteral("foreign/input/v.mp4")), "v");
    ASSERT_TRUE(QFile::link(work.file(QStringLiteral("foreign")), QStringLiteral("work/projects/linked")));

    EXPECT_EQ(manager.list_projects(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(entries(work.file(QStringLiteral("foreign"))), QStringList{QStringLiteral("input")});
}

// A stored input_path that leads out of the project's own input folder is refused with the load
// error, the file left as it was; the edit graph's copy of the path is replaced by the project's
// own, with a warning.
TEST(HostileFiles, StoredPathsMustLeadToTheProjectsOwnVideo)
{
    testsupport::ScopedWorkDir work;
    ProjectManager setup;
    auto project = made_project(setup, work);
    const QString folder = project->project_path;
    const QString own = project->input_path;
    const QString outside = work.file(QStringLiteral("precious.mp4"));
    write_bytes(outside, "someone else's video");
    ASSERT_TRUE(QFile::link(outside, QDir(folder).filePath(QStringLiteral("input/linked.mp4"))));
    write_bytes(work.file(QStringLiteral("foreign/x.mp4")), "x");
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("input/sub")));
    write_bytes(QDir(folder).filePath(QStringLiteral("input/sub/deeper.mp4")), "d");

    const QByteArray original = read_bytes(project->project_file());
    const auto with_input = [&](const QString& input) {
        QByteArray text = original;
        text.replace(QByteArray(QByteArray("\"input_path\": \"") + own.toUtf8() + '"'),
            QByteArray(QByteArray("\"input_path\": \"") + input.toUtf8() + '"'));
        return text;
    };
    const struct {
        const char* label;
        QString input;
    } refused[] = {
        {"absolute path elsewhere", outside},
        {"relative path elsewhere", QStringLiteral("precious.mp4")},
        {"dot-dot out of the input folder", folder + QStringLiteral("/input/../../../../precious.mp4")},
        {"a link inside the input folder", folder + QStringLiteral("/input/linked.mp4")},
        {"a URL", QStringLiteral("http://127.0.0.1:9/video.mp4")},
        {"another project's input", work.file(QStringLiteral("foreign/x.mp4"))},
        {"the input folder itself", folder + QStringLiteral("/input")},
        {"a sub-folder of input", folder + QStringLiteral("/input/sub/deeper.mp4")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        const QByteArray text = with_input(c.input);
        write_bytes(project->project_file(), text);
        ProjectManager manager;
        try {
            manager.load_project(folder);
            ADD_FAILURE() << "loaded";
        } catch (const ValueError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("input_path"))) << e.message().toStdString();
        }
        EXPECT_EQ(read_bytes(project->project_file()), text);
        EXPECT_EQ(manager.current_project, nullptr);
    }
    EXPECT_EQ(read_bytes(outside), QByteArray("someone else's video"));

    // The project's own input folder through a link is refused as well.
    {
        write_bytes(project->project_file(), original);
        const QString input_dir = QDir(folder).filePath(QStringLiteral("input"));
        ASSERT_TRUE(QDir().rename(input_dir, work.file(QStringLiteral("moved_input"))));
        ASSERT_TRUE(QFile::link(work.file(QStringLiteral("moved_input")), input_dir));
        ProjectManager manager;
        EXPECT_THROW(manager.load_project(folder), ValueError);
        ASSERT_TRUE(QFile::remove(input_dir));
        ASSERT_TRUE(QDir().rename(work.file(QStringLiteral("moved_input")), input_dir));
    }

    // A video that was removed still loads (its name lies in the input folder).
    {
        write_bytes(project->project_file(), with_input(folder + QStringLiteral("/input/gone.mp4")));
        ProjectManager manager;
        EXPECT_NO_THROW(manager.load_project(folder));
    }

    // The edit graph's own path pointing elsewhere is replaced by the project's video.
    {
        QByteArray text = original;
        text.replace(QByteArray(QByteArray("\"edit_graph\": {\n    \"input_path\": \"") + own.toUtf8() + '"'),
            QByteArray("\"edit_graph\": {\n    \"input_path\": \"http://127.0.0.1:9/other.mp4\""));
        ASSERT_NE(text, original);
        write_bytes(project->project_file(), text);
        testsupport::LogCapture log;
        ProjectManager manager;
        auto loaded = manager.load_project(folder);
        EXPECT_EQ(loaded->edit_graph.input_path, own);
        EXPECT_TRUE(log.contains(QStringLiteral(" - WARNING - El campo \"edit_graph.input_path\"")));
        EXPECT_FALSE(read_bytes(project->project_file()).contains("127.0.0.1"));
    }
}

// Deeply nested JSON is invalid wherever it is read: a project file (inside its descriptive
// block) fails to load without a crash; a settings file gives the defaults and an error line.
// A settings path that is a named pipe or a folder is unreadable, and reading never waits.
TEST(HostileFiles, DeepNestingAndOddSettingsPathsAreUnreadable)
{
    testsupport::ScopedWorkDir work;
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    write_bytes(QStringLiteral("work/projects/p/project.json"),
        R"({"name": "p", "input_path": "work/projects/p/input/v.mp4", "project_metadata": {"x": )" + deep + "}}");
    {
        ProjectManager manager;
        try {
            manager.load_project(QStringLiteral("work/projects/p"));
            ADD_FAILURE() << "loaded";
        } catch (const ValueError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("anidamiento"))) << e.message().toStdString();
        }
    }

    write_bytes(QStringLiteral("deep.json"), R"({"language": "en", "x": )" + deep + "}");
    {
        testsupport::LogCapture log;
        AppConfig config(QStringLiteral("deep.json"));
        EXPECT_EQ(config.get_language(), QStringLiteral("es"));
        EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error cargando configuración: ")));
        // The next save writes the map it has, quickly, instead of re-indenting the nesting.
        config.set_language(QStringLiteral("en"));
        EXPECT_EQ(read_bytes(QStringLiteral("deep.json")), QByteArray("{\n  \"language\": \"en\"\n}"));
    }

    ASSERT_EQ(mkfifo("pipe.json", 0644), 0);
    QDir().mkpath(QStringLiteral("folder.json"));
    for (const char* path : {"pipe.json", "folder.json"}) {
        SCOPED_TRACE(path);
        testsupport::LogCapture log;
        AppConfig config(QString::fromLatin1(path));
        EXPECT_EQ(config.get_language(), QStringLiteral("es"));
        EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error cargando configuración: ")));
    }
}
