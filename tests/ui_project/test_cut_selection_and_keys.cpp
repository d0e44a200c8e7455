/*
 * Tests cut selection in the main window: clicking the cut button with the playhead at 0 enters
 * cut mode and stores the 0 to 5 s selection both in memory and in the project file, and Escape
 * leaves cut mode and clears it. Each test first calls load_at_start, which builds a project from
 * a generated clip and freezes playback at 0; stored_edit_graph reads back what was written to
 * disk.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTimer>

#include "ProjectTestWindow.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/player/VideoPlayerWidget.h"

using projecttest::WindowFixture;
using testsupport::ClipOptions;

namespace {

class CutSelectionTest : public ::testing::Test, public WindowFixture {
protected:
    // A loaded 8-s project with the player paused and the playhead at the start.
    void load_at_start()
    {
        new_project(testsupport::clip(ClipOptions{320, 240, 8.0, 25, false, {}}));
        ASSERT_TRUE(window.session().current_project());
        stop_thumbnails();
        window.player()->player()->pause();
        // Stopped so nothing moves the timeline's position after it is set to 0 below.
        window.timeline_sync_timer()->stop();
        window.timeline()->set_position(0.0);
        window.show();
        // Key clicks sent to the window need it active, so the wait below must succeed first.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QJsonObject stored_edit_graph() const
    {
        QFile file(window.session().current_project()->project_file());
        // EXPECT rather than ASSERT: if the file does not open, the test goes on, the read yields
        // an empty object and the checks on its keys fail.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("edit_graph")).toObject();
    }
};

} // namespace

TEST_F(CutSelectionTest, ASelectionStartingAtZeroIsStoredAndSavedAtOnce)
{
    load_at_start();
    QTest::mouseClick(window.timeline()->cut_btn(), Qt::LeftButton);
    ASSERT_TRUE(window.timeline()->cut_mode());

    const EditGraph& graph = window.session().current_project()->edit_graph;
    ASSERT_TRUE(graph.cut_start);
    EXPECT_EQ(*graph.cut_start, 0.0) << "a bound of 0.0 is a real bound";
    EXPECT_EQ(graph.cut_end, std::optional<double>(5.0));
    EXPECT_EQ(graph.cut_segments, (std::vector<Clip>{{0.0, 5.0}}));

    const QJsonObject stored = stored_edit_graph();
    // The default of -1 keeps a missing key from reading as 0 and passing.
    EXPECT_EQ(stored.value(QStringLiteral("cut_start")).toDouble(-1), 0.0);
    EXPECT_EQ(stored.value(QStringLiteral("cut_end")).toDouble(), 5.0);
    EXPECT_EQ(stored.value(QStringLiteral("cut_segments")).toArray().size(), 1);
}

TEST_F(CutSelectionTest, EscapeLeavesCutModeAndClearsTheStoredSelection)
{
    load_at_start();
    // Escape outside cut mode changes nothing.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.timeline()->cut_mode());
    EXPECT_FALSE(window.session().current_project()->edit_graph.cut_start);

    QTest::mouseClick(window.timeline()->cut_btn(), Qt::LeftButton);
    ASSERT_TRUE(window.timeline()->cut_mode());
    ASSERT_TRUE(window.timeline()->cut_controls()->isVisible());

    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.timeline()->cut_mode());
    EXPECT_FALSE(window.timeline()->cut_controls()->isVisible());
    EXPECT_FALSE(window.session().current_project()->edit_graph.cut_start);
    EXPECT_FALSE(window.session().current_project()->edit_graph.cut_end);
    // isNull needs the key written as JSON null; a missing key gives an undefined value and fails
    // this check.
    EXPECT_TRUE(stored_edit_graph().value(QStringLiteral("cut_start")).isNull());
    EXPECT_TRUE(window.isVisible()) << "Escape does not close the window";
}
