// Every window of the program on a 1366x768 laptop screen, in both languages, at its opening size
// and at its minimum size: inside the screen, nothing overlapping, every text readable.
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "LayoutTestSupport.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "core/model/EditGraph.h"
#include "core/store/AppConfig.h"
#include "ui/crop/CropDialog.h"
#include "ui/effects/EffectsPanel.h"
#include "ui/export/ExportDialog.h"
#include "ui/export/ExportPreviewWindow.h"
#include "ui/projects/OpenProjectDialog.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/Translations.h"
#include "ui/timeline/CutConfirmDialog.h"
#include "ui/timeline/TimelineWidget.h"

using layoutcheck::laptop_screen;
using layoutcheck::show_and_check;

namespace {

// One fault per line, for failure messages.
QString joined(const QStringList& found)
{
    return found.join(QLatin1Char('\n'));
}

// Checks `window` at its opening size, then at its minimum size, then at the opening size again
// (a layout must come back from being squeezed).
void check_opening_and_minimum(QWidget& window, const layoutcheck::Options& options = {})
{
    // Captured before any resize, so the third pass returns to exactly the size the window opened
    // at.
    const QSize opening = window.size();
    SCOPED_TRACE(testing::Message() << "opening size " << opening.width() << "x" << opening.height());
    const QStringList at_opening = show_and_check(window, opening, options);
    EXPECT_TRUE(at_opening.isEmpty()) << joined(at_opening).toStdString();
    // Each dimension takes the larger of the explicit minimum and the layout's hint. For example,
    // a minimum of 0x0 with a hint of 500x400 gives 500x400, the smallest size the window can
    // really take.
    const QSize minimum = window.minimumSize().expandedTo(window.minimumSizeHint());
    const QStringList at_minimum = show_and_check(window, minimum, options);
    EXPECT_TRUE(at_minimum.isEmpty()) << "at minimum " << minimum.width() << "x" << minimum.height() << ":\n"
                                      << joined(at_minimum).toStdString();
    // A fault found here but not in the first pass means squeezing left geometry behind that
    // resizing back did not undo.
    const QStringList again = show_and_check(window, opening, options);
    EXPECT_TRUE(again.isEmpty()) << "after resizing back:\n" << joined(again).toStdString();
}

// Built directly rather than read from the clip: 4 seconds long at 320x240, with the coded size
// equal to the display size. That is enough for the dialogs to lay themselves out.
VideoMetadata metadata_of(const QString& path)
{
    VideoMetadata metadata;
    metadata.path = path;
    metadata.duration = 4.0;
    metadata.width = metadata.coded_width = 320;
    metadata.height = metadata.coded_height = 240;
    return metadata;
}

} // namespace

// Same themed fixture as the layout-check tests: dark theme, and a 1366x768 screen asserted before
// each test.
class WindowLayouts : public layouttest::ThemedLayoutTest {};

TEST_F(WindowLayouts, ExportPreviewWindow)
{
    // Translated texts differ in length, so every window is checked in each language.
    for (const char* language : layouttest::kLanguages) {
        SCOPED_TRACE(language);
        ExportPreviewWindow window(testsupport::clip(), nullptr, translator_for_language(QLatin1String(language)));
        check_opening_and_minimum(window);
        // The picture fills the room the other rows leave and no more.
        window.update_progress(1.0, 4.0, 25);
        window.set_completed(QStringLiteral("/home/someone/Videos/an export with a rather long name indeed, 2026 final version.mp4"));
        check_opening_and_minimum(window);
        // Two further sizes within the 1366x768 screen, checked with default options.
        for (const QSize size : {QSize(1200, 700), QSize(900, 650)}) {
            const QStringList found = show_and_check(window, size);
            EXPECT_TRUE(found.isEmpty()) << size.width() << "x" << size.height() << "\n" << joined(found).toStdString();
        }
    }
}

TEST_F(WindowLayouts, CropDialogOpensAsLargeAsTheScreenAllows)
{
    const QString clip = testsupport::clip();
    for (const char* language : layouttest::kLanguages) {
        SCOPED_TRACE(language);
        CropDialog dialog(clip, metadata_of(clip), CropSettings{}, nullptr, translator_for_language(QLatin1String(language)));
        // The wide size where it fits; the height the screen leaves once the title bar is added.
        EXPECT_EQ(dialog.width(), CropDialog::kPreferredWidth);
        // On the 768-pixel-high screen this allows at most 720. The minimum height has the same
        // bound; otherwise the dialog could not shrink to fit once the title bar is added.
        EXPECT_LE(dialog.height() + 48, laptop_screen.height());
        EXPECT_LE(dialog.minimumHeight() + 48, laptop_screen.height());
        check_opening_and_minimum(dialog);
    }
}

TEST_F(WindowLayouts, OpenProjectDialogPanelsShowEveryText)
{
    // Three project folders are created under a temporary directory and removed with it. Their
    // names differ in length, so the list's texts vary in width.
    QTemporaryDir store;
    QStringList folders;
    for (const char* name : {"Vacaciones en la playa", "Boda de Ana y Luis", "Entrevista"}) {
        const QString folder = QDir(store.path()).filePath(QLatin1String(name));
        QDir().mkpath(folder);
        folders << folder;
    }
    for (const char* language : layouttest::kLanguages) {
        SCOPED_TRACE(language);
        // Both deletion flows are covered: removing one project and removing all of them.
        for (const bool all : {false, true}) {
            SCOPED_TRACE(all ? "delete all" : "delete one");
            // A fresh dialog for each flow, so a confirmation frame opened in one flow is not
            // still open in the next.
            OpenProjectDialog dialog(folders, nullptr, nullptr, translator_for_language(QLatin1String(language)),
                QLatin1String(language));
            // Starts at its minimum size, where the state before any click must already pass.
            dialog.resize(dialog.minimumSize());
            const QStringList closed = show_and_check(dialog);
            EXPECT_TRUE(closed.isEmpty()) << joined(closed).toStdString();
            // The click opens a confirmation frame. The ASSERT makes sure the frame is showing
            // before the checks that follow measure it.
            QTest::mouseClick(all ? dialog.delete_all_button() : dialog.delete_button(), Qt::LeftButton);
            ASSERT_TRUE((all ? dialog.delete_all_confirm_frame() : dialog.delete_project_confirm_frame())->isVisible());
            check_opening_and_minimum(dialog);
        }
    }
}

TEST_F(WindowLayouts, ExportDialog)
{
    // A temporary folder as the export destination, removed at the end of the test.
    QTemporaryDir exports;
    const QString clip = testsupport::clip();
    for (const char* language : layouttest::kLanguages) {
        SCOPED_TRACE(language);
        // With an untouched edit graph: the copy is on the preset list too.
        ExportDialog dialog(nullptr, metadata_of(clip), EditGraph{}, exports.path(),
            translator_for_language(QLatin1String(language)));
        check_opening_and_minimum(dialog);
    }
}

TEST_F(WindowLayouts, CutConfirmationForThreeHundredClips)
{
    // 300 clips, each 5 long, with starts 10 apart: (0,5), (10,15) … (2990,2995). A list this long
    // must still leave the dialog within the screen.
    std::vector<Clip> clips;
    for (int i = 0; i < 300; ++i)
        clips.emplace_back(i * 10.0, i * 10.0 + 5.0);
    for (const char* language : layouttest::kLanguages) {
        SCOPED_TRACE(language);
        CutConfirmDialog dialog(clips, clips, translator_for_language(QLatin1String(language)));
        // No size is set explicitly, so adjustSize makes the size hint the opening size that gets
        // checked.
        dialog.adjustSize();
        check_opening_and_minimum(dialog);
    }
}

TEST_F(WindowLayouts, MainWindowEmptyAndWithAProject)
{
    testsupport::ScopedWorkDir work;
    testsupport::ScriptedPrompter prompts;
    AppConfig config;
    // One window serves both phases, first without a project and then with one, in both languages
    // each time.
    MainWindow window(config);
    for (const char* language : layouttest::kLanguages) {
        SCOPED_TRACE(language);
        window.set_language(QLatin1String(language));
        // The screen less 48 pixels for the title bar: 1366x720.
        window.resize(laptop_screen - QSize(0, 48));
        check_opening_and_minimum(window);
    }
    prompts.open_file_answers << testsupport::clip();
    // The clip queued just above is the scripted answer to the file prompt, so triggering New
    // creates a project from it.
    window.new_action()->trigger();
    // ASSERT because every check below needs the project to be loaded and the session idle.
    ASSERT_TRUE(testsupport::wait_for_idle(window.session()));
    ASSERT_TRUE(window.session().current_project());
    window.stop_thumbnail_thread();
    for (const char* language : layouttest::kLanguages) {
        SCOPED_TRACE(std::string("with a project, ") + language);
        window.set_language(QLatin1String(language));
        window.resize(laptop_screen - QSize(0, 48));
        check_opening_and_minimum(window);
    }
    // Background threads are stopped before the window is destroyed at the end of the scope.
    window.stop_all_threads();
}

TEST_F(WindowLayouts, MainWindowWithTheEffectsPanelAndAClipBeingEdited)
{
    testsupport::ScopedWorkDir work;
    testsupport::ScriptedPrompter prompts;
    AppConfig config;
    MainWindow window(config);
    prompts.open_file_answers << testsupport::clip();
    window.new_action()->trigger();
    ASSERT_TRUE(testsupport::wait_for_idle(window.session()));
    ASSERT_TRUE(window.session().current_project());
    window.stop_thumbnail_thread();
    window.effects_action()->setChecked(true);
    // Creating a clip shows the timeline's clip readout. The ASSERT makes sure its text is among
    // what gets measured.
    window.timeline()->on_create_clip_clicked();
    ASSERT_FALSE(window.timeline()->clip_readout_label()->isHidden());
    for (const char* language : layouttest::kLanguages) {
        SCOPED_TRACE(language);
        window.set_language(QLatin1String(language));
        window.resize(laptop_screen - QSize(0, 48));
        check_opening_and_minimum(window);
        // Checked after the minimum-size pass: squeezing the window must not hide the panel.
        EXPECT_TRUE(window.effects_panel()->isVisible());
    }
    window.stop_all_threads();
}

// The boxes the program shows itself (not through a scripted prompter): a tool's whole output or
// a text of hundreds of lines stays within the screen, its full text in the scrolling details.
TEST_F(WindowLayouts, BoxesNeverReachPastTheScreen)
{
    QStringList lines;
    // 300 long numbered lines, far more than can fit on a 768-pixel-high screen.
    for (int i = 1; i <= 300; ++i)
        lines << QStringLiteral("[libx264 @ 0x55d0] frame I:%1 Avg QP:20.51 size: 39044 una línea larga de salida").arg(i);
    const QString long_text = lines.join(QLatin1Char('\n'));

    // Each case has a name, a call that shows a modal box and blocks until it closes, and the text
    // the box's details must contain.
    const struct {
        const char* name;
        std::function<void()> show;
        QString details_hold;
    } cases[] = {
        {"critical box with the tool's output",
            [&] { Prompter().critical_with_details(nullptr, QStringLiteral("Error"), QStringLiteral("Falló la exportación"), long_text); },
            long_text},
        {"warning box with a long text",
            [&] { Prompter().warning(nullptr, QStringLiteral("Aviso"), long_text); }, long_text},
        {"question with a long text",
            [&] { Prompter().question(nullptr, QStringLiteral("¿Seguro?"), long_text); }, long_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool seen = false;
        QStringList found;
        QString details;
        QSize size;
        // The box is modal: it is checked and closed from inside its own event loop.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Without a modal box nothing is recorded. seen stays false, and the ASSERT after
            // show() reports it.
            if (!box)
                return;
            seen = QTest::qWaitForWindowExposed(box);
            QTest::qWait(50);
            size = box->size();
            found = layoutcheck::problems(*box);
            details = box->detailedText();
            // Ending the box ends its modal loop, so c.show() returns and the recorded values can
            // be checked.
            box->done(QMessageBox::Ok);
        });
        c.show();
        ASSERT_TRUE(seen);
        // The box's height must be at most the screen's 768 pixels, however long the text.
        EXPECT_LE(size.height(), laptop_screen.height());
        EXPECT_TRUE(found.isEmpty()) << joined(found).toStdString();
        EXPECT_TRUE(details.contains(c.details_hold)) << "the whole text is kept in the details";
    }
}

// The start-up splash stays above every window; a box shown while it is up (ffmpeg missing at
// start-up) must not end up under it.
TEST_F(WindowLayouts, ABoxShowsWithTheSplashOutOfTheWay)
{
    QPixmap picture(300, 200);
    picture.fill(Qt::darkBlue);
    // WindowStaysOnTopHint is what would keep the splash above a box shown while it is up.
    QSplashScreen splash(picture, Qt::WindowStaysOnTopHint);
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    bool splash_visible_with_box = true;
    // Runs inside the box's modal loop, so it reads the splash's visibility while the box is
    // showing.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        splash_visible_with_box = splash.isVisible();
        box->done(QMessageBox::Ok);
    });
    Prompter().critical(nullptr, QStringLiteral("Error crítico - FFmpeg no disponible"), QStringLiteral("FFmpeg no está disponible."));
    // The splash must already be hidden when the box appears.
    EXPECT_FALSE(splash_visible_with_box);
}
