/*
 * Checks how the effects panel follows the window's project session. With no project the panel is
 * disabled and hidden. On load it takes the project's video path and stored effects, and each
 * checkbox click rebuilds the filter graph, logs the active effects and writes them to the project
 * file. The playback sync hands it the player position. The second test counts frame-extractor
 * starts to show that preview extraction happens only while View -> Effects keeps the panel shown.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QScrollArea>
#include <QTimer>

#include "ProjectTestWindow.h"
#include "ui/effects/EffectControl.h"
#include "ui/effects/EffectsPanel.h"
#include "core/media/FrameExtractor.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/controllers/PlaybackController.h"
#include "ui/controllers/ProjectController.h"

using projecttest::WindowFixture;
using testsupport::LogCapture;

namespace {

class EffectsWiringTest : public ::testing::Test, public WindowFixture {
protected:
    // Searches the panel's controls by effect name and returns nullptr when none matches; callers
    // dereference the result directly, so every name they pass must exist in the panel.
    EffectControl* control(const QString& name) const
    {
        for (EffectControl* c : window.effects_panel()->effect_controls())
            if (c->effect_name() == name)
                return c;
        return nullptr;
    }

    QJsonArray stored_effects() const
    {
        // Reads the saved file rather than the in-memory project, so a match proves the change was
        // written to disk and not only stored.
        QFile file(window.session().current_project()->project_file());
        // EXPECT rather than ASSERT because gtest's fatal assertions need a void function; a
        // failed open reads nothing and yields an empty array.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // Any absent key on the way to edit_graph.effects converts to an empty object or array, so
        // a missing section reads as no effects.
        return QJsonDocument::fromJson(file.readAll())
            .object()
            .value(QStringLiteral("edit_graph"))
            .toObject()
            .value(QStringLiteral("effects"))
            .toArray();
    }
};

// Returns the enabled flag of the first entry with that name; an absent entry counts as disabled,
// so the check after unticking passes whether the entry is kept with false or dropped.
bool enabled_in(const QJsonArray& effects, const QString& name)
{
    for (const QJsonValue& effect : effects)
        if (effect.toObject().value(QStringLiteral("name")).toString() == name)
            return effect.toObject().value(QStringLiteral("enabled")).toBool();
    return false;
}

} // namespace

TEST_F(EffectsWiringTest, ThePanelFollowsTheProjectAndItsChangesAreStoredAndSaved)
{
    EffectsPanel& panel = *window.effects_panel();
    EXPECT_FALSE(panel.isEnabled());
    EXPECT_FALSE(panel.isVisible());
    // In the window, beside the player, hidden until View -> Effects.
    EXPECT_EQ(panel.window(), &window);
    EXPECT_EQ(window.effects_area()->widget(), &panel);
    // Empty until a project is loaded.
    EXPECT_FALSE(panel.video_path());

    // Without a project a change is ignored.
    control(QStringLiteral("sharpen"))->enable_check()->click();
    // The ignored click must not have created a project.
    EXPECT_FALSE(window.session().current_project());

    new_project(testsupport::clip());
    ASSERT_TRUE(window.session().current_project());
    stop_thumbnails();
    EXPECT_TRUE(panel.isEnabled());
    ASSERT_TRUE(panel.video_path());
    EXPECT_EQ(*panel.video_path(), window.session().current_project()->input_path);
    EXPECT_FALSE(panel.filtergraph()) << "no effect enabled: no filter graph";
    EXPECT_FALSE(panel.effects()[0].enabled) << "loading the project's effects reset the controls";

    // Started here so the log checks only see lines from the clicks below.
    LogCapture log;
    control(QStringLiteral("sharpen"))->enable_check()->click();
    ASSERT_FALSE(window.session().current_project()->edit_graph.effects.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("Efectos actualizados - Activos: sharpen")));
    EXPECT_TRUE(log.contains(QStringLiteral("Proyecto guardado con efectos actualizados")));
    ASSERT_TRUE(panel.filtergraph());
    // Enabling sharpen puts an unsharp filter into the graph.
    EXPECT_TRUE(panel.filtergraph()->contains(QStringLiteral("unsharp")));
    EXPECT_TRUE(enabled_in(stored_effects(), QStringLiteral("sharpen")));

    // A second click unticks sharpen, leaving no effect active.
    control(QStringLiteral("sharpen"))->enable_check()->click();
    EXPECT_TRUE(log.contains(QStringLiteral("Efectos actualizados - Sin efectos activos")));
    EXPECT_FALSE(panel.filtergraph());
    EXPECT_FALSE(enabled_in(stored_effects(), QStringLiteral("sharpen")));

    // Reopening a project with stored effects puts them into the panel.
    control(QStringLiteral("deband"))->enable_check()->click();
    // Kept before new_project replaces the current project, so the folder holding the deband
    // setting can be reopened.
    const QString folder = window.session().current_project()->project_path;
    new_project(testsupport::clip());
    stop_thumbnails();
    // The test relies on deband being the third entry of effects(); the fresh project starts with
    // it off.
    EXPECT_FALSE(panel.effects()[2].enabled);
    // Loading the saved folder through the controller, unlike new_project, carries its stored
    // effects into the panel.
    window.project_controller()->load_project_into_ui(window.project_manager().load_project(folder));
    wait_idle();
    stop_thumbnails();
    EXPECT_TRUE(panel.effects()[2].enabled);
    ASSERT_TRUE(panel.filtergraph());
    EXPECT_TRUE(panel.filtergraph()->contains(QStringLiteral("deband")));

    // The sync step hands the player's position to the panel.
    QMediaPlayer* media = window.player()->player();
    // The seek waits until the media has loaded and reports a duration.
    ASSERT_TRUE(QTest::qWaitFor([&] { return media->duration() > 0; }, 10000));
    media->pause();
    window.player()->set_position(1500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return media->position() == 1500; }, 5000));
    window.playback_controller()->sync_timeline_with_player();
    // 1500 ms on the player arrives as 1.5, so the panel's position is in seconds.
    EXPECT_DOUBLE_EQ(panel.current_position(), 1.5);
}

TEST_F(EffectsWiringTest, ThePreviewRunsFfmpegOnlyWhileViewEffectsShowsThePanel)
{
    // The window is really shown, so the panel's visibility follows the action and not an unshown
    // parent.
    window.resize(1280, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EffectsPanel& panel = *window.effects_panel();
    int starts = 0;
    // Counts every extraction start; the signal's qint64 argument is ignored.
    QObject::connect(&panel.frame_extractor(), &FrameExtractor::started, &panel, [&](qint64) { ++starts; });

    new_project(testsupport::clip());
    ASSERT_TRUE(window.session().current_project());
    stop_thumbnails();
    // Playing, with the sync feeding the panel the moving position: over a full preview interval
    // nothing is extracted for a panel nobody sees.
    ASSERT_FALSE(window.effects_action()->isChecked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.video_path().has_value(); }, 5000));
    // One preview interval plus a 500 ms margin, long enough for a timer-driven extraction to have
    // fired had the hidden panel been extracting.
    QTest::qWait(panel.timing().preview_interval_ms + 500);
    EXPECT_EQ(starts, 0);

    window.effects_action()->trigger();
    ASSERT_TRUE(panel.isVisible());
    // Showing the panel extracts the current frame at once, exactly once.
    EXPECT_EQ(starts, 1) << "a frame of the current position at once";

    window.effects_action()->trigger();
    // Counted after hiding, so only starts that happen while hidden would break the check below.
    const int shown_starts = starts;
    QTest::qWait(panel.timing().preview_interval_ms + 500);
    EXPECT_EQ(starts, shown_starts);
}
