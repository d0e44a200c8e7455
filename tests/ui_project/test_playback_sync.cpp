#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QTimer>

#include "ProjectTestWindow.h"
#include "ui/timeline/TimelineArea.h"
#include "ui/timeline/TimelineSlider.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/controllers/PlaybackController.h"

using projecttest::WindowFixture;
using testsupport::ClipOptions;

namespace {

class PlaybackSyncTest : public ::testing::Test, public WindowFixture {
protected:
    // A loaded 6-s project, paused with the player at `position_ms`.
    void load_paused_at(qint64 position_ms)
    {
        new_project(testsupport::clip(ClipOptions{320, 240, 6.0, 25, true, {}}));
        ASSERT_TRUE(window.session().current_project());
        QMediaPlayer* media = window.player()->player();
        ASSERT_TRUE(QTest::qWaitFor([&] { return media->duration() > 0; }, 10000));
        media->pause();
        // Through the player widget, which repeats a seek that the back end drops right after a pause.
        window.player()->set_position(position_ms);
        ASSERT_TRUE(QTest::qWaitFor([&] { return media->position() == position_ms; }, 5000)) << media->position();
        // The timer's own ticks would move the playhead behind the test's back.
        window.timeline_sync_timer()->stop();
    }
};

} // namespace

TEST_F(PlaybackSyncTest, ThePlayheadFollowsThePlayerOnlyBeyondATenthOfASecond)
{
    load_paused_at(2000);
    PlaybackController& sync = *window.playback_controller();

    const struct {
        double playhead;
        double after;
    } cases[] = {{2.05, 2.05}, {1.95, 1.95}, {2.09, 2.09}, {2.2, 2.0}, {1.5, 2.0}, {4.0, 2.0}};
    for (const auto& c : cases) {
        window.timeline()->set_position(c.playhead);
        sync.sync_timeline_with_player();
        EXPECT_DOUBLE_EQ(window.timeline()->current_position(), c.after) << c.playhead;
    }

    // Not while the user drags on the timeline.
    window.timeline()->set_position(4.0);
    window.timeline()->start_drag(TimelineWidget::drag_playhead());
    sync.sync_timeline_with_player();
    EXPECT_DOUBLE_EQ(window.timeline()->current_position(), 4.0);
    window.timeline()->end_drag();
    sync.sync_timeline_with_player();
    EXPECT_DOUBLE_EQ(window.timeline()->current_position(), 2.0);
}

TEST_F(PlaybackSyncTest, WithoutAProjectNothingMoves)
{
    window.timeline()->set_position(0.0);
    window.playback_controller()->sync_timeline_with_player();
    window.playback_controller()->on_timeline_position_changed(3.0);
    EXPECT_EQ(window.timeline()->current_position(), 0.0);
    EXPECT_FALSE(window.timeline_sync_timer()->isActive());
    EXPECT_EQ(window.player()->player()->position(), 0);
}

TEST_F(PlaybackSyncTest, ASeekFromTheTimelinePausesTheSyncFor200Ms)
{
    load_paused_at(0);
    window.timeline_sync_timer()->start();

    QElapsedTimer clock;
    clock.start();
    window.playback_controller()->on_timeline_position_changed(3.2567);
    EXPECT_FALSE(window.timeline_sync_timer()->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.player()->player()->position() == 3256; }, 5000))
        << window.player()->player()->position();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.timeline_sync_timer()->isActive(); }, 5000));
    EXPECT_GE(clock.elapsed(), 195);
}

TEST_F(PlaybackSyncTest, DraggingOnTheTimelineSeeksLiveAndTheSliderFollows)
{
    window.resize(1200, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    load_paused_at(0);
    PlaybackController& sync = *window.playback_controller();
    EXPECT_EQ(sync.scrub_interval(), 60);
    // Long: the moves below all fall into one interval.
    sync.set_scrub_interval(5000);
    TimelineWidget& timeline = *window.timeline();
    QWidget* area = timeline.timeline_area();
    QMediaPlayer* media = window.player()->player();
    TimelineSlider* slider = window.player()->time_slider();
    const auto at = [&](double seconds) {
        return QPoint(int(std::lround(timeline.time_mapper(area->width()).x_of(seconds))), area->height() / 3);
    };

    // The press seeks at once.
    QTest::mousePress(area, Qt::LeftButton, {}, at(1.0));
    ASSERT_TRUE(timeline.dragging());
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(media->position() - 1000) < 100; }, 5000)) << media->position();
    // The first move of the drag seeks at once too; the slider is where the playhead is.
    QTest::mouseMove(area, at(2.0));
    const auto ms = [&] { return qint64(timeline.current_position() * 1000.0); };
    EXPECT_EQ(slider->value(), ms());
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(media->position() - ms()) < 100; }, 5000)) << media->position();
    // Further moves within the interval: the slider follows each, the player waits.
    QTest::mouseMove(area, at(3.0));
    QTest::mouseMove(area, at(4.0));
    EXPECT_EQ(slider->value(), ms());
    QTest::qWait(400);
    EXPECT_LT(media->position(), 2500) << "held back within the interval";
    EXPECT_EQ(slider->value(), ms()) << "the player's reports do not pull the handle back";
    EXPECT_NEAR(timeline.current_position(), 4.0, 0.2) << "the sync leaves a dragged playhead alone";
    // Letting go seeks where the drag ended, at once.
    QTest::mouseRelease(area, Qt::LeftButton, {}, at(4.0));
    const qint64 end = ms();
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(media->position() - end) < 100; }, 5000)) << media->position();

    // With a short interval a drag that pauses lands where it paused, without letting go.
    sync.set_scrub_interval(80);
    QTest::mousePress(area, Qt::LeftButton, {}, at(1.0));
    QTest::mouseMove(area, at(2.0));
    QTest::mouseMove(area, at(5.0));
    const qint64 paused = ms();
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(media->position() - paused) < 100; }, 5000)) << media->position();
    QTest::mouseRelease(area, Qt::LeftButton, {}, at(5.0));
}
