#pragma once

#include <memory>
#include <optional>

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include "ui/shell/Translator.h"

namespace temporaries {
class OwnedTempDir;
}

class AspectRatioPreviewLabel;
class QCloseEvent;
class QLabel;
class QProgressBar;
class QProcess;
class QPushButton;

// The window shown while an export runs: status line, a preview frame, progress bar, times and a
// Cancel button that becomes Close once the export has finished.
//
// The preview frame is not read from the file being written: about once a second the window runs
// ffmpeg on the input file at the export's current time, with the export's filter graph, writing
// one JPEG "frame_{hundredths}.jpg" into a temporary folder of its own. Frames already made are
// shown again from that folder without a new run.
//
// At most one extraction runs at a time, and two start at least min_extraction_spacing_ms apart; a
// request made meanwhile waits (only the latest one) for its turn. A frame is shown once its extraction has ended, so a half-written file is never read.
// Whichever way the window goes away (Close, Cancel, the title bar, accept or reject from the
// controller, destruction), its timers stop, a running extraction is killed and the frame folder
// is removed.
class ExportPreviewWindow final : public QDialog {
    Q_OBJECT

public:
    ExportPreviewWindow(QString video_path, std::optional<QString> filtergraph = std::nullopt,
        QWidget* parent = nullptr, Translator translator = {});
    ~ExportPreviewWindow() override;

    // Called for every progress report of the export. `total_time` replaces the known total when
    // it is given and not 0; without `percent` one is worked out from the total when known.
    void update_progress(double current_time, std::optional<double> total_time = std::nullopt,
        std::optional<int> percent = std::nullopt);
    // The export has finished: full bar, completion text, the button now only closes.
    void set_completed(const QString& output_path);

    // MM:SS; negative counts as 0; minutes are not capped.
    static QString format_time(double seconds);
    // "frame_{n}.jpg" with n the time in whole hundredths of a second, cut toward zero.
    static QString frame_file_name(double time);

    // Requests the frame at 0.0 (the start's first frame).
    void load_initial_frame();
    // The refresh tick: requests the frame at the export's time when it moved at least 0.5 s.
    void update_frame_preview();
    // Shows the cached frame for `time`, or starts (or queues) its extraction.
    void extract_frame_async(double time);
    // Shows a frame file; a file that gives no picture is ignored.
    void load_frame(const QString& path);
    // The Cancel button before completion.
    void on_cancel();

    void done(int result) override;

    // The window's temporary frame folder; empty once it has been removed.
    QString temp_frame_dir_path() const;
    bool extraction_running() const;
    // How many ffmpeg extractions this window has started.
    int extraction_count() const { return m_extraction_count; }

    static constexpr int refresh_interval_ms = 1000;
    static constexpr double refresh_threshold_seconds = 0.5;
    static constexpr int initial_frame_delay_ms = 100;
    // Two extractions start at least this far apart: each costs a whole tool run beside the
    // export (about 0.4 s of processor time for a 720p input with 10-s key-frame intervals, most
    // of it the tool's start-up and the decoding from the key frame), and this bounds the
    // preview's share of the processor to about a tenth of two cores.
    static constexpr qint64 min_extraction_spacing_ms = 2000;
    // Scheduling niceness of an extraction on Unix systems.
    static constexpr int extraction_niceness = 5;
    // Frames are made no larger than this (the preview label's smallest size).
    static constexpr int frame_max_width = 800;
    static constexpr int frame_max_height = 450;
    // The picture's smallest size; it grows with the window.
    static constexpr int preview_min_width = 320;
    static constexpr int preview_min_height = 180;
    static constexpr int first_check_ms = 300;
    static constexpr int recheck_ms = 200;
    // An extraction still running after this long is killed, so a stuck tool cannot block the
    // preview for the rest of the export. Generous: on a busy machine the tool gets little time.
    static constexpr int extraction_timeout_ms = 60000;

signals:
    void cancelled();
    // A new frame is on screen.
    void frame_shown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString _tr(const QString& key, const QVariantMap& values = {}) const;
    void _build_layout();
    void _start_preview();
    void _check_frame();
    void _end_extraction();
    // Stops the timers, kills a running extraction and removes the frame folder. Idempotent.
    void _release_resources();

    Translator _translator;
    const QString video_path;
    const std::optional<QString> filtergraph;
    double current_time = 0.0;
    double total_duration = 0.0;
    bool is_cancelled = false;
    QTimer* preview_timer = nullptr;
    std::unique_ptr<temporaries::OwnedTempDir> temp_frame_dir;
    double last_frame_time = -1.0;

    QLabel* status_label = nullptr;
    AspectRatioPreviewLabel* preview_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* time_label = nullptr;
    QPushButton* cancel_btn = nullptr;

    QTimer* m_initial_frame_timer = nullptr;
    QTimer* m_frame_check_timer = nullptr;
    QTimer* m_spacing_timer = nullptr;
    std::unique_ptr<QProcess> m_extraction;
    QString m_extraction_frame;
    QElapsedTimer m_extraction_clock;
    std::optional<double> m_pending_time;
    int m_extraction_count = 0;
    bool m_released = false;
};
