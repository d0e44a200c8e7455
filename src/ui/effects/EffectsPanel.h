#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/model/EditGraph.h"
#include "core/media/FrameExtractor.h"
#include "core/store/Temporaries.h"

class EffectControl;
class QLabel;
class QTimer;

// The editor of the project's effects (sharpen, denoise, deband, color, 3D LUT), with a small
// preview at the top: the player's current frame with the project's filter graph applied, made by
// ffmpeg (see FrameExtractor) every 2 s while the panel is visible. A hidden panel makes no
// frames: its timer stops and a frame on its way is given up; showing it makes one at once.
//
// Preview frames are kept in a private temporary folder as "preview_{tenths}.jpg" and reused for
// the same tenth of a second as long as the video file and the filter graph are the ones they were
// made with. The folder and any ffmpeg still running end with the panel.
class EffectsPanel final : public QWidget {
    Q_OBJECT

public:
    // The panel's intervals; tests shorten them.
    struct Timing {
        int preview_interval_ms = 2000;
        // How long one frame may take before it is given up (and its ffmpeg ended).
        int frame_timeout_ms = 10500;
    };

    static constexpr double preview_threshold_seconds = 1.0;

    explicit EffectsPanel(QWidget* parent = nullptr);
    explicit EffectsPanel(const Timing& timing, QWidget* parent = nullptr);
    ~EffectsPanel() override;
    Q_DISABLE_COPY_MOVE(EffectsPanel)

    // Loads the controls: records are matched by effect name (the later of two wins); an effect
    // that the list lacks gets a disabled record without parameters. Emits nothing.
    void set_effects(const std::vector<EffectSettings>& effects);

    // The project's input file (absent or missing: no preview) and the player's position.
    void set_video_info(const std::optional<QString>& video_path, double position = 0.0);

    // The filter graph the preview applies; absent or empty means none. A different graph makes
    // the next tick produce a fresh frame at the current position.
    void set_filtergraph(const std::optional<QString>& filtergraph);

    // The five records in control order.
    std::vector<EffectSettings> effects() const;

    const std::vector<EffectControl*>& effect_controls() const { return m_effect_controls; }
    const std::optional<QString>& video_path() const { return m_video_path; }
    double current_position() const { return m_current_position; }
    const std::optional<QString>& filtergraph() const { return m_filtergraph; }
    double last_preview_time() const { return m_last_preview_time; }
    QString temp_frame_dir() const { return m_temp_frame_dir.path(); }
    QTimer* preview_timer() const { return m_preview_timer; }
    QLabel* preview_label() const { return m_preview_label; }
    // The frame file the preview shows now; empty while it shows a text.
    const QString& shown_frame() const { return m_shown_frame; }
    // Frame extractions still running.
    int pending_frames() const { return m_extractor->busy() ? 1 : 0; }
    FrameExtractor& frame_extractor() const { return *m_extractor; }
    const Timing& timing() const { return m_timing; }

    // The frame file for a time: "preview_{n}.jpg" with n the tenths of a second, truncated.
    static QString frame_file_name(double time);

signals:
    void effects_changed(const std::vector<EffectSettings>& effects);

public slots:
    void on_effect_changed();
    // One tick of the preview timer.
    void update_preview();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build_ui();
    void show_no_video();
    void make_frame(double time);
    void on_frame_failed(const QString& output_path, double time, FrameExtractor::Failure failure, const QString& detail);
    void show_frame(const QString& frame_path);

    const Timing m_timing;
    std::vector<EffectControl*> m_effect_controls;
    std::optional<QString> m_video_path;
    double m_current_position = 0.0;
    std::optional<QString> m_filtergraph;
    QTimer* m_preview_timer = nullptr;
    // Owned by this process (its id and a lock), so a later start can tell it from a stale one.
    temporaries::OwnedTempDir m_temp_frame_dir;
    double m_last_preview_time = -1.0;

    QLabel* m_preview_label = nullptr;
    QString m_shown_frame;
    FrameExtractor* m_extractor = nullptr;
};
