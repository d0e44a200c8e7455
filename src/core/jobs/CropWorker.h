#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QString>

#include "core/jobs/Job.h"

#include "core/media/FrameGeometry.h"
#include "core/media/VideoMetadata.h"

class ChildHandle;

// Crops a video in place: re-encodes the whole file through ffmpeg's crop filter into
// `temp_path` (audio copied as it is) and then gives that file the input's name in one atomic
// step (see FileReplace.h), so the input is never missing.
//
// The rectangle is in display pixels of the probed frame (upright, square pixels). The written
// video is 8-bit 4:2:0 H.264 with square pixels, so the rectangle is made even (and kept inside
// the frame) the same way the crop dialog confirms it; every audio stream is copied when the
// result's container can hold it and encoded to AAC otherwise, and text subtitles are kept.
// When `temp_path` has another extension than the input, the result goes to the input's name
// with that extension (see result_path()).
//
// It follows the tool's error stream through the runner's read loop with its own progress rule
// (the "time=HH:MM:SS.ss" field against the probed duration) as the line hook, and keeps a
// handle on the running tool so that `stop()` can end it from another thread.
//
// Signals. The job declares its own `finished(bool, QString)`, which hides QThread::finished by
// name: it is the job's result signal, whereas QThread::finished still reports the end of the
// thread on every path. Connect with the class named explicitly, `&CropWorker::finished` for the
// result and `&QThread::finished` for the end of the thread. Exactly one of `finished` / `error`
// ends every run; a run cancelled by `stop()` ends with `finished(false, ...)`.
//
// The result replaces the input only once it has been checked (see result_check): it opens, it
// lasts as long as the input within a frame and has as many audio streams. A tool that reports a
// failed write (a full disk while the index is written) fails the run even when it exits with 0.
// A cancelled or failed run removes `temp_path` before its final report; the input stays as it
// was. A checked result that the replacement step could not move into place is kept.
class CropWorker final : public Job {
    Q_OBJECT

public:
    CropWorker(QString input_path, QString temp_path, int crop_x, int crop_y, int crop_width, int crop_height,
        QObject* parent = nullptr);
    ~CropWorker() override;

    // stop() (see Job) ends a running tool at once (terminate, a bounded wait, then kill); it
    // blocks for at most FFmpeg::terminate_grace_ms.

    const QString& input_path() const { return m_input_path; }
    const QString& temp_path() const { return m_temp_path; }
    int crop_x() const { return m_crop_x; }
    int crop_y() const { return m_crop_y; }
    int crop_width() const { return m_crop_width; }
    int crop_height() const { return m_crop_height; }

    // The filter text, "crop={width}:{height}:{x}:{y}", with the numbers as given.
    QString crop_filter() const;
    // The rectangle the job writes for a frame of the given display size: made even, kept inside.
    frame_geometry::Rect output_rect(int frame_width, int frame_height) const;
    // Where the video is after a successful run (see CutWorker::result_path()).
    const QString& result_path() const { return m_result_path; }
    // Everything the failing tool wrote, for the details of an error box; empty otherwise.
    QString tool_output() const;

    // The tool time a status line reports under this job's rule, "time=HH:MM:SS.ss" with two-digit
    // hours and minutes and exactly two decimals; nullopt for any other line.
    static std::optional<double> parse_status_time(const QString& line);
    // "MM:SS" (minutes may have more digits); a negative time counts as 0.
    static QString format_mm_ss(double seconds);

    // How much of the tool's output an error message quotes.
    static constexpr int error_excerpt_chars = 500;

signals:
    void progress(int percent, const QString& message);
    void finished(bool success, const QString& message);  // the job's own result; see above

protected:
    void run() override;
    void stop_running_work() override;

private:
    std::optional<VideoMetadata> _probe_input() const;
    QStringList _command() const;
    void _set_child(std::unique_ptr<ChildHandle> child);
    // Step for a failure nobody handled (the runner has ended the tool already): removes the
    // result and reports `error`.
    void _fail(const QString& reason);
    // Removes the result of a run that is cancelled or failed, at once, before the run reports.
    void _discard_result() const;

    const QString m_input_path;
    const QString m_temp_path;
    const int m_crop_x;
    const int m_crop_y;
    const int m_crop_width;
    const int m_crop_height;

    const QString m_result_path;

    // Learned at the start of a run; read by the job's thread only.
    std::optional<double> m_video_duration;
    std::optional<VideoMetadata> m_metadata;
    // The paths passed the checks and the folder's lock is held: `temp_path` is this run's to remove.
    bool m_owns_result = false;
    mutable std::mutex m_output_mutex;
    QString m_tool_output;

    // The running tool, shared with stop(); guarded by m_child_mutex.
    std::mutex m_child_mutex;
    std::unique_ptr<ChildHandle> m_child;
};
