/*
 * Exercises the main window's desktop features end to end: a video dropped on the player, the File
 * menu's recent projects and their stored list, the window title, where the window is placed on
 * the screen and how its geometry is kept, and the video path given on the command line.
 * DesktopTest adds helpers to the window fixture's window, recorded prompts, work folder and
 * project folders. The helpers send drag and drop events the way the window system routes them,
 * and read the recent menu after asking it to rebuild. Tests of settings and geometry build their
 * own AppConfig and MainWindow inside a scoped work folder, so each new AppConfig reads the
 * settings file again.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include "../ui_project/ProjectTestWindow.h"
#include "IdleJob.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/shell/ScreenFit.h"
#include "ui/shell/Startup.h"

using projecttest::WindowFixture;

namespace {

// Joins gtest's fixture to the window fixture, so each test starts with a fresh window, work
// folder and prompt recorder.
class DesktopTest : public ::testing::Test, public WindowFixture {
protected:
    // Sends a drag entering the player (a child of the window, as a real drag lands) and, when it
    // is accepted, the drop; returns whether the drag was accepted.
    bool drop_on_player(const QList<QUrl>& urls)
    {
        // The events keep only a pointer to this data, which is fine because both are sent and
        // finished before drop_mime returns.
        QMimeData mime;
        mime.setUrls(urls);
        return drop_mime(mime);
    }

    // Like the window system's drop: to the innermost widget under the player's centre that takes
    // drops (else the window), from where an unaccepted drag goes on to its parents.
    bool drop_mime(const QMimeData& mime)
    {
        // Takes the player's centre in window coordinates, because childAt and the walk below both
        // work in the window's frame.
        const QPoint in_window = window.player()->mapTo(&window, window.player()->rect().center());
        QWidget* target = window.childAt(in_window);
        // Walks up from the innermost child to the first widget that takes drops, stopping at the
        // window itself.
        while (target && target != &window && !target->acceptDrops())
            target = target->parentWidget();
        // childAt gives null when no child lies under the point, and then the window gets the
        // drop.
        if (!target)
            target = &window;
        // Each event carries its position in the target's own coordinates.
        const QPoint at = target->mapFrom(&window, in_window);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // As with a real drag, a refused enter is never followed by a drop, so the result is false
        // and nothing more is sent.
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    // The recent menu as the user sees it when opening File: the texts of its project entries.
    QStringList recent_entries()
    {
        // Emitting aboutToShow makes the window rebuild the recent menu, which is also when
        // folders deleted since are pruned.
        emit window.file_menu()->aboutToShow();
        QStringList folders;
        // Only project entries carry data: the clear action is in the menu but is never listed, as
        // the test of clearing shows.
        for (QAction* action : window.recent_menu()->actions())
            if (action->data().isValid())
                folders << action->data().toString();
        return folders;
    }

    // Searches the menu as it stands without rebuilding it, so a test can keep an action while the
    // folder behind it changes; gives nullptr when nothing matches.
    QAction* recent_action(const QString& folder)
    {
        for (QAction* action : window.recent_menu()->actions())
            if (action->data().toString() == folder)
                return action;
        return nullptr;
    }

    QString loaded_folder() const
    {
        const auto& project = window.session().current_project();
        // Cleaned and absolute, which is the form the recent list stores, so the two compare
        // directly; empty when no project is loaded.
        return project ? QDir::cleanPath(QFileInfo(project->project_path).absoluteFilePath()) : QString();
    }
};

} // namespace

// --- Drag and drop ------------------------------------------------------------------------------

TEST_F(DesktopTest, DroppingOneVideoFileStartsANewProjectFromIt)
{
    const QString clip = testsupport::clip();
    ASSERT_TRUE(drop_on_player({QUrl::fromLocalFile(clip)}));
    // Making the project runs in the background, so the test polls for up to 60 s instead of
    // checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.session().current_project() != nullptr; }, 60000));

    // value(0) gives an empty box when there is none, so the failure message can always be built.
    EXPECT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();
    EXPECT_TRUE(prompts.file_dialogs.isEmpty()) << "a drop asks for no file";
    ASSERT_EQ(project_folders().size(), 1);
    const Project& project = *window.session().current_project();
    // Equal sizes show that the project's input holds the dropped clip's bytes, not an empty or
    // partial file.
    EXPECT_EQ(QFileInfo(project.input_path).size(), QFileInfo(clip).size());
    EXPECT_TRUE(QFileInfo::exists(project.project_path + QStringLiteral("/project.json")));
    EXPECT_EQ(window.session().app_state(), AppState::PROYECTO_CARGADO);
    EXPECT_TRUE(window.export_action()->isEnabled());
}

TEST_F(DesktopTest, DragsWithoutExactlyOneLocalFileAreRefused)
{
    const QString clip = testsupport::clip();
    QMimeData text_only;
    text_only.setText(clip);
    // Each case must be refused twice: by the drag as a whole and by
    // MainWindow::dropped_video_path called directly on the same data.
    const struct {
        const char* what;
        QList<QUrl> urls;
    } cases[] = {
        {"two files", {QUrl::fromLocalFile(clip), QUrl::fromLocalFile(clip)}},
        {"a web address", {QUrl(QStringLiteral("https://example.com/video.mp4"))}},
        {"a folder", {QUrl::fromLocalFile(work.path())}},
        {"no address", {}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(drop_on_player(c.urls)) << c.what;
        QMimeData mime;
        mime.setUrls(c.urls);
        EXPECT_FALSE(MainWindow::dropped_video_path(&mime)) << c.what;
    }
    // Text with a path but no URL is a drag without addresses, so it is refused too.
    EXPECT_FALSE(drop_mime(text_only)) << "a path as plain text";
    // Gives any queued handling time to run before the test checks that nothing was made.
    QTest::qWait(50);
    EXPECT_FALSE(window.session().current_project());
    EXPECT_TRUE(project_folders().isEmpty());
    EXPECT_TRUE(prompts.boxes.isEmpty());
}

TEST_F(DesktopTest, ADroppedFileThatIsNotAVideoGetsTheNewProjectError)
{
    // The name ends in .mp4 but the bytes are text, so the drag is taken by its name and the
    // failure only comes once the file is processed.
    const QString text_file = work.file(QStringLiteral("notes.mp4"));
    QFile file(text_file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video\n");
    file.close();

    ASSERT_TRUE(drop_on_player({QUrl::fromLocalFile(text_file)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.boxes.isEmpty(); }, 30000));
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("critical"));
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(prompts.boxes[0].text.startsWith(QStringLiteral("No se pudo procesar el video:\n")))
        << prompts.boxes[0].text.toStdString();
    EXPECT_TRUE(project_folders().isEmpty());
    EXPECT_FALSE(window.session().current_project());
}

// A drop lands whatever runs; what it does is the running operation's answer: refused with the
// reason in the footer, or, during an export, a question whose safe answer starts nothing.
TEST_F(DesktopTest, ADropWhileSomethingRunsIsRefusedWithItsReasonOrAsksFirst)
{
    const QString clip = testsupport::clip();
    for (const Operation busy :
        {Operation::cutting, Operation::cropping, Operation::creating_project, Operation::loading_project}) {
        SCOPED_TRACE(operation_policy::name(busy).toStdString());
        // Clearing first means the wait below can only end on the notice from this drop.
        window.footer_notice_label()->clear();
        // The ticket pairs this begin_operation with the end_operation at the end of the loop
        // body.
        const quint64 ticket = window.session().begin_operation(busy);
        EXPECT_FALSE(window.accepts_video_drop());
        ASSERT_TRUE(drop_on_player({QUrl::fromLocalFile(clip)}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.footer_notice_label()->text().isEmpty(); }, 5000));
        // Compared with the session's own decision for a drop, so the test follows the operation
        // policy rather than a fixed text.
        EXPECT_EQ(window.footer_notice_label()->text(), window.tr(window.session().decide(Entry::drop).reason));
        EXPECT_TRUE(prompts.boxes.isEmpty());
        window.session().end_operation(ticket);
        EXPECT_FALSE(window.session().current_project());
    }
    {
        // Registers an idle job in the export role for the length of this block, so the host
        // reports an export as running.
        testsupport::RunningIdleJob job(window.job_host(), JobHost::Role::export_video);
        const quint64 ticket = window.session().begin_operation(Operation::exporting, QStringLiteral("clip.mp4"));
        EXPECT_TRUE(window.accepts_video_drop());
        // Answering No must leave the export running and start no project, which the checks below
        // confirm.
        prompts.question_answer = QMessageBox::No;
        ASSERT_TRUE(drop_on_player({QUrl::fromLocalFile(clip)}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.boxes_of(QStringLiteral("question")).isEmpty(); }, 5000));
        QTest::qWait(50);
        EXPECT_EQ(window.session().operation(), Operation::exporting);
        EXPECT_TRUE(window.job_host().is_running(JobHost::Role::export_video));
        window.session().end_operation(ticket);
    }
    EXPECT_TRUE(project_folders().isEmpty());
    // Thumbnails alone do not block a drop.
    EXPECT_TRUE(window.accepts_video_drop());
}

// --- Recent projects ----------------------------------------------------------------------------

TEST(RecentProjectList, NewestFirstWithoutDuplicatesAndCapped)
{
    // Resolves against the current folder and cleans, the same form with_recent_project stores, so
    // the expected rows compare exactly.
    const auto abs
        = [](const char* path) { return QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromUtf8(path))); };
    QStringList ten;
    // With a cap of ten, adding /new keeps it and the first nine old entries, so p9 is the one
    // that falls off.
    for (int i = 0; i < AppConfig::RECENT_PROJECTS_MAX; ++i)
        ten << abs(QStringLiteral("p%1").arg(i).toUtf8().constData());
    const struct {
        const char* what;
        QStringList before;
        const char* added;
        QStringList after;
    } cases[] = {
        {"into an empty list", {}, "/a", {abs("/a")}},
        {"newest first", {abs("/a")}, "/b", {abs("/b"), abs("/a")}},
        {"a listed one moves to the top", {abs("/a"), abs("/b"), abs("/c")}, "/c", {abs("/c"), abs("/a"), abs("/b")}},
        {"the same folder spelt differently", {abs("/a"), abs("/b")}, "/b/../b/", {abs("/b"), abs("/a")}},
        {"relative made absolute", {}, "work/projects/x", {abs("work/projects/x")}},
        {"the oldest falls off", ten, "/new", QStringList{abs("/new")} + ten.mid(0, 9)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppConfig::with_recent_project(c.before, QString::fromUtf8(c.added)), c.after) << c.what;
}

TEST(RecentProjectSettings, StoredBesideUnknownKeysAndMissingFoldersDropped)
{
    testsupport::ScopedWorkDir work;
    QDir().mkpath(QStringLiteral("work/config"));
    QFile file(QStringLiteral("work/config/app_config.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Holds an unknown key with a nested value and a list with a number among the strings, to
    // check that reading and rewriting keep the unknown key and skip the number.
    file.write(R"({"language": "en", "theme_of_tomorrow": {"x": 1}, "recent_projects": ["kept", 5, "gone"]})");
    file.close();
    QDir().mkpath(QStringLiteral("kept"));
    const QString kept = QDir::current().absoluteFilePath(QStringLiteral("kept"));
    const QString gone = QDir::current().absoluteFilePath(QStringLiteral("gone"));

    AppConfig config;
    // The missing folder is still listed here; the relative names come back resolved against the
    // current folder.
    EXPECT_EQ(config.get_recent_projects(), (QStringList{kept, gone})) << "an entry that is not a text is skipped";
    // Filtering out missing folders also rewrites the file, as the fresh AppConfig below shows.
    EXPECT_EQ(config.existing_recent_projects(), QStringList{kept});

    AppConfig reread;
    EXPECT_EQ(reread.get_recent_projects(), QStringList{kept}) << "the missing folder is dropped from the file";
    EXPECT_EQ(reread.get_language(), QStringLiteral("en"));
    // The unknown nested key survives that rewrite unchanged.
    EXPECT_EQ(reread.settings().at("theme_of_tomorrow").at("x"), 1);
}

TEST_F(DesktopTest, RecentMenuListsOpenedProjectsNewestFirstAndOpensThem)
{
    EXPECT_FALSE(window.recent_menu()->isEnabled()) << "nothing to list yet";
    const QString first_clip = testsupport::clip();
    const QString second_clip = testsupport::clip({.extra_name = QStringLiteral("second")});
    new_project(first_clip);
    ASSERT_TRUE(prompts.boxes.isEmpty());
    const QString first = loaded_folder();
    stop_thumbnails();
    new_project(second_clip);
    const QString second = loaded_folder();
    stop_thumbnails();
    ASSERT_NE(first, second);

    EXPECT_EQ(recent_entries(), (QStringList{second, first}));
    EXPECT_TRUE(window.recent_menu()->isEnabled());
    // A new AppConfig reads the settings file, so this checks what was written, not the window's
    // memory.
    EXPECT_EQ(AppConfig().get_recent_projects(), (QStringList{second, first})) << "kept in the settings file";

    // Choosing the older one opens it and moves it to the top.
    recent_action(first)->trigger();
    EXPECT_EQ(loaded_folder(), first);
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_EQ(recent_entries(), (QStringList{first, second}));
    stop_thumbnails();

    // A folder deleted since is gone from the menu the next time File opens.
    ASSERT_TRUE(QDir(second).removeRecursively());
    // Pruning happens when the menu is rebuilt, and it is written back to the settings file as
    // well.
    EXPECT_EQ(recent_entries(), QStringList{first});
    EXPECT_EQ(AppConfig().get_recent_projects(), QStringList{first});
}

TEST_F(DesktopTest, RecentEntriesUseTheOpenErrorsAndCanBeCleared)
{
    new_project(testsupport::clip());
    const QString folder = loaded_folder();
    stop_thumbnails();
    new_project(testsupport::clip({.extra_name = QStringLiteral("other")}));
    const QString other = loaded_folder();
    stop_thumbnails();
    ASSERT_EQ(recent_entries(), (QStringList{other, folder}));

    // Gone between the menu's building and the choice: the open command's warning.
    QAction* entry = recent_action(folder);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    entry->trigger();
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Proyecto no encontrado"));
    EXPECT_EQ(loaded_folder(), other);

    // An unreadable project file: the load error, and the loaded project stays.
    prompts.boxes.clear();
    // Rebuilds the menu so that the action found for other belongs to the current menu.
    emit window.file_menu()->aboutToShow();
    QFile broken(other + QStringLiteral("/project.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{ not json");
    broken.close();
    recent_action(other)->trigger();
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("critical"));
    EXPECT_TRUE(prompts.boxes[0].text.startsWith(QStringLiteral("No se pudo cargar el proyecto:\n")))
        << prompts.boxes[0].text.toStdString();

    emit window.file_menu()->aboutToShow();
    // Found by object name because its text is translated.
    QAction* clear = nullptr;
    for (QAction* action : window.recent_menu()->actions())
        if (action->objectName() == QLatin1String("recentClearAction"))
            clear = action;
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), QStringLiteral("Borrar la lista"));
    clear->trigger();
    EXPECT_TRUE(recent_entries().isEmpty());
    // With no entries left the menu is disabled, as it was before any project.
    EXPECT_FALSE(window.recent_menu()->isEnabled());
    EXPECT_TRUE(AppConfig().get_recent_projects().isEmpty());
}

// --- Window title -------------------------------------------------------------------------------

TEST_F(DesktopTest, TitleNamesTheProjectInTheInterfaceLanguage)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tavello"));
    new_project(testsupport::clip());
    stop_thumbnails();
    const auto project = window.session().current_project();
    ASSERT_TRUE(project);
    // The interface starts in Spanish, so the Spanish title is used.
    EXPECT_EQ(window.windowTitle(), project->project_metadata.title.es + QStringLiteral(" — Tavello"));
    EXPECT_FALSE(project->project_metadata.title.es.isEmpty());

    project->project_metadata.title = {QStringLiteral("Vacaciones"), QStringLiteral("Holidays")};
    window.set_language(QStringLiteral("en"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Holidays — Tavello"));
    window.set_language(QStringLiteral("es"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vacaciones — Tavello"));

    // A language without its text falls back to the other one, then to the folder's name.
    project->project_metadata.title = {QString(), QStringLiteral("Holidays")};
    window.set_language(QStringLiteral("es"));
    // Title fields changed in memory send no notice, so the title is refreshed by hand here.
    window.update_window_title();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Holidays — Tavello"));
    project->project_metadata.title = {};
    window.update_window_title();
    // With both texts empty the project's name is used.
    EXPECT_EQ(window.windowTitle(), project->name + QStringLiteral(" — Tavello"));

    window.session().set_project(nullptr);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tavello"));
}

// --- Geometry -----------------------------------------------------------------------------------

TEST(ScreenPlacement, WindowsComeBackWholeOnTheScreen)
{
    const QRect screen(0, 0, 1366, 768);
    // The frame allowance (16 x 48): 8 on the sides and below, 40 above.
    const struct {
        const char* what;
        QRect window;
        QRect placed;
    } cases[] = {
        {"inside stays", QRect(100, 100, 800, 500), QRect(100, 100, 800, 500)},
        {"past the right edge moves left", QRect(1000, 100, 800, 500), QRect(558, 100, 800, 500)},
        {"off the screen comes back", QRect(-3000, 5000, 800, 500), QRect(8, 260, 800, 500)},
        {"too large shrinks to the room", QRect(50, 50, 4000, 3000), QRect(8, 40, 1350, 720)},
        {"on a second screen to the right", QRect(1500, 40, 800, 500), QRect(558, 40, 800, 500)},
    };
    // Worked cases: a right edge of 1000 + 800 passes 1366 − 8, so x becomes 1358 − 800 = 558; y
    // 5000 becomes 768 − 8 − 500 = 260; the large window gets 1366 − 16 by 768 − 48 placed at (8,
    // 40).
    for (const auto& c : cases)
        EXPECT_EQ(screen_fit::placed_within(c.window, screen), c.placed) << c.what;
    // The screen starts at x 1366, so the left side goes to 1366 + 8 = 1374 and the top to 0 + 40.
    EXPECT_EQ(screen_fit::placed_within(QRect(0, 0, 100, 100), QRect(1366, 0, 1920, 1080)), QRect(1374, 40, 100, 100))
        << "a screen that does not start at the origin";
}

TEST(WindowGeometry, SavedAtCloseAndRestoredWithinTheScreen)
{
    WindowFixture::DebugLogging logging;
    testsupport::ScopedWorkDir work;
    testsupport::ScriptedPrompter prompts;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // On this area's 1366x768 screen: larger than the window's minimum, smaller than the screen.
    const QRect wanted(available.x() + 30, available.y() + 60, 1100, 690);
    {
        AppConfig config;
        MainWindow first(config);
        first.setGeometry(wanted);
        first.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
        // Closing stores the geometry and the maximised flag, which the next block reads through a
        // new AppConfig.
        first.close();
    }
    {
        AppConfig config;
        EXPECT_FALSE(config.get_window_geometry().isEmpty());
        EXPECT_FALSE(config.get_window_maximized());
        MainWindow second(config);
        // The stored rectangle fits the screen, so it comes back exactly.
        EXPECT_EQ(second.geometry(), wanted);
        EXPECT_FALSE(second.windowState() & Qt::WindowMaximized);

        second.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
        second.close();
    }
    {
        AppConfig config;
        EXPECT_TRUE(config.get_window_maximized());
        MainWindow third(config);
        EXPECT_TRUE(third.windowState() & Qt::WindowMaximized);
    }
}

TEST(WindowGeometry, AStoredSizeLargerThanTheScreenIsFitted)
{
    WindowFixture::DebugLogging logging;
    testsupport::ScopedWorkDir work;
    testsupport::ScriptedPrompter prompts;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QByteArray huge;
    {
        QWidget donor;
        donor.setGeometry(available.x() + 2000, available.y() + 1500, available.width() * 3, available.height() * 3);
        // A geometry three times the screen's size and far from its corner, which no screen can
        // show whole.
        huge = donor.saveGeometry();
    }
    {
        AppConfig config;
        // Stored in its own scope, so the file is written before the window's AppConfig reads it.
        config.set_window_state(huge, false);
    }
    AppConfig config;
    MainWindow window(config);
    const QRect placed = window.geometry();
    EXPECT_TRUE(available.contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    // Fitted to the room left after the frame allowance, not merely kept inside the screen.
    EXPECT_LE(placed.width(), available.width() - screen_fit::frame_allowance.width());
    EXPECT_LE(placed.height(), available.height() - screen_fit::frame_allowance.height());
}

TEST(WindowGeometry, AnUnreadableStoredGeometryKeepsTheDefault)
{
    WindowFixture::DebugLogging logging;
    testsupport::ScopedWorkDir work;
    testsupport::ScriptedPrompter prompts;
    QSize default_size;
    {
        AppConfig config;
        MainWindow plain(config);
        // Measures the size a window gets with nothing stored, to compare against below.
        default_size = plain.size();
    }
    QDir().mkpath(QStringLiteral("work/config"));
    QFile file(QStringLiteral("work/config/app_config.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Text that is not base64 and a string where a flag belongs.
    file.write(R"({"window_geometry": "%%% not base64", "window_maximized": "yes"})");
    file.close();
    AppConfig config;
    // The unreadable values read as empty and false, and the window keeps its default size.
    EXPECT_TRUE(config.get_window_geometry().isEmpty());
    EXPECT_FALSE(config.get_window_maximized());
    MainWindow window(config);
    EXPECT_EQ(window.size(), default_size);
}

// --- Command line -------------------------------------------------------------------------------

TEST(CommandLine, PicksTheVideoPathFromTheArguments)
{
    // Relative paths are resolved against this folder and cleaned, so "clips/../a.mkv" becomes
    // here + "/a.mkv".
    const QString here = QDir::currentPath();
    const struct {
        const char* what;
        QStringList arguments;
        std::optional<QString> path;
    } cases[] = {
        {"nothing", {QStringLiteral("tavello")}, std::nullopt},
        {"no program name either", {}, std::nullopt},
        {"an absolute path", {QStringLiteral("tavello"), QStringLiteral("/videos/a b.mp4")},
            QStringLiteral("/videos/a b.mp4")},
        {"a relative path", {QStringLiteral("tavello"), QStringLiteral("clips/../a.mkv")},
            here + QStringLiteral("/a.mkv")},
        {"options skipped",
            {QStringLiteral("tavello"), QStringLiteral("--verbose"), QStringLiteral("-x"), QStringLiteral("/v.mp4")},
            QStringLiteral("/v.mp4")},
        {"after --, a name with a dash", {QStringLiteral("tavello"), QStringLiteral("--"), QStringLiteral("-odd.mp4")},
            here + QStringLiteral("/-odd.mp4")},
        {"a file URL", {QStringLiteral("tavello"), QStringLiteral("file:///videos/a%20b.mp4")},
            QStringLiteral("/videos/a b.mp4")},
        {"the first of several", {QStringLiteral("tavello"), QStringLiteral("/one.mp4"), QStringLiteral("/two.mp4")},
            QStringLiteral("/one.mp4")},
        {"only options", {QStringLiteral("tavello"), QStringLiteral("--flag")}, std::nullopt},
        {"the program's own name is not a video", {QStringLiteral("/usr/bin/tavello")}, std::nullopt},
    };
    // The first argument is the program's name and options are skipped; after "--" even a name
    // starting with a dash is a path, and a file URL is decoded.
    for (const auto& c : cases)
        EXPECT_EQ(startup::video_path_from_arguments(c.arguments), c.path) << c.what;
}

TEST_F(DesktopTest, AWindowStartedWithAVideoMakesAProjectOnceShown)
{
    const QString clip = testsupport::clip();
    window.open_video_when_shown(clip);
    // A short wait shows that asking before the window shows makes nothing happen.
    QTest::qWait(20);
    EXPECT_FALSE(window.session().current_project()) << "nothing before the window shows";
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.session().current_project() != nullptr; }, 60000));
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_EQ(project_folders().size(), 1);
    EXPECT_EQ(QFileInfo(window.session().current_project()->input_path).fileName(), QFileInfo(clip).fileName());

    // Shown again later (restored from minimised): no second project.
    window.hide();
    window.show();
    QTest::qWait(50);
    EXPECT_EQ(project_folders().size(), 1);

    // Asked once the window is up (how start-up asks): from the event loop, not at once.
    stop_thumbnails();
    const QString second = testsupport::clip({.extra_name = QStringLiteral("second")});
    window.open_video_when_shown(second);
    // Asked while the window is up, the request waits for the event loop, so no second folder
    // exists yet.
    EXPECT_EQ(project_folders().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return project_folders().size() == 2; }, 60000));
    // The folder may exist before the new project becomes current, so this waits for the switch as
    // well.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QFileInfo(window.session().current_project()->input_path).fileName() == QFileInfo(second).fileName();
        },
        60000));
    EXPECT_TRUE(prompts.boxes.isEmpty());
}

TEST_F(DesktopTest, AMissingCommandLineFileGetsTheNewProjectError)
{
    // A missing file gets the same error as a file that is not a video, and no project folder is
    // made.
    window.open_video_when_shown(work.file(QStringLiteral("nowhere.mp4")));
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.boxes.isEmpty(); }, 30000));
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("critical"));
    EXPECT_TRUE(prompts.boxes[0].text.startsWith(QStringLiteral("No se pudo procesar el video:\n")));
    EXPECT_TRUE(project_folders().isEmpty());
}
