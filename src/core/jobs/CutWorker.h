#pragma once

#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

#include "core/jobs/Job.h"
#include <QVariantList>

#include "core/model/EditGraph.h"
#include "core/media/ResultCheck.h"
#include "core/media/SmartCut.h"
#include "core/media/VideoMetadata.h"

// Keeps some time ranges of a video and throws the rest away, in place: every range is
// re-encoded into a clip of its own in the work folder `_cut_segments_tmp` beside `temp_path`,
// the clips are joined without re-encoding into `temp_path`, and that file then takes the input's
// name in one atomic step (see FileReplace.h), so the input is never missing.
//
// Smart cut: when the source allows it (H.264 or HEVC in MP4, MOV or MKV, closed GOPs, upright
// square pixels, parameters the encoder can match), a clip is re-encoded only from its start to
// its first key frame and from its last key frame to its end, and the packets in between are
// copied untouched; the parts are MPEG-TS pieces (parameter sets in band) joined with the sound,
// which is encoded once for the whole range. A clip shorter than two key-frame intervals is
// re-encoded whole with the same matching settings. Otherwise (and when no clip spans two key
// frames) every clip is re-encoded whole, as below, and the log says why.
//
// Every clip seeks on the input side, so its cost follows its length rather than its place in
// the video, and stays exact to the frame. The result is upright 8-bit 4:2:0 H.264 with square
// pixels and even sides, with every audio stream (AAC) and every text subtitle stream of the
// input. The clips themselves (`segment_001.mkv`, ...) carry their sound as PCM, cut to the
// sample; the join copies the pictures and encodes the sound once, so that it stays in step
// with the pictures across every join. When `temp_path` has another
// extension than the input (a WebM cannot hold H.264), the result goes to the input's name with
// that extension and the old file is removed once the new one is in place: see result_path().
//
// The ranges are normalised at construction: entries that are not exactly a (start, end) pair of
// numbers, or whose end is not after their start, are dropped; the rest are sorted by start and
// overlapping or touching ranges merged. Nothing is clamped to the video's duration.
//
// Signals. The job declares its own `finished(bool, QString)`, which hides QThread::finished by
// name: it is the job's result signal, emitted only when a run reached the replacement step,
// whereas QThread::finished still reports the end of the thread on every path. Connect with the
// class named explicitly, `&CutWorker::finished` for the result and `&QThread::finished` for the
// end of the thread (e.g. to delete the object); the two never share a connection. Exactly one
// of `finished` / `error` ends every run, and it comes after the work folder has been removed,
// and, when the run was cancelled or failed, its result `temp_path` too. A tool that reports a
// failed write (a full disk while the index is written) fails the run whatever its exit code,
// and the joined result is checked (see _check_result) before it replaces the input.
class CutWorker final : public Job {
    Q_OBJECT

public:
    // How the clips are made. `exact` re-encodes each clip from its very frame (see above).
    // `lossless` copies the streams untouched: the ranges must then begin on key frames (see
    // keyframes::snap), every stream keeps its codec, and the result keeps the input's container.
    enum class Mode { exact, lossless };

    CutWorker(QString input_path, QString temp_path, const std::vector<Clip>& cut_segments, QObject* parent = nullptr);
    CutWorker(QString input_path, QString temp_path, const std::vector<Clip>& cut_segments, Mode mode,
        QObject* parent = nullptr);
    // Loosely typed ranges (as read from a file): each entry should be a list of two numbers.
    CutWorker(QString input_path, QString temp_path, const QVariantList& cut_segments, QObject* parent = nullptr);
    ~CutWorker() override;

    // stop() (see Job): a tool that is running is terminated within about 0.1 s and the run ends
    // with `error`.

    // Keeps the input as it is: the checked result takes this new name instead (in another
    // folder of the project, never over an existing file), and result_path() is this path. Set
    // before start().
    void set_output_path(const QString& path) { m_output_path = path; }

    // What the editor already knows of the input (its probe when the project opened), set
    // before start(): the run then does not probe it again, unless the file's size says it is
    // not the file that was probed.
    void set_known_metadata(const VideoMetadata& metadata) { m_known_metadata = metadata; }

    const QString& input_path() const { return m_input_path; }
    const QString& temp_path() const { return m_temp_path; }
    const std::vector<Clip>& cut_segments() const { return m_cut_segments; }
    double total_duration() const { return m_total_duration; }
    const QString& work_dir() const { return m_work_dir; }
    Mode mode() const { return m_mode; }
    // Where the video is after a successful run: the input's path, or the input's name with the
    // temporary file's extension when the two differ.
    const QString& result_path() const { return m_output_path.isEmpty() ? m_result_path : m_output_path; }
    // Everything the failing tool wrote, for the details of an error box; empty otherwise.
    QString tool_output() const;
    // How long the last run spent checking a smart cut's result, in seconds (0 without one); read
    // once the run has ended.
    double check_seconds() const { return m_check_seconds; }

    static std::vector<Clip> normalize_segments(const std::vector<Clip>& segments);
    static std::vector<Clip> normalize_segments(const QVariantList& segments);

    // One line of the concat list for a clip: "file '{path}'", the path with forward slashes and
    // every single quote written as '\''.
    static QString concat_list_line(const QString& clip_path);

    // Tests make the smart cut's check of its result fail: the hook gets the result's path and
    // returns a reason to throw it away (nothing: the check goes on as usual). An empty function
    // restores the normal check.
    using SmartCheckHook = std::function<std::optional<QString>(const QString& result)>;
    static void set_smart_check_hook(SmartCheckHook hook);

signals:
    void progress(int percent, const QString& message);
    void finished(bool success, const QString& message);  // the job's own result; see above

protected:
    void run() override;

private:
    // Each returns normally or throws an Error with the text the user sees after the prefix.
    void _prepare();
    std::optional<VideoMetadata> _probe_input() const;
    QStringList _segment_command(const QString& ffmpeg, double start, double length, const QString& clip) const;
    std::optional<double> _pre_seek(double start) const;
    std::optional<smart_cut::Scan> _scan_input() const;
    // How many pictures the clips hold and how long they last, where the scan can tell for sure
    // (nothing otherwise).
    result_check::Expectation _planned_result() const;
    // The source's default flags of the streams the result keeps (the first picture stream,
    // every sound stream, every subtitle stream or the text ones only), as "-disposition:a:N"
    // arguments: a join would otherwise mark the first of each kind as the default.
    QStringList _dispositions(bool every_subtitle) const;
    QStringList _text_subtitle_maps() const;
    QStringList _render_segments(const QString& ffmpeg);
    // The smart cut's parts of every clip, or nothing (and the reason in the log) when the
    // source or the clips do not allow it.
    struct SmartPlan {
        QStringList encoder;
        std::vector<std::vector<smart_cut::Piece>> clips;
        std::vector<double> picture_ends;  // per clip: where its last picture ends
    };
    std::optional<SmartPlan> _plan_smart_cut() const;
    // Renders and checks the smart cut; false (the reason in the log, the work folder empty
    // again) when its result was thrown away and the clips must be re-encoded whole.
    bool _try_smart_cut(const QString& ffmpeg, const SmartPlan& plan);
    void _render_smart_cut(const QString& ffmpeg, const SmartPlan& plan);
    std::optional<QString> _check_smart_result(const QString& ffmpeg, const SmartPlan& plan) const;
    // Runs a stream copy that must begin on the key frame at `key_time`: `command` builds it for
    // a seek target and the file that lists its first packet, `run` runs it, `part` is what it
    // writes. Throws when no target lands there.
    void _copy_from_key(int clip, double key_time,
        const std::function<QStringList(double seek, const QString& landing)>& command,
        const std::function<void(const QStringList&)>& run, const QString& part) const;
    double _copy_landing(const QString& part) const;
    void _render_lossless(const QString& ffmpeg);
    // Starts a step that runs beside the next ones (on a thread of its own) and must leave
    // `made`; the future rethrows its failure.
    std::future<void> _run_beside(const QStringList& cmd, const QString& made, int clip);
    static SmartCheckHook& smart_check_hook();
    void _join(const QString& ffmpeg, const QStringList& clips);
    void _write_list(const QString& name, const QStringList& lines) const;
    void _choose_subtitle_codec(QString& codec, bool& drop) const;
    void _run_join(const QStringList& cmd);
    // The joined result before it may replace the input: it exists, is not empty and passes
    // result_check (it opens, has the video and every audio stream of the input). Throws otherwise.
    // The result opens and holds every sound track; with a plan, also its pictures and length.
    void _check_result(const result_check::Expectation& planned = {}) const;
    // Removes `temp_path` (a cancelled or failed run's result); only while the folder's lock is held.
    void _discard_result() const;
    void _cleanup_work_dir() const;

    const QString m_input_path;
    const QString m_temp_path;
    const std::vector<Clip> m_cut_segments;
    const double m_total_duration;
    const QString m_work_dir;
    const QString m_result_path;
    const Mode m_mode = Mode::exact;

    // Learned at the start of a run; read by the job's thread only.
    std::optional<VideoMetadata> m_metadata;
    std::optional<VideoMetadata> m_known_metadata;
    QString m_output_path;
    std::optional<smart_cut::Scan> m_scan;
    double m_check_seconds = 0.0;
    mutable std::mutex m_output_mutex;
    QString m_tool_output;
};
