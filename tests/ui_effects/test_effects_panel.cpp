/*
 * Tests EffectsPanel, which stacks five effect controls under a preview of the current video frame
 * and re-emits every edit as the full list of five records. Preview frames come from one ffmpeg
 * run per extraction, written as preview_<tenths>.jpg into the panel's own temporary folder. They
 * are reused while the video and the filter graph stay the same, and a timer rechecks the position
 * while the panel is visible. StartRecorder attaches to a panel to capture each command line and
 * child pid. It can replace the command, for example with sleeper_command for a run that does not
 * end, or throw instead of starting.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "EffectsTestSupport.h"
#include "TestSupport.h"
#include "core/base/Errors.h"
#include "ui/effects/EffectControl.h"
#include "ui/effects/EffectsPanel.h"

using namespace effects_test;

namespace {

// A 10-s clip: far enough apart to seek away and back.
QString ten_second_clip()
{
    // Ten seconds, so the positions used below (up to 9.0) lie inside the clip.
    testsupport::ClipOptions options;
    options.width = 160;
    options.height = 120;
    options.seconds = 10.0;
    options.audio = false;
    return testsupport::clip(options);
}

std::vector<EffectSettings> changed_list(const QSignalSpy& spy, int index)
{
    // spy.at(index) is the index-th emission; its first argument is the record list.
    return spy.at(index).at(0).value<std::vector<EffectSettings>>();
}

class EffectsPanelTest : public ::testing::Test {
protected:
    // Debug logging is on for every test, since failed extractions are reported as debug lines
    // that LogCapture checks.
    void SetUp() override { debug_logging(); }
};

} // namespace

TEST_F(EffectsPanelTest, LayoutTextsAndPreviewSetUp)
{
    EffectsPanel panel;
    const auto* layout = qobject_cast<QVBoxLayout*>(panel.layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins(16, 16, 16, 16));
    EXPECT_EQ(layout->spacing(), 12);

    // Top to bottom: title, preview, information, separator, the five controls, a stretch.
    ASSERT_EQ(layout->count(), 10);
    auto* title = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Vista previa (frame actual)"));
    EXPECT_EQ(title->styleSheet(), QStringLiteral("font-weight: bold; font-size: 11px;"));
    EXPECT_EQ(layout->itemAt(1)->widget(), panel.preview_label());
    EXPECT_EQ(panel.preview_label()->text(), QStringLiteral("Sin video cargado"));
    EXPECT_EQ(panel.preview_label()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(panel.preview_label()->minimumHeight(), 200);
    EXPECT_EQ(panel.preview_label()->maximumHeight(), 300);
    EXPECT_FALSE(panel.preview_label()->hasScaledContents());
    EXPECT_TRUE(panel.preview_label()->styleSheet().contains(QStringLiteral("background-color: #000000;")));
    auto* info = qobject_cast<QLabel*>(layout->itemAt(2)->widget());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->text(), QStringLiteral("Los efectos se aplican al exportar el video."));
    EXPECT_TRUE(info->wordWrap());
    auto* line = qobject_cast<QFrame*>(layout->itemAt(3)->widget());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->frameShape(), QFrame::HLine);
    EXPECT_EQ(line->frameShadow(), QFrame::Sunken);

    const char* names[] = {"sharpen", "denoise", "deband", "color", "lut3d"};
    const char* titles[] = {"Sharpen", "Denoise", "Deband", "Color", "Lut3D"};
    ASSERT_EQ(panel.effect_controls().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(layout->itemAt(4 + i)->widget(), panel.effect_controls()[i]);
        EXPECT_EQ(panel.effect_controls()[i]->effect_name(), QLatin1String(names[i]));
        EXPECT_EQ(panel.effect_controls()[i]->enable_check()->text(), QLatin1String(titles[i]));
    }
    // The stretch at the end keeps the controls packed at the top.
    EXPECT_NE(layout->itemAt(9)->spacerItem(), nullptr);

    ASSERT_NE(panel.preview_timer(), nullptr);
    EXPECT_FALSE(panel.preview_timer()->isActive()) << "a panel never shown makes no previews";
    // The default tick is two seconds.
    EXPECT_EQ(panel.preview_timer()->interval(), 2000);
    EXPECT_TRUE(QFileInfo(panel.temp_frame_dir()).isDir());
    // The folder exists from construction on.
    EXPECT_TRUE(QFileInfo(panel.temp_frame_dir()).fileName().startsWith(QStringLiteral("tavello_effects_preview_")));
    // -1 means no preview has been made yet.
    EXPECT_EQ(panel.last_preview_time(), -1.0);
    // No video and no graph are set on a new panel.
    EXPECT_FALSE(panel.video_path());
    EXPECT_FALSE(panel.filtergraph());
}

TEST_F(EffectsPanelTest, EveryEditEmitsAllFiveRecordsInOrder)
{
    EffectsPanel panel;
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy changed(&panel, &EffectsPanel::effects_changed);

    click_check(control_of(panel, "denoise")->enable_check());
    // One edit gives one emission of the whole list, not only the changed record.
    ASSERT_EQ(changed.count(), 1);
    std::vector<EffectSettings> list = changed_list(changed, 0);
    ASSERT_EQ(list.size(), 5u);
    const char* names[] = {"sharpen", "denoise", "deband", "color", "lut3d"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list[i].name, QLatin1String(names[i]));
    EXPECT_TRUE(list[1].enabled);
    EXPECT_FALSE(list[0].enabled);

    slider_of(control_of(panel, "denoise"), "spatial_slider")->setValue(80);
    ASSERT_EQ(changed.count(), 2);
    list = changed_list(changed, 1);
    // Denoise divides by 10, so 80 gives 8.0.
    EXPECT_EQ(list[1].params.at("luma_spatial").get<double>(), 8.0);
    // The emitted list matches what effects() returns afterwards.
    EXPECT_EQ(list, panel.effects());
}

TEST_F(EffectsPanelTest, LoadingEffectsEmitsNothingAndTheNextEditEmitsOnce)
{
    EffectsPanel panel;
    QSignalSpy changed(&panel, &EffectsPanel::effects_changed);

    const EffectSettings first_sharpen = record("sharpen", false, {{"luma_amount", 0.5}});
    const EffectSettings sharpen = record("sharpen", true, {{"luma_amount", 1.25}, {"luma_msize_x", 5}});
    const EffectSettings color = record("color", true, {{"black", -0.5}, {"saturation", 1.4}});
    // The name is written as "Deband" and the record holds an extra key "blur". Both the deband
    // control and its record accept this as loaded.
    const EffectSettings deband = record("Deband", true, {{"threshold", 0.05}, {"blur", false}});
    // sharpen appears twice, denoise and lut3d not at all, and "blur" names no control.
    panel.set_effects({first_sharpen, color, sharpen, deband, record("blur", true)});
    EXPECT_EQ(changed.count(), 0);

    const std::vector<EffectSettings> loaded = panel.effects();
    ASSERT_EQ(loaded.size(), 5u);
    EXPECT_EQ(loaded[0], sharpen) << "the later of two records wins";
    EXPECT_EQ(loaded[1], record("denoise", false)) << "a missing effect is disabled and has no parameters";
    EXPECT_EQ(loaded[2], record("deband", true, {{"threshold", 0.05}, {"blur", false}}));
    EXPECT_EQ(loaded[3], color);
    EXPECT_EQ(loaded[4], record("lut3d", false));
    // Loaded values set the sliders: 1.25 * 100 = 125 and 0.05 * 1000 = 50. Black gives (-0.5 + 1)
    // * 100 = 50 and saturation 1.4 gives 140.
    EXPECT_EQ(slider_of(control_of(panel, "sharpen"), "amount_slider")->value(), 125);
    EXPECT_EQ(slider_of(control_of(panel, "deband"), "threshold_slider")->value(), 50);
    EXPECT_EQ(slider_of(control_of(panel, "color"), "black_slider")->value(), 50);
    EXPECT_EQ(slider_of(control_of(panel, "color"), "saturation_slider")->value(), 140);
    EXPECT_TRUE(slider_of(control_of(panel, "color"), "black_slider")->isEnabled());
    EXPECT_FALSE(slider_of(control_of(panel, "denoise"), "spatial_slider")->isEnabled());

    slider_of(control_of(panel, "sharpen"), "amount_slider")->setValue(130);
    ASSERT_EQ(changed.count(), 1);
    const std::vector<EffectSettings> edited = changed_list(changed, 0);
    // Moving the slider rewrites sharpen's record. The loaded luma_msize_x of 5 becomes 7, and
    // luma_msize_y is added.
    EXPECT_EQ(edited[0].params.dump(), R"({"luma_amount":1.3,"luma_msize_x":7,"luma_msize_y":7})");
    EXPECT_TRUE(edited[0].enabled);
    // The other records are still the loaded ones.
    EXPECT_EQ(edited[3], color);
    EXPECT_EQ(edited[2], loaded[2]);

    // A project without effects: five empty disabled records, sliders where they were.
    panel.set_effects({});
    // Loading an empty list emits nothing either.
    EXPECT_EQ(changed.count(), 1);
    for (const EffectSettings& e : panel.effects()) {
        EXPECT_FALSE(e.enabled);
        EXPECT_TRUE(e.params.empty());
    }
    // Empty records leave sliders where they are, but the disabled flag disables them.
    EXPECT_EQ(slider_of(control_of(panel, "sharpen"), "amount_slider")->value(), 130);
    EXPECT_FALSE(slider_of(control_of(panel, "sharpen"), "amount_slider")->isEnabled());
}

TEST_F(EffectsPanelTest, NoPreviewWithoutAnExistingVideo)
{
    EffectsPanel panel;
    StartRecorder starts;
    starts.attach(panel);

    panel.set_video_info(QStringLiteral("/no/such/video.mp4"), 5.0);
    // A path that does not exist is not kept, yet the position is.
    EXPECT_FALSE(panel.video_path());
    EXPECT_EQ(panel.current_position(), 5.0);
    panel.update_preview();
    panel.set_video_info(std::nullopt);
    panel.update_preview();
    // No video, no ffmpeg, and the placeholder text remains.
    EXPECT_EQ(starts.count(), 0);
    EXPECT_EQ(panel.preview_label()->text(), QStringLiteral("Sin video cargado"));
    EXPECT_EQ(panel.last_preview_time(), -1.0);
}

TEST_F(EffectsPanelTest, FramesAreCachedByTenthAndRemadeForANewFilterGraph)
{
    const QString video = ten_second_clip();
    ASSERT_FALSE(video.isEmpty());
    EffectsPanel panel;
    panel.resize(400, 900);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    StartRecorder starts;
    starts.attach(panel);
    // 3.75 s is file 37: the position in tenths, cut down and not rounded up to 38.
    const QString frame_37 = QDir(panel.temp_frame_dir()).filePath(QStringLiteral("preview_37.jpg"));

    panel.set_video_info(video, 3.75);
    panel.update_preview();
    ASSERT_EQ(starts.count(), 1);
    EXPECT_EQ(panel.last_preview_time(), 3.75);
    // The text shows while ffmpeg runs.
    EXPECT_EQ(panel.preview_label()->text(), QStringLiteral("Cargando preview..."));
    // -ss before -i seeks the input. -vframes 1 writes one frame, -q:v 2 sets the JPEG quality,
    // and -y overwrites a frame already in the folder.
    const QStringList expected{FFmpeg::get_ffmpeg_path(), QStringLiteral("-y"), QStringLiteral("-ss"),
        QStringLiteral("3.75"), QStringLiteral("-i"), video, QStringLiteral("-vframes"), QStringLiteral("1"),
        QStringLiteral("-q:v"), QStringLiteral("2"), frame_37};
    EXPECT_EQ(starts.commands[0], expected);
    ASSERT_TRUE(wait_until([&] { return panel.shown_frame() == frame_37; }));
    EXPECT_FALSE(panel.preview_label()->pixmap().isNull());
    EXPECT_TRUE(panel.preview_label()->text().isEmpty());
    // The frame is scaled to fit inside the label.
    EXPECT_LE(panel.preview_label()->pixmap().width(), panel.preview_label()->width());
    const QImage plain = QImage(frame_37);

    // Paused: the same position makes nothing new.
    panel.update_preview();
    // The same position and graph give no new extraction.
    EXPECT_EQ(starts.count(), 1);

    // Away and back: the frame of that tenth is shown again without ffmpeg.
    panel.set_video_info(video, 6.0);
    panel.update_preview();
    ASSERT_EQ(starts.count(), 2);
    ASSERT_TRUE(wait_until([&] { return panel.shown_frame().endsWith(QStringLiteral("/preview_60.jpg")); }));
    // 3.71 falls in the same tenth as 3.75, so the file in the folder is shown again.
    panel.set_video_info(video, 3.71);
    panel.update_preview();
    EXPECT_EQ(starts.count(), 2);
    EXPECT_EQ(panel.shown_frame(), frame_37);

    // A new filter graph: the cached frame is not shown again; a new one is made right here.
    panel.set_filtergraph(QStringLiteral("hflip"));
    EXPECT_EQ(panel.filtergraph(), QStringLiteral("hflip"));
    // A new graph makes the cached file stale; it is remade in place under the same name.
    panel.update_preview();
    ASSERT_EQ(starts.count(), 3);
    // The graph goes in with -vf just before the output file.
    EXPECT_EQ(starts.commands[2].mid(starts.commands[2].size() - 3),
        (QStringList{QStringLiteral("-vf"), QStringLiteral("hflip"), frame_37}));
    ASSERT_TRUE(wait_until([&] { return panel.pending_frames() == 0; }));
    EXPECT_EQ(panel.shown_frame(), frame_37);
    const QImage flipped = QImage(frame_37);
    ASSERT_FALSE(flipped.isNull());
    EXPECT_NE(flipped, plain);
    const QImage on_screen = panel.preview_label()->pixmap().toImage();
    // What the label shows is the file scaled to the label's size, keeping its aspect ratio, with
    // smooth scaling.
    EXPECT_EQ(on_screen,
        QPixmap(frame_37).scaled(panel.preview_label()->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation).toImage());

    // Still paused, same graph given again: nothing more.
    panel.set_filtergraph(QStringLiteral("hflip"));
    panel.update_preview();
    // Giving the same graph again does not invalidate the cache.
    EXPECT_EQ(starts.count(), 3);

    // Back to no graph: again a fresh frame, not the mirrored one.
    panel.set_filtergraph(QString());
    // An empty string reads back as no graph.
    EXPECT_FALSE(panel.filtergraph());
    panel.update_preview();
    // Dropping the graph is also a change, so the mirrored file is not reused.
    EXPECT_EQ(starts.count(), 4);
}

TEST_F(EffectsPanelTest, TheTimerMakesFramesWhilePlayingOnly)
{
    const QString video = ten_second_clip();
    // The timer's ticks, shortened: what counts is that every tick looks and only a moved
    // position makes a frame.
    EffectsPanel panel(EffectsPanel::Timing{.preview_interval_ms = 40});
    EXPECT_EQ(panel.preview_timer()->interval(), 40);
    StartRecorder starts;
    starts.attach(panel);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    panel.set_video_info(video, 1.0);
    // No update_preview call: the visible panel's timer sees the new position by itself.
    ASSERT_TRUE(wait_until([&] { return starts.count() == 1; }, 5000));
    // Playing: about two seconds further at the next tick.
    panel.set_video_info(video, 3.0);
    ASSERT_TRUE(wait_until([&] { return starts.count() == 2; }, 5000));
    // Index 3 is the -ss value, written with one decimal.
    EXPECT_EQ(starts.commands[1].at(3), QStringLiteral("3.0"));
    ASSERT_TRUE(wait_until([&] { return panel.pending_frames() == 0; }));
    // Paused: many ticks pass without a frame.
    QTest::qWait(400);
    // Ticks at an unchanged position start nothing.
    EXPECT_EQ(starts.count(), 2);
    // 3.0 s is file 30.
    EXPECT_TRUE(QFileInfo::exists(QDir(panel.temp_frame_dir()).filePath(QStringLiteral("preview_30.jpg"))));
}

TEST_F(EffectsPanelTest, AnotherVideoStartsAfresh)
{
    const QString video = ten_second_clip();
    testsupport::ClipOptions other_options;
    other_options.width = 160;
    other_options.height = 120;
    other_options.seconds = 10.0;
    other_options.audio = false;
    // A distinct extra name gives a second file.
    other_options.extra_name = QStringLiteral("other");
    const QString other = testsupport::clip(other_options);
    ASSERT_FALSE(other.isEmpty());

    EffectsPanel panel;
    StartRecorder starts;
    starts.attach(panel);
    panel.set_video_info(video, 0.0);
    panel.update_preview();
    ASSERT_TRUE(wait_until([&] { return !panel.shown_frame().isEmpty(); }));

    // The next project's video at the same position: its own frame, not the cached one.
    panel.set_video_info(other, 0.0);
    panel.update_preview();
    // The same position but another video gives a new extraction; index 5 is the -i path.
    EXPECT_EQ(starts.count(), 2);
    EXPECT_EQ(starts.commands[1].at(5), other);
}

TEST_F(EffectsPanelTest, FailedExtractionsAreDroppedWithADebugLine)
{
    const QString video = ten_second_clip();
    EffectsPanel panel;
    StartRecorder starts;
    starts.attach(panel);
    testsupport::LogCapture log;

    // Past the end of the video ffmpeg writes nothing: the wait ends with the process.
    panel.set_video_info(video, 30.0);
    panel.update_preview();
    ASSERT_EQ(starts.count(), 1);
    // The pending count drops when the process ends, even though no file was written.
    ASSERT_TRUE(wait_until([&] { return panel.pending_frames() == 0; }));
    EXPECT_TRUE(log.contains(QStringLiteral("Error extrayendo frame de preview: ")));
    // It ended by itself, so it is not reported as a time-out.
    EXPECT_FALSE(log.contains(QStringLiteral("Timeout cargando frame")));
    // The waiting text stays, since no frame arrived.
    EXPECT_EQ(panel.preview_label()->text(), QStringLiteral("Cargando preview..."));

    // ffmpeg cannot be started at all.
    starts.replace = [](const QStringList&) -> QStringList {
        throw FileNotFoundError(QStringLiteral("FFmpeg no encontrado"));
    };
    panel.set_video_info(video, 5.0);
    panel.update_preview();
    // The exception's message is appended to the log line.
    EXPECT_TRUE(log.contains(QStringLiteral("Error extrayendo frame de preview: FFmpeg no encontrado")));
    // A start that threw leaves nothing pending.
    EXPECT_EQ(panel.pending_frames(), 0);
}

TEST_F(EffectsPanelTest, AHungExtractionTimesOutAndIsEnded)
{
    const QString video = ten_second_clip();
    // The frame's time-out, shortened (10.5 s in the program).
    EffectsPanel panel(EffectsPanel::Timing{.frame_timeout_ms = 600});
    // A default-built panel keeps the 10.5-second time-out.
    EXPECT_EQ(EffectsPanel().timing().frame_timeout_ms, 10500);
    StartRecorder starts;
    starts.replace = &sleeper_command;
    starts.attach(panel);
    testsupport::LogCapture log;

    panel.set_video_info(video, 2.5);
    panel.update_preview();
    ASSERT_EQ(starts.count(), 1);
    ASSERT_EQ(starts.pids.size(), 1u);
    const qint64 pid = starts.pids[0];
    ASSERT_TRUE(process_alive(pid));
    // 200 ms is well under the 600 ms time-out, so no time-out yet.
    QTest::qWait(200);
    EXPECT_FALSE(log.contains(QStringLiteral("Timeout cargando frame")));
    // The time-out message names the position the frame was for.
    ASSERT_TRUE(wait_until([&] { return log.contains(QStringLiteral("Timeout cargando frame en tiempo 2.5")); }, 4000));
    EXPECT_EQ(panel.pending_frames(), 0);
    // A timed-out extraction's process is ended as well.
    EXPECT_FALSE(process_alive(pid));
    EXPECT_EQ(panel.preview_label()->text(), QStringLiteral("Cargando preview..."));
}

TEST_F(EffectsPanelTest, AFilterGraphChangeEndsExtractionsForTheOldGraph)
{
    const QString video = ten_second_clip();
    EffectsPanel panel;
    StartRecorder starts;
    starts.replace = &sleeper_command;
    starts.attach(panel);

    panel.set_video_info(video, 4.0);
    panel.update_preview();
    ASSERT_EQ(starts.count(), 1);
    // Changing the graph ends the run still working for the old one.
    panel.set_filtergraph(QStringLiteral("negate"));
    ASSERT_TRUE(wait_until([&] { return !process_alive(starts.pids[0]); }, 3000));
    ASSERT_TRUE(wait_until([&] { return panel.pending_frames() == 0; }, 3000));
    // Its frame is never shown.
    EXPECT_TRUE(panel.shown_frame().isEmpty());
}

TEST_F(EffectsPanelTest, DestroyingThePanelRemovesItsFolderAndEndsItsProcesses)
{
    const QString video = ten_second_clip();
    auto panel = std::make_unique<EffectsPanel>();
    StartRecorder starts;
    starts.attach(*panel);
    const QString folder = panel->temp_frame_dir();

    panel->set_video_info(video, 1.0);
    panel->update_preview();
    ASSERT_TRUE(wait_until([&] { return !panel->shown_frame().isEmpty(); }));
    // The first extraction has finished; the second does not end.
    starts.replace = &sleeper_command;
    panel->set_video_info(video, 7.0);
    panel->update_preview();
    ASSERT_EQ(starts.count(), 2);
    const qint64 hung = starts.pids[1];
    ASSERT_TRUE(process_alive(hung));
    // The folder holds the first frame, so removal has to delete files.
    ASSERT_FALSE(QDir(folder).isEmpty());

    // Destroying the panel removes its folder with its contents and ends the hung process.
    panel.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(process_alive(hung));
    // Nothing left to fire into the dead panel.
    QTest::qWait(700);
}

TEST_F(EffectsPanelTest, FramesAreMadeOnlyWhileThePanelIsVisible)
{
    const QString video = ten_second_clip();
    ASSERT_FALSE(video.isEmpty());
    // Ticks shortened from 2 s: many of them pass in each wait below.
    EffectsPanel panel(EffectsPanel::Timing{.preview_interval_ms = 40});
    StartRecorder starts;
    starts.attach(panel);

    // Hidden, the position moving as during playback: no ffmpeg at all.
    for (double position : {1.0, 3.0, 5.0}) {
        // Hidden, so the timer is not running and the position changes start nothing.
        panel.set_video_info(video, position);
        QTest::qWait(150);
    }
    EXPECT_EQ(starts.count(), 0);
    EXPECT_FALSE(panel.preview_timer()->isActive());

    // Shown: a frame of where the player stands, at once, and the ticks go on.
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Showing starts one extraction at once, at the last position given, before any tick.
    ASSERT_EQ(starts.count(), 1);
    EXPECT_EQ(starts.commands[0].at(3), QStringLiteral("5.0"));
    EXPECT_TRUE(panel.preview_timer()->isActive());
    ASSERT_TRUE(wait_until([&] { return panel.pending_frames() == 0; }));

    // Hidden while a frame is on its way: that ffmpeg ends, and nothing new starts.
    starts.replace = &sleeper_command;
    // The timer sees 7.0 and starts the run that does not end.
    panel.set_video_info(video, 7.0);
    ASSERT_TRUE(wait_until([&] { return starts.count() == 2; }, 5000));
    ASSERT_EQ(starts.pids.size(), 2u);
    const qint64 hung = starts.pids[1];
    ASSERT_TRUE(process_alive(hung));
    // Hiding stops the timer and drops the pending frame at once. The process itself may take a
    // little longer to end.
    panel.hide();
    EXPECT_FALSE(panel.preview_timer()->isActive());
    EXPECT_EQ(panel.pending_frames(), 0);
    EXPECT_TRUE(wait_until([&] { return !process_alive(hung); }, 3000));
    panel.set_video_info(video, 9.0);
    QTest::qWait(200);
    // While hidden, a new position starts nothing.
    EXPECT_EQ(starts.count(), 2);

    // Shown again: the frame given up is made now, at the new position.
    starts.replace = nullptr;
    panel.show();
    // Showing again starts the frame at once, at the newest position.
    ASSERT_EQ(starts.count(), 3);
    EXPECT_EQ(starts.commands[2].at(3), QStringLiteral("9.0"));
}
