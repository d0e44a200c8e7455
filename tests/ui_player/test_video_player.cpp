/*
 * Checks the video player widget through the widgets a user touches, together with the timeline
 * slider, the stack container, the player icons, and the fallback when no video surface can be
 * made. Playback tests load clips generated by ffmpeg through testsupport and poll with
 * QTest::qWaitFor, because the media backend reports position, duration and errors asynchronously.
 * PlayerTest shows a widget on the offscreen platform and finds its controls by object name, so
 * the tests drive the same buttons and sliders a click would. One test re-runs itself in a child
 * process with a GStreamer demuxer disabled, and one plays the output of CutWorker's smart cut
 * across its joins.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedLayout>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoWidget>

#include "core/base/Errors.h"
#include "core/jobs/CutWorker.h"
#include "core/media/FFProbe.h"
#include "TestSupport.h"
#include "ui/timeline/TimelineSlider.h"
#include "ui/shell/Translations.h"
#include "ui/player/PlaybackControls.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/shell/PlayerIcons.h"
#include "ui/player/VideoStackContainer.h"

namespace {

// Generous because the backend starts playback and delivers its reports some time after a load.
constexpr int kPlaybackTimeoutMs = 20000;

// A small generated clip (160x120).
QString small_clip(double seconds, int rate, bool audio)
{
    testsupport::ClipOptions options;
    options.width = 160;
    options.height = 120;
    options.seconds = seconds;
    options.rate = rate;
    options.audio = audio;
    // Returns an empty string when the clip cannot be made, which the callers assert against.
    return testsupport::clip(options);
}

QImage icon_image(const QIcon& icon)
{
    // QIcon has no equality, so icons are compared as images rendered at 16x16.
    return icon.pixmap(QSize(16, 16)).toImage();
}

bool has_icon(const QPushButton* button, player_icons::Kind kind)
{
    return icon_image(button->icon()) == icon_image(player_icons::icon(kind));
}

// A player on screen (offscreen platform), found through its object names like a user would.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override { show(new VideoPlayerWidget()); }

    void show(VideoPlayerWidget* player)
    {
        // Replaces any previously owned widget. The ASSERTs in this helper only leave the helper,
        // not the test, so a missing child shows up as a failed assertion in SetUp.
        widget.reset(player);
        widget->resize(640, 480);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        slider = widget->findChild<TimelineSlider*>(QStringLiteral("timeSlider"));
        play = widget->findChild<QPushButton*>(QStringLiteral("playButton"));
        mute = widget->findChild<QPushButton*>(QStringLiteral("muteButton"));
        volume = widget->findChild<QSlider*>(QStringLiteral("volumeSlider"));
        label = widget->findChild<QLabel*>(QStringLiteral("timeLabel"));
        ASSERT_TRUE(slider && play && mute && volume && label);
    }

    bool wait_for(const std::function<bool()>& condition, int timeout_ms = kPlaybackTimeoutMs)
    {
        return QTest::qWaitFor(condition, timeout_ms);
    }

    // Moves the volume slider as a user would (its value-changed handler runs).
    void set_volume_slider(int value) { volume->setValue(value); }

    // Owned by the fixture. The raw pointers are children found by name and stay valid only while
    // this widget lives.
    std::unique_ptr<VideoPlayerWidget> widget;
    TimelineSlider* slider = nullptr;
    QPushButton* play = nullptr;
    QPushButton* mute = nullptr;
    QSlider* volume = nullptr;
    QLabel* label = nullptr;
};

} // namespace

TEST(FormatTime, MinutesAndSecondsWithLeadingZeros)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {-3.0, "00:00"}, {0.0, "00:00"}, {0.999, "00:00"}, {59.99, "00:59"}, {60.0, "01:00"}, {61.0, "01:01"},
        {3599.999, "59:59"}, {6000.0, "100:00"}, {6061.5, "101:01"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoPlayerWidget::format_time(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST_F(PlayerTest, StartsEmptyWithDefaultsAndTranslatesTheButton)
{
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 0);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(label->text(), QStringLiteral("00:00 / 00:00"));
    // A slider at 70 stands for an output volume of 0.7.
    EXPECT_EQ(volume->value(), 70);
    EXPECT_NEAR(widget->audio_output()->volume(), 0.7, 1e-6);
    EXPECT_DOUBLE_EQ(widget->last_volume(), 0.7);
    EXPECT_FALSE(widget->audio_output()->isMuted());
    EXPECT_FALSE(widget->slider_dragging());
    EXPECT_EQ(widget->audio_output(), widget->player()->audioOutput());

    // The icon checks below only mean something when the icons differ.
    using player_icons::Kind;
    // Makes sure the icon pairs render differently, so the has_icon checks can tell them apart.
    ASSERT_NE(icon_image(player_icons::icon(Kind::Play)), icon_image(player_icons::icon(Kind::Pause)));
    ASSERT_NE(icon_image(player_icons::icon(Kind::Volume)), icon_image(player_icons::icon(Kind::Muted)));

    // Until a translator arrives the keys show as they are.
    EXPECT_EQ(play->text(), QStringLiteral("player_play"));
    EXPECT_TRUE(has_icon(play, player_icons::Kind::Play));
    EXPECT_TRUE(has_icon(mute, player_icons::Kind::Volume));
    widget->set_translator(translator_for_language(QStringLiteral("es")));
    EXPECT_EQ(play->text(), QStringLiteral("Reproducir"));
    widget->set_translator(translator_for_language(QStringLiteral("en")));
    EXPECT_EQ(play->text(), QStringLiteral("Play"));

    // Normal mode: the surface is the player's output and layer 0 of the container.
    ASSERT_NE(widget->video_widget(), nullptr);
    EXPECT_EQ(widget->video_label(), nullptr);
    EXPECT_EQ(widget->player()->videoOutput(), widget->video_widget());
    EXPECT_EQ(widget->video_container()->video_widget(), widget->video_widget());
    EXPECT_EQ(widget->video_container()->stack()->count(), 1);
    EXPECT_EQ(widget->video_container()->stack()->widget(0), widget->video_widget());
    // The surface fills the whole container area.
    EXPECT_EQ(widget->video_widget()->geometry(), widget->video_container()->rect());
}

TEST_F(PlayerTest, MuteRestoresEveryVolumeStepExactly)
{
    // Each step, through the float the audio output keeps, must come back on the same slider step.
    for (int step = 1; step <= 100; ++step) {
        set_volume_slider(step);
        ASSERT_NEAR(widget->audio_output()->volume(), step / 100.0, 1e-6);
        QTest::mouseClick(mute, Qt::LeftButton);
        ASSERT_TRUE(widget->audio_output()->isMuted()) << step;
        ASSERT_EQ(volume->value(), 0) << step;
        ASSERT_TRUE(has_icon(mute, player_icons::Kind::Muted));
        QTest::mouseClick(mute, Qt::LeftButton);
        ASSERT_FALSE(widget->audio_output()->isMuted()) << step;
        ASSERT_EQ(volume->value(), step) << step;
        ASSERT_NEAR(widget->audio_output()->volume(), step / 100.0, 1e-6) << step;
        ASSERT_TRUE(has_icon(mute, player_icons::Kind::Volume));
    }
}

TEST_F(PlayerTest, MuteAndVolumeSliderScenarios)
{
    // 35 -> mute -> unmute.
    set_volume_slider(35);
    // The scenarios run in order and share state: each one starts from the volume and mute state
    // the previous one left.
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(widget->last_volume(), 0.35);
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_NEAR(widget->audio_output()->volume(), 0.35, 1e-6);
    EXPECT_EQ(volume->value(), 35);

    // Muted at 50: slider at 0 while the output keeps its volume; unmute brings 50 back.
    set_volume_slider(50);
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(volume->value(), 0);
    EXPECT_TRUE(widget->audio_output()->isMuted());
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(volume->value(), 50);
    EXPECT_FALSE(widget->audio_output()->isMuted());

    // Slider to 0: silent, muted icon, last volume kept; the mute button restores it.
    set_volume_slider(0);
    EXPECT_FLOAT_EQ(widget->audio_output()->volume(), 0.0f);
    // Moving the slider to 0 keeps last_volume at 0.5 from the previous scenario, so the mute
    // button brings back 50 rather than 0.
    EXPECT_DOUBLE_EQ(widget->last_volume(), 0.5);
    EXPECT_TRUE(has_icon(mute, player_icons::Kind::Muted));
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(volume->value(), 50);
    EXPECT_NEAR(widget->audio_output()->volume(), 0.5, 1e-6);
    EXPECT_TRUE(has_icon(mute, player_icons::Kind::Volume));

    // Muted, then moving the slider unmutes at the new volume.
    QTest::mouseClick(mute, Qt::LeftButton);
    ASSERT_TRUE(widget->audio_output()->isMuted());
    // While muted, moving the slider unmutes and makes the new value the remembered volume.
    set_volume_slider(20);
    EXPECT_FALSE(widget->audio_output()->isMuted());
    EXPECT_NEAR(widget->audio_output()->volume(), 0.2, 1e-6);
    EXPECT_DOUBLE_EQ(widget->last_volume(), 0.2);
}

TEST(TimelineSliderTest, LeftClickSeeksToTheClickedSpotAndADragCarriesTheHandleAlong)
{
    TimelineSlider slider;
    slider.resize(400, 18);
    slider.setRange(0, 60000);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy seeks(&slider, &TimelineSlider::seekRequested);
    QSignalSpy pressed(&slider, &QSlider::sliderPressed);

    const struct {
        int x;
        int expected;
    } clicks[] = {{200, 30000}, {0, 0}, {399, 59850}, {100, 15000}};
    for (const auto& c : clicks) {
        QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(c.x, 9));
        ASSERT_FALSE(seeks.isEmpty());
        EXPECT_NEAR(seeks.takeLast().at(0).toInt(), c.expected, 150) << c.x;
        EXPECT_NEAR(slider.value(), c.expected, 150) << c.x;
    }
    // A left-button drag carries the handle along and reports every move, then where it ended;
    // it is not the standard handle drag (no sliderPressed, the slider is never down).
    QSignalSpy moves(&slider, &TimelineSlider::scrubMoved);
    QSignalSpy finished(&slider, &TimelineSlider::scrubFinished);
    seeks.clear();
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(200, 9));
    EXPECT_TRUE(slider.scrubbing());
    QTest::mouseMove(&slider, QPoint(250, 9));
    QTest::mouseMove(&slider, QPoint(300, 9));
    EXPECT_NEAR(slider.value(), 45000, 150);
    ASSERT_EQ(moves.count(), 2);
    // The first move, to x = 250, gives 250 × 150 = 37500.
    EXPECT_NEAR(moves.at(0).at(0).toInt(), 37500, 150);
    EXPECT_EQ(moves.at(1).at(0).toInt(), slider.value());
    // Past the end the handle stays at the end.
    QTest::mouseMove(&slider, QPoint(900, 9));
    EXPECT_EQ(slider.value(), 60000);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(900, 9));
    EXPECT_FALSE(slider.scrubbing());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 60000);
    // During a drag, the moves emit scrubMoved and the release emits scrubFinished; only the
    // initial press emits seekRequested.
    EXPECT_EQ(seeks.count(), 1) << "only the press asks for a seek itself";
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_FALSE(slider.isSliderDown());
    // Without a button held a move changes nothing.
    QTest::mouseMove(&slider, QPoint(100, 9));
    EXPECT_EQ(slider.value(), 60000);

    // An empty range seeks to 0.
    slider.setRange(0, 0);
    // With the range 0..0, any click asks for position 0.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(300, 9));
    EXPECT_EQ(seeks.takeLast().at(0).toInt(), 0);
}

TEST_F(PlayerTest, LoadedClipPlaysAndPauses)
{
    // A 4-s clip at 25 fps with sound, labelled in Spanish, so the playing button reads "Pausar"
    // and the paused one "Reproducir".
    const QString path = small_clip(4.0, 25, true);
    ASSERT_FALSE(path.isEmpty());
    widget->set_translator(translator_for_language(QStringLiteral("es")));
    testsupport::LogCapture log;
    widget->load_video(path);
    EXPECT_TRUE(log.contains(QStringLiteral("Video cargado: ") + path));
    EXPECT_TRUE(widget->video_widget()->isVisible());

    ASSERT_TRUE(wait_for([&] { return widget->position_ms() > 500; })) << "playback did not advance";
    EXPECT_EQ(widget->player()->error(), QMediaPlayer::NoError);
    EXPECT_TRUE(widget->is_playing());
    EXPECT_EQ(play->text(), QStringLiteral("Pausar"));
    EXPECT_TRUE(has_icon(play, player_icons::Kind::Pause));
    // The backend may report the duration a little after playback starts.
    ASSERT_TRUE(wait_for([&] { return widget->duration_ms() > 0; }));
    EXPECT_NEAR(widget->duration_ms(), 4000, 100);
    EXPECT_EQ(slider->maximum(), widget->duration_ms());
    EXPECT_TRUE(wait_for([&] { return slider->value() > 500; }));
    // get_position is the same position as position_ms, given in seconds.
    EXPECT_NEAR(widget->get_position(), widget->position_ms() / 1000.0, 1e-9);
    EXPECT_TRUE(label->text().endsWith(QStringLiteral(" / 00:04"))) << label->text().toStdString();

    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return widget->player()->playbackState() == QMediaPlayer::PausedState; }));
    EXPECT_EQ(play->text(), QStringLiteral("Reproducir"));
    EXPECT_TRUE(has_icon(play, player_icons::Kind::Play));
    const qint64 paused_at = widget->position_ms();
    QTest::qWait(300);
    // A paused player may drift by at most 50 ms over 300 ms.
    EXPECT_NEAR(widget->position_ms(), paused_at, 50);
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(wait_for([&] { return widget->position_ms() > paused_at + 200; }));
}

TEST_F(PlayerTest, ClickOnTheSliderSeeksALongClip)
{
    // 60 s at 5 fps without sound gives a long timeline from a small, quick clip.
    const QString path = small_clip(60.0, 5, false);
    ASSERT_FALSE(path.isEmpty());
    widget->load_video(path);
    ASSERT_TRUE(wait_for([&] { return slider->maximum() > 59000; }));
    widget->player()->pause();
    ASSERT_TRUE(wait_for([&] { return widget->player()->playbackState() == QMediaPlayer::PausedState; }));

    QSignalSpy seeks(slider, &TimelineSlider::seekRequested);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
    ASSERT_EQ(seeks.count(), 1);
    const int value = seeks.at(0).at(0).toInt();
    // A click in the middle should ask for 30000, within one pixel's worth of milliseconds (60000
    // / width, plus 1).
    EXPECT_NEAR(value, 30000, 60000 / slider->width() + 1);
    // The label follows at once, before the player reports its new position.
    EXPECT_EQ(label->text(), QStringLiteral("00:30 / 01:00"));
    EXPECT_TRUE(wait_for([&] { return std::abs(widget->position_ms() - value) < 1000; }))
        << widget->position_ms();
}

TEST_F(PlayerTest, ALeftDragOnTheSliderSeeksLiveAndLandsWhereItEnds)
{
    const QString path = small_clip(60.0, 5, false);
    ASSERT_FALSE(path.isEmpty());
    widget->load_video(path);
    ASSERT_TRUE(wait_for([&] { return slider->maximum() > 59000; }));
    widget->player()->pause();
    ASSERT_TRUE(wait_for([&] { return widget->player()->playbackState() == QMediaPlayer::PausedState; }));
    // Long enough that the moves below fall into one interval.
    widget->controls()->set_scrub_interval(5000);
    EXPECT_EQ(widget->controls()->scrub_interval(), 5000);

    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, y));
    EXPECT_TRUE(widget->controls()->scrubbing());
    // The first move seeks at once: the picture follows the hand.
    QTest::mouseMove(slider, QPoint(slider->width() / 2, y));
    // Half the width of a 60-s range is 30000; the first move seeks at once.
    EXPECT_TRUE(wait_for([&] { return std::abs(widget->position_ms() - 30000) < 1500; })) << widget->position_ms();
    // The next ones wait for the interval; the handle and the label follow at once, and the player's
    // reports of its position do not pull the handle back.
    QTest::mouseMove(slider, QPoint(slider->width() * 5 / 8, y));
    QTest::mouseMove(slider, QPoint(slider->width() * 3 / 4, y));
    // The handle and the label already show 45000 while the player is still at about 30000.
    EXPECT_NEAR(slider->value(), 45000, 1000);
    EXPECT_EQ(label->text(), QStringLiteral("00:45 / 01:00"));
    QTest::qWait(400);
    EXPECT_NEAR(widget->position_ms(), 30000, 1500) << "held back within the interval";
    EXPECT_NEAR(slider->value(), 45000, 1000);
    // Letting go seeks to where the drag ended at once.
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() * 3 / 4, y));
    EXPECT_FALSE(widget->controls()->scrubbing());
    // The release seeks straight to 45000 without waiting for the 5-s interval.
    EXPECT_TRUE(wait_for([&] { return std::abs(widget->position_ms() - 45000) < 1500; })) << widget->position_ms();
}

TEST_F(PlayerTest, HandleDragWithTheMiddleButtonSeeksWhileDragging)
{
    const QString path = small_clip(60.0, 5, false);
    ASSERT_FALSE(path.isEmpty());
    widget->load_video(path);
    ASSERT_TRUE(wait_for([&] { return slider->maximum() > 59000; }));
    widget->player()->pause();

    const int y = slider->height() / 2;
    // The middle button starts the standard handle drag (slider_dragging), unlike the left-button
    // scrub tested above.
    QTest::mousePress(slider, Qt::MiddleButton, {}, QPoint(slider->width() / 4, y));
    ASSERT_TRUE(widget->slider_dragging());
    QTest::mouseMove(slider, QPoint(slider->width() * 3 / 4, y));
    EXPECT_NEAR(slider->value(), 45000, 1000);
    EXPECT_EQ(label->text(), QStringLiteral("00:45 / 01:00"));
    QTest::mouseRelease(slider, Qt::MiddleButton, {}, QPoint(slider->width() * 3 / 4, y));
    EXPECT_FALSE(widget->slider_dragging());
    // The player lands at the position where the handle was released.
    EXPECT_TRUE(wait_for([&] { return std::abs(widget->position_ms() - 45000) < 1500; })) << widget->position_ms();
}

TEST_F(PlayerTest, MissingFileKeepsTheSourceAndBlanksTheVideo)
{
    const QString path = small_clip(4.0, 25, true);
    widget->load_video(path);
    ASSERT_TRUE(widget->video_widget()->isVisible());
    // A missing file leaves the previous source loaded but hides the video surface.
    widget->load_video(QStringLiteral("/nonexistent/missing.mp4"));
    EXPECT_EQ(widget->player()->source(), QUrl::fromLocalFile(path));
    EXPECT_FALSE(widget->video_widget()->isVisible());
    // An empty path also leaves the source as it was.
    widget->load_video(QString());
    EXPECT_EQ(widget->player()->source(), QUrl::fromLocalFile(path));
    widget->load_video(path);
    EXPECT_TRUE(widget->video_widget()->isVisible());
}

TEST_F(PlayerTest, BrokenFileDoesNotShowAsPlaying)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.mp4"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a video");
    file.close();

    widget->set_translator(translator_for_language(QStringLiteral("es")));
    widget->load_video(path);
    // Either signal of failure ends the wait: an error code or an InvalidMedia status.
    ASSERT_TRUE(wait_for([&] {
        return widget->player()->error() != QMediaPlayer::NoError
            || widget->player()->mediaStatus() == QMediaPlayer::InvalidMedia;
    }));
    EXPECT_FALSE(widget->is_playing());
    EXPECT_EQ(play->text(), QStringLiteral("Reproducir"));
}

TEST(PlayerFallback, WithoutAVideoSurfaceTheLabelStandsIn)
{
    const struct {
        const char* name;
        VideoPlayerWidget::SurfaceFactory factory;
        const char* logged;
    } cases[] = {
        {"throws", [](QWidget*) -> QVideoWidget* { throw RuntimeError(QStringLiteral("sin superficie")); },
            "Error creando QVideoWidget: sin superficie"},
        {"null", [](QWidget*) -> QVideoWidget* { return nullptr; }, "Error creando QVideoWidget: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        VideoPlayerWidget widget(nullptr, c.factory);
        // The height leaves room for the fallback label, whose minimum height is at least 400.
        widget.resize(640, 600);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged)));
        EXPECT_EQ(widget.video_widget(), nullptr);
        QLabel* label = widget.findChild<QLabel*>(QStringLiteral("videoFallbackLabel"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label, widget.video_label());
        EXPECT_EQ(widget.video_container()->video_widget(), label);
        EXPECT_EQ(label->text(), QStringLiteral("No hay video cargado"));
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->alignment(), Qt::AlignCenter);
        // The label stands in as layer 0 of the container, centred, and takes the place of the
        // video surface.
        EXPECT_GE(label->minimumHeight(), 400);

        widget.set_translator(translator_for_language(QStringLiteral("en")));
        EXPECT_EQ(label->text(), QStringLiteral("No video loaded"));

        // A clip hides the label (sound only); a missing file brings it back, translated.
        widget.load_video(small_clip(4.0, 25, true));
        EXPECT_FALSE(label->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return widget.position_ms() > 300; }, kPlaybackTimeoutMs));
        widget.load_video(QStringLiteral("/nonexistent/missing.mp4"));
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), QStringLiteral("No video loaded"));
        // show_placeholder sets the Spanish default text even while an English translator is set.
        widget.show_placeholder();
        EXPECT_EQ(label->text(), QStringLiteral("No hay video cargado"));
    }
}

TEST(VideoStackContainerTest, SurfaceReplacesThePlaceholderAndFillsTheArea)
{
    testsupport::LogCapture log;
    VideoStackContainer container;
    container.resize(300, 200);
    auto* placeholder = container.findChild<QWidget*>(QStringLiteral("videoPlaceholder"));
    ASSERT_NE(placeholder, nullptr);
    // StackAll keeps every layer shown at once, so later layers can lie over the video.
    EXPECT_EQ(container.stack()->stackingMode(), QStackedLayout::StackAll);

    auto* first = new QLabel(QStringLiteral("uno"));
    // The first surface replaces the placeholder and nothing is handed back.
    EXPECT_EQ(container.set_video_widget(first), nullptr);
    EXPECT_EQ(container.findChild<QWidget*>(QStringLiteral("videoPlaceholder")), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Video widget establecido en stack index 0")));
    EXPECT_EQ(first->parentWidget(), &container);

    auto* second = new QLabel(QStringLiteral("dos"));
    // The second surface hands back the first through the unique_ptr with its parent cleared, so
    // the test now owns it. The stack still holds exactly one layer.
    std::unique_ptr<QWidget> released = container.set_video_widget(second);
    EXPECT_EQ(released.get(), first);
    EXPECT_EQ(first->parentWidget(), nullptr);
    EXPECT_EQ(container.stack()->count(), 1);
    EXPECT_EQ(container.stack()->currentWidget(), second);
    EXPECT_EQ(second->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    container.resize(420, 260);
    // The surface follows the container's size.
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->geometry() == QRect(0, 0, 420, 260); }, 2000));
}

namespace {

// The program's own table in one language.
Translator table_translator(const QString& language)
{
    // Binds the language so the widget can call translate with just a key and values.
    return [language](const QString& key, const QVariantMap& values) { return translate(language, key, values); };
}

// A 3-s camcorder-like MPEG transport stream (H.264 + AAC) named `name` in `dir`.
QString transport_stream(const QTemporaryDir& dir, const QString& name, bool m2ts)
{
    const QString path = dir.filePath(name);
    QStringList args{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
        QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=320x240:rate=25"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440"),
        QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
        QStringLiteral("-f"), QStringLiteral("mpegts")};
    if (m2ts)
        args << QStringLiteral("-mpegts_m2ts_mode") << QStringLiteral("1");
    args << path;
    // Returns an empty string if ffmpeg fails, which the callers assert against.
    return testsupport::run_tool(QStringLiteral("ffmpeg"), args) == 0 ? path : QString();
}

QString not_a_video(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("broken.mp4"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("this is not a video");
    return path;
}

} // namespace

// Camcorder files: MPEG transport streams in their three usual names.
TEST_F(PlayerTest, CamcorderTransportStreamsPlay)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        bool m2ts;
    } cases[] = {{"clip.ts", false}, {"00001.MTS", true}, {"00002.m2ts", true}};
    widget->set_translator(table_translator(QStringLiteral("es")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = transport_stream(dir, QString::fromLatin1(c.name), c.m2ts);
        ASSERT_FALSE(path.isEmpty());
        widget->load_video(path);
        ASSERT_TRUE(wait_for([&] { return widget->position_ms() > 500; }))
            << "playback did not advance: status " << widget->player()->mediaStatus() << ", "
            << widget->player()->errorString().toStdString();
        // Each of the three containers must play without error, show the surface rather than the
        // error label, and report most of its 3-s duration.
        EXPECT_EQ(widget->player()->error(), QMediaPlayer::NoError);
        EXPECT_TRUE(widget->is_playing());
        EXPECT_TRUE(widget->video_widget()->isVisible());
        EXPECT_FALSE(widget->error_label()->isVisible());
        EXPECT_TRUE(wait_for([&] { return widget->duration_ms() > 2500; })) << widget->duration_ms();
    }
}

// A file the player cannot play says so in the picture area, in the interface language, until
// a playable file comes.
TEST_F(PlayerTest, AFileThePlayerCannotPlayShowsTheMessage)
{
    QTemporaryDir dir;
    const QString broken = not_a_video(dir);
    ASSERT_FALSE(broken.isEmpty());
    QLabel* message = widget->findChild<QLabel*>(QStringLiteral("playerErrorLabel"));
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->isVisible());

    widget->set_translator(table_translator(QStringLiteral("es")));
    widget->load_video(broken);
    ASSERT_TRUE(wait_for([&] { return message->isVisible(); }));
    const QString spanish = message->text();
    // The text begins with the reason and ends with what still works. The absence of any '{' shows
    // every placeholder in the translation was filled.
    EXPECT_TRUE(spanish.startsWith(QStringLiteral("No se puede reproducir este video.\n"))) << spanish.toStdString();
    EXPECT_TRUE(spanish.endsWith(QStringLiteral("Cortar, recortar y exportar siguen disponibles."))) << spanish.toStdString();
    EXPECT_FALSE(spanish.contains(QLatin1Char('{'))) << spanish.toStdString();
    EXPECT_EQ(widget->player_error_message(), spanish);
    EXPECT_FALSE(widget->video_widget()->isVisible());
    // The message covers the whole picture area while the surface is hidden.
    EXPECT_EQ(message->geometry(), widget->video_container()->rect());
    EXPECT_FALSE(widget->is_playing());
    EXPECT_EQ(play->text(), QStringLiteral("Reproducir"));

    // A change of language follows.
    widget->set_translator(table_translator(QStringLiteral("en")));
    EXPECT_TRUE(message->text().startsWith(QStringLiteral("This video cannot be played.\n"))) << message->text().toStdString();
    EXPECT_TRUE(message->isVisible());

    // The next playable file takes the picture area back.
    const QString good = small_clip(4.0, 25, true);
    widget->load_video(good);
    EXPECT_FALSE(message->isVisible());
    EXPECT_TRUE(widget->player_error_message().isEmpty());
    EXPECT_TRUE(widget->video_widget()->isVisible());
    // The back end may still deliver a late error of the broken file; the playing clip wins.
    ASSERT_TRUE(wait_for([&] { return widget->position_ms() > 1000; }));
    EXPECT_FALSE(message->isVisible());
    EXPECT_TRUE(widget->video_widget()->isVisible());
    EXPECT_TRUE(widget->is_playing());
    EXPECT_EQ(play->text(), QStringLiteral("Pause"));

    // Loading the same broken file twice in a row still reports it the second time.
    widget->load_video(broken);
    ASSERT_TRUE(wait_for([&] { return message->isVisible(); }));
    // A repeated load of the same broken file must report it again, not be skipped as unchanged.
    widget->load_video(broken);
    EXPECT_TRUE(wait_for([&] { return message->isVisible(); }));
    // The placeholder (no project) clears the message.
    widget->show_placeholder();
    EXPECT_FALSE(message->isVisible());
}

// Without the transport-stream demuxer the player reports the missing plug-in: the message
// names it instead of a black picture. GStreamer reads its plug-in ranks once per process, so
// the check runs in a child process of this test program with the demuxer's rank taken away.
TEST(PlayerMissingPlugin, TheMessageNamesTheMissingPlugIn)
{
    // Child branch: runs only with the marker variable set, does the real check, and returns.
    // Otherwise the test re-runs its own binary filtered to this test, with the demuxer's rank set
    // to NONE so the player cannot pick it.
    if (qEnvironmentVariableIsSet("TAVELLO_TEST_WITHOUT_TSDEMUX")) {
        QTemporaryDir dir;
        const QString path = transport_stream(dir, QStringLiteral("clip.ts"), false);
        ASSERT_FALSE(path.isEmpty());
        VideoPlayerWidget widget;
        widget.resize(640, 480);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        widget.set_translator(table_translator(QStringLiteral("en")));
        widget.load_video(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return widget.error_label()->isVisible(); }, kPlaybackTimeoutMs))
            << "status " << widget.player()->mediaStatus() << ", position " << widget.position_ms();
        EXPECT_EQ(widget.player_error_message(),
            QStringLiteral("This video cannot be played.\nA system plug-in for this format is missing.\n\n"
                           "Cutting, cropping and exporting still work."));
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVELLO_TEST_WITHOUT_TSDEMUX"), QStringLiteral("1"));
    env.insert(QStringLiteral("GST_PLUGIN_FEATURE_RANK"), QStringLiteral("tsdemux:NONE"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=PlayerMissingPlugin.TheMessageNamesTheMissingPlugIn")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 alone would also pass if the filter matched no test, so the output must report
    // exactly one passed test.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

namespace {

// A 640x360 clip whose pixels are 4:3 wide (DV, some camcorders): players show it 853x360.
QString anamorphic_clip(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("anamorphic.mp4"));
    const int code = testsupport::run_tool(QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("testsrc2=size=640x360:rate=25"), QStringLiteral("-t"), QStringLiteral("3"),
            QStringLiteral("-vf"), QStringLiteral("setsar=4/3"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    return code == 0 ? path : QString();
}

double aspect(const QRect& rect)
{
    // An empty rectangle gives 0 instead of dividing by zero.
    return rect.height() > 0 ? double(rect.width()) / rect.height() : 0.0;
}

} // namespace

// The picture has the shape players show, not the stored frame's: the surface takes the display
// shape (centred, as large as the area allows) and fills it.
TEST_F(PlayerTest, NonSquarePixelsShowInTheirDisplayShape)
{
    QTemporaryDir dir;
    const QString path = anamorphic_clip(dir);
    ASSERT_FALSE(path.isEmpty());
    const VideoMetadata metadata = FFProbe::get_metadata(path);
    // Cross-multiplying accepts any way of writing 4:3, such as 8:6. The width and height checked
    // next are already in the display shape, 853 by 360.
    ASSERT_EQ(metadata.sar_num * 3, metadata.sar_den * 4) << metadata.sar_num << ":" << metadata.sar_den;
    ASSERT_NEAR(double(metadata.width) / metadata.height, 853.0 / 360.0, 0.01);

    widget->load_video(path, metadata);
    ASSERT_TRUE(wait_for([&] { return widget->position_ms() > 300; })) << "playback did not advance";
    auto* surface = widget->video_widget();
    const QRect area = widget->video_container()->rect();
    const QRect shown = surface->geometry();
    EXPECT_NEAR(aspect(shown), 853.0 / 360.0, 0.02) << shown.width() << "x" << shown.height();
    // The surface's geometry carries the display shape, so it stretches its frame to fill that
    // geometry.
    EXPECT_EQ(surface->aspectRatioMode(), Qt::IgnoreAspectRatio);
    EXPECT_TRUE(area.contains(shown));
    EXPECT_EQ(shown.width(), area.width()) << "a wide picture spans the whole width";
    // A wide picture spans the full width and is centred vertically to within one pixel.
    EXPECT_LE(std::abs(shown.center().y() - area.center().y()), 1);

    // It keeps its shape when the player is resized.
    widget->resize(900, 700);
    QTest::qWait(50);
    EXPECT_NEAR(aspect(surface->geometry()), 853.0 / 360.0, 0.02);

    // Without metadata the stream's own frame decides and the surface fills the area again.
    widget->load_video(small_clip(2.0, 25, false));
    // Without metadata, the surface takes the whole container again and keeps the frame's own
    // shape inside it.
    EXPECT_EQ(surface->geometry(), widget->video_container()->rect());
    EXPECT_EQ(surface->aspectRatioMode(), Qt::KeepAspectRatio);
}

// A video played to its end and then let go of leaves no full position bar behind a label that
// reads 00:00 / 00:00.
TEST_F(PlayerTest, LettingGoOfTheVideoPutsThePositionBarBack)
{
    widget->load_video(small_clip(1.0, 25, false));
    ASSERT_TRUE(wait_for([&] { return widget->player()->mediaStatus() == QMediaPlayer::EndOfMedia; }));
    // At the end of media the handle has travelled past half the bar. That state is what must be
    // reset when the source is cleared.
    ASSERT_TRUE(wait_for([&] { return slider->maximum() > 0 && slider->value() > slider->maximum() / 2; }));

    widget->player()->stop();
    widget->player()->setSource(QUrl());
    QTest::qWait(100);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(slider->maximum(), 0);
    EXPECT_EQ(label->text(), QStringLiteral("00:00 / 00:00"));
}

// The controls explain themselves in the interface language.
TEST_F(PlayerTest, ControlsHaveTooltipsInBothLanguages)
{
    for (const char* language : {"es", "en"}) {
        SCOPED_TRACE(language);
        const QString lang = QLatin1String(language);
        widget->set_translator(table_translator(lang));
        const struct {
            QWidget* control;
            const char* key;
        } controls[] = {{play, "player_play_tooltip"}, {mute, "player_mute_tooltip"}, {volume, "player_volume_tooltip"},
            {slider, "player_position_tooltip"}};
        for (const auto& c : controls) {
            EXPECT_FALSE(c.control->toolTip().isEmpty()) << c.key;
            // Each tooltip equals the translation of its key in the current language.
            EXPECT_EQ(c.control->toolTip(), translate(lang, QLatin1String(c.key)));
        }
    }
    // The two languages must differ, so the loop above really sees a change of language.
    EXPECT_NE(translate(QStringLiteral("es"), QStringLiteral("player_play_tooltip")),
        translate(QStringLiteral("en"), QStringLiteral("player_play_tooltip")));
}

// On the dark theme's buttons the icons must be light: every drawn pixel is bright, and the
// disabled form is clearly dimmer.
TEST(PlayerIcons, AreLightAndDimWhenDisabled)
{
    using player_icons::Kind;
    // Averages lightness over nearly opaque pixels only (alpha above 200), so the transparent
    // background and soft edges do not count. An icon with no such pixels gives 0.
    const auto mean_lightness = [](const QImage& image) {
        double sum = 0.0;
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                if (colour.alpha() > 200) {
                    sum += colour.lightness();
                    ++count;
                }
            }
        return count > 0 ? sum / count : 0.0;
    };
    for (const Kind kind : {Kind::Play, Kind::Pause, Kind::Volume, Kind::Muted}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const QIcon icon = player_icons::icon(kind);
        const QImage normal = icon.pixmap(QSize(20, 20)).toImage();
        const QImage disabled = icon.pixmap(QSize(20, 20), QIcon::Disabled).toImage();
        EXPECT_GT(mean_lightness(normal), 200.0);
        // Normal icons must average above 200 of 255. Disabled ones must be at least 60 darker.
        EXPECT_LT(mean_lightness(disabled), mean_lightness(normal) - 60.0);
    }
}

// A phone original: the stream is stored sideways with a 90-degree display rotation. It plays,
// and its picture takes the upright shape (taller than wide).
TEST_F(PlayerTest, ARotatedPhoneOriginalPlaysUpright)
{
    QTemporaryDir dir;
    const QString plain = small_clip(3.0, 25, true);
    const QString rotated = dir.filePath(QStringLiteral("phone.mp4"));
    // Stream copy only adds a 90-degree rotation tag; the stored frames are not touched.
    ASSERT_EQ(testsupport::run_tool(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), plain,
                      QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
                      QStringLiteral("rotate=90"), rotated}),
        0);
    const VideoMetadata metadata = FFProbe::get_metadata(rotated);
    // The metadata reports the upright shape: a rotation of 90 or 270, and a width smaller than
    // the height.
    ASSERT_EQ(metadata.rotation % 180, 90);
    ASSERT_LT(metadata.width, metadata.height);

    widget->load_video(rotated, metadata);
    ASSERT_TRUE(wait_for([&] { return widget->position_ms() > 500; }))
        << "playback did not advance: status " << widget->player()->mediaStatus() << ", "
        << widget->player()->errorString().toStdString();
    EXPECT_TRUE(widget->is_playing());
    const QRect shown = widget->video_widget()->geometry();
    EXPECT_NEAR(aspect(shown), double(metadata.width) / metadata.height, 0.02);
}

// What the smart cut writes (re-encoded edges joined to copied stretches) plays in the program's
// own player straight across the joins: the position passes the points where a re-encoded
// stretch meets a copied one and where the first clip meets the second, with no player error.
TEST_F(PlayerTest, ASmartCutResultPlaysAcrossItsJoins)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("input")));
    const QString source = dir.filePath(QStringLiteral("input/source.mp4"));
    // H.264 with B-frames and a key frame every 2 s, as cameras write it.
    ASSERT_EQ(testsupport::run_tool(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=320x240:rate=25"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=440"), QStringLiteral("-t"), QStringLiteral("10"),
                      QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                      QStringLiteral("veryfast"), QStringLiteral("-bf"), QStringLiteral("2"), QStringLiteral("-g"),
                      QStringLiteral("50"), QStringLiteral("-keyint_min"), QStringLiteral("50"),
                      QStringLiteral("-sc_threshold"), QStringLiteral("0"), QStringLiteral("-pix_fmt"),
                      QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), source}),
        0);
    ASSERT_GT(testsupport::probe_value(source, QStringLiteral("stream=has_b_frames")).toInt(), 0);

    // Each clip spans two key frames: its edges are re-encoded, the middle copied.
    const std::vector<Clip> clips{{1.2, 5.6}, {5.9, 9.8}};
    const QString result = dir.filePath(QStringLiteral("input/_cut_tmp.mp4"));
    testsupport::LogCapture log;
    CutWorker job(source, result, clips, CutWorker::Mode::exact);
    // Starts non-empty, so the check below fails if neither signal arrives.
    QString failure = QStringLiteral("no result");
    // Direct connections run the handlers in the job's thread while this thread blocks in wait.
    // Queued handlers would only run once an event loop turned.
    QObject::connect(&job, &CutWorker::finished, &job,
        [&failure](bool success, const QString& message) { failure = success ? QString() : message; },
        Qt::DirectConnection);
    QObject::connect(&job, &CutWorker::error, &job, [&failure](const QString& message) { failure = message; },
        Qt::DirectConnection);
    job.start();
    ASSERT_TRUE(job.wait(120000));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_TRUE(log.contains(
        QStringLiteral("Corte inteligente: se copian los cuadros entre fotogramas clave y se recodifican los bordes")));
    const QString cut = job.result_path();
    QString errors;
    // Decodes the whole result to a null output; any error text ffmpeg prints fails the test.
    ASSERT_EQ(testsupport::run_tool(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), cut, QStringLiteral("-f"),
                      QStringLiteral("null"), QStringLiteral("-")},
                  nullptr, &errors),
        0);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();

    // The joins lie at 0.8 s (first copied key frame), 2.8 s and 4.4 s (the second clip).
    const qint64 past_the_joins_ms = 5000;
    widget->load_video(cut, FFProbe::get_metadata(cut));
    ASSERT_TRUE(wait_for([&] {
        // A player error also ends the wait, so a failure is reported at once instead of after the
        // timeout.
        return widget->position_ms() > past_the_joins_ms || widget->player()->error() != QMediaPlayer::NoError;
    })) << "playback stopped at " << widget->position_ms() << " ms, status " << widget->player()->mediaStatus();
    EXPECT_EQ(widget->player()->error(), QMediaPlayer::NoError) << widget->player()->errorString().toStdString();
    EXPECT_TRUE(widget->player_error_message().isEmpty());
    EXPECT_GT(widget->position_ms(), past_the_joins_ms);
    ASSERT_TRUE(wait_for([&] { return widget->duration_ms() > 0; }));
    EXPECT_NEAR(widget->duration_ms(), 8300, 200);
}
