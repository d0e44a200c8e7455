#pragma once

#include <optional>

#include <QDialog>
#include <QMediaPlayer>

#include "core/model/EditGraph.h"
#include "core/media/VideoMetadata.h"
#include "ui/shell/Translator.h"

class GraphicsVideoView;
class QAudioOutput;
class QComboBox;
class PlaybackControls;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QSlider;
class TimelineSlider;

// The modal crop editor: the video with the interactive crop box on top, the aspect presets,
// a preview that blacks out everything outside the box, and its own playback controls (the
// same PlaybackControls as the main player). Its only accepting way out is "Aplicar Crop" after
// a destructive-action confirmation; the chosen crop then comes back through get_crop_settings().
// The dialog changes no file and no project data.
//
// Whichever way it closes, the dialog stops its player and lets go of the video file, because
// the caller's crop job replaces that very file right afterwards.
class CropDialog final : public QDialog {
    Q_OBJECT

public:
    CropDialog(const QString& video_path, const VideoMetadata& video_metadata, const CropSettings& current_crop,
        QWidget* parent = nullptr, Translator translator = {});
    ~CropDialog() override;

    // The confirmed crop; before a confirmed apply, what the crop box shows (or the working
    // record when there is no crop box).
    CropSettings get_crop_settings();
    // True once the user confirmed the apply.
    bool crop_apply_requested() const { return m_crop_apply_requested; }
    // Whether the video the crop replaces is kept for an undo: the confirmation says so instead
    // of calling the crop final.
    void set_keeps_previous(bool keeps) { m_keeps_previous = keeps; }

    // Combo index <-> preset; an index outside the list gives ORIGINAL, a preset outside it 5.
    static CropPreset preset_for_index(int index);
    static int index_for_preset(CropPreset preset);
    // MM:SS; negative counts as zero, minutes grow past two digits.
    static QString format_time(double seconds);

    const QString& video_path() const { return m_video_path; }
    const VideoMetadata& video_metadata() const { return m_video_metadata; }
    const CropSettings& current_crop() const { return m_current_crop; }
    const std::optional<CropSettings>& result_crop() const { return m_result_crop; }
    double last_volume() const;
    bool slider_dragging() const;
    QMediaPlayer* player() const { return m_player; }
    QAudioOutput* audio_output() const { return m_audio_output; }
    GraphicsVideoView* video_view() const { return m_video_view; }
    TimelineSlider* time_slider() const;
    QPushButton* play_btn() const;
    QLabel* time_label() const;
    QPushButton* mute_btn() const;
    QSlider* volume_slider() const;
    PlaybackControls* controls() const { return m_controls; }
    QComboBox* aspect_combo() const { return m_aspect_combo; }
    QPushButton* preview_btn() const { return m_preview_btn; }
    QDialogButtonBox* button_box() const { return m_button_box; }

    // Every way out (apply, Cancel, Escape, the close button) ends here.
    void done(int result) override;

    // Opens on the frame at `seconds` (the main player's position), paused, as soon as the
    // video is loaded.
    void show_frame_at(double seconds);

    // Sizes used where the screen has room for them; a smaller screen bounds them.
    static constexpr int kPreferredWidth = 1200;
    static constexpr int kPreferredHeight = 800;
    static constexpr int kMinimumWidth = 1000;
    static constexpr int kMinimumHeight = 700;
    static constexpr int kVideoMinHeight = 240;

public slots:
    void on_aspect_changed(int index);
    void on_crop_changed(const CropSettings& crop_settings);
    void on_preview_toggled(bool enabled);
    void toggle_play();
    void toggle_mute();
    void on_apply_crop_clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _setup_ui();
    void _load_video();
    void _schedule_fit(int delay_ms);
    void _fit_video();
    void _on_media_status_changed(QMediaPlayer::MediaStatus status);
    // Stops playback and clears the source so the file is no longer held open.
    void _release_media();
    QString _text(const QString& key, const QVariantMap& values = {}) const;

    Translator m_translator;
    QString m_video_path;
    VideoMetadata m_video_metadata;
    CropSettings m_current_crop;
    std::optional<CropSettings> m_result_crop;
    bool m_crop_apply_requested = false;
    bool m_keeps_previous = false;
    // Where the picture opens, until the video is loaded.
    std::optional<qint64> m_first_frame_ms;

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio_output = nullptr;
    GraphicsVideoView* m_video_view = nullptr;
    PlaybackControls* m_controls = nullptr;
    QComboBox* m_aspect_combo = nullptr;
    QPushButton* m_preview_btn = nullptr;
    QDialogButtonBox* m_button_box = nullptr;
};
