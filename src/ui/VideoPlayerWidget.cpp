/*
 * Builds the player's widgets and ties a QMediaPlayer to them. Position and duration updates from
 * the player drive the time slider and the label, and slider drags and click-to-seek requests feed
 * seeks back. The volume slider and the mute button drive the QAudioOutput, and m_last_volume
 * remembers the level that unmuting restores. m_slider_dragging is shared between these paths:
 * while the user holds the slider, player updates leave the handle alone, and only during that
 * time do value changes seek. When no QVideoWidget can be made, a label takes the picture's place
 * and only the sound plays.
 */
#include "ui/VideoPlayerWidget.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "core/Errors.h"
#include "core/Logger.h"
#include "ui/TimelineSlider.h"
#include "ui/VideoStackContainer.h"

namespace {

// This matches m_last_volume's initial 0.7, so an unmute before any volume change returns to the
// starting level.
constexpr double kDefaultVolume = 0.7;

const auto kTimeSliderStyle = QStringLiteral(
    "QSlider::groove:horizontal { background: #26303f; height: 4px; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #5f95ff; border-radius: 2px; }"
    "QSlider::add-page:horizontal { background: #1a212d; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #dbe7ff; width: 10px; margin: -6px 0;"
    " border-radius: 5px; border: 1px solid #8eb2ff; }"
    "QSlider::handle:horizontal:hover { background: #ffffff; border: 1px solid #a9c5ff; }");

const auto kVolumeSliderStyle = QStringLiteral(
    "QSlider::groove:horizontal { background: #243041; height: 4px; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #6aa3ff; border-radius: 2px; }"
    "QSlider::add-page:horizontal { background: #1a212d; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #f1f5ff; width: 10px; margin: -6px 0;"
    " border-radius: 5px; border: 1px solid #90b2ff; }");

// Volume slider position for a volume, fraction dropped. The output keeps its volume as a
// float (0.35 reads back as 0.34999999...) and products like 0.29 * 100 land just under the
// whole number, so a tiny allowance keeps the slider on the step the user chose.
int volume_to_slider(double volume)
{
    // For example, 0.29 * 100 is 28.999999999999996, which becomes 29.0000999 and floors to 29. A
    // stored 0.35f reads back as 0.3499999940, which gives 34.9999994 and floors to 35.
    return static_cast<int>(std::floor(volume * 100.0 + 1e-4));
}

} // namespace

VideoPlayerWidget::VideoPlayerWidget(QWidget* parent, const SurfaceFactory& surface_factory)
    : QWidget(parent)
    , m_player(new QMediaPlayer(this))
    , m_audio_output(new QAudioOutput(this))
{
    // The output starts at 0.7 and the volume slider is set to the matching 70 in _build_layout.
    m_player->setAudioOutput(m_audio_output);
    m_audio_output->setVolume(static_cast<float>(kDefaultVolume));

    // The layout must exist first because the surface is parented to m_video_container. The
    // connections come after both because they reference the slider and button members.
    _build_layout();
    _create_video_surface(surface_factory);

    connect(m_player, &QMediaPlayer::positionChanged, this, &VideoPlayerWidget::_on_position_changed);
    connect(m_player, &QMediaPlayer::durationChanged, this, &VideoPlayerWidget::_on_duration_changed);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &VideoPlayerWidget::_update_play_button);
    // A failed medium may keep reporting PlayingState: the button follows the status too.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &VideoPlayerWidget::_update_play_button);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &VideoPlayerWidget::_on_player_error);
    connect(m_time_slider, &QSlider::sliderPressed, this, &VideoPlayerWidget::_on_slider_pressed);
    connect(m_time_slider, &QSlider::sliderReleased, this, &VideoPlayerWidget::_on_slider_released);
    // valueChanged also fires for programmatic changes. _on_position_changed blocks it, and
    // _on_slider_value_changed seeks only while the slider is being dragged.
    connect(m_time_slider, &QSlider::valueChanged, this, &VideoPlayerWidget::_on_slider_value_changed);
    connect(m_time_slider, &TimelineSlider::seekRequested, this, &VideoPlayerWidget::_on_seek_requested);
    connect(m_play_btn, &QPushButton::clicked, this, &VideoPlayerWidget::toggle_play);
    connect(m_mute_btn, &QPushButton::clicked, this, &VideoPlayerWidget::toggle_mute);
    connect(m_volume_slider, &QSlider::valueChanged, this, &VideoPlayerWidget::_on_volume_changed);

    _update_play_button();
    _update_mute_icon();
}

VideoPlayerWidget::~VideoPlayerWidget()
{
    // Let go of the file and the pipeline before the surface and the output go away.
    m_player->stop();
}

void VideoPlayerWidget::_build_layout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_video_container = new VideoStackContainer(this);
    m_video_container->setObjectName(QStringLiteral("videoContainer"));
    m_video_container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_video_container, 1);

    auto* controls = new QVBoxLayout();
    controls->setContentsMargins(12, 12, 12, 0);
    controls->setSpacing(8);

    m_time_slider = new TimelineSlider(this);
    m_time_slider->setObjectName(QStringLiteral("timeSlider"));
    // The range stays 0..0 until the player reports a positive duration.
    m_time_slider->setRange(0, 0);
    m_time_slider->setValue(0);
    m_time_slider->setFixedHeight(18);
    m_time_slider->setStyleSheet(kTimeSliderStyle);
    controls->addWidget(m_time_slider);

    auto* row = new QHBoxLayout();
    row->setSpacing(12);

    m_play_btn = new QPushButton(this);
    m_play_btn->setObjectName(QStringLiteral("playButton"));
    m_play_btn->setFixedWidth(128);
    row->addWidget(m_play_btn);

    // This text is replaced on the first position or duration update.
    m_time_label = new QLabel(QStringLiteral("00:00 / 00:00"), this);
    m_time_label->setObjectName(QStringLiteral("timeLabel"));
    row->addWidget(m_time_label);
    row->addStretch();

    m_mute_btn = new QPushButton(this);
    m_mute_btn->setObjectName(QStringLiteral("muteButton"));
    m_mute_btn->setFixedWidth(42);
    row->addWidget(m_mute_btn);

    m_volume_slider = new QSlider(Qt::Horizontal, this);
    m_volume_slider->setObjectName(QStringLiteral("volumeSlider"));
    m_volume_slider->setRange(0, 100);
    m_volume_slider->setValue(volume_to_slider(kDefaultVolume));
    m_volume_slider->setFixedWidth(110);
    m_volume_slider->setStyleSheet(kVolumeSliderStyle);
    row->addWidget(m_volume_slider);

    controls->addLayout(row);
    layout->addLayout(controls);
}

void VideoPlayerWidget::_create_video_surface(const SurfaceFactory& surface_factory)
{
    QVideoWidget* surface = nullptr;
    try {
        // A null result is turned into an exception, so a factory that throws and one that returns
        // null share the same fallback.
        surface = surface_factory ? surface_factory(m_video_container) : new QVideoWidget(m_video_container);
        if (!surface)
            throw RuntimeError(QStringLiteral("no se pudo crear la superficie de video"));
        // These attributes keep the surface a non-native widget and stop it from forcing native
        // windows onto its ancestors.
        surface->setAttribute(Qt::WA_PaintOnScreen, false);
        surface->setAttribute(Qt::WA_NativeWindow, false);
        surface->setAttribute(Qt::WA_DontCreateNativeAncestors, true);
        surface->setObjectName(QStringLiteral("videoSurface"));
        m_player->setVideoOutput(surface);
        m_video_widget = surface;
        m_video_container->set_video_widget(surface);
        return;
    } catch (const std::exception& e) {
        get_logger().warning(QStringLiteral("Error creando QVideoWidget: %1").arg(error_text(e)));
        // If the factory threw, surface is still null here and the delete does nothing.
        delete surface;
        m_video_widget = nullptr;
    }

    // Sound only: the label stands in for the picture.
    m_video_label = new QLabel(QStringLiteral("No hay video cargado"), m_video_container);
    m_video_label->setObjectName(QStringLiteral("videoFallbackLabel"));
    m_video_label->setAlignment(Qt::AlignCenter);
    m_video_label->setMinimumHeight(400);
    m_video_label->setStyleSheet(
        QStringLiteral("background-color: #1e1e1e; color: #ffffff; font-size: 16px;"));
    m_video_container->set_video_widget(m_video_label);
}

QString VideoPlayerWidget::_text(const QString& key) const
{
    // Every lookup passes an empty argument set.
    return m_translator(key, {});
}

void VideoPlayerWidget::set_translator(Translator translator)
{
    // A null translator is replaced by the identity one. A hidden label keeps its old text until
    // show_placeholder sets it again.
    m_translator = translator ? std::move(translator) : identity_translator();
    if (m_video_label && !m_video_label->isHidden())
        m_video_label->setText(_text(QStringLiteral("player_no_video")));
    _update_play_button();
}

void VideoPlayerWidget::load_video(const QString& path)
{
    // With a working surface there is no label, so the placeholder only hides the picture.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        show_placeholder(_text(QStringLiteral("player_no_video")));
        return;
    }
    // Play starts right away, and a failure shows up later through errorOccurred or
    // mediaStatusChanged, which both refresh the button.
    m_player->setSource(QUrl::fromLocalFile(path));
    if (m_video_label)
        m_video_label->hide();
    if (m_video_widget)
        m_video_widget->show();
    m_player->play();
    get_logger().info(QStringLiteral("Video cargado: %1").arg(path));
}

void VideoPlayerWidget::show_placeholder(const QString& message)
{
    if (m_video_widget)
        m_video_widget->hide();
    if (m_video_label) {
        m_video_label->setText(message);
        m_video_label->show();
    }
}

bool VideoPlayerWidget::is_playing() const
{
    const auto status = m_player->mediaStatus();
    // For example, a medium that failed while still reporting PlayingState counts as not playing
    // here, so the button offers Play and toggle_play calls play again.
    return m_player->playbackState() == QMediaPlayer::PlayingState && m_player->error() == QMediaPlayer::NoError
        && status != QMediaPlayer::InvalidMedia && status != QMediaPlayer::NoMedia;
}

void VideoPlayerWidget::toggle_play()
{
    if (is_playing())
        m_player->pause();
    else
        m_player->play();
}

void VideoPlayerWidget::set_position(qint64 position_ms)
{
    m_player->setPosition(position_ms);
}

double VideoPlayerWidget::get_position() const
{
    // For example, 83500 ms becomes 83.5 s.
    return static_cast<double>(m_player->position()) / 1000.0;
}

qint64 VideoPlayerWidget::position_ms() const
{
    return m_player->position();
}

qint64 VideoPlayerWidget::duration_ms() const
{
    return m_player->duration();
}

QString VideoPlayerWidget::format_time(double seconds)
{
    // NaN, infinities and negative values all print as 00:00.
    if (!std::isfinite(seconds) || seconds < 0.0)
        seconds = 0.0;
    // For example, 3725.9 s gives minutes 62 and rest floor(5.9) = 5, which prints as "62:05".
    const auto minutes = static_cast<long long>(std::floor(seconds / 60.0));
    const auto rest = static_cast<int>(std::floor(std::fmod(seconds, 60.0)));
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

void VideoPlayerWidget::_update_play_button()
{
    if (is_playing()) {
        m_play_btn->setText(_text(QStringLiteral("player_pause")));
        m_play_btn->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    } else {
        m_play_btn->setText(_text(QStringLiteral("player_play")));
        m_play_btn->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    }
}

void VideoPlayerWidget::_update_mute_icon()
{
    // A volume of zero shows the muted icon even when the output is not muted.
    const bool silent = m_audio_output->isMuted() || m_audio_output->volume() <= 0.0f;
    m_mute_btn->setIcon(style()->standardIcon(silent ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void VideoPlayerWidget::_update_time_label(qint64 position_ms)
{
    const qint64 duration = m_player->duration();
    const double position_s = static_cast<double>(position_ms) / 1000.0;
    // An unknown duration (0 or less) prints as 00:00.
    const double duration_s = duration > 0 ? static_cast<double>(duration) / 1000.0 : 0.0;
    m_time_label->setText(format_time(position_s) + QStringLiteral(" / ") + format_time(duration_s));
}

void VideoPlayerWidget::_on_position_changed(qint64 position_ms)
{
    try {
        _update_time_label(position_ms);
        // While the user drags, the handle stays under the mouse and only the label follows the
        // player.
        if (!m_slider_dragging) {
            // Following the player must not seek it.
            const QSignalBlocker blocker(m_time_slider);
            m_time_slider->setValue(static_cast<int>(position_ms));
        }
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error actualizando posición: %1").arg(error_text(e)));
    }
}

void VideoPlayerWidget::_on_duration_changed(qint64 duration_ms)
{
    try {
        // The label is refreshed for every duration report, but the slider range only for a
        // positive one. The value is set without a blocker, and _on_slider_value_changed then
        // seeks only during a drag.
        _update_time_label(m_player->position());
        if (duration_ms > 0) {
            m_time_slider->setMaximum(static_cast<int>(duration_ms));
            m_time_slider->setValue(static_cast<int>(m_player->position()));
        }
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error actualizando duración: %1").arg(error_text(e)));
    }
}

void VideoPlayerWidget::_on_slider_pressed()
{
    m_slider_dragging = true;
}

void VideoPlayerWidget::_on_slider_released()
{
    m_slider_dragging = false;
    // The drag already seeks on every value change; this sets the final value once more.
    m_player->setPosition(m_time_slider->value());
}

void VideoPlayerWidget::_on_slider_value_changed(int value)
{
    // Keyboard and wheel steps do not seek; the next position change puts the handle back.
    if (!m_slider_dragging)
        return;
    m_player->setPosition(value);
    _update_time_label(value);
}

void VideoPlayerWidget::_on_seek_requested(int value)
{
    // A click-to-seek request seeks whether or not a drag is running. The label updates at once
    // instead of waiting for positionChanged.
    m_player->setPosition(value);
    _update_time_label(value);
}

void VideoPlayerWidget::_on_volume_changed(int value)
{
    // For example, slider value 40 gives 0.4. Any move of the slider unmutes, and a value of 0
    // leaves m_last_volume untouched so unmuting returns to the last audible level.
    const double volume = std::clamp(value / 100.0, 0.0, 1.0);
    m_audio_output->setVolume(static_cast<float>(volume));
    m_audio_output->setMuted(false);
    if (volume > 0.0)
        m_last_volume = volume;
    _update_mute_icon();
}

void VideoPlayerWidget::toggle_mute()
{
    // For example, with m_last_volume 0.35, the output reads 0.3499999940, which equals
    // float(0.35), so the exact 0.35 is used and the slider later returns to 35.
    double volume = m_audio_output->volume();
    // The output stores a float: keep the exact value when it is the one set last.
    if (static_cast<float>(m_last_volume) == m_audio_output->volume())
        volume = m_last_volume;
    // Unmuting restores the remembered level, or 0.7 if none was ever above zero. Muting keeps the
    // output's volume and only sets the slider to 0. Both update the slider with signals blocked
    // so _on_volume_changed does not undo the change.
    if (m_audio_output->isMuted() || volume <= 0.0) {
        const double restored = m_last_volume > 0.0 ? m_last_volume : kDefaultVolume;
        m_audio_output->setVolume(static_cast<float>(restored));
        m_audio_output->setMuted(false);
        const QSignalBlocker blocker(m_volume_slider);
        m_volume_slider->setValue(volume_to_slider(restored));
    } else {
        m_last_volume = volume;
        m_audio_output->setMuted(true);
        const QSignalBlocker blocker(m_volume_slider);
        m_volume_slider->setValue(0);
    }
    _update_mute_icon();
}

void VideoPlayerWidget::_on_player_error(QMediaPlayer::Error, const QString& message)
{
    get_logger().warning(QStringLiteral("Error del reproductor: %1").arg(message));
    // After an error is_playing reports false, so the button switches back to Play.
    _update_play_button();
}
