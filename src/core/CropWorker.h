#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QString>
#include <QThread>

class ChildHandle;
class QProcess;

// Crops a video in place: re-encodes the whole file through ffmpeg's crop filter into
// `temp_path` (audio copied as it is) and then gives that file the input's name in one atomic
// step (see FileReplace.h), so the input is never missing. The rectangle goes into the filter as
// given: neither clamped to the frame nor made even.
//
// Unlike the cut job it reads the tool's error stream itself, for its own progress rule (the
// "time=HH:MM:SS.ss" field against the probed duration), and keeps a handle on the running tool
// so that `stop()` can end it from another thread.
//
// Signals. The job declares its own `finished(bool, QString)`, which hides QThread::finished by
// name: it is the job's result signal, whereas QThread::finished still reports the end of the
// thread on every path. Connect with the class named explicitly, `&CropWorker::finished` for the
// result and `&QThread::finished` for the end of the thread. Exactly one of `finished` / `error`
// ends every run; a run cancelled by `stop()` ends with `finished(false, ...)`.
class CropWorker final : public QThread {
    Q_OBJECT

public:
    CropWorker(QString input_path, QString temp_path, int crop_x, int crop_y, int crop_width, int crop_height,
        QObject* parent = nullptr);
    ~CropWorker() override;

    // Asks the job to stop and ends a running tool at once (terminate, a bounded wait, then
    // kill). Safe from any thread; blocks for at most FFmpeg::terminate_grace_ms. Only acts on a
    // started job (start() clears the interruption request).
    void stop();

    const QString& input_path() const { return m_input_path; }
    const QString& temp_path() const { return m_temp_path; }
    int crop_x() const { return m_crop_x; }
    int crop_y() const { return m_crop_y; }
    int crop_width() const { return m_crop_width; }
    int crop_height() const { return m_crop_height; }

    // The filter text, "crop={width}:{height}:{x}:{y}".
    QString crop_filter() const;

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
    void error(const QString& message);

protected:
    void run() override;

private:
    std::optional<double> _probe_duration() const;
    void _set_child(std::unique_ptr<ChildHandle> child);
    // Step for a failure nobody handled: ends the tool if it runs and reports `error`.
    void _fail(QProcess* process, const QString& reason);

    const QString m_input_path;
    const QString m_temp_path;
    const int m_crop_x;
    const int m_crop_y;
    const int m_crop_width;
    const int m_crop_height;

    // Learned at the start of a run; read by the job's thread only.
    std::optional<double> m_video_duration;

    // The running tool, shared with stop(); guarded by m_child_mutex.
    std::mutex m_child_mutex;
    std::unique_ptr<ChildHandle> m_child;
};
