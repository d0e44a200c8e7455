// The clean-up at start of what killed runs left behind in the projects and settings folders: it
// reads no more of a project file than the start that names the video, and removes the
// temporaries of a killed save, never a live writer's.
#include <gtest/gtest.h>

#include <optional>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "core/base/JsonFile.h"
#include "core/store/FileReplace.h"
#include "core/store/Temporaries.h"

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

void set_modified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime)) << path.toStdString();
}

QStringList names_in(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

TEST(StartSweep, TheVideosNameIsReadFromTheStartOfAProjectFileAlone)
{
    const struct {
        const char* what;
        QByteArray text;
        std::optional<QString> name;
    } cases[] = {
        {"as the program writes it", R"({"name": "p", "input_path": "work/projects/p/input/v.mp4", "edit_graph": {}})",
            QStringLiteral("work/projects/p/input/v.mp4")},
        {"cut off right after the member", R"({"name": "p", "input_path": "in/a \"b\".mp4", "edit_graph": {"cut_segm)",
            QStringLiteral("in/a \"b\".mp4")},
        {"after nested members of the same name", R"({"edit_graph": {"input_path": "x.mp4", "a": [{"input_path": 1}]}, "input_path": "v.mp4"})",
            QStringLiteral("v.mp4")},
        {"cut off inside the text", R"({"name": "p", "input_path": "work/projects/p/inp)", std::nullopt},
        {"only in a nested object", R"({"name": "p", "edit_graph": {"input_path": "v.mp4"}})", std::nullopt},
        {"not a text", R"({"input_path": ["v.mp4"]})", std::nullopt},
        {"not an object", R"(["input_path", "v.mp4"])", std::nullopt},
        {"a text alone", R"("input_path")", std::nullopt},
        {"not JSON", "input_path: v.mp4", std::nullopt},
        {"nested deeper than the reader goes", QByteArray(300, '[') + R"({"input_path": "v.mp4"})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_file::top_level_text(c.text, "input_path"), c.name) << c.what;
}

// A project file far larger than what is read, whose whole would not even parse: the sweep still
// learns the video's name from its start and removes what a killed job left beside the video.
// A file that does not name the video within that start leaves the folder untouched.
TEST(StartSweep, JobTemporariesAreFoundFromTheProjectFilesStart)
{
    testsupport::ScopedWorkDir work;
    QByteArray huge_tail = R"(, "edit_graph": {"cut_segments": [)";
    while (huge_tail.size() < 4 * 1024 * 1024)
        huge_tail += "[1.25, 2.5], ";
    const struct {
        const char* what;
        QByteArray project_file;
        QStringList left;
    } cases[] = {
        {"named at the start of a large file cut short",
            R"({"name": "p", "input_path": "work/projects/p/input/_cut_tmp.mp4")" + huge_tail,
            {QStringLiteral("_cut_tmp.mp4"), QStringLiteral("notes.txt")}},
        {"named past the part that is read",
            R"({"name": ")" + QByteArray(200 * 1024, 'n') + R"(", "input_path": "work/projects/p/input/_cut_tmp.mp4"})",
            {QStringLiteral("_crop_tmp.mp4"), QStringLiteral("_cut_tmp.mp4"), QStringLiteral("_cut_tmp_1.mp4"), QStringLiteral("notes.txt")}},
        {"named only inside the edit graph",
            R"({"name": "p", "edit_graph": {"input_path": "work/projects/p/input/_cut_tmp.mp4"}})",
            {QStringLiteral("_crop_tmp.mp4"), QStringLiteral("_cut_tmp.mp4"), QStringLiteral("_cut_tmp_1.mp4"), QStringLiteral("notes.txt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString input = QStringLiteral("work/projects/p/input");
        ASSERT_TRUE(QDir(QStringLiteral("work/projects")).removeRecursively() || !QFileInfo::exists(input));
        write(QStringLiteral("work/projects/p/project.json"), c.project_file);
        // The video carries a temporary's name; the killed cut's result then took the next one.
        write(input + QStringLiteral("/_cut_tmp.mp4"), "the video");
        write(input + QStringLiteral("/_cut_tmp_1.mp4"), "a killed cut's result");
        write(input + QStringLiteral("/_crop_tmp.mp4"), "a killed crop's result");
        write(input + QStringLiteral("/notes.txt"), "the user's");

        temporaries::remove_stale_job_temporaries(QStringLiteral("work/projects"));
        EXPECT_EQ(names_in(input), c.left);
    }
}

// write_file_atomically's temporaries of project.json and app_config.json that a killed save left
// are removed at the next start; a live writer's (written since the start) and every other name
// stay.
TEST(StartSweep, TemporariesOfAKilledSaveAreRemovedAndALiveWritersAreKept)
{
    testsupport::ScopedWorkDir work;
    const QDateTime started = QDateTime::currentDateTime();
    const QDateTime before = started.addSecs(-60);
    const QDateTime after = started.addSecs(5);
    const QString project = QStringLiteral("work/projects/project_20240101_120000");
    const QString config = QStringLiteral("work/config");
    const QString project_temporary = replacement_temporary_name(QStringLiteral("project.json"), 0x00c0ffee);
    const QString config_temporary = replacement_temporary_name(QStringLiteral("app_config.json"), 0xdeadbeef);
    ASSERT_EQ(project_temporary, QStringLiteral(".project.json.00c0ffee.tmp"));
    struct Case {
        QString folder;
        QString name;
        QDateTime modified;
        bool removed;
    };
    const Case cases[] = {
        {project, project_temporary, before, true},
        {config, config_temporary, before, true},
        {project, QStringLiteral(".project.json.0000000a.tmp"), after, false},   // a live writer's
        {config, QStringLiteral(".app_config.json.ffffffff.tmp"), after, false},  // a live writer's
        {project, QStringLiteral("project.json"), before, false},
        {config, QStringLiteral("app_config.json"), before, false},
        {project, QStringLiteral(".app_config.json.12345678.tmp"), before, false},  // not this folder's file
        {config, QStringLiteral(".project.json.12345678.tmp"), before, false},
        {project, QStringLiteral(".project.json.1234567.tmp"), before, false},    // seven digits
        {project, QStringLiteral(".project.json.123456789.tmp"), before, false},  // nine
        {project, QStringLiteral(".project.json.ABCDEF01.tmp"), before, false},   // never upper case
        {project, QStringLiteral(".project.json.1234abcd.tmp.bak"), before, false},
        {project, QStringLiteral("project.json.1234abcd.tmp"), before, false},
        {project, QStringLiteral(".notes.json.1234abcd.tmp"), before, false},
        {QStringLiteral("work/projects"), QStringLiteral(".project.json.1234abcd.tmp"), before, false},  // no project's
    };
    for (const Case& c : cases) {
        write(QDir(c.folder).filePath(c.name), "{\"half\": ");
        set_modified(QDir(c.folder).filePath(c.name), c.modified);
    }
    // A link under a temporary's name was never written by the program: it stays, and so does
    // what it points to.
    write(work.file(QStringLiteral("precious.json")), "keep");
    const QString link = QDir(config).filePath(QStringLiteral(".app_config.json.0badf00d.tmp"));
    ASSERT_TRUE(QFile::link(work.file(QStringLiteral("precious.json")), link));

    const QStringList removed = temporaries::remove_stale_temporaries({.projects_dir = QStringLiteral("work/projects"),
        .config_file = QDir(config).filePath(QStringLiteral("app_config.json")),
        .temp_dir = work.file(QStringLiteral("tmp")),
        .started = started});

    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(QDir(c.folder).filePath(c.name)), !c.removed) << c.folder.toStdString() << " " << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(work.file(QStringLiteral("precious.json"))));
    EXPECT_EQ(removed.size(), 2) << removed.join(QLatin1Char(' ')).toStdString();
}
