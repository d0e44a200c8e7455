/*
 * Drives the main window through its visible behaviour: first start in Spanish, language buttons
 * that retranslate every text and save the choice to the settings file, the critical box when a
 * tool is missing, and actions that are off without a project. Each test's fixture turns on debug
 * logging, then sets up a temporary work folder, a scripted prompter that records the boxes asked
 * for, and an AppConfig stored inside that folder. Two small Job subclasses model a job that
 * ignores stop requests until released and one that ends when interrupted. They test how closing,
 * stop_all_threads and JobHost::release wait for running jobs and delete them only after their
 * threads end. The last test covers the View menu's effects panel, where it sits, and how its
 * visibility is remembered next to setting keys the program does not know.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "core/store/AppConfig.h"
#include "core/jobs/JobHost.h"
#include "core/base/Logger.h"
#include "core/platform/Platform.h"
#include "core/platform/Runtime.h"
#include "ui/effects/EffectsPanel.h"
#include "ui/shell/MainWindow.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/controllers/ExportController.h"
#include "ui/controllers/ProjectController.h"

using testsupport::LogCapture;
using testsupport::ScopedWorkDir;
using testsupport::ScriptedPrompter;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    // Declared first, so debug logging is set up before the work folder, prompter and config are
    // constructed; members initialise in declaration order.
    struct DebugLogging {
        DebugLogging() { Logger::instance().setup(QString(), Log::Level::Debug); }
    } logging;
    ScopedWorkDir work;
    ScriptedPrompter prompts;
    AppConfig config;  // work/config/app_config.json inside the temporary work folder

    // The settings file itself, read back to check what was written to disk rather than what is
    // held in memory.
    QString config_file() const { return work.file(QStringLiteral("work/config/app_config.json")); }

    // The window must be active for QTest::keyClick to reach its shortcuts. The ASSERT only leaves
    // this helper; the calling test goes on.
    static void show_active(QWidget& window)
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// Entry texts in menu order, with separators skipped.
QStringList action_texts(const MainWindow& window)
{
    QStringList texts;
    for (QAction* action : window.file_menu()->actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}

// A job that ignores every request to stop until the test lets it go.
class StubbornJob final : public Job {
public:
    // Atomic because the test thread sets it while the job's thread polls it.
    std::atomic<bool> let_go{false};
    // Static and shared by every test, so each test resets it to 0 before use. It counts
    // destructions that happened while the thread was still running.
    static inline std::atomic<int> destroyed_running{0};
    // Counts a destruction that happens while the thread is running, then releases the loop and
    // waits. This keeps the QThread from being destroyed while it runs.
    ~StubbornJob() override
    {
        if (isRunning())
            ++destroyed_running;
        let_go = true;
        wait();
    }

protected:
    void run() override
    {
        // Polls every 10 ms and never looks at isInterruptionRequested, so only let_go ends it.
        while (!let_go)
            msleep(10);
    }
};

// A job that ends as soon as it is asked to.
class PoliteJob final : public Job {
protected:
    void run() override
    {
        // Polls every 10 ms, so it ends within about 10 ms of an interruption request.
        while (!isInterruptionRequested())
            msleep(10);
    }
};

} // namespace

TEST_F(MainWindowTest, FirstStartIsSpanishAndBuildsTheLayout)
{
    MainWindow window(config);
    // No settings file exists yet, so the language falls back to Spanish.
    EXPECT_EQ(window.session().language(), QStringLiteral("es"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tavello"));
    EXPECT_EQ(window.file_menu()->title(), QStringLiteral("Archivo"));
    EXPECT_EQ(action_texts(window), (QStringList{QStringLiteral("Nuevo Proyecto"), QStringLiteral("Abrir Proyecto"),
                                        QStringLiteral("Importar Video"), QStringLiteral("Recientes"), QStringLiteral("Guardar Proyecto"),
                                        QStringLiteral("Exportar Video"), QStringLiteral("Exportar clips"), QStringLiteral("Salir")}));
    const QList<QKeySequence> shortcuts{window.new_action()->shortcut(), window.open_action()->shortcut(),
        window.import_action()->shortcut(), window.save_action()->shortcut(), window.export_action()->shortcut(),
        window.exit_action()->shortcut()};
    EXPECT_EQ(shortcuts, (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+N")), QKeySequence(QStringLiteral("Ctrl+O")),
                             QKeySequence(QStringLiteral("Ctrl+I")), QKeySequence(QStringLiteral("Ctrl+S")),
                             QKeySequence(QStringLiteral("Ctrl+E")), QKeySequence(QStringLiteral("Ctrl+Q"))}));
    EXPECT_EQ(window.export_action(), window.export_action());
    EXPECT_TRUE(window.language_spanish_button()->isChecked());
    EXPECT_FALSE(window.language_english_button()->isChecked());
    // Both language buttons share one container, which is installed as the menu bar's top-right
    // corner widget.
    EXPECT_EQ(window.menuBar()->cornerWidget(Qt::TopRightCorner), window.language_spanish_button()->parentWidget());
    EXPECT_TRUE(window.footer_label()->text().contains(QStringLiteral("<a href=")));
    EXPECT_TRUE(window.footer_label()->openExternalLinks());
    EXPECT_EQ(window.session().app_state(), AppState::SIN_PROYECTO);
    EXPECT_FALSE(window.timeline()->isEnabled());
    EXPECT_FALSE(window.export_action()->isEnabled());
    EXPECT_FALSE(window.effects_panel()->isEnabled());
    // The sync timer does not run without a project; once started it fires every 100 ms.
    EXPECT_FALSE(window.timeline_sync_timer()->isActive());
    EXPECT_EQ(window.timeline_sync_timer()->interval(), 100);
    EXPECT_EQ(window.clip_info_label()->text(), QStringLiteral("Importa un video para ver información"));
    // Reading the language on construction must not write a settings file.
    EXPECT_FALSE(QFile::exists(config_file())) << "reading the language creates no settings file";

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Player above the timeline, footer below both; no status bar, clip information hidden.
    EXPECT_EQ(window.centralWidget()->objectName(), QStringLiteral("mainSurface"));
    // Maps each widget's origin into window coordinates, so widgets with different parents can be
    // compared by height.
    const auto top_of = [&](QWidget* w) { return w->mapTo(&window, QPoint(0, 0)).y(); };
    EXPECT_LT(top_of(window.player()), top_of(window.timeline()));
    EXPECT_LT(top_of(window.timeline()), top_of(window.footer_label()));
    EXPECT_EQ(window.findChild<QStatusBar*>(), nullptr);
    EXPECT_FALSE(window.clip_info_label()->isVisible());
    EXPECT_FALSE(window.effects_panel()->isVisible());
    // An empty box list also shows that no tool-missing box was raised.
    EXPECT_TRUE(prompts.boxes.isEmpty()) << "the tools are found in the source tree";
}

TEST_F(MainWindowTest, LanguageButtonsSwitchEveryTextAndPersistTheChoice)
{
    MainWindow window(config);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Kept so the round trip back to Spanish can be compared to the exact original text.
    const QString spanish_footer = window.footer_label()->text();
    ASSERT_EQ(window.player()->play_btn()->text(), QStringLiteral("Reproducir"));

    QTest::mouseClick(window.language_english_button(), Qt::LeftButton);
    EXPECT_EQ(window.session().language(), QStringLiteral("en"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tavello"));
    EXPECT_EQ(window.file_menu()->title(), QStringLiteral("File"));
    EXPECT_EQ(action_texts(window), (QStringList{QStringLiteral("New Project"), QStringLiteral("Open Project"),
                                        QStringLiteral("Import Video"), QStringLiteral("Recent"), QStringLiteral("Save Project"),
                                        QStringLiteral("Export Video"), QStringLiteral("Export clips"), QStringLiteral("Exit")}));
    EXPECT_NE(window.footer_label()->text(), spanish_footer);
    EXPECT_TRUE(window.footer_label()->text().contains(QStringLiteral("application")));
    EXPECT_EQ(window.player()->play_btn()->text(), QStringLiteral("Play"));
    EXPECT_EQ(window.clip_info_label()->text(), QStringLiteral("Import a video to view clip information"));
    EXPECT_TRUE(window.language_english_button()->isChecked());
    EXPECT_FALSE(window.language_spanish_button()->isChecked());

    // The choice is written to disk right after the click, before the window closes.
    QFile file(config_file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("language")).toString(),
        QStringLiteral("en"));

    // Clicking the checked button again keeps it checked.
    QTest::mouseClick(window.language_english_button(), Qt::LeftButton);
    EXPECT_TRUE(window.language_english_button()->isChecked());
    EXPECT_FALSE(window.language_spanish_button()->isChecked());

    QTest::mouseClick(window.language_spanish_button(), Qt::LeftButton);
    EXPECT_EQ(window.file_menu()->title(), QStringLiteral("Archivo"));
    EXPECT_EQ(window.footer_label()->text(), spanish_footer);
    // The in-memory config follows the buttons too, not only the file.
    EXPECT_EQ(config.get_language(), QStringLiteral("es"));

    // The next start reads the stored language.
    QTest::mouseClick(window.language_english_button(), Qt::LeftButton);
    // A new AppConfig reads the file written by the last click, so the second window starts in
    // English.
    AppConfig reread;
    MainWindow second(reread);
    EXPECT_EQ(second.session().language(), QStringLiteral("en"));
    EXPECT_EQ(second.file_menu()->title(), QStringLiteral("File"));
    EXPECT_TRUE(second.language_english_button()->isChecked());
}

TEST_F(MainWindowTest, MissingFfprobeShowsTheCriticalBoxOnceAndTheWindowStillOpens)
{
    QTemporaryDir tools_root;
    // canonicalFilePath resolves symbolic links, so base matches the path the runtime reports in
    // its message.
    const QString base = QFileInfo(tools_root.path()).canonicalFilePath();
    QDir().mkpath(base + QStringLiteral("/tools/ffmpeg/bin"));
    // Only an empty ffmpeg is created, with no ffprobe, so exactly one tool is missing.
    QFile ffmpeg(base + QStringLiteral("/tools/ffmpeg/bin/") + platform::executable_name(QStringLiteral("ffmpeg")));
    ASSERT_TRUE(ffmpeg.open(QIODevice::WriteOnly));
    ffmpeg.close();
    // Makes the runtime use this folder as its base directory; the expected text below is built
    // from base.
    runtime::set_override({std::nullopt, base, std::nullopt});
    LogCapture log;

    {
        MainWindow window(config);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(window.isVisible());
        ASSERT_EQ(prompts.boxes.size(), 1);
        const auto& box = prompts.boxes[0];
        EXPECT_EQ(box.kind, QStringLiteral("critical"));
        EXPECT_EQ(box.title, QStringLiteral("Error crítico - FFmpeg no disponible"));
        // arg fills every %1 with base, so the directory and both expected tool paths all start
        // with the temporary folder.
        const QString expected = QStringLiteral(
            "FFmpeg no está disponible.\n\nFFmpeg es parte del núcleo del software y debe estar ubicado junto al "
            "ejecutable.\nDirectorio base: %1\nRutas esperadas:\n- %1/tools/ffmpeg/bin/ffmpeg\n- %1/tools/ffmpeg/bin/ffprobe"
            "\n\nLa aplicación no puede continuar sin FFmpeg.")
                                     .arg(base);
        EXPECT_EQ(box.text, expected);
        EXPECT_TRUE(log.contains(expected));
        // The window stays usable.
        window.open_action()->trigger();
        EXPECT_EQ(prompts.boxes.size(), 2);
    }
    // Resets the runtime for later tests, which would otherwise keep looking in the deleted
    // temporary folder.
    runtime::clear_override();
}

TEST_F(MainWindowTest, ShortcutsWithoutProjectAreOffAndSayWhy)
{
    MainWindow window(config);
    show_active(window);

    // Export and Save need a project: their entries are off, with the reason as their tooltip,
    // and their keys do nothing.
    for (QAction* action : {window.export_action(), window.save_action()}) {
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        EXPECT_EQ(action->toolTip(), QStringLiteral("Abre o crea un proyecto primero."));
    }
    // Keys bound to disabled actions do nothing, so no box is requested.
    QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(prompts.boxes.isEmpty());
    // Asked for all the same (from code), the footer says why, in the interface's language.
    window.export_controller()->start_export();
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_EQ(window.footer_notice_label()->text(), QStringLiteral("Abre o crea un proyecto primero."));
    // Switching language retranslates the tooltip; the next refusal's notice is in English too.
    window.set_language(QStringLiteral("en"));
    EXPECT_EQ(window.save_action()->toolTip(), QStringLiteral("Open or create a project first."));
    window.project_controller()->save_current_project();
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_EQ(window.footer_notice_label()->text(), QStringLiteral("Open or create a project first."));

    // Ctrl+Q closes the window.
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, ClosingWaitsItsStopTimeForAStuckExportAndNeverDestroysIt)
{
    LogCapture log;
    // Created before the window so it outlives it; the QPointer turns null once the job is
    // deleted.
    QPointer<StubbornJob> job = new StubbornJob;
    StubbornJob::destroyed_running = 0;
    {
        MainWindow window(config);
        // Checks the default stop timeout of 5000 ms before shortening it.
        EXPECT_EQ(window.job_host().stop_timeout_ms(), 5000);
        // The wait, shortened: what counts is that it is bounded and then the window goes.
        window.job_host().set_stop_timeout_ms(300);
        window.show();
        window.job_host().start(job.data(), JobHost::Role::export_video);

        QElapsedTimer clock;
        clock.start();
        // With a 300 ms timeout, close must wait at least 290 ms (10 ms allowed for timer
        // granularity) and well under 3000 ms. That bounds it far below the default 5000 ms.
        EXPECT_TRUE(window.close());
        const qint64 waited = clock.elapsed();
        EXPECT_GE(waited, 290);
        EXPECT_LT(waited, 3000);
        EXPECT_TRUE(log.contains(QStringLiteral("Cerrando aplicación, deteniendo threads...")));
        EXPECT_TRUE(log.contains(QStringLiteral("Deteniendo exportación activa...")));
        EXPECT_TRUE(log.contains(QStringLiteral("La exportación sigue activa durante el cierre")));
        // Still the export job: its own final handler releases it.
        EXPECT_EQ(window.job_host().job(JobHost::Role::export_video), job.data());
        ASSERT_FALSE(job.isNull());
        // Stopping was requested, but StubbornJob ignores the request, so its thread keeps
        // running.
        EXPECT_TRUE(job->isInterruptionRequested());
        EXPECT_TRUE(job->isRunning());
    }
    // The window is gone; the job still runs and is still alive.
    ASSERT_FALSE(job.isNull());
    EXPECT_TRUE(job->isRunning());
    // JobHost's static count shows one released job still waiting for its thread to end.
    EXPECT_EQ(JobHost::pending_count(), 1);
    // Events are processed for 50 ms; the running job must survive them.
    QTest::qWait(50);
    ASSERT_FALSE(job.isNull());

    // Once the loop ends, the job is deleted within 5 s. destroyed_running staying 0 shows it was
    // deleted only after its thread finished.
    job->let_go = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return job.isNull(); }, 5000)) << "released once its thread ended";
    EXPECT_EQ(StubbornJob::destroyed_running, 0);
    EXPECT_EQ(JobHost::pending_count(), 0);
}

TEST_F(MainWindowTest, StopAllThreadsStopsOtherJobsAndReleasesThemWhenTheyEnd)
{
    MainWindow window(config);
    QPointer<PoliteJob> job = new PoliteJob;
    // Tracked but never started; the host leaves it alone, and the test deletes it itself at the
    // end.
    QPointer<PoliteJob> idle = new PoliteJob;  // never started: left to its owner
    window.job_host().start(job.data(), JobHost::Role::other);
    window.job_host().track(idle.data(), JobHost::Role::other);

    QElapsedTimer clock;
    clock.start();
    // PoliteJob honours interruption, so stopping returns well within 4000 ms. The host stops
    // tracking the job, and the job is deleted after it finishes.
    window.stop_all_threads();
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_FALSE(window.job_host().tracks(job.data()));
    ASSERT_FALSE(job.isNull());
    EXPECT_TRUE(job->isFinished());
    // qWaitFor processes events, which lets the finished job's deletion complete.
    EXPECT_TRUE(QTest::qWaitFor([&] { return job.isNull(); }, 2000));
    ASSERT_FALSE(idle.isNull());
    delete idle.data();
}

// What the end of the process does with a job that outlived the window's waits.
TEST(JobHostRelease, AtExitAJobStillRunningIsLeftAloneAndAnEndedOneIsDeleted)
{
    QPointer<StubbornJob> job = new StubbornJob;
    StubbornJob::destroyed_running = 0;
    job->start();
    JobHost host;
    host.release(job.data());
    EXPECT_EQ(JobHost::pending_count(), 1);

    // Waiting 100 ms returns false while the thread still runs, and the job is not deleted.
    EXPECT_FALSE(JobHost::wait_for_released(100));
    ASSERT_FALSE(job.isNull());
    EXPECT_TRUE(job->isRunning());

    job->let_go = true;
    // After let_go the wait returns true, and the job has already been deleted with no event loop
    // involved.
    EXPECT_TRUE(JobHost::wait_for_released(5000));
    EXPECT_TRUE(job.isNull()) << "deleted without an event loop";
    EXPECT_EQ(StubbornJob::destroyed_running, 0);
    EXPECT_EQ(JobHost::pending_count(), 0);

    // A job that never ran is simply scheduled for deletion.
    QPointer<PoliteJob> idle = new PoliteJob;
    // A job that never ran is not counted as pending. Its deletion completes while qWaitFor
    // processes events.
    host.release(idle.data());
    EXPECT_EQ(JobHost::pending_count(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return idle.isNull(); }, 2000));
}

TEST_F(MainWindowTest, ViewEffectsShowsThePanelBesideThePlayerAndRemembersIt)
{
    // Settings written by another version: its keys stay.
    {
        QFile file(config_file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Written before config.load, so the window starts from this file, including a key it does
        // not know.
        file.write(R"({"language": "es", "later_setting": {"kept": [1, 2]}})");
    }
    config.load();
    MainWindow window(config);
    // Wide enough for the panel to sit beside the player.
    window.resize(1280, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QMenu* view = window.view_menu();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->title(), QStringLiteral("Ver"));
    EXPECT_EQ(window.effects_action()->text(), QStringLiteral("Efectos"));
    EXPECT_TRUE(view->actions().contains(window.effects_action()));
    EXPECT_TRUE(window.menuBar()->actions().contains(view->menuAction()));
    EXPECT_TRUE(window.effects_action()->isCheckable());
    EXPECT_FALSE(window.effects_action()->isChecked()) << "hidden at first";
    EXPECT_FALSE(window.effects_panel()->isVisible());
    EXPECT_FALSE(window.effects_panel()->preview_timer()->isActive()) << "no previews for a hidden panel";

    // The action is checkable, so trigger toggles it: here from off to on.
    window.effects_action()->trigger();
    EXPECT_TRUE(window.effects_action()->isChecked());
    ASSERT_TRUE(window.effects_panel()->isVisible());
    EXPECT_TRUE(window.effects_panel()->preview_timer()->isActive());
    // Lets the layout give the newly shown panel its geometry before it is read.
    QApplication::processEvents();
    // Beside the player, on its right, and above the timeline.
    const QRect player
        = window.player()->geometry().translated(window.player()->parentWidget()->mapTo(&window, QPoint()));
    const QRect area
        = window.effects_area()->geometry().translated(window.effects_area()->parentWidget()->mapTo(&window, QPoint()));
    // QRect::right() is the last column inside the player, so the panel may begin at right()+1 or
    // later.
    EXPECT_GE(area.left(), player.right());
    EXPECT_EQ(area.top(), player.top());
    EXPECT_LT(area.bottom(), window.timeline()->mapTo(&window, QPoint()).y());
    EXPECT_GE(area.width(), MainWindow::EFFECTS_PANEL_MIN_WIDTH);

    // Reopens the file on each call, so every check reads what is currently on disk.
    const auto stored = [&] {
        QFile file(config_file());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    EXPECT_EQ(stored().value(QStringLiteral("effects_panel_visible")), QJsonValue(true));
    EXPECT_EQ(stored().value(QStringLiteral("language")).toString(), QStringLiteral("es"));
    // The unknown key and its two-element array survive each rewrite of the file.
    EXPECT_EQ(
        stored().value(QStringLiteral("later_setting")).toObject().value(QStringLiteral("kept")).toArray().size(), 2);

    QTest::mouseClick(window.language_english_button(), Qt::LeftButton);
    EXPECT_EQ(view->title(), QStringLiteral("View"));
    EXPECT_EQ(window.effects_action()->text(), QStringLiteral("Effects"));

    // The next start shows it again.
    {
        // A separate config and window, closed at the end of this block, read the stored true and
        // start with the panel shown.
        AppConfig reread;
        EXPECT_TRUE(reread.get_effects_panel_visible());
        MainWindow second(reread);
        EXPECT_TRUE(second.effects_action()->isChecked());
        second.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
        EXPECT_TRUE(second.effects_panel()->isVisible());
    }

    // Unchecked: hidden, its timer stopped, and remembered.
    window.effects_action()->trigger();
    EXPECT_FALSE(window.effects_panel()->isVisible());
    EXPECT_FALSE(window.effects_panel()->preview_timer()->isActive());
    // Unchecking saves false at once. The language saved is now en, from the click above.
    EXPECT_EQ(stored().value(QStringLiteral("effects_panel_visible")), QJsonValue(false));
    EXPECT_EQ(stored().value(QStringLiteral("language")).toString(), QStringLiteral("en"));
}
