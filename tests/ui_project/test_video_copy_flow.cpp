// A new project's copy runs off the GUI thread: a long one shows its window with Cancel, the
// window goes on serving its events, other project commands are refused meanwhile, and a cancel
// (or closing the program) leaves the project that was open as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMediaPlayer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "ProjectTestWindow.h"
#include "core/store/VideoCopy.h"
#include "ui/controllers/ProjectController.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/projects/VideoCopyDialog.h"

using projecttest::WindowFixture;
using testsupport::LogCapture;

namespace {

// Every chunk of a slowed copy waits this long first; a small clip is two hook calls.
constexpr int kChunkDelayMs = 1500;
// The longest the GUI thread may go without serving its timers while a slowed copy runs. A wait
// for the copy in the GUI thread shows up as a gap of a whole chunk delay.
constexpr qint64 kLongestAllowedGapMs = 1000;

class VideoCopyFlowTest : public ::testing::Test, public WindowFixture {
protected:
    ~VideoCopyFlowTest() override { video_copy::set_chunk_hook({}); }

    VideoCopyDialog* copy_dialog() const { return window.findChild<VideoCopyDialog*>(); }
};

enum class During { nothing, cancel_button, escape, close_copy_window };

struct CopyCase {
    const char* what;
    bool slow;
    During during;
    const char* language;
};

} // namespace

TEST_F(VideoCopyFlowTest, ALongCopyShowsItsWindowAndACancelKeepsTheOpenProject)
{
    const QString clip = testsupport::clip();
    new_project(clip);
    ASSERT_TRUE(window.session().current_project());
    stop_thumbnails();
    window.show();
    const std::shared_ptr<Project> old_project = window.session().current_project();

    const CopyCase cases[] = {
        {"a short copy shows nothing new", false, During::nothing, "es"},
        {"a long copy shows its window and ends in a project", true, During::nothing, "es"},
        {"Cancel", true, During::cancel_button, "es"},
        {"Escape, in English", true, During::escape, "en"},
        {"the copy window's close button", true, During::close_copy_window, "es"},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        window.set_language(QString::fromLatin1(c.language));
        const bool english = window.session().language() == QStringLiteral("en");
        const QStringList folders_before = project_folders();
        const std::shared_ptr<Project> before = window.session().current_project();
        const QUrl source_before = window.player()->player()->source();
        if (c.slow) {
            video_copy::set_chunk_hook(
                [](qint64) { std::this_thread::sleep_for(std::chrono::milliseconds(kChunkDelayMs)); });
        } else {
            video_copy::set_chunk_hook({});
        }

        // Runs on the GUI thread while the flow copies: looks at the window, tries the refused
        // commands, then does what the case says.
        struct Seen {
            int ticks = 0;
            qint64 longest_gap_ms = 0;
            bool window_shown = false;
            bool modal = false;
            QString title;
            QString status;
            QString button;
            bool drop_accepted = true;
            int file_dialogs_asked = 0;
            int dialogs_run = 0;
        } seen;
        QElapsedTimer clock;
        qint64 last_tick = 0;
        bool acted = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            ++seen.ticks;
            seen.longest_gap_ms = std::max(seen.longest_gap_ms, clock.elapsed() - last_tick);
            last_tick = clock.elapsed();
            VideoCopyDialog* dialog = copy_dialog();
            if (acted || !dialog || !dialog->isVisible())
                return;
            acted = true;
            seen.window_shown = true;
            seen.modal = dialog->windowModality() == Qt::WindowModal;
            seen.title = dialog->windowTitle();
            seen.status = dialog->findChild<QLabel*>(QStringLiteral("videoCopyStatusLabel"))->text();
            auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("videoCopyCancelButton"));
            seen.button = cancel->text();

            // Nothing else starts a project meanwhile.
            const int file_dialogs = prompts.file_dialogs.size();
            const int dialogs = prompts.dialogs_run;
            prompts.open_file_answers << clip;
            window.new_action()->trigger();
            window.import_action()->trigger();
            window.open_action()->trigger();
            window.project_controller()->create_project_from_path(clip);
            window.project_controller()->open_project_folder(old_project->project_path);
            prompts.open_file_answers.clear();
            seen.file_dialogs_asked = prompts.file_dialogs.size() - file_dialogs;
            seen.dialogs_run = prompts.dialogs_run - dialogs;
            seen.drop_accepted = window.accepts_video_drop();

            switch (c.during) {
            case During::nothing:
                break;
            case During::cancel_button:
                QTest::mouseClick(cancel, Qt::LeftButton);
                break;
            case During::escape:
                QTest::keyClick(dialog, Qt::Key_Escape);
                break;
            case During::close_copy_window:
                dialog->close();
                break;
            }
        });
        clock.start();
        watch.start();
        LogCapture log;
        new_project(clip);
        watch.stop();
        stop_thumbnails();

        EXPECT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();
        EXPECT_FALSE((window.session().operation() == Operation::creating_project));
        EXPECT_EQ(copy_dialog(), nullptr) << "the copy window outlived the copy";
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(seen.window_shown, c.slow);
        if (c.slow) {
            EXPECT_TRUE(seen.modal);
            EXPECT_EQ(seen.title, english ? QStringLiteral("Copying video...") : QStringLiteral("Copiando video..."));
            EXPECT_TRUE(seen.status.startsWith(
                english ? QStringLiteral("Copying video... ") : QStringLiteral("Copiando video... ")))
                << seen.status.toStdString();
            EXPECT_TRUE(seen.status.endsWith(QLatin1Char('%'))) << seen.status.toStdString();
            EXPECT_EQ(seen.button, english ? QStringLiteral("Cancel") : QStringLiteral("Cancelar"));
            EXPECT_EQ(seen.file_dialogs_asked, 0);
            EXPECT_EQ(seen.dialogs_run, 0);
            EXPECT_FALSE(seen.drop_accepted);
            EXPECT_GE(clock.elapsed(), kChunkDelayMs);
            EXPECT_GT(seen.ticks, 20);
            EXPECT_LT(seen.longest_gap_ms, kLongestAllowedGapMs);
        }
        EXPECT_TRUE(log.contains(QStringLiteral("INFO - Copiando video a ")));

        if (c.during == During::nothing) {
            ASSERT_EQ(project_folders().size(), folders_before.size() + 1);
            ASSERT_TRUE(window.session().current_project());
            EXPECT_NE(window.session().current_project(), before);
            EXPECT_EQ(QFileInfo(window.session().current_project()->input_path).size(), QFileInfo(clip).size());
            EXPECT_TRUE(log.contains(QStringLiteral("INFO - Proyecto creado: ")));
            continue;
        }
        // Cancelled: no folder, the project that was open is still the one in the window.
        EXPECT_EQ(project_folders(), folders_before);
        EXPECT_EQ(window.session().current_project(), before);
        EXPECT_EQ(window.project_manager().current_project, before);
        EXPECT_EQ(window.player()->player()->source(), source_before);
        EXPECT_EQ(window.session().app_state(), AppState::PROYECTO_CARGADO);
        EXPECT_TRUE(window.export_action()->isEnabled());
        const QString cancelled = english ? QStringLiteral("Copy cancelled: no project was created")
                                          : QStringLiteral("Copia cancelada: no se creó ningún proyecto");
        EXPECT_EQ(window.footer_notice_label()->text(), cancelled);
        EXPECT_TRUE(log.contains(QStringLiteral("Carpeta de proyecto incompleta eliminada: ")));
        EXPECT_FALSE(log.contains(QStringLiteral("Proyecto creado: ")));
    }
}

// Quitting during a copy (File -> Exit before the copy window shows, Ctrl+Q in the copy window)
// stops it and removes the half-made project before the window goes.
TEST_F(VideoCopyFlowTest, QuittingStopsTheCopyAndRemovesTheHalfMadeProject)
{
    const QString clip = testsupport::clip();
    video_copy::set_chunk_hook([](qint64) { std::this_thread::sleep_for(std::chrono::milliseconds(kChunkDelayMs)); });
    for (const bool from_copy_window : {false, true}) {
        SCOPED_TRACE(from_copy_window ? "Ctrl+Q in the copy window" : "File -> Exit before the window shows");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        bool quit = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            // The project's folder exists while its copy runs.
            if (quit || !(window.session().operation() == Operation::creating_project) || project_folders().isEmpty())
                return;
            if (!from_copy_window) {
                quit = true;
                window.exit_action()->trigger();
                return;
            }
            VideoCopyDialog* dialog = copy_dialog();
            if (!dialog || !dialog->isVisible())
                return;
            // A shortcut answers in the active window only: as the window system makes a new
            // modal window active, asked for here and waited for on the next ticks.
            if (QApplication::activeWindow() != dialog) {
                dialog->activateWindow();
                return;
            }
            quit = true;
            QTest::keyClick(dialog, Qt::Key_Q, Qt::ControlModifier);
        });
        watch.start();
        LogCapture log;
        new_project(clip);
        watch.stop();

        EXPECT_TRUE(quit);
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(project_folders().isEmpty());
        EXPECT_FALSE(window.session().current_project());
        EXPECT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Cancelando la copia del video...")));
        EXPECT_FALSE((window.session().operation() == Operation::creating_project));
        EXPECT_EQ(copy_dialog(), nullptr);
    }
}

// A copy that fails (the source cannot be read to its end) keeps the error box and leaves no
// folder, also after its window has appeared.
TEST_F(VideoCopyFlowTest, AFailedLongCopyShowsTheErrorBoxAndLeavesNoFolder)
{
    const QString clip = testsupport::clip();
    const QString source = work.file(QStringLiteral("camara.mp4"));
    ASSERT_TRUE(QFile::copy(clip, source));
    int calls = 0;
    video_copy::set_chunk_hook([&calls, source](qint64) {
        // The first chunk waits long enough for the window; then the file loses its end.
        if (calls++ == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kChunkDelayMs));
            QFile(source).resize(10);
        }
    });
    bool window_shown = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (VideoCopyDialog* dialog = copy_dialog(); dialog && dialog->isVisible())
            window_shown = true;
    });
    watch.start();
    new_project(source);
    watch.stop();

    EXPECT_TRUE(window_shown);
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("critical"));
    EXPECT_TRUE(
        prompts.boxes[0].text.startsWith(QStringLiteral("No se pudo procesar el video:\nNo se pudo copiar el video ")))
        << prompts.boxes[0].text.toStdString();
    EXPECT_TRUE(project_folders().isEmpty());
    EXPECT_FALSE(window.session().current_project());
    EXPECT_EQ(copy_dialog(), nullptr);
}
