#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTimer;

// Makes single stills of a video with ffmpeg for previews, one at a time, on the thread it lives
// on (the GUI thread) without ever blocking it for the run: the ffmpeg child is followed through
// its `finished` signal, and a deadline ends a run that hangs.
//
// A still is reported (`frame_ready`) only once ffmpeg has ended with code 0 and left a non-empty
// file. A newer request for another still ends the one still running, whose result nobody wants
// any more; a request for the still that is on its way already changes nothing. Finished stills
// are remembered by their file and what they were made from (the video's path, size and
// modification time, and the filter graph), so asking again for a still whose file is there
// reports it at once without running ffmpeg. The caller names the file: rounding the time into
// the file name makes every time that rounds alike share one still.
class FrameExtractor final : public QObject {
    Q_OBJECT

public:
    struct Options {
        // A run still going after this long is killed and reported as timed out.
        int timeout_ms = 10000;
        // Runs ffmpeg below normal priority, so previews never slow playback or a job.
        bool low_priority = true;
    };

    struct Request {
        QString video_path;
        double time = 0.0;  // seconds into the video
        std::optional<QString> filtergraph;  // none: the plain frame
        QString output_path;  // the JPEG to write
    };

    enum class Outcome {
        cached,       // the still was there already and has been reported
        started,      // ffmpeg runs for it
        in_progress,  // the very same still is on its way
    };

    enum class Failure {
        failed,     // ffmpeg ended without writing the still
        timed_out,  // ffmpeg was killed at the deadline
    };
    Q_ENUM(Failure)

    // The command line of a request; the default is frame_command. Tests hand in another program.
    using CommandBuilder = std::function<QStringList(const Request& request)>;

    explicit FrameExtractor(QObject* parent = nullptr);
    explicit FrameExtractor(Options options, QObject* parent = nullptr);
    // Kills a running ffmpeg and waits for its end: nothing started here outlives the object.
    ~FrameExtractor() override;
    Q_DISABLE_COPY_MOVE(FrameExtractor)

    // Asks for a still (see the class comment). Throws when the command cannot be built or ffmpeg
    // cannot be started (no tool found, for instance); nothing runs then.
    Outcome request(const Request& request);

    // Ends the running extraction, if any, without a report.
    void cancel();

    bool busy() const { return m_run != nullptr; }
    // The process id of the running ffmpeg; 0 when idle.
    qint64 running_pid() const;
    const Options& options() const { return m_options; }

    void set_command_builder(CommandBuilder builder);

    // ffmpeg, "-y", "-ss" time (seeking in the input, which is fast), "-i" the video, one frame at
    // JPEG quality 2, "-vf" the filter graph when there is one, and the output file.
    static QStringList frame_command(const Request& request);

    // What a still depends on besides its time: the video file's absolute path, size and
    // modification time (a cut or crop replaces the file under the same name) and the graph.
    static QString source_key(const QString& video_path, const std::optional<QString>& filtergraph);

signals:
    void frame_ready(const QString& output_path, double time);
    void frame_failed(const QString& output_path, double time, FrameExtractor::Failure failure, const QString& detail);
    // A run has started; its process id.
    void started(qint64 pid);

private:
    struct Run;

    void on_finished(int exit_code, QProcess::ExitStatus status);
    void on_deadline();
    // Disconnects, kills and waits for the running child, then forgets it.
    void end_run();

    Options m_options;
    CommandBuilder m_command_builder;
    std::unique_ptr<Run> m_run;
    QTimer* m_deadline = nullptr;
    // Stills known to be complete: file -> the source key they were made from.
    std::map<QString, QString> m_done;
};
