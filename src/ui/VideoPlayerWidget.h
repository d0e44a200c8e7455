#pragma once

#include <functional>

#include <QMediaPlayer>
#include <QWidget>

#include "ui/Translator.h"

class QAudioOutput;
class QLabel;
class QPushButton;
class QSlider;
class QVideoWidget;
class TimelineSlider;
class VideoStackContainer;

// The main window's player: the project's video with a click-to-seek position slider,
// play/pause, a time label, mute and volume. Times are whole milliseconds here; the rest of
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
    // stays); otherwise loads the file and starts playing at once.
    void load_video(const QString& path);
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

    // MM:SS; negative counts as zero, minutes grow past two digits.
    static QString format_time(double seconds);

    QMediaPlayer* player() const { return m_player; }
    QAudioOutput* audio_output() const { return m_audio_output; }
    double last_volume() const { return m_last_volume; }
    QVideoWidget* video_widget() const { return m_video_widget; }
    QLabel* video_label() const { return m_video_label; }
    VideoStackContainer* video_container() const { return m_video_container; }
    TimelineSlider* time_slider() const { return m_time_slider; }
    QPushButton* play_btn() const { return m_play_btn; }
    QLabel* time_label() const { return m_time_label; }
    QPushButton* mute_btn() const { return m_mute_btn; }
    QSlider* volume_slider() const { return m_volume_slider; }
    bool slider_dragging() const { return m_slider_dragging; }

private:
    void _build_layout();
    void _create_video_surface(const SurfaceFactory& surface_factory);
    void _update_play_button();
    void _update_mute_icon();
    void _update_time_label(qint64 position_ms);
    void _on_position_changed(qint64 position_ms);
    void _on_duration_changed(qint64 duration_ms);
    void _on_slider_pressed();
    void _on_slider_released();
    void _on_slider_value_changed(int value);
    void _on_seek_requested(int value);
    void _on_volume_changed(int value);
    void _on_player_error(QMediaPlayer::Error error, const QString& message);
    QString _text(const QString& key) const;

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio_output = nullptr;
    double m_last_volume = 0.7;
    QVideoWidget* m_video_widget = nullptr;
    QLabel* m_video_label = nullptr;
    VideoStackContainer* m_video_container = nullptr;
    TimelineSlider* m_time_slider = nullptr;
    QPushButton* m_play_btn = nullptr;
    QLabel* m_time_label = nullptr;
    QPushButton* m_mute_btn = nullptr;
    QSlider* m_volume_slider = nullptr;
    bool m_slider_dragging = false;
    Translator m_translator = identity_translator();
};
