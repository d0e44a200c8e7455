#pragma once

#include <functional>

#include <QString>
#include <QWidget>

#include "ui/shell/Translator.h"

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QTimer;
class QUrl;
class SeekThrottle;
class TimelineSlider;

// The transport under a video: a click-to-seek position slider above a row with play/pause, the
// "MM:SS / MM:SS" time label, mute and volume. It drives a media player and its audio output
// that its owner keeps (the main player and the crop editor each have their own).
//
// A seek is checked a moment later and repeated when it did not land: the back end (gstreamer
// with h264parse) can drop a seek asked for right after a pause.
class PlaybackControls final : public QWidget {
    Q_OBJECT

public:
    static constexpr double DEFAULT_VOLUME = 0.7;
    static constexpr int SEEK_CHECK_MS = 300;
    static constexpr int SEEK_RETRIES = 6;
    // A seek asked for while the back end is still starting up (the picture a window opens on)
    // is given longer to land.
    static constexpr int OPENING_SEEK_RETRIES = 10;

    // Object names of the parts, which tests and the automation look up.
    struct Names {
        QString slider;
        QString play;
        QString time;
        QString mute;
        QString volume;
    };

    struct Options {
        Names names;
        int play_width = 128;
        // Margins and spacing of the two rows.
        QMargins margins;
        int spacing = 6;
        int row_spacing = 6;
        // A press on the position slider pauses playback until the user lets go.
        bool pause_while_dragging = false;
        // Play on the last frame starts from the beginning.
        bool restart_at_end = false;
    };

    PlaybackControls(QMediaPlayer* player, QAudioOutput* audio_output, Options options, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(PlaybackControls)

    // Texts of the labelled play button ("player_play", "player_pause") and the tooltips.
    void set_translator(Translator translator);
    // What counts as playing for the button and the toggle; by default the player's state.
    void set_playing_check(std::function<bool()> playing);
    // While this holds (the owner shows a failure), a seek is not repeated.
    void set_failure_check(std::function<bool()> failed);

    void toggle_play();
    void toggle_mute();
    // Seeks and keeps checking that the player got there, asking again at most `retries` times.
    void seek(qint64 position_ms, int retries = SEEK_RETRIES);
    // Forgets a seek still being checked (a new source).
    void cancel_seek();
    // Moves the handle and the time label to a position without seeking (a drag elsewhere that
    // the player follows).
    void show_position(qint64 position_ms);
    // Drags on the position slider seek at most once per this interval (see SeekThrottle);
    // tests change it.
    int scrub_interval() const;
    void set_scrub_interval(int ms);
    void update_play_button();
    bool is_playing() const;

    // MM:SS; negative counts as zero, minutes grow past two digits.
    static QString format_time(double seconds);

    TimelineSlider* time_slider() const { return m_time_slider; }
    QPushButton* play_btn() const { return m_play_btn; }
    QLabel* time_label() const { return m_time_label; }
    QPushButton* mute_btn() const { return m_mute_btn; }
    QSlider* volume_slider() const { return m_volume_slider; }
    double last_volume() const { return m_last_volume; }
    bool slider_dragging() const { return m_slider_dragging; }
    // A drag of the handle with any button is going on.
    bool scrubbing() const;

private:
    void _update_mute_icon();
    void _apply_tooltips();
    // The source was let go of: the slider and the time label start over.
    void _on_source_changed(const QUrl& source);
    void _update_time_label(qint64 position_ms);
    void _on_position_changed(qint64 position_ms);
    void _on_duration_changed(qint64 duration_ms);
    void _on_slider_pressed();
    void _on_slider_released();
    void _on_slider_value_changed(int value);
    void _on_seek_requested(int value);
    void _on_scrub_moved(int value);
    void _on_scrub_finished(int value);
    void _on_volume_changed(int value);
    void _check_seek();

    QMediaPlayer* m_player;
    QAudioOutput* m_audio_output;
    Options m_options;
    Translator m_translator = identity_translator();
    std::function<bool()> m_playing;
    std::function<bool()> m_failed;
    double m_last_volume = DEFAULT_VOLUME;
    bool m_slider_dragging = false;
    QTimer* m_seek_check = nullptr;
    qint64 m_seek_target = -1;
    int m_seek_retries = 0;
    int m_seek_retry_limit = SEEK_RETRIES;
    SeekThrottle* m_scrub_throttle = nullptr;
    // The last position a drag of the slider sought.
    qint64 m_last_scrub_seek = -1;

    TimelineSlider* m_time_slider = nullptr;
    QPushButton* m_play_btn = nullptr;
    QLabel* m_time_label = nullptr;
    QPushButton* m_mute_btn = nullptr;
    QSlider* m_volume_slider = nullptr;
};
