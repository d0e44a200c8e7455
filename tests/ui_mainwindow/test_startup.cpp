#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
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
    return QFileInfo(QStringLiteral(TAVELLO_SOURCE_DIR)).canonicalFilePath();
}

class ForcedRuntime {
public:
    explicit ForcedRuntime(const runtime::Override& forced) { runtime::set_override(forced); }
    ~ForcedRuntime() { runtime::clear_override(); }
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { Logger::instance().setup(QString(), Log::Level::Debug); }
};

// Throws the lookup's error and returns its message and kind.
std::pair<QString, QString> lookup_failure(const QString& relative)
{
    try {
        resource_path(relative);
    } catch (const FileNotFoundError& e) {
        return {QStringLiteral("FileNotFoundError"), e.message()};
    } catch (const Error& e) {
        return {QStringLiteral("Error"), e.message()};
    }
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
        return false;
    }

private:
    std::function<void()> m_on_hide;
};

} // namespace

TEST_F(StartupTest, DevelopmentModeFindsInterfaceFilesUnderSrcAndOthersUnderTheRoot)
{
    ASSERT_FALSE(runtime::is_packaged());
    LogCapture log;
    const QString root = source_root();
    EXPECT_EQ(get_app_icon_path(), root + QStringLiteral("/src/ui/assets/tavello_logo.png"));
    EXPECT_EQ(get_brs_logo_path(), root + QStringLiteral("/src/ui/assets/logoBRS.png"));
    EXPECT_TRUE(log.contains(QStringLiteral("resource_path: Modo desarrollo, usando base_dir: ") + root));
    EXPECT_TRUE(log.contains(QStringLiteral("resource_path: Buscando recurso en: ") + root
        + QStringLiteral("/src/ui/assets/tavello_logo.png")));
    EXPECT_TRUE(log.contains(QStringLiteral("resource_path: Recurso encontrado en: ") + root
        + QStringLiteral("/src/ui/assets/logoBRS.png")));

    // Anything not under ui/ is looked up from the root; dot segments are resolved.
    EXPECT_EQ(resource_path(QStringLiteral("CMakeLists.txt")), root + QStringLiteral("/CMakeLists.txt"));
    EXPECT_EQ(resource_path(QStringLiteral("ui/../core/platform/Runtime.h")), root + QStringLiteral("/src/core/platform/Runtime.h"));
}

TEST_F(StartupTest, PackagedModeLooksInTheResourceFolderOnly)
{
    QTemporaryDir resources;
    QTemporaryDir base;
    const QString resource_root = QFileInfo(resources.path()).canonicalFilePath();
    QDir().mkpath(resource_root + QStringLiteral("/ui/assets"));
    QFile::copy(QStringLiteral(TAVELLO_SOURCE_DIR "/src/ui/assets/tavello_logo.png"),
        resource_root + QStringLiteral("/ui/assets/tavello_logo.png"));
    ForcedRuntime forced({true, base.path(), resource_root});

    EXPECT_EQ(get_app_icon_path(), resource_root + QStringLiteral("/ui/assets/tavello_logo.png"));

    LogCapture log;
    const auto [kind, message] = lookup_failure(QStringLiteral("ui/assets/logoBRS.png"));
    EXPECT_EQ(kind, QStringLiteral("FileNotFoundError"));
    const QString searched = resource_root + QStringLiteral("/ui/assets/logoBRS.png");
    EXPECT_EQ(message, QStringLiteral("Recurso no encontrado: ui/assets/logoBRS.png\nRuta buscada: ") + searched
            + QStringLiteral("\nModo empaquetado: True\nBase path: ") + resource_root);
    EXPECT_EQ(log.count(Log::Level::Error), 1);
}

TEST_F(StartupTest, MissingFilesAndAMissingResourceFolderRaise)
{
    {
        const auto [kind, message] = lookup_failure(QStringLiteral("ui/assets/nada.png"));
        EXPECT_EQ(kind, QStringLiteral("FileNotFoundError"));
        EXPECT_EQ(message, QStringLiteral("Recurso no encontrado: ui/assets/nada.png\nRuta buscada: ") + source_root()
                + QStringLiteral("/src/ui/assets/nada.png\nModo empaquetado: False\nBase path: ") + source_root());
    }
    {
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
        qint64 now = 5000;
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
        EXPECT_EQ(sleeps, c.expected_sleep ? QList<qint64>{c.expected_sleep} : QList<qint64>{}) << c.build_ms;
        EXPECT_EQ(times.build_ms, c.build_ms);
        EXPECT_EQ(times.splash_wait_ms, c.expected_sleep);
        EXPECT_EQ(times.startup_ms(), c.build_ms);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->windowIcon().isNull());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !splash.isVisible(); }, 2000));
        EXPECT_TRUE(window_visible_when_splash_hid);
        EXPECT_TRUE(log.contains(QStringLiteral("Tiempo de arranque: %1 ms").arg(c.build_ms)));
    }
}
