/*
 * Checks the start-up path in four parts: where resource lookups land in development and packaged
 * mode, the splash-time arithmetic, the hand-over from splash to main window driven by a fake
 * clock, and a full run of the built program on a crowded projects folder. ForcedRuntime switches
 * a test into packaged mode for one scope. StartupTest sets the logger to debug level before each
 * test so LogCapture sees the lookup's lines. lookup_failure turns a thrown lookup error into a
 * (kind, message) pair that can be compared as a value. The last test starts the real binary
 * offscreen and reads the order of its log lines.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "TestSupport.h"
#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/platform/Resources.h"
#include "core/platform/Runtime.h"
#include "ui/shell/Startup.h"

using testsupport::LogCapture;

namespace {

QString source_root()
{
    // The path is canonicalised, with symlinks and dot segments resolved, so the expected strings
    // match the resolved paths the lookup reports and logs.
    return QFileInfo(QStringLiteral(TAVELLO_SOURCE_DIR)).canonicalFilePath();
}

class ForcedRuntime {
public:
    // The override lives exactly as long as the guard. A fatal assertion that leaves the test
    // early still clears it, so later tests see the real runtime again.
    explicit ForcedRuntime(const runtime::Override& forced) { runtime::set_override(forced); }
    ~ForcedRuntime() { runtime::clear_override(); }
};

class StartupTest : public ::testing::Test {
protected:
    // Every test starts from the same logger setup, with debug messages enabled so LogCapture can
    // match each resource_path line.
    void SetUp() override { Logger::instance().setup(QString(), Log::Level::Debug); }
};

// Throws the lookup's error and returns its message and kind.
std::pair<QString, QString> lookup_failure(const QString& relative)
{
    // Only the throw matters and the returned path is discarded. FileNotFoundError is caught first
    // so it is reported as its own kind rather than as the generic Error.
    try {
        resource_path(relative);
    } catch (const FileNotFoundError& e) {
        return {QStringLiteral("FileNotFoundError"), e.message()};
    } catch (const Error& e) {
        return {QStringLiteral("Error"), e.message()};
    }
    // An empty pair means the lookup succeeded, so any test comparing the kind fails visibly.
    return {};
}

// Calls back when the watched widget hides.
class SplashWatcher final : public QObject {
public:
    explicit SplashWatcher(std::function<void()> on_hide) : m_on_hide(std::move(on_hide)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            m_on_hide();
        // Returning false lets the hide event reach the splash as usual; the filter only watches.
        return false;
    }

private:
    std::function<void()> m_on_hide;
};

} // namespace

TEST_F(StartupTest, DevelopmentModeFindsInterfaceFilesUnderSrcAndOthersUnderTheRoot)
{
    // The expected paths below only hold outside packaged mode, so the test stops here if the
    // binary runs packaged.
    ASSERT_FALSE(runtime::is_packaged());
    LogCapture log;
    const QString root = source_root();
    // A relative path under ui/ is placed under src of the source root, so
    // "ui/assets/tavello_logo.png" becomes root + "/src/ui/assets/tavello_logo.png".
    EXPECT_EQ(get_app_icon_path(), root + QStringLiteral("/src/ui/assets/tavello_logo.png"));
    EXPECT_EQ(get_brs_logo_path(), root + QStringLiteral("/src/ui/assets/logoBRS.png"));
    EXPECT_TRUE(log.contains(QStringLiteral("resource_path: Modo desarrollo, usando base_dir: ") + root));
    EXPECT_TRUE(log.contains(QStringLiteral("resource_path: Buscando recurso en: ") + root
        + QStringLiteral("/src/ui/assets/tavello_logo.png")));
    EXPECT_TRUE(log.contains(QStringLiteral("resource_path: Recurso encontrado en: ") + root
        + QStringLiteral("/src/ui/assets/logoBRS.png")));

    // Anything not under ui/ is looked up from the root; dot segments are resolved.
    EXPECT_EQ(resource_path(QStringLiteral("CMakeLists.txt")), root + QStringLiteral("/CMakeLists.txt"));
    // The ui/ prefix is judged on the raw string: "ui/../core/platform/Runtime.h" starts with ui/,
    // is placed under src as src/ui/../core/..., and resolves to root/src/core/platform/Runtime.h.
    EXPECT_EQ(resource_path(QStringLiteral("ui/../core/platform/Runtime.h")), root + QStringLiteral("/src/core/platform/Runtime.h"));
}

TEST_F(StartupTest, PackagedModeLooksInTheResourceFolderOnly)
{
    // Two separate folders, so the test shows that the lookup uses the resource folder (third
    // member of the override) and never the base path. Only the app icon is copied in, so the BRS
    // logo must fail.
    QTemporaryDir resources;
    QTemporaryDir base;
    const QString resource_root = QFileInfo(resources.path()).canonicalFilePath();
    QDir().mkpath(resource_root + QStringLiteral("/ui/assets"));
    QFile::copy(QStringLiteral(TAVELLO_SOURCE_DIR "/src/ui/assets/tavello_logo.png"),
        resource_root + QStringLiteral("/ui/assets/tavello_logo.png"));
    ForcedRuntime forced({true, base.path(), resource_root});

    EXPECT_EQ(get_app_icon_path(), resource_root + QStringLiteral("/ui/assets/tavello_logo.png"));

    // The capture starts after the successful lookup, so the single Error line it counts belongs
    // to the failed lookup alone.
    LogCapture log;
    const auto [kind, message] = lookup_failure(QStringLiteral("ui/assets/logoBRS.png"));
    EXPECT_EQ(kind, QStringLiteral("FileNotFoundError"));
    const QString searched = resource_root + QStringLiteral("/ui/assets/logoBRS.png");
    // The message lists the relative path, the full path searched, the mode, and the folder used
    // as base, which here is the resource folder.
    EXPECT_EQ(message, QStringLiteral("Recurso no encontrado: ui/assets/logoBRS.png\nRuta buscada: ") + searched
            + QStringLiteral("\nModo empaquetado: True\nBase path: ") + resource_root);
    EXPECT_EQ(log.count(Log::Level::Error), 1);
}

TEST_F(StartupTest, MissingFilesAndAMissingResourceFolderRaise)
{
    {
        // Development mode: the searched path and the reported base both come from the source
        // root.
        const auto [kind, message] = lookup_failure(QStringLiteral("ui/assets/nada.png"));
        EXPECT_EQ(kind, QStringLiteral("FileNotFoundError"));
        EXPECT_EQ(message, QStringLiteral("Recurso no encontrado: ui/assets/nada.png\nRuta buscada: ") + source_root()
                + QStringLiteral("/src/ui/assets/nada.png\nModo empaquetado: False\nBase path: ") + source_root());
    }
    {
        // Packaged with no base path and an empty resource folder: the lookup throws the generic
        // Error, not FileNotFoundError, and logs one error.
        ForcedRuntime forced({true, std::nullopt, QString()});
        LogCapture log;
        const auto [kind, message] = lookup_failure(QStringLiteral("ui/assets/tavello_logo.png"));
        EXPECT_EQ(kind, QStringLiteral("Error"));
        EXPECT_TRUE(message.contains(QStringLiteral("carpeta de recursos no está disponible")));
        EXPECT_EQ(log.count(Log::Level::Error), 1);
    }
}

TEST_F(StartupTest, RemainingSplashTimeCompletesOneSecond)
{
    const struct {
        qint64 elapsed;
        qint64 remaining;
    } cases[] = {{0, 1000}, {200, 800}, {999, 1}, {1000, 0}, {3000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(startup::remaining_splash_ms(c.elapsed), c.remaining) << c.elapsed;
}

// The window is built while the splash is up; the splash stays at least a second from the start
// mark, and a slow window is shown as soon as it is ready.
TEST_F(StartupTest, SplashStaysAtLeastOneSecondThenTheWindowTakesOver)
{
    struct Case {
        qint64 build_ms;
        qint64 expected_sleep;
    };
    for (const Case c : {Case{200, 800}, Case{3000, 0}}) {
        // The fake clock reads `now`, and its sleep records the request and advances `now`, so no
        // real time passes. Starting at 5000 is what makes before_ms equal 5000.
        qint64 now = 5000;  // the process has run 5 s when the splash is up
        QList<qint64> sleeps;
        startup::Clock clock{[&] { return now; }, [&](qint64 ms) {
                                 sleeps.append(ms);
                                 now += ms;
                             }};
        QPixmap picture(40, 20);
        picture.fill(Qt::black);
        QSplashScreen splash(picture);
        splash.show();
        QPixmap icon_picture(16, 16);
        icon_picture.fill(Qt::red);
        const QIcon icon(icon_picture);

        // The splash goes away only once the window is up.
        QWidget* built = nullptr;
        bool window_visible_when_splash_hid = false;
        // Records, at the moment the splash hides, whether the built window was already visible,
        // which proves the window is shown before the splash goes.
        SplashWatcher watcher([&] { window_visible_when_splash_hid = built && built->isVisible(); });
        splash.installEventFilter(&watcher);

        LogCapture log;
        bool splash_visible_while_building = false;
        startup::Times times;
        std::unique_ptr<QWidget> window = startup::show_main_window(
            *qApp, splash,
            [&] {
                splash_visible_while_building = splash.isVisible();
                now += c.build_ms;
                auto made = std::make_unique<QWidget>();
                built = made.get();
                return made;
            },
            icon, clock, &times);

        EXPECT_TRUE(splash_visible_while_building);
        // With a build of 200 ms, the splash has been up from 5000 to 5200, so one sleep of 800 is
        // requested. With a build of 3000 ms, no sleep call happens at all, so the list is empty
        // rather than holding a 0.
        EXPECT_EQ(sleeps, c.expected_sleep ? QList<qint64>{c.expected_sleep} : QList<qint64>{}) << c.build_ms;
        EXPECT_EQ(times.before_ms, 5000) << "the clock counts from the process's start";
        EXPECT_EQ(times.build_ms, c.build_ms);
        EXPECT_EQ(times.splash_wait_ms, c.expected_sleep);
        // The start-up time is before_ms plus the build time and excludes the splash wait: 5000 +
        // 200 = 5200 even though the clock ends at 6000.
        EXPECT_EQ(times.startup_ms(), 5000 + c.build_ms);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->windowIcon().isNull());
        // The splash may hide through the event loop rather than inside show_main_window, so the
        // test waits up to 2 s for it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !splash.isVisible(); }, 2000));
        EXPECT_TRUE(window_visible_when_splash_hid);
        EXPECT_TRUE(log.contains(QStringLiteral("Tiempo de arranque: %1 ms desde el inicio del proceso").arg(5000 + c.build_ms)));
    }
}

namespace {

// A projects folder as a long-used editor has it: `count` projects with a video each, one of
// them with a project file of `large_bytes` whose whole does not parse (its end was lost) and a
// killed crop's result in its input folder; a killed save's temporaries beside that project file
// and beside the settings.
struct CrowdedWork {
    explicit CrowdedWork(const QString& root, int count, qint64 large_bytes)
    {
        const QDir base(root);
        // Leftovers get a modification time an hour in the past, as files from an earlier run
        // would have.
        const QDateTime long_ago = QDateTime::currentDateTime().addSecs(-3600);
        // Creates the parent folders and truncates the file. A failed open or a short write is
        // recorded with ADD_FAILURE without stopping the constructor. A default (invalid) time
        // leaves the modification time as written.
        const auto write = [](const QString& path, const QByteArray& bytes, const QDateTime& modified = {}) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
                ADD_FAILURE() << "cannot write " << path.toStdString();
            if (modified.isValid())
                file.setFileTime(modified, QFileDevice::FileModificationTime);
        };
        for (int i = 0; i < count; ++i) {
            // The index is zero-padded to six digits: i = 7 gives project_20240101_000007.
            const QString name = QStringLiteral("project_20240101_%1").arg(i, 6, 10, QLatin1Char('0'));
            const QString folder = base.filePath(QStringLiteral("work/projects/") + name);
            write(folder + QStringLiteral("/project.json"),
                QStringLiteral(R"({"name": "%1", "input_path": "work/projects/%1/input/video.mp4"})").arg(name).toUtf8());
            write(folder + QStringLiteral("/input/video.mp4"), "a video");
        }
        large = base.filePath(QStringLiteral("work/projects/project_20231231_235959"));
        // The video path sits near the start of the text. The array is then padded with "[1.25,
        // 2.5], " until the size reaches large_bytes and is never closed, so only a reader of the
        // file's head can learn the video's name.
        QByteArray text = R"({"name": "project_20231231_235959", "input_path": "work/projects/project_20231231_235959/input/video.mp4", "edit_graph": {"cut_segments": [)";
        text.reserve(large_bytes + 64);
        while (text.size() < large_bytes)
            text += "[1.25, 2.5], ";
        write(large + QStringLiteral("/project.json"), text);
        write(large + QStringLiteral("/input/video.mp4"), "a video");
        leftovers << large + QStringLiteral("/input/_crop_tmp.mp4")
                  << large + QStringLiteral("/.project.json.0123abcd.tmp")
                  << base.filePath(QStringLiteral("work/config/.app_config.json.89abcdef.tmp"));
        for (const QString& leftover : std::as_const(leftovers))
            write(leftover, "left by a killed run", long_ago);
    }

    QString large;
    QStringList leftovers;
};

} // namespace

// The program itself, started on a crowded projects folder: the clean-up of what earlier runs
// left starts only once the window is up (the start-time line comes first), it learns the video's
// name from the start of a project file too large (and too broken) to read whole, and it removes
// a killed save's temporaries.
TEST_F(StartupTest, TheCleanUpOfACrowdedProjectsFolderRunsOnlyOnceTheWindowIsUp)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // 1000 small projects plus one 32 MiB broken project file.
    const CrowdedWork work(root.path(), 1000, 32 * 1024 * 1024);
    QDir().mkpath(QDir(root.path()).filePath(QStringLiteral("tmp")));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // TMPDIR points into the test folder so temporary files the program makes stay inside it and
    // vanish with it.
    env.insert(QStringLiteral("TMPDIR"), QDir(root.path()).filePath(QStringLiteral("tmp")));
    program.setProcessEnvironment(env);
    // The program runs with the temporary root as its working folder, so its relative work/ paths,
    // including the log at work/logs/app.log, land under the root.
    program.setWorkingDirectory(root.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(TAVELLO_BINARY_PATH), QStringList());
    ASSERT_TRUE(program.waitForStarted());

    const QString log_path = QDir(root.path()).filePath(QStringLiteral("work/logs/app.log"));
    const auto log_lines = [&log_path] {
        QFile file(log_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')) : QStringList();
    };
    const auto first_line_with = [](const QStringList& lines, const QString& text) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return qsizetype(-1);
    };
    const QString swept = QStringLiteral("Limpieza de temporales huérfanos terminada");
    // The log is polled for up to 120 s for the finish line. The program is then asked to
    // terminate, and it is killed if it has not exited within 30 s.
    const bool finished = QTest::qWaitFor([&] { return first_line_with(log_lines(), swept) >= 0; }, 120000);
    program.terminate();
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
    }
    const QStringList lines = log_lines();
    // On failure, the whole log and the program's merged output are printed.
    ASSERT_TRUE(finished) << lines.join(QLatin1Char('\n')).toStdString() << program.readAll().toStdString();

    const qsizetype shown = first_line_with(lines, QStringLiteral("Tiempo de arranque: "));
    const qsizetype first_removal = first_line_with(lines, QStringLiteral("Temporal huérfano eliminado: "));
    ASSERT_GE(shown, 0);
    ASSERT_GE(first_removal, 0);
    // Log lines are compared by index, so the start-time line must come before both the first
    // removal and the finish line.
    EXPECT_LT(shown, first_removal) << "the clean-up ran before the window was up";
    EXPECT_LT(shown, first_line_with(lines, swept));
    for (const QString& leftover : work.leftovers)
        EXPECT_FALSE(QFileInfo::exists(leftover)) << leftover.toStdString();
    // The clean-up removes only the leftovers; the large project's video and its broken project
    // file must survive.
    EXPECT_TRUE(QFileInfo::exists(work.large + QStringLiteral("/input/video.mp4")));
    EXPECT_TRUE(QFileInfo::exists(work.large + QStringLiteral("/project.json")));
}
