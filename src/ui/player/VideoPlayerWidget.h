#pragma once

#include <functional>
#include <optional>

#include <QMediaPlayer>
#include <QWidget>

#include "core/media/VideoMetadata.h"
#include "ui/shell/Translator.h"

class PlaybackControls;
class QAudioOutput;
class QLabel;
class QTimer;
class QPushButton;
class QSlider;
class QVideoWidget;
class TimelineSlider;
class VideoStackContainer;

// The main window's player: the project's video above the shared playback controls
// (click-to-seek position slider, play/pause, a time label, mute and volume). Times are whole milliseconds here; the rest of
// the program speaks seconds (get_position).
class VideoPlayerWidget final : public QWidget {
    Q_OBJECT

public:
    // Makes the video surface. It may throw or return null when no surface can be made;
    // the player then falls back to a label and plays the sound only.
    using SurfaceFactory = std::function<QVideoWidget*(QWidget* parent)>;

    explicit VideoPlayerWidget(QWidget* parent = nullptr, const SurfaceFactory& surface_factory = {});
    ~VideoPlayerWidget() override;

    // Shows the placeholder when the path is empty or the file is missing (the current source
    // stays); otherwise loads the file and starts playing at once. With the file's metadata the
    // picture is shown in its display shape (non-square pixels stretched as players do);
    // without, in the stream's own frame shape.
    void load_video(const QString& path, const std::optional<VideoMetadata>& metadata = std::nullopt);
    void show_placeholder(const QString& message = QStringLiteral("No hay video cargado"));
    void set_translator(Translator translator);

    void toggle_play();
    void toggle_mute();
    void set_position(qint64 position_ms);
    // The player's position in seconds.
    double get_position() const;
    qint64 position_ms() const;
    qint64 duration_ms() const;
    // Playing for real: the state says so and the media did not fail.
    bool is_playing() const;
    // The text shown in the picture area after the media player failed on the current source,
    // in the interface language; empty while there is no such failure.
    QString player_error_message() const;

    // MM:SS; negative counts as zero, minutes grow past two digits.
    static QString format_time(double seconds);

    QMediaPlayer* player() const { return m_player; }
    QAudioOutput* audio_output() const { return m_audio_output; }
    double last_volume() const;
    QVideoWidget* video_widget() const { return m_video_widget; }
    QLabel* video_label() const { return m_video_label; }
    QLabel* error_label() const { return m_error_label; }
    VideoStackContainer* video_container() const { return m_video_container; }
    PlaybackControls* controls() const { return m_controls; }
    TimelineSlider* time_slider() const;
    QPushButton* play_btn() const;
    QLabel* time_label() const;
    QPushButton* mute_btn() const;
    QSlider* volume_slider() const;
    bool slider_dragging() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_layout();
    void _create_video_surface(const SurfaceFactory& surface_factory);
    void _on_position_changed(qint64 position_ms);
    void _on_player_error(QMediaPlayer::Error error, const QString& message);
    void _on_media_status_changed(QMediaPlayer::MediaStatus status);
    void _show_error(QMediaPlayer::Error error, const QString& message);
    void _clear_error();
    void _refresh_error_text();
    void _start_playback(const QUrl& source);
    void _check_started();
    QString _text(const QString& key) const;

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio_output = nullptr;
    QVideoWidget* m_video_widget = nullptr;
    QLabel* m_video_label = nullptr;
    // Over the picture area; shown instead of the surface when the media player fails.
    QLabel* m_error_label = nullptr;
    std::optional<QMediaPlayer::Error> m_error;
    QString m_error_message;
    // The back end can drop a play right after a new source: it is checked a moment later and
    // repeated (the controls do the same for a seek).
    QTimer* m_start_check = nullptr;
    int m_start_retries = 0;
    qint64 m_start_position = 0;
    VideoStackContainer* m_video_container = nullptr;
    PlaybackControls* m_controls = nullptr;
    Translator m_translator = identity_translator();
};
