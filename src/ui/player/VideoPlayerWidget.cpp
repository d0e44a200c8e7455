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
#include "ui/player/PlaybackControls.h"
#include "ui/timeline/TimelineSlider.h"
#include "ui/player/VideoStackContainer.h"

namespace {

// A loaded video that has not moved this long after play() is reloaded, a few times at most,
// each time waiting twice as long.
constexpr int kStartCheckMs = 2500;
constexpr int kStartRetries = 3;

} // namespace

VideoPlayerWidget::VideoPlayerWidget(QWidget* parent, const SurfaceFactory& surface_factory)
    : QWidget(parent)
    , m_player(new QMediaPlayer(this))
    , m_audio_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_audio_output);
    m_audio_output->setVolume(static_cast<float>(PlaybackControls::DEFAULT_VOLUME));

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

    connect(m_player, &QMediaPlayer::positionChanged, this, &VideoPlayerWidget::_on_position_changed);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &VideoPlayerWidget::_on_player_error);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &VideoPlayerWidget::_on_media_status_changed);
    // Whoever changes the source (a load, a destructive edit letting go of the file) starts
    // from a clean picture area.
    connect(m_player, &QMediaPlayer::sourceChanged, this, &VideoPlayerWidget::_clear_error);
    m_controls->update_play_button();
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

    PlaybackControls::Options options{
        .names = {QStringLiteral("timeSlider"), QStringLiteral("playButton"), QStringLiteral("timeLabel"),
            QStringLiteral("muteButton"), QStringLiteral("volumeSlider")},
        .play_width = 128,
        .margins = QMargins(12, 12, 12, 0),
        .spacing = 8,
        .row_spacing = 12,
        .pause_while_dragging = false,
    };
    m_controls = new PlaybackControls(m_player, m_audio_output, std::move(options), this);
    m_controls->setObjectName(QStringLiteral("playbackControls"));
    // Playing for real: the widget's own failure record counts too.
    m_controls->set_playing_check([this] { return is_playing(); });
    m_controls->set_failure_check([this] { return m_error.has_value(); });
    layout->addWidget(m_controls);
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
    m_controls->set_translator(m_translator);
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
    m_controls->cancel_seek();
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
    m_controls->toggle_play();
}

void VideoPlayerWidget::toggle_mute()
{
    m_controls->toggle_mute();
}

void VideoPlayerWidget::set_position(qint64 position_ms)
{
    m_controls->seek(position_ms);
}

double VideoPlayerWidget::last_volume() const
{
    return m_controls->last_volume();
}

TimelineSlider* VideoPlayerWidget::time_slider() const
{
    return m_controls->time_slider();
}

QPushButton* VideoPlayerWidget::play_btn() const
{
    return m_controls->play_btn();
}

QLabel* VideoPlayerWidget::time_label() const
{
    return m_controls->time_label();
}

QPushButton* VideoPlayerWidget::mute_btn() const
{
    return m_controls->mute_btn();
}

QSlider* VideoPlayerWidget::volume_slider() const
{
    return m_controls->volume_slider();
}

bool VideoPlayerWidget::slider_dragging() const
{
    return m_controls->slider_dragging();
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
    return PlaybackControls::format_time(seconds);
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
            m_controls->update_play_button();
        }
    }
}

void VideoPlayerWidget::_on_player_error(QMediaPlayer::Error error, const QString& message)
{
    get_logger().warning(QStringLiteral("Error del reproductor: %1").arg(message));
    if (error != QMediaPlayer::NoError)
        _show_error(error, message);
    m_controls->update_play_button();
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
