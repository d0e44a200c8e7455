#include "ui/player/VideoPlayerWidget.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QAudioOutput>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "ui/shell/PlayerIcons.h"
#include "ui/timeline/TimelineSlider.h"
#include "ui/player/VideoStackContainer.h"

namespace {

constexpr double kDefaultVolume = 0.7;

// A loaded video that has not moved this long after play() is reloaded, a few times at most,
// each time waiting twice as long.
constexpr int kStartCheckMs = 2500;
constexpr int kStartRetries = 3;
// A seek is checked this long after it was asked for, and asked for again when the player is
// not near its target.
constexpr int kSeekCheckMs = 300;
constexpr int kSeekRetries = 6;
constexpr qint64 kSeekToleranceMs = 1000;
constexpr qint64 kPausedToleranceMs = 50;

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
    return static_cast<int>(std::floor(volume * 100.0 + 1e-4));
}

} // namespace

VideoPlayerWidget::VideoPlayerWidget(QWidget* parent, const SurfaceFactory& surface_factory)
    : QWidget(parent)
    , m_player(new QMediaPlayer(this))
    , m_audio_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_audio_output);
    m_audio_output->setVolume(static_cast<float>(kDefaultVolume));

    _build_layout();
    _create_video_surface(surface_factory);

    m_error_label = new QLabel(m_video_container);
    m_error_label->setObjectName(QStringLiteral("playerErrorLabel"));
    m_error_label->setAlignment(Qt::AlignCenter);
    m_error_label->setWordWrap(true);
    m_error_label->setStyleSheet(QStringLiteral(
        "background-color: #1e1e1e; color: #ffffff; font-size: 15px; padding: 24px;"));
    m_error_label->setGeometry(m_video_container->rect());
    m_error_label->hide();
    m_video_container->installEventFilter(this);

    m_start_check = new QTimer(this);
    m_start_check->setSingleShot(true);
    connect(m_start_check, &QTimer::timeout, this, &VideoPlayerWidget::_check_started);
    m_seek_check = new QTimer(this);
    m_seek_check->setSingleShot(true);
    connect(m_seek_check, &QTimer::timeout, this, &VideoPlayerWidget::_check_seek);

    connect(m_player, &QMediaPlayer::positionChanged, this, &VideoPlayerWidget::_on_position_changed);
    connect(m_player, &QMediaPlayer::durationChanged, this, &VideoPlayerWidget::_on_duration_changed);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &VideoPlayerWidget::_update_play_button);
    // A failed medium may keep reporting PlayingState: the button follows the status too.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &VideoPlayerWidget::_update_play_button);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &VideoPlayerWidget::_on_player_error);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &VideoPlayerWidget::_on_media_status_changed);
    // Whoever changes the source (a load, a destructive edit letting go of the file) starts
    // from a clean picture area.
    connect(m_player, &QMediaPlayer::sourceChanged, this, &VideoPlayerWidget::_clear_error);
    connect(m_player, &QMediaPlayer::sourceChanged, this, &VideoPlayerWidget::_on_source_changed);
    connect(m_time_slider, &QSlider::sliderPressed, this, &VideoPlayerWidget::_on_slider_pressed);
    connect(m_time_slider, &QSlider::sliderReleased, this, &VideoPlayerWidget::_on_slider_released);
    connect(m_time_slider, &QSlider::valueChanged, this, &VideoPlayerWidget::_on_slider_value_changed);
    connect(m_time_slider, &TimelineSlider::seekRequested, this, &VideoPlayerWidget::_on_seek_requested);
    connect(m_play_btn, &QPushButton::clicked, this, &VideoPlayerWidget::toggle_play);
    connect(m_mute_btn, &QPushButton::clicked, this, &VideoPlayerWidget::toggle_mute);
    connect(m_volume_slider, &QSlider::valueChanged, this, &VideoPlayerWidget::_on_volume_changed);

    _update_play_button();
    _update_mute_icon();
    _apply_tooltips();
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
        surface = surface_factory ? surface_factory(m_video_container) : new QVideoWidget(m_video_container);
        if (!surface)
            throw RuntimeError(QStringLiteral("no se pudo crear la superficie de video"));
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
    return m_translator(key, {});
}

void VideoPlayerWidget::set_translator(Translator translator)
{
    m_translator = translator ? std::move(translator) : identity_translator();
    if (m_video_label && !m_video_label->isHidden())
        m_video_label->setText(_text(QStringLiteral("player_no_video")));
    _refresh_error_text();
    _update_play_button();
    _apply_tooltips();
}

void VideoPlayerWidget::_apply_tooltips()
{
    m_play_btn->setToolTip(_text(QStringLiteral("player_play_tooltip")));
    m_mute_btn->setToolTip(_text(QStringLiteral("player_mute_tooltip")));
    m_volume_slider->setToolTip(_text(QStringLiteral("player_volume_tooltip")));
    m_time_slider->setToolTip(_text(QStringLiteral("player_position_tooltip")));
}

void VideoPlayerWidget::_on_source_changed(const QUrl& source)
{
    if (!source.isEmpty())
        return;
    m_slider_dragging = false;
    {
        const QSignalBlocker blocker(m_time_slider);
        m_time_slider->setRange(0, 0);
        m_time_slider->setValue(0);
    }
    m_time_label->setText(format_time(0.0) + QStringLiteral(" / ") + format_time(0.0));
}

bool VideoPlayerWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_video_container && event->type() == QEvent::Resize)
        m_error_label->setGeometry(m_video_container->rect());
    return QWidget::eventFilter(watched, event);
}

void VideoPlayerWidget::load_video(const QString& path, const std::optional<VideoMetadata>& metadata)
{
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        show_placeholder(_text(QStringLiteral("player_no_video")));
        return;
    }
    m_video_container->set_display_size(
        metadata && metadata->width > 0 && metadata->height > 0 ? QSize(metadata->width, metadata->height) : QSize());
    m_start_retries = 0;
    _start_playback(QUrl::fromLocalFile(path));
    get_logger().info(QStringLiteral("Video cargado: %1").arg(path));
}

void VideoPlayerWidget::_start_playback(const QUrl& source)
{
    m_seek_check->stop();
    m_seek_target = -1;
    // The media player ignores a source it already has: let go of it so that the file is read
    // again (it may have been replaced, or have failed last time).
    if (m_player->source() == source)
        m_player->setSource(QUrl());
    _clear_error();
    m_player->setSource(source);
    if (m_video_label)
        m_video_label->hide();
    if (m_video_widget)
        m_video_widget->show();
    m_player->play();
    m_start_position = m_player->position();
    // Each reload waits twice as long: a slow machine gets its time, a stuck pipeline a new try.
    m_start_check->start(kStartCheckMs << m_start_retries);
}

void VideoPlayerWidget::_check_started()
{
    const QUrl source = m_player->source();
    // Nothing to watch once the user paused or stopped, or the medium failed or ended.
    if (source.isEmpty() || m_error || m_player->playbackState() != QMediaPlayer::PlayingState)
        return;
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
        return;
    if (m_player->position() != m_start_position)
        return;
    const QString path = source.toLocalFile();
    if (m_start_retries >= kStartRetries) {
        get_logger().warning(
            QStringLiteral("El video sigue sin avanzar tras %1 recargas: %2").arg(kStartRetries).arg(path));
        return;
    }
    ++m_start_retries;
    get_logger().warning(QStringLiteral("La reproducción no avanzó en %1 ms (estado %2); recargando %3")
                             .arg(m_start_check->interval())
                             .arg(static_cast<int>(status))
                             .arg(path));
    _start_playback(source);
}

void VideoPlayerWidget::_seek(qint64 position_ms)
{
    m_seek_target = position_ms;
    m_seek_retries = 0;
    m_player->setPosition(position_ms);
    m_seek_check->start(kSeekCheckMs);
}

void VideoPlayerWidget::_check_seek()
{
    if (m_seek_target < 0 || m_player->source().isEmpty() || m_error)
        return;
    const qint64 duration = m_player->duration();
    const qint64 target = duration > 0 ? std::min(m_seek_target, duration) : m_seek_target;
    const qint64 position = m_player->position();
    // While playing the player moves on from the target.
    const qint64 ahead = m_player->playbackState() == QMediaPlayer::PlayingState ? kSeekCheckMs : 0;
    // Paused, a seek that happened reports its target exactly.
    const bool playing = ahead > 0;
    const bool landed = playing ? position >= target - kSeekToleranceMs && position <= target + ahead + kSeekToleranceMs
                                : std::abs(position - target) <= kPausedToleranceMs;
    if (landed || m_seek_retries >= kSeekRetries) {
        m_seek_target = -1;
        return;
    }
    ++m_seek_retries;
    get_logger().debug(
        QStringLiteral("Repitiendo el salto a %1 ms (posición %2 ms)").arg(m_seek_target).arg(position));
    // The media player skips a seek to where the pipeline already reports to be, even when its
    // own position is stale: a step aside first makes the seek happen and be reported.
    m_player->setPosition(m_seek_target + 1);
    m_player->setPosition(m_seek_target);
    m_seek_check->start(kSeekCheckMs);
}

void VideoPlayerWidget::show_placeholder(const QString& message)
{
    m_error.reset();
    m_error_label->hide();
    m_start_check->stop();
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
    // The widget's own record of the failure: the media player keeps a late error of a previous
    // source even while the current one plays.
    return m_player->playbackState() == QMediaPlayer::PlayingState && !m_error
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
    _seek(position_ms);
}

double VideoPlayerWidget::get_position() const
{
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
    if (!std::isfinite(seconds) || seconds < 0.0)
        seconds = 0.0;
    const auto minutes = static_cast<long long>(std::floor(seconds / 60.0));
    const auto rest = static_cast<int>(std::floor(std::fmod(seconds, 60.0)));
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

void VideoPlayerWidget::_update_play_button()
{
    if (is_playing()) {
        m_play_btn->setText(_text(QStringLiteral("player_pause")));
        m_play_btn->setIcon(player_icons::icon(player_icons::Kind::Pause));
    } else {
        m_play_btn->setText(_text(QStringLiteral("player_play")));
        m_play_btn->setIcon(player_icons::icon(player_icons::Kind::Play));
    }
}

void VideoPlayerWidget::_update_mute_icon()
{
    const bool silent = m_audio_output->isMuted() || m_audio_output->volume() <= 0.0f;
    m_mute_btn->setIcon(player_icons::icon(silent ? player_icons::Kind::Muted : player_icons::Kind::Volume));
}

void VideoPlayerWidget::_update_time_label(qint64 position_ms)
{
    const qint64 duration = m_player->duration();
    const double position_s = static_cast<double>(position_ms) / 1000.0;
    const double duration_s = duration > 0 ? static_cast<double>(duration) / 1000.0 : 0.0;
    m_time_label->setText(format_time(position_s) + QStringLiteral(" / ") + format_time(duration_s));
}

void VideoPlayerWidget::_on_position_changed(qint64 position_ms)
{
    // The back end delivers late errors of the previous source after a new one was set; a medium
    // that plays on proves such an error wrong.
    if (m_error && position_ms > 0 && m_player->playbackState() == QMediaPlayer::PlayingState) {
        const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia
            || status == QMediaPlayer::BufferedMedia) {
            get_logger().info(QStringLiteral("El video se reproduce; se descarta el error anterior: ") + m_error_message);
            _clear_error();
            if (m_video_widget)
                m_video_widget->show();
            _update_play_button();
        }
    }
    try {
        _update_time_label(position_ms);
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
    _seek(m_time_slider->value());
}

void VideoPlayerWidget::_on_slider_value_changed(int value)
{
    // Keyboard and wheel steps do not seek; the next position change puts the handle back.
    if (!m_slider_dragging)
        return;
    _seek(value);
    _update_time_label(value);
}

void VideoPlayerWidget::_on_seek_requested(int value)
{
    _seek(value);
    _update_time_label(value);
}

void VideoPlayerWidget::_on_volume_changed(int value)
{
    const double volume = std::clamp(value / 100.0, 0.0, 1.0);
    m_audio_output->setVolume(static_cast<float>(volume));
    m_audio_output->setMuted(false);
    if (volume > 0.0)
        m_last_volume = volume;
    _update_mute_icon();
}

void VideoPlayerWidget::toggle_mute()
{
    double volume = m_audio_output->volume();
    // The output stores a float: keep the exact value when it is the one set last.
    if (static_cast<float>(m_last_volume) == m_audio_output->volume())
        volume = m_last_volume;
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

void VideoPlayerWidget::_on_player_error(QMediaPlayer::Error error, const QString& message)
{
    get_logger().warning(QStringLiteral("Error del reproductor: %1").arg(message));
    if (error != QMediaPlayer::NoError)
        _show_error(error, message);
    _update_play_button();
}

void VideoPlayerWidget::_on_media_status_changed(QMediaPlayer::MediaStatus status)
{
    // Some failures only show as an invalid medium.
    if (status == QMediaPlayer::InvalidMedia && !m_error) {
        const QMediaPlayer::Error error = m_player->error();
        _show_error(error != QMediaPlayer::NoError ? error : QMediaPlayer::FormatError, m_player->errorString());
    }
}

void VideoPlayerWidget::_show_error(QMediaPlayer::Error error, const QString& message)
{
    if (m_player->source().isEmpty())
        return;
    m_error = error;
    m_error_message = message;
    // The surface stays black after a failure (and, being a native window, would cover the
    // text): the message takes its place until the next source.
    if (m_video_widget)
        m_video_widget->hide();
    if (m_video_label)
        m_video_label->hide();
    _refresh_error_text();
    m_error_label->setGeometry(m_video_container->rect());
    m_error_label->raise();
    m_error_label->show();
}

void VideoPlayerWidget::_clear_error()
{
    m_error.reset();
    m_error_message.clear();
    m_error_label->hide();
    m_error_label->clear();
}

QString VideoPlayerWidget::player_error_message() const
{
    return m_error ? m_error_label->text() : QString();
}

void VideoPlayerWidget::_refresh_error_text()
{
    if (!m_error)
        return;
    QString reason_key;
    // GStreamer reports a missing plug-in as a resource error; only its text tells.
    const bool missing_plugin = m_error_message.contains(QStringLiteral("plug-in"), Qt::CaseInsensitive)
        || m_error_message.contains(QStringLiteral("plugin"), Qt::CaseInsensitive);
    switch (missing_plugin ? QMediaPlayer::FormatError : *m_error) {
    case QMediaPlayer::FormatError:
        reason_key = QStringLiteral("player_error_format");
        break;
    case QMediaPlayer::ResourceError:
    case QMediaPlayer::AccessDeniedError:
        reason_key = QStringLiteral("player_error_resource");
        break;
    default:
        reason_key = QStringLiteral("player_error_other");
        break;
    }
    const QString reason = _text(reason_key);
    m_error_label->setText(m_translator(QStringLiteral("player_error"), {{QStringLiteral("reason"), reason}}));
}
