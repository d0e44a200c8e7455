#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QAudioOutput>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include "../ui_project/ProjectTestWindow.h"
#include "IdleJob.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "core/base/Logger.h"
#include "core/jobs/JobHost.h"
#include "core/model/EditorSession.h"
#include "core/store/AppConfig.h"
#include "ui/controllers/EditController.h"
#include "ui/controllers/KeyController.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Translations.h"
#include "ui/timeline/ClipHistory.h"
#include "ui/timeline/TimelineArea.h"
#include "ui/timeline/TimelineSlider.h"
#include "ui/timeline/TimelineWidget.h"

namespace {

constexpr double kFrame = 1.0 / 25.0; // the generated clips run at 25 frames per second
constexpr double kEps = 1e-6;

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class KeysTest : public ::testing::Test, public projecttest::WindowFixture {
protected:
    void SetUp() override
    {
        // The language is stored once, so that "the settings file did not change" has a file to compare.
        config.set_language(QStringLiteral("es"));
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    TimelineWidget& timeline() const { return *window.timeline(); }
    VideoPlayerWidget& player() const { return *window.player(); }

    // An 8-second 320x240 clip at 25 frames per second, loaded through File -> New Project.
    void load_project(double seconds = 8.0, const QString& name = QString())
    {
        testsupport::ClipOptions options;
        options.seconds = seconds;
        options.extra_name = name;
        prompts.open_file_answers << testsupport::clip(options);
        window.new_action()->trigger();
        ASSERT_TRUE(testsupport::wait_for_idle(window.session()));
        ASSERT_TRUE(window.session().current_project());
        ASSERT_TRUE(window.session().current_metadata());
        pause_player();
        prompts.boxes.clear();
    }

    QString project_file() const { return window.session().current_project()->project_file(); }

    std::vector<Clip> saved_clips() const
    {
        std::ifstream in(project_file().toStdString());
        const nlohmann::json json = nlohmann::json::parse(in);
        std::vector<Clip> clips;
        for (const auto& clip : json.at("edit_graph").at("cut_segments"))
            clips.emplace_back(clip.at(0).get<double>(), clip.at(1).get<double>());
        return clips;
    }

    void pause_player()
    {
        if (player().is_playing())
            player().player()->pause();
        ASSERT_TRUE(QTest::qWaitFor([&] { return player().player()->playbackState() != QMediaPlayer::PlayingState; }));
    }

    // The clip track as the user left it: `clips` in cut mode, the one at `active` being edited,
    // the playhead at `position`; this is the start of the edit history.
    void set_clips(const std::vector<Clip>& clips, std::optional<int> active, double position)
    {
        timeline().set_cut_times(std::nullopt, std::nullopt, clips);
        timeline().enter_cut_mode();
        if (active)
            timeline()._set_active_segment(active);
        timeline().set_position(position);
        timeline().reset_edit_history();
    }

    // Presses `key` where the keyboard focus is (the window itself when nothing has it).
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : static_cast<QWidget*>(&window), key, modifiers);
    }

    bool wait_playing() const
    {
        return QTest::qWaitFor([&] { return player().player()->playbackState() == QMediaPlayer::PlayingState; }, 5000);
    }
};

// --- every key, wherever the focus is -----------------------------------------------------

// What one key must do from the same start: clips (4, 6) being edited and (0.5, 1.5), the
// playhead paused at 5 s, and an edit history of (4, 5.5) -> (4, 6) -> (4, 6.52) with the last
// step undone, so that both undo and redo have a step. Edited edges land on frames (25 per second).
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The playhead afterwards; absent: not checked (the player runs). `from_end`: counted back from
    // the video's end.
    std::optional<double> position;
    bool from_end;
    bool plays;
    std::vector<Clip> clips;
};

const std::vector<Clip> kStartClips{{0.5, 1.5}, {4.0, 6.0}};

const std::vector<KeyCase>& key_cases()
{
    static const std::vector<KeyCase> cases{
        {"Space plays", Qt::Key_Space, Qt::NoModifier, std::nullopt, false, true, kStartClips},
        {"Left one frame back", Qt::Key_Left, Qt::NoModifier, 5.0 - kFrame, false, false, kStartClips},
        {"Right one frame on", Qt::Key_Right, Qt::NoModifier, 5.0 + kFrame, false, false, kStartClips},
        {"Shift+Left one second back", Qt::Key_Left, Qt::ShiftModifier, 4.0, false, false, kStartClips},
        {"Shift+Right one second on", Qt::Key_Right, Qt::ShiftModifier, 6.0, false, false, kStartClips},
        {"Home to the start", Qt::Key_Home, Qt::NoModifier, 0.0, false, false, kStartClips},
        {"End to the last frame", Qt::Key_End, Qt::NoModifier, kFrame, true, false, kStartClips},
        {"J one second back", Qt::Key_J, Qt::NoModifier, 4.0, false, false, kStartClips},
        {"K stays paused", Qt::Key_K, Qt::NoModifier, 5.0, false, false, kStartClips},
        {"L plays", Qt::Key_L, Qt::NoModifier, std::nullopt, false, true, kStartClips},
        {"I moves the in", Qt::Key_I, Qt::NoModifier, 5.0, false, false, {{0.5, 1.5}, {5.0, 6.0}}},
        {"O moves the out", Qt::Key_O, Qt::NoModifier, 5.0, false, false, {{0.5, 1.5}, {4.0, 5.0}}},
        {"Delete removes the active clip", Qt::Key_Delete, Qt::NoModifier, 5.0, false, false, {{0.5, 1.5}}},
        {"Ctrl+Z undoes", Qt::Key_Z, Qt::ControlModifier, 5.0, false, false, {{0.5, 1.5}, {4.0, 5.5}}},
        {"Ctrl+Shift+Z redoes", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 5.0, false, false,
            {{0.5, 1.5}, {4.0, 6.52}}},
        {"Ctrl+Y redoes", Qt::Key_Y, Qt::ControlModifier, 5.0, false, false, {{0.5, 1.5}, {4.0, 6.52}}},
    };
    return cases;
}

struct FocusTarget {
    const char* name;
    std::function<QWidget*(MainWindow&)> widget; // null: nothing has the focus
};

std::vector<FocusTarget> focus_targets()
{
    return {
        {"nothing", nullptr},
        {"play button", [](MainWindow& w) -> QWidget* { return w.player()->play_btn(); }},
        {"mute button", [](MainWindow& w) -> QWidget* { return w.player()->mute_btn(); }},
        {"volume slider", [](MainWindow& w) -> QWidget* { return w.player()->volume_slider(); }},
        {"position slider", [](MainWindow& w) -> QWidget* { return w.player()->time_slider(); }},
        {"timeline track", [](MainWindow& w) -> QWidget* { return w.timeline()->timeline_area(); }},
        {"create clip button", [](MainWindow& w) -> QWidget* { return w.timeline()->cut_btn(); }},
        {"crop button", [](MainWindow& w) -> QWidget* { return w.timeline()->crop_btn(); }},
        {"apply button", [](MainWindow& w) -> QWidget* { return w.timeline()->apply_cut_btn(); }},
        {"delete button", [](MainWindow& w) -> QWidget* { return w.timeline()->delete_clip_btn(); }},
        {"cancel button", [](MainWindow& w) -> QWidget* { return w.timeline()->cancel_cut_btn(); }},
        {"zoom out button", [](MainWindow& w) -> QWidget* { return w.timeline()->zoom_out_btn(); }},
        {"zoom reset button", [](MainWindow& w) -> QWidget* { return w.timeline()->zoom_reset_btn(); }},
        {"zoom in button", [](MainWindow& w) -> QWidget* { return w.timeline()->zoom_in_btn(); }},
        {"ES button", [](MainWindow& w) -> QWidget* { return w.language_spanish_button(); }},
        {"EN button", [](MainWindow& w) -> QWidget* { return w.language_english_button(); }},
    };
}

class KeyWithFocusTest : public KeysTest, public ::testing::WithParamInterface<std::size_t> { };

// The key does its action and nothing else, even on a control that holds the focus (a click no
// longer gives it, but a program may): the focused control is not pressed, moved or toggled.
TEST_P(KeyWithFocusTest, EachKeyDoesItsActionAndNothingElse)
{
    const FocusTarget target = focus_targets()[GetParam()];
    load_project();
    const QString settings_path = config.config_path();
    const QByteArray settings_before = file_bytes(settings_path);
    ASSERT_FALSE(settings_before.isEmpty());

    for (const KeyCase& c : key_cases()) {
        SCOPED_TRACE(std::string(target.name) + ": " + c.name);
        pause_player();
        player().player()->setPlaybackRate(1.0);
        set_clips({{0.5, 1.5}, {4.0, 5.5}}, 1, 5.0);
        for (double end : {6.0, 6.52}) {
            timeline().set_cut_end(end);
            timeline()._emit_cut_changed();
        }
        ASSERT_TRUE(timeline().undo_clip_edit());
        ASSERT_EQ(timeline().cut_segments(), kStartClips);
        const QByteArray project_before = file_bytes(project_file());
        const double volume = player().audio_output()->volume();
        const int volume_slider = player().volume_slider()->value();
        const double zoom = timeline().zoom_level();
        const bool muted = player().audio_output()->isMuted();

        if (target.widget) {
            QWidget* widget = target.widget(window);
            widget->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), widget);
        } else if (QWidget* focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        press(c.key, c.modifiers);

        EXPECT_EQ(timeline().cut_segments(), c.clips);
        if (c.position) {
            const double expected = c.from_end ? timeline().duration() - *c.position : *c.position;
            EXPECT_NEAR(timeline().current_position(), expected, kEps);
        }
        if (c.plays)
            EXPECT_TRUE(wait_playing());
        else
            EXPECT_NE(player().player()->playbackState(), QMediaPlayer::PlayingState);
        if (c.clips != kStartClips)
            EXPECT_EQ(saved_clips(), c.clips);
        else
            EXPECT_EQ(file_bytes(project_file()), project_before);
        EXPECT_EQ(file_bytes(settings_path), settings_before);
        EXPECT_EQ(window.session().language(), QStringLiteral("es"));
        EXPECT_EQ(player().audio_output()->volume(), volume);
        EXPECT_EQ(player().volume_slider()->value(), volume_slider);
        EXPECT_EQ(player().audio_output()->isMuted(), muted);
        EXPECT_EQ(timeline().zoom_level(), zoom);
        EXPECT_TRUE(timeline().cut_mode());
        EXPECT_TRUE(prompts.boxes.isEmpty());
        EXPECT_EQ(prompts.dialogs_run, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Focus, KeyWithFocusTest, ::testing::Range<std::size_t>(0, focus_targets().size()),
    [](const ::testing::TestParamInfo<std::size_t>& info) {
        std::string name = focus_targets()[info.param].name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A click on a button or slider of the window leaves the keyboard focus where it was, so the
// next key is the window's: after "Crear clip", Space plays instead of making a second clip;
// after EN, Space does not store the language again; Home after the volume moves the playhead.
TEST_F(KeysTest, ClicksOnControlsLeaveTheKeysToTheWindow)
{
    load_project();
    timeline().set_position(2.0);
    const auto click = [](QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); };

    click(timeline().cut_btn());
    ASSERT_EQ(timeline().cut_segments().size(), 1u);
    EXPECT_NE(QApplication::focusWidget(), timeline().cut_btn());
    press(Qt::Key_Space);
    EXPECT_EQ(timeline().cut_segments().size(), 1u);
    EXPECT_TRUE(wait_playing());
    pause_player();

    click(window.language_english_button());
    ASSERT_EQ(window.session().language(), QStringLiteral("en"));
    const QByteArray settings = file_bytes(config.config_path());
    EXPECT_NE(QApplication::focusWidget(), window.language_english_button());
    press(Qt::Key_Space);
    EXPECT_EQ(file_bytes(config.config_path()), settings);
    EXPECT_TRUE(wait_playing());
    pause_player();

    click(player().volume_slider());
    EXPECT_NE(QApplication::focusWidget(), player().volume_slider());
    const int clicked_volume = player().volume_slider()->value();
    timeline().set_position(3.0);
    press(Qt::Key_Home);
    press(Qt::Key_Left);
    EXPECT_EQ(player().volume_slider()->value(), clicked_volume);
    EXPECT_NEAR(timeline().current_position(), 0.0, kEps);

    // Every button and slider of the player, the timeline and the language switch.
    QList<QWidget*> controls;
    for (QWidget* area : {static_cast<QWidget*>(window.player()), static_cast<QWidget*>(window.timeline()),
             window.language_spanish_button()->parentWidget()}) {
        for (QAbstractButton* button : area->findChildren<QAbstractButton*>())
            controls << button;
        for (QAbstractSlider* slider : area->findChildren<QAbstractSlider*>())
            controls << slider;
    }
    ASSERT_GE(controls.size(), 14);
    for (QWidget* control : controls)
        EXPECT_EQ(control->focusPolicy(), Qt::NoFocus)
            << control->metaObject()->className() << " " << control->objectName().toStdString();
}

// --- transport ----------------------------------------------------------------------------

TEST_F(KeysTest, FrameStepsLandOnFrameStartsAndStayInsideTheVideo)
{
    load_project();
    timeline().set_position(1.013); // between two frames
    press(Qt::Key_Right);
    EXPECT_NEAR(timeline().current_position(), 26 * kFrame, kEps);
    press(Qt::Key_Right);
    press(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_NEAR(timeline().current_position(), 27 * kFrame - 1.0, kEps);
    press(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_NEAR(timeline().current_position(), 0.0, kEps);
    press(Qt::Key_Left);
    EXPECT_NEAR(timeline().current_position(), 0.0, kEps);
    press(Qt::Key_End);
    EXPECT_NEAR(timeline().current_position(), timeline().duration() - kFrame, kEps);
    press(Qt::Key_Right, Qt::ShiftModifier);
    press(Qt::Key_Right);
    EXPECT_NEAR(timeline().current_position(), timeline().duration() - kFrame, kEps);
}

TEST_F(KeysTest, ArrowsPauseARunningPlayerWhereItIs)
{
    load_project();
    press(Qt::Key_Space);
    ASSERT_TRUE(wait_playing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player().position_ms() > 500; }, 5000));
    press(Qt::Key_Right);
    EXPECT_NE(player().player()->playbackState(), QMediaPlayer::PlayingState);
    const double position = timeline().current_position();
    EXPECT_GT(position, 0.5);
    EXPECT_NEAR(std::remainder(position, kFrame), 0.0, kEps);
    press(Qt::Key_Space);
    ASSERT_TRUE(wait_playing());
    press(Qt::Key_Space);
    EXPECT_NE(player().player()->playbackState(), QMediaPlayer::PlayingState);

    // The player follows the playhead.
    press(Qt::Key_Home);
    press(Qt::Key_Right, Qt::ShiftModifier);
    press(Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(player().position_ms() - 1040) <= 40; }, 5000))
        << player().position_ms();
}

TEST_F(KeysTest, LRunsFasterEachTimeAndKStopsAtNormalSpeed)
{
    load_project();
    QMediaPlayer& media = *player().player();
    press(Qt::Key_L);
    ASSERT_TRUE(wait_playing());
    EXPECT_EQ(media.playbackRate(), 1.0);
    press(Qt::Key_L);
    EXPECT_EQ(media.playbackRate(), 2.0);
    press(Qt::Key_L);
    press(Qt::Key_L);
    EXPECT_EQ(media.playbackRate(), KeyController::MAX_SHUTTLE_RATE);
    press(Qt::Key_K);
    EXPECT_NE(media.playbackState(), QMediaPlayer::PlayingState);
    EXPECT_EQ(media.playbackRate(), 1.0);
    timeline().set_position(3.0);
    press(Qt::Key_J);
    press(Qt::Key_J);
    EXPECT_NEAR(timeline().current_position(), 1.0, kEps);
}

// --- marking in and out -------------------------------------------------------------------

struct MarkCase {
    const char* name;
    std::vector<Clip> clips;
    std::optional<int> active;
    double playhead;
    Qt::Key key;
    std::vector<Clip> expected; // equal to `clips`: refused
    const char* alert;          // the alert's key when refused, else null
};

TEST_F(KeysTest, InAndOutFollowTheClipRules)
{
    load_project();
    // Playheads lie on frames (25 per second): the edges they set snap to frames.
    const std::vector<MarkCase> cases{
        {"I with no clip makes one at the playhead", {}, std::nullopt, 1.0, Qt::Key_I, {{1.0, 6.0}}, nullptr},
        {"I near the end makes a short one", {}, std::nullopt, 6.48, Qt::Key_I, {{6.48, 7.48}}, nullptr},
        {"O with no clip makes one ending at the playhead", {}, std::nullopt, 7.0, Qt::Key_O, {{2.0, 7.0}}, nullptr},
        {"O after a clip keeps its protected edge", {{0.5, 1.5}}, std::nullopt, 3.0, Qt::Key_O,
            {{0.5, 1.5}, {2.0, 3.0}}, nullptr},
        {"O too near the start", {}, std::nullopt, 0.5, Qt::Key_O, {}, "timeline_alert_no_space"},
        {"I with no active clip inside a clip", {{2.0, 4.0}}, std::nullopt, 3.0, Qt::Key_I, {{2.0, 4.0}},
            "timeline_alert_protected_area"},
        {"O with no active clip inside a clip", {{2.0, 4.0}}, std::nullopt, 3.0, Qt::Key_O, {{2.0, 4.0}},
            "timeline_alert_protected_area"},
        {"I moves the active clip's in", {{2.0, 4.0}}, 0, 1.0, Qt::Key_I, {{1.0, 4.0}}, nullptr},
        {"O moves the active clip's out", {{2.0, 4.0}}, 0, 5.52, Qt::Key_O, {{2.0, 5.52}}, nullptr},
        {"I inside another clip", {{1.0, 2.0}, {4.0, 6.0}}, 1, 1.5, Qt::Key_I, {{1.0, 2.0}, {4.0, 6.0}},
            "timeline_alert_clip_overlap"},
        {"I on another clip's protected edge", {{1.0, 2.0}, {4.0, 6.0}}, 1, 2.1, Qt::Key_I, {{1.0, 2.0}, {4.0, 6.0}},
            "timeline_alert_clip_overlap"},
        {"O inside another clip", {{1.0, 2.0}, {4.0, 6.0}}, 0, 5.0, Qt::Key_O, {{1.0, 2.0}, {4.0, 6.0}},
            "timeline_alert_clip_overlap"},
        {"I after the active clip's out starts a new clip", {{1.0, 2.0}}, 0, 2.52, Qt::Key_I, {{1.0, 2.0}, {2.52, 7.52}},
            nullptr},
        {"O before the active clip's in ends a new clip", {{4.0, 6.0}}, 0, 3.0, Qt::Key_O, {{2.0, 3.0}, {4.0, 6.0}},
            nullptr},
        {"I after the active clip's out with no room", {{1.0, 2.0}, {4.0, 6.0}}, 0, 3.5, Qt::Key_I,
            {{1.0, 2.0}, {4.0, 6.0}}, "timeline_alert_no_space"},
        {"O up to the next clip's protected edge", {{1.0, 2.0}, {4.0, 6.0}}, 0, 3.8, Qt::Key_O,
            {{1.0, 3.8}, {4.0, 6.0}}, nullptr},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        timeline().rule_alert_label()->hide();
        set_clips(c.clips, c.active, c.playhead);
        timeline()._emit_cut_changed(); // the project file holds the start
        const std::vector<Clip> saved_before = saved_clips();
        press(c.key);
        ASSERT_EQ(timeline().cut_segments().size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(timeline().cut_segments()[i].first, c.expected[i].first, kEps);
            EXPECT_NEAR(timeline().cut_segments()[i].second, c.expected[i].second, kEps);
        }
        if (c.alert) {
            EXPECT_TRUE(timeline().rule_alert_label()->isVisible());
            EXPECT_EQ(
                timeline().rule_alert_label()->text(), translate(QStringLiteral("es"), QString::fromLatin1(c.alert)));
            EXPECT_EQ(saved_clips(), saved_before);
            EXPECT_FALSE(timeline().can_undo());
        } else {
            EXPECT_FALSE(timeline().rule_alert_label()->isVisible());
            EXPECT_EQ(saved_clips(), timeline().cut_segments());
            // The marked clip is the one being edited.
            ASSERT_TRUE(timeline().active_cut_index());
            EXPECT_TRUE(timeline().can_undo());
        }
    }
    EXPECT_TRUE(prompts.boxes.isEmpty());
}

TEST_F(KeysTest, DeleteWithoutAnActiveClipRemovesNothing)
{
    load_project();
    set_clips({{1.0, 2.0}, {4.0, 6.0}}, std::nullopt, 5.0);
    press(Qt::Key_Delete);
    EXPECT_EQ(timeline().cut_segments(), (std::vector<Clip>{{1.0, 2.0}, {4.0, 6.0}}));
    EXPECT_FALSE(timeline().can_undo());
}

// --- undo and redo ------------------------------------------------------------------------

struct EditCase {
    const char* name;
    std::vector<Clip> before;
    std::optional<int> active;
    std::function<void()> edit;
    std::vector<Clip> after;
};

class UndoTest : public KeysTest {
public:
    void drag(double from_seconds, double to_seconds)
    {
        TimelineArea* area = timeline().timeline_area();
        const auto mapper = timeline().time_mapper(area->width());
        const int y = area->height() / 2;
        const QPoint from(int(std::lround(mapper.x_of(from_seconds))), y);
        const QPoint to(int(std::lround(mapper.x_of(to_seconds))), y);
        QTest::mousePress(area, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), area->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(area, &move);
        QTest::mouseRelease(area, Qt::LeftButton, {}, to);
    }
};

TEST_F(UndoTest, EveryKindOfClipEditIsUndoneAndRedone)
{
    load_project();
    const auto click = [](QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); };
    const std::vector<EditCase> cases{
        {"create with the button", {{0.5, 1.5}}, std::nullopt,
            [&] {
                timeline().set_position(2.0);
                click(timeline().cut_btn());
            },
            {{0.5, 1.5}, {2.0, 7.0}}},
        {"create with I", {}, std::nullopt, [&] { press(Qt::Key_I); }, {{5.0, 6.0}}},
        {"drag an edge", {{2.0, 4.0}}, 0, [&] { drag(4.0, 5.0); }, {{2.0, 5.0}}},
        {"move an edge with O", {{2.0, 4.0}}, 0, [&] { press(Qt::Key_O); }, {{2.0, 5.0}}},
        {"delete with the button", {{0.5, 1.5}, {2.0, 4.0}}, 1, [&] { click(timeline().delete_clip_btn()); },
            {{0.5, 1.5}}},
        {"delete with the key", {{0.5, 1.5}, {2.0, 4.0}}, 0, [&] { press(Qt::Key_Delete); }, {{2.0, 4.0}}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_clips(c.before, c.active, 5.0);
        timeline()._emit_cut_changed();
        ASSERT_FALSE(timeline().can_undo());
        c.edit();
        ASSERT_EQ(timeline().cut_segments().size(), c.after.size());
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_NEAR(timeline().cut_segments()[i].first, c.after[i].first, 0.05);
            EXPECT_NEAR(timeline().cut_segments()[i].second, c.after[i].second, 0.05);
        }
        const std::vector<Clip> edited = timeline().cut_segments();
        EXPECT_TRUE(window.key_controller()->action(KeyController::Key::undo)->isEnabled());

        press(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(timeline().cut_segments(), c.before);
        EXPECT_EQ(saved_clips(), c.before);
        EXPECT_FALSE(window.key_controller()->action(KeyController::Key::undo)->isEnabled());
        EXPECT_TRUE(window.key_controller()->action(KeyController::Key::redo)->isEnabled());
        press(Qt::Key_Z, Qt::ControlModifier); // nothing older
        EXPECT_EQ(timeline().cut_segments(), c.before);

        press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(timeline().cut_segments(), edited);
        EXPECT_EQ(saved_clips(), edited);
        press(Qt::Key_Y, Qt::ControlModifier); // nothing newer
        EXPECT_EQ(timeline().cut_segments(), edited);
    }
}

TEST_F(UndoTest, ClearingTheSelectionIsUndoneWithTheClipBeingEdited)
{
    load_project();
    set_clips({{2.0, 4.0}}, 0, 3.0);
    QTest::mouseClick(timeline().cancel_cut_btn(), Qt::LeftButton);
    ASSERT_FALSE(timeline().active_cut_index());
    ASSERT_FALSE(timeline().cut_mode());
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(timeline().active_cut_index(), std::optional<int>(0));
    EXPECT_TRUE(timeline().cut_mode());
    // The clip being edited again: O moves its out.
    timeline().set_position(5.0);
    press(Qt::Key_O);
    EXPECT_EQ(timeline().cut_segments(), (std::vector<Clip>{{2.0, 5.0}}));
}

TEST_F(UndoTest, ANewEditDropsTheRedoSteps)
{
    load_project();
    set_clips({}, std::nullopt, 1.0);
    press(Qt::Key_I); // (1, 6)
    timeline().set_position(4.0);
    press(Qt::Key_O); // (1, 4)
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(timeline().cut_segments(), (std::vector<Clip>{{1.0, 6.0}}));
    timeline().set_position(2.0);
    press(Qt::Key_I); // (2, 6)
    EXPECT_FALSE(timeline().can_redo());
    press(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(timeline().cut_segments(), (std::vector<Clip>{{2.0, 6.0}}));
    press(Qt::Key_Z, Qt::ControlModifier);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(timeline().cut_segments().empty());
}

// The apply button tidies the clip list (too close a clip is dropped) before it asks; a declined
// cut keeps the tidied list, and undo brings back the list as the user left it.
TEST_F(UndoTest, TheListTidiedByADeclinedCutIsAStepOfItsOwn)
{
    load_project();
    const std::vector<Clip> made{{1.0, 3.0}, {3.1, 5.0}};
    set_clips(made, 0, 2.0);
    QTest::mouseClick(timeline().apply_cut_btn(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::wait_for_idle(window.session()));
    ASSERT_EQ(prompts.dialogs_run, 1);  // the confirmation, declined
    // As a window manager does when a dialog closes, the window takes the keys again.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(timeline().cut_segments(), (std::vector<Clip>{{1.0, 3.0}}));
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(timeline().cut_segments(), made);
    EXPECT_EQ(saved_clips(), made);
    press(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(timeline().cut_segments(), (std::vector<Clip>{{1.0, 3.0}}));
}

TEST_F(UndoTest, TheHistoryStartsAgainWhenAProjectLoadsOrTheVideoIsReplaced)
{
    load_project();
    set_clips({}, std::nullopt, 1.0);
    press(Qt::Key_I);
    ASSERT_TRUE(timeline().can_undo());

    // Another project: its clips are where undo stops.
    load_project(6.0, QStringLiteral("second"));
    EXPECT_FALSE(timeline().can_undo());
    EXPECT_FALSE(window.key_controller()->action(KeyController::Key::undo)->isEnabled());
    timeline().set_position(1.0);
    press(Qt::Key_I);
    ASSERT_EQ(timeline().cut_segments().size(), 1u);

    // The video replaced by a crop: the clips stay, the steps made on the old video go.
    window.edit_controller()->reload_project_after_crop();
    ASSERT_TRUE(testsupport::wait_for_idle(window.session()));
    EXPECT_FALSE(timeline().can_undo());
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(timeline().cut_segments().size(), 1u);
}

TEST(ClipHistory, KeepsTheNewestStepsUpToItsLimitAndIgnoresAChangeOfTheActiveClipAlone)
{
    ClipHistory history;
    history.reset(ClipState{});
    const auto state = [](int i) { return ClipState{{{double(i), i + 0.5}}, 0, double(i), i + 0.5, {}, {}}; };
    const int recorded = int(ClipHistory::LIMIT) + 10;
    for (int i = 1; i <= recorded; ++i)
        ASSERT_TRUE(history.record(state(i)));
    ClipState other_active = state(recorded);
    other_active.active.reset();
    EXPECT_FALSE(history.record(other_active));

    std::size_t undone = 0;
    while (history.undo())
        ++undone;
    EXPECT_EQ(undone, ClipHistory::LIMIT);
    EXPECT_EQ(history.current(), state(10));
    std::size_t redone = 0;
    while (history.redo())
        ++redone;
    EXPECT_EQ(redone, ClipHistory::LIMIT);
    EXPECT_EQ(history.current().segments, other_active.segments);
    EXPECT_FALSE(history.current().active);
}

// --- when the keys rest -------------------------------------------------------------------

TEST_F(KeysTest, ClipKeysRestWhileAnExportRunsAndEveryKeyWhileACutRuns)
{
    load_project();
    set_clips({{2.0, 4.0}}, 0, 3.0);
    {
        testsupport::RunningIdleJob export_job(window.job_host(), JobHost::Role::export_video);
        const quint64 exporting = window.session().begin_operation(Operation::exporting);
        for (Qt::Key key : {Qt::Key_I, Qt::Key_O, Qt::Key_Delete})
            press(key);
        EXPECT_EQ(timeline().cut_segments(), (std::vector<Clip>{{2.0, 4.0}}));
        press(Qt::Key_Right, Qt::ShiftModifier); // moving the playhead changes no clip
        EXPECT_NEAR(timeline().current_position(), 4.0, kEps);
        window.session().end_operation(exporting);
    }
    {
        testsupport::RunningIdleJob cut_job(window.job_host(), JobHost::Role::cut);
        const quint64 cutting = window.session().begin_operation(Operation::cutting);
        for (Qt::Key key : {Qt::Key_Home, Qt::Key_I, Qt::Key_Space, Qt::Key_Right})
            press(key);
        EXPECT_NEAR(timeline().current_position(), 4.0, kEps);
        EXPECT_EQ(timeline().cut_segments(), (std::vector<Clip>{{2.0, 4.0}}));
        EXPECT_NE(player().player()->playbackState(), QMediaPlayer::PlayingState);
        window.session().end_operation(cutting);
    }
}

TEST_F(KeysTest, WithoutAProjectNoKeyDoesAnything)
{
    const QByteArray settings = file_bytes(config.config_path());
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_I, Qt::Key_O, Qt::Key_Home, Qt::Key_End, Qt::Key_L, Qt::Key_Delete})
        press(key);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(timeline().cut_segments().empty());
    EXPECT_FALSE(timeline().cut_mode());
    EXPECT_EQ(file_bytes(config.config_path()), settings);
    EXPECT_TRUE(prompts.boxes.isEmpty());
}

TEST_F(KeysTest, ADialogOfTheWindowKeepsItsTextKeys)
{
    load_project();
    set_clips({{2.0, 4.0}}, 0, 3.0);
    QDialog dialog(&window);
    auto* field = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(field);
    dialog.setModal(true);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("ilo jk"));
    for (Qt::Key key : {Qt::Key_Home, Qt::Key_Delete, Qt::Key_End, Qt::Key_Left, Qt::Key_Backspace})
        QTest::keyClick(field, key);
    EXPECT_EQ(field->text(), QStringLiteral("lo k"));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(field->text(), QStringLiteral("lo k")); // the field's own undo
    EXPECT_EQ(timeline().cut_segments(), (std::vector<Clip>{{2.0, 4.0}}));
    EXPECT_NEAR(timeline().current_position(), 3.0, kEps);
    EXPECT_NE(player().player()->playbackState(), QMediaPlayer::PlayingState);
}

// --- menus --------------------------------------------------------------------------------

TEST_F(KeysTest, TheEditAndPlaybackMenusShowEveryKeyInBothLanguages)
{
    KeyController& keys = *window.key_controller();
    const QList<QAction*> bar = window.menuBar()->actions();
    EXPECT_TRUE(bar.contains(keys.edit_menu()->menuAction()));
    EXPECT_TRUE(bar.contains(keys.playback_menu()->menuAction()));
    struct Expected {
        KeyController::Key key;
        QString shortcuts;
        QMenu* menu;
    };
    const std::vector<Expected> expected{
        {KeyController::Key::undo, QStringLiteral("Ctrl+Z"), keys.edit_menu()},
        {KeyController::Key::redo, QStringLiteral("Ctrl+Shift+Z, Ctrl+Y"), keys.edit_menu()},
        {KeyController::Key::mark_in, QStringLiteral("I"), keys.edit_menu()},
        {KeyController::Key::mark_out, QStringLiteral("O"), keys.edit_menu()},
        {KeyController::Key::delete_clip, QStringLiteral("Del"), keys.edit_menu()},
        {KeyController::Key::play_pause, QStringLiteral("Space"), keys.playback_menu()},
        {KeyController::Key::frame_back, QStringLiteral("Left"), keys.playback_menu()},
        {KeyController::Key::frame_forward, QStringLiteral("Right"), keys.playback_menu()},
        {KeyController::Key::second_back, QStringLiteral("Shift+Left"), keys.playback_menu()},
        {KeyController::Key::second_forward, QStringLiteral("Shift+Right"), keys.playback_menu()},
        {KeyController::Key::go_start, QStringLiteral("Home"), keys.playback_menu()},
        {KeyController::Key::go_end, QStringLiteral("End"), keys.playback_menu()},
        {KeyController::Key::shuttle_back, QStringLiteral("J"), keys.playback_menu()},
        {KeyController::Key::shuttle_pause, QStringLiteral("K"), keys.playback_menu()},
        {KeyController::Key::shuttle_forward, QStringLiteral("L"), keys.playback_menu()},
        {KeyController::Key::prev_edge, QStringLiteral("Up"), keys.playback_menu()},
        {KeyController::Key::next_edge, QStringLiteral("Down"), keys.playback_menu()},
        {KeyController::Key::prev_keyframe, QStringLiteral("Ctrl+Left"), keys.playback_menu()},
        {KeyController::Key::next_keyframe, QStringLiteral("Ctrl+Right"), keys.playback_menu()},
        {KeyController::Key::prev_detected, QStringLiteral("Ctrl+Up"), keys.playback_menu()},
        {KeyController::Key::next_detected, QStringLiteral("Ctrl+Down"), keys.playback_menu()},
        {KeyController::Key::snapshot, QStringLiteral("Shift+S"), keys.playback_menu()},
    };
    ASSERT_EQ(expected.size(), std::size_t(KeyController::KEY_COUNT));
    QStringList spanish;
    for (const Expected& e : expected) {
        QAction* action = keys.action(e.key);
        QStringList sequences;
        for (const QKeySequence& sequence : action->shortcuts())
            sequences << sequence.toString(QKeySequence::PortableText);
        EXPECT_EQ(sequences.join(QStringLiteral(", ")), e.shortcuts);
        EXPECT_TRUE(e.menu->actions().contains(action)) << e.shortcuts.toStdString();
        EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
        EXPECT_FALSE(action->text().isEmpty());
        spanish << action->text();
    }
    EXPECT_EQ(keys.edit_menu()->title(), QStringLiteral("Editar"));
    EXPECT_EQ(keys.playback_menu()->title(), QStringLiteral("Reproducción"));
    EXPECT_EQ(keys.action(KeyController::Key::undo)->text(), QStringLiteral("Deshacer"));

    window.set_language(QStringLiteral("en"));
    EXPECT_EQ(keys.edit_menu()->title(), QStringLiteral("Edit"));
    EXPECT_EQ(keys.playback_menu()->title(), QStringLiteral("Playback"));
    EXPECT_EQ(keys.action(KeyController::Key::undo)->text(), QStringLiteral("Undo"));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(keys.action(expected[i].key)->text(), spanish[qsizetype(i)]) << spanish[qsizetype(i)].toStdString();
}

} // namespace
