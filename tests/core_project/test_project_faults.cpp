/*
 * Checks that the project store survives faults on disk. A save that hits a lowered file-size
 * limit, an immutable folder, or a path whose parent is a regular file must raise and leave the
 * previous project.json and the folder listing exactly as they were. A malformed project file must
 * fail to load with a ValueError that names the file and the fault, and the file must not be
 * rewritten. A folder whose project.json is missing or is itself a folder must raise rather than
 * crash. Each test builds its own ScopedWorkDir and ProjectManager, so no state passes between
 * tests.
 */
#include <csignal>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "core/base/Errors.h"
#include "core/store/ProjectManager.h"
#include "ProjectTestHelpers.h"
#include "TestSupport.h"

using projecttest::read_bytes;
using projecttest::write_bytes;

namespace {

// Lowers the largest file this process may write, as a full disk would stop it. Unlike
// permissions, the limit binds root too. Writes past it fail with EFBIG instead of a signal.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit is lowered, so a write past the limit fails with EFBIG
    // instead of the default signal ending the test process. The old limit and handler are kept
    // for the destructor. m_active records whether setrlimit succeeded, and the test asserts on it
    // so that a limit which was never applied cannot let the save pass.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lowered = m_old;
        // Only the soft limit is lowered and the hard limit is kept, so the destructor is allowed
        // to raise the soft limit back again.
        lowered.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // The limit is restored before the handler, so by the time SIGXFSZ stops being ignored, writes
    // are no longer limited.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_old_handler);
    }
    bool active() const { return m_active; }

private:
    rlimit m_old{};
    void (*m_old_handler)(int) = nullptr;
    bool m_active = false;
};

// Hidden is included so that a leftover dot-file also shows up when listings taken before and
// after a save are compared.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(ProjectFaults, FullDiskDuringSaveKeepsTheOldFileWhole)
{
    testsupport::ScopedWorkDir work;
    ProjectManager manager;
    const QString video = work.file(QStringLiteral("v.mp4"));
    write_bytes(video, "v");
    // Passing false skips the copy of the video into the project, as the store tests show, so the
    // folder starts with only the sub-folders and project.json.
    auto project = manager.create_project_from_video(video, false);
    const QByteArray before = read_bytes(project->project_file());
    ASSERT_FALSE(before.isEmpty());
    // This snapshot lets the test prove later that the failed save left no temporary file next to
    // project.json.
    const QStringList files_before = entries(project->project_path);

    // Five hundred segments make the new text much longer than the old file. The limit below, half
    // of the old size, therefore stops the write partway.
    for (int i = 0; i < 500; ++i)
        project->edit_graph.cut_segments.push_back({i * 1.0, i + 0.5});
    {
        // The limit binds every file this process writes, temporary ones included. The old file
        // keeps its full size only if nothing writes to it in place.
        FileSizeLimit limit(static_cast<rlim_t>(before.size() / 2));
        ASSERT_TRUE(limit.active());
        try {
            manager.save_project();
            // ADD_FAILURE is non-fatal, so the byte and listing checks after this block still run
            // when the save wrongly succeeds.
            ADD_FAILURE() << "the save did not report the failed write";
        } catch (const RuntimeError& e) {
            EXPECT_TRUE(e.message().contains(project->project_file())) << e.message().toStdString();
        }
    }
    // The limit ended with the block above, so this read is not affected by it. The old file must
    // be byte for byte the same.
    EXPECT_EQ(read_bytes(project->project_file()), before);
    // No temporary file is left behind either.
    EXPECT_EQ(entries(project->project_path), files_before);

    // Once there is room again the same save goes through.
    manager.save_project();
    // The last segment ends at 499 + 0.5, so finding "499.5" proves that the retried save wrote
    // the new segments.
    EXPECT_TRUE(read_bytes(project->project_file()).contains("499.5"));
}

// Root ignores permission bits; an immutable folder (chattr +i) refuses new entries even to root.
// Where the attribute cannot be set (no capability, file system without it) the test is skipped;
// the full-disk test above covers the same guarantee.
TEST(ProjectFaults, SaveIntoAnUnwritableFolderKeepsTheOldFile)
{
    testsupport::ScopedWorkDir work;
    ProjectManager manager;
    const QString video = work.file(QStringLiteral("v.mp4"));
    write_bytes(video, "v");
    auto project = manager.create_project_from_video(video, false);
    const QByteArray before = read_bytes(project->project_file());

    const QString folder = QFileInfo(project->project_path).absoluteFilePath();
    // run_tool gives the tool's exit status. Any non-zero status skips the test, because without
    // the attribute the folder would stay writable for root.
    if (testsupport::run_tool(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    // Unlock is declared only after the attribute has been set. It clears the attribute whichever
    // way the test ends, so the folder is writable again afterwards.
    struct Unlock {
        QString folder;
        ~Unlock() { testsupport::run_tool(QStringLiteral("chattr"), {QStringLiteral("-i"), folder}); }
    } unlock{folder};

    project->edit_graph.cut_segments.push_back({1.0, 2.0});
    EXPECT_THROW(manager.save_project(project), RuntimeError);
    EXPECT_EQ(read_bytes(project->project_file()), before);
    // The exact listing shows that the failed save created no temporary file beside the project's
    // sub-folders and project.json.
    EXPECT_EQ(entries(project->project_path),
        (QStringList{QStringLiteral("cache"), QStringLiteral("exports"), QStringLiteral("input"), QStringLiteral("logs"),
            QStringLiteral("project.json")}));
}

// Root ignores permission bits, so the unwritable folder is one that cannot exist: its parent is
// a regular file. Nothing may be created or changed, and the failure reaches the caller.
TEST(ProjectFaults, SaveWhereNoFolderCanExistRaises)
{
    testsupport::ScopedWorkDir work;
    ProjectManager manager;
    // work/projects/blocker becomes a regular file. Any folder below it cannot be created,
    // whatever the process's privileges.
    write_bytes(QStringLiteral("work/projects/blocker"), "a plain file");
    auto project = std::make_shared<Project>();
    project->name = QStringLiteral("p");
    project->project_path = QStringLiteral("work/projects/blocker/p");
    project->input_path = QStringLiteral("v.mp4");
    EXPECT_THROW(manager.save_project(project), RuntimeError);
    // The blocking file must keep its content, so the failed save did not write through it or
    // replace it.
    EXPECT_EQ(read_bytes(QStringLiteral("work/projects/blocker")), QByteArray("a plain file"));
    EXPECT_THROW(project->ensure_directories(), RuntimeError);

    // The same holds for the base folder of a store: creating a project there fails cleanly.
    testsupport::LogCapture log;
    // The constructor does not throw on a base folder it cannot create. It logs the error, and the
    // failure shows only when a project is created or listed.
    ProjectManager blocked(QStringLiteral("work/projects/blocker/base"));
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR - No se pudo crear la carpeta de proyectos: work/projects/blocker/base")));
    write_bytes(QStringLiteral("v.mp4"), "v");
    EXPECT_THROW(blocked.create_project_from_video(QStringLiteral("v.mp4")), RuntimeError);
    EXPECT_TRUE(blocked.list_projects().isEmpty());
}

TEST(ProjectFaults, MalformedFilesFailToLoadAndStayUnchanged)
{
    // A hundred thousand nested arrays inside an effect's params must be refused with a nesting
    // error, not parsed recursively.
    const QByteArray deep_params = R"({"name": "p", "input_path": "v.mp4", "edit_graph": {"effects": [{"name": "x",
        "params": {"a": )" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}}]}}";
    // The truncated case cuts the last seven bytes from this valid text, which leaves the object
    // unclosed.
    const QByteArray valid = R"({"name": "p", "input_path": "v.mp4", "edit_graph": {"crop": {"preset": "16:9"}}})";
    // Each case is a file that must not load. message is a fragment the error must contain besides
    // the path. The huge-number case uses 1e400, which overflows a double. The crop cases use 3e9
    // and the largest 64-bit unsigned value, both above INT_MAX (2147483647).
    const struct {
        const char* label;
        QByteArray text;
        const char* message; // part of the error text besides the file name
    } cases[] = {
        {"empty file", "", "no es un JSON válido"},
        {"truncated", valid.left(valid.size() - 7), "no es un JSON válido"},
        {"invalid UTF-8", "{\"name\": \"\xff\xfe\", \"input_path\": \"v\"}", "no es un JSON válido"},
        {"huge number", R"({"name": "p", "input_path": "v", "edit_graph": {"in_time": 1e400}})", "no es un JSON válido"},
        {"deep nesting", deep_params, "anidamiento"},
        {"a list", "[1, 2]", "no contiene un proyecto"},
        {"a number", "42", "no contiene un proyecto"},
        {"name missing", R"({"input_path": "v.mp4"})", "Falta el campo \"name\""},
        {"input missing", R"({"name": "p"})", "Falta el campo \"input_path\""},
        {"name not a text", R"({"name": 5, "input_path": "v.mp4"})", "\"name\""},
        {"graph not an object", R"({"name": "p", "input_path": "v", "edit_graph": [1]})", "\"edit_graph\""},
        {"preset 5:4", R"({"name": "p", "input_path": "v", "edit_graph": {"crop": {"preset": "5:4"}}})",
            "Valor de recorte no válido \"5:4\""},
        {"preset not a text", R"({"name": "p", "input_path": "v", "edit_graph": {"crop": {"preset": 169}}})",
            "edit_graph.crop.preset"},
        {"crop not an object", R"({"name": "p", "input_path": "v", "edit_graph": {"crop": "16:9"}})", "edit_graph.crop"},
        {"crop x a word", R"({"name": "p", "input_path": "v", "edit_graph": {"crop": {"x": "left"}}})",
            "edit_graph.crop.x"},
        {"crop width too big", R"({"name": "p", "input_path": "v", "edit_graph": {"crop": {"width": 3e9}}})",
            "fuera de rango"},
        {"crop height too big", R"({"name": "p", "input_path": "v", "edit_graph": {"crop": {"height": 18446744073709551615}}})",
            "fuera de rango"},
        {"maintain_aspect a number", R"({"name": "p", "input_path": "v", "edit_graph": {"crop": {"maintain_aspect": 1}}})",
            "maintain_aspect"},
        {"in_time a flag", R"({"name": "p", "input_path": "v", "edit_graph": {"in_time": true}})", "edit_graph.in_time"},
        {"out_time a word", R"({"name": "p", "input_path": "v", "edit_graph": {"out_time": "end"}})", "edit_graph.out_time"},
        {"segments not a list", R"({"name": "p", "input_path": "v", "edit_graph": {"cut_segments": {"a": 1}}})",
            "edit_graph.cut_segments"},
        {"segment with a word", R"({"name": "p", "input_path": "v", "edit_graph": {"cut_segments": [["a", 1]]}})",
            "edit_graph.cut_segments"},
        {"effects not a list", R"({"name": "p", "input_path": "v", "edit_graph": {"effects": {}}})", "edit_graph.effects"},
        {"effect not an object", R"({"name": "p", "input_path": "v", "edit_graph": {"effects": [5]}})", "edit_graph.effects[0]"},
        {"effect without name", R"({"name": "p", "input_path": "v", "edit_graph": {"effects": [{"enabled": true}]}})",
            "edit_graph.effects[0].name"},
        {"params a list", R"({"name": "p", "input_path": "v", "edit_graph": {"effects": [{"name": "a", "params": [1]}]}})",
            "edit_graph.effects[0].params"},
        {"enabled a text", R"({"name": "p", "input_path": "v", "edit_graph": {"effects": [{"name": "a", "enabled": "yes"}]}})",
            "edit_graph.effects[0].enabled"},
        {"graph input a number", R"({"name": "p", "input_path": "v", "edit_graph": {"input_path": 3}})",
            "edit_graph.input_path"},
    };
    // Every case gets a fresh working folder and manager, so one case's leftovers cannot affect
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::ScopedWorkDir work;
        ProjectManager manager;
        const QString folder = QStringLiteral("work/projects/p");
        const QString file = folder + QStringLiteral("/project.json");
        write_bytes(file, c.text);
        // A successful load rewrites project.json, as the store tests show. An unchanged
        // modification time, together with unchanged bytes, shows that the failing load wrote
        // nothing.
        const auto modified = QFileInfo(file).lastModified();
        try {
            manager.load_project(folder);
            ADD_FAILURE() << "loaded";
        } catch (const ValueError& e) {
            EXPECT_TRUE(e.message().contains(file)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
        EXPECT_EQ(read_bytes(file), c.text);
        EXPECT_EQ(QFileInfo(file).lastModified(), modified);
        // Only project.json may be present, so a failing load must stop before it makes any
        // sub-folder.
        EXPECT_EQ(entries(folder), QStringList{QStringLiteral("project.json")});
        // A failed load must not set current_project.
        EXPECT_EQ(manager.current_project, nullptr);
    }
}

TEST(ProjectFaults, LoadingAFolderWithoutProjectFile)
{
    testsupport::ScopedWorkDir work;
    ProjectManager manager;
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("work/projects/empty")));
    try {
        manager.load_project(QStringLiteral("work/projects/empty"));
        ADD_FAILURE() << "loaded";
    } catch (const FileNotFoundError& e) {
        // The message is compared whole, so any change to its wording or to the path form breaks
        // this check.
        EXPECT_EQ(e.message(), QStringLiteral("No se encontró project.json en work/projects/empty"));
    }
    // A project.json that is a folder cannot be read: an error, never a crash.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("work/projects/odd/project.json")));
    // Error is caught by its base type, so any error class passes, as long as reading a folder as
    // a file does not crash.
    EXPECT_THROW(manager.load_project(QStringLiteral("work/projects/odd")), Error);
    // The failed load must leave the folder named project.json in place.
    EXPECT_TRUE(QFileInfo(QStringLiteral("work/projects/odd/project.json")).isDir());
}
