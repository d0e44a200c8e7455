#pragma once

#include <memory>
#include <optional>

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include "core/base/TimeLeft.h"
#include "ui/shell/Translator.h"

namespace temporaries {
class OwnedTempDir;
}

class AspectRatioPreviewLabel;
class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;

// The window shown while an export runs: status line, a preview frame, progress bar, times (the
// export's position and length; the time taken and the time left) and a Cancel button that
// becomes Close once the export has finished.
//
// The window only shows pictures; it runs no tool of its own. It owns a temporary folder into
// which the export writes small pictures of its own frames (see Exporter::set_preview_folder),
// each complete before it gets its final name, and shows the newest of them about once a
// second. Pictures older than the one shown are deleted as it goes.
//
// Whichever way the window goes away (Close, Cancel, the title bar, accept or reject from the
// controller, destruction), its timer stops and it lets the folder go: the folder is removed
// then, or, while the export still writes into it, when the export ends.
class ExportPreviewWindow final : public QDialog {
    Q_OBJECT

public:
    // `duration`: the video's length when the caller knows it; without it the window probes the
    // video in the background and shows the total once it is known.
    ExportPreviewWindow(QString video_path, QWidget* parent = nullptr, Translator translator = {},
        std::optional<double> duration = std::nullopt);
    ~ExportPreviewWindow() override;

    // Called for every progress report of the export. `total_time` replaces the known total when
    // it is given and not 0; without `percent` one is worked out from the total when known.
    void update_progress(double current_time, std::optional<double> total_time = std::nullopt,
        std::optional<int> percent = std::nullopt);
    // The export has finished: full bar, completion text, the button now only closes.
    void set_completed(const QString& output_path);

    // The clock behind the elapsed and remaining times (milliseconds); it starts over now. Tests
    // pass their own.
    void set_clock(TimeLeft::Clock clock);
    // The elapsed and remaining times as shown.
    QString clock_text() const;

    // MM:SS; negative counts as 0; minutes are not capped.
    static QString format_time(double seconds);

    // The folder tick: shows the newest complete picture when it is newer than the one on screen
    // and the last change is at least refresh_interval_ms old (the first picture shows at once).
    void update_frame_preview();
    // Shows a picture file; a file that gives no picture is ignored.
    void load_frame(const QString& path);
    // The Cancel button before completion.
    void on_cancel();

    void done(int result) override;

    // The folder the export writes its pictures into; empty once the window has let it go.
    QString temp_frame_dir_path() const;
    // The folder itself, for the export to share (see ExportWorker::set_preview_folder): it is
    // removed when the window and the export have both let it go. Null once the window has.
    std::shared_ptr<temporaries::OwnedTempDir> frame_folder() const { return temp_frame_dir; }
    // How many different pictures the window has shown.
    int frames_shown() const { return m_frames_shown; }

    // The picture changes at most this often.
    static constexpr int refresh_interval_ms = 1000;
    // The picture's smallest size; it grows with the window.
    static constexpr int preview_min_width = 320;
    static constexpr int preview_min_height = 180;
    // How often the folder is looked at.
    static constexpr int folder_poll_ms = 200;

signals:
    void cancelled();
    // A new frame is on screen.
    void frame_shown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString _tr(const QString& key, const QVariantMap& values = {}) const;
    void _build_layout();
    void _start_preview(std::optional<double> duration);
    // The elapsed time and, once it can be estimated from the percentage, the time left.
    void _update_clock();
    // Stops the timer and removes the frame folder. Idempotent.
    void _release_resources();

    Translator _translator;
    const QString video_path;
    double current_time = 0.0;
    double total_duration = 0.0;
    bool is_cancelled = false;
    QTimer* preview_timer = nullptr;
    std::shared_ptr<temporaries::OwnedTempDir> temp_frame_dir;

    QLabel* status_label = nullptr;
    AspectRatioPreviewLabel* preview_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* time_label = nullptr;
    QLabel* clock_label = nullptr;
    QPushButton* cancel_btn = nullptr;

    TimeLeft m_time_left;
    int m_percent = 0;
    bool m_completed = false;

    int m_shown_number = 0;
    QElapsedTimer m_since_shown;
    int m_frames_shown = 0;
};
