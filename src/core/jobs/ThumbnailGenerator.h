#pragma once

#include <QString>

#include "core/jobs/Job.h"

// Writes `count` small JPEG stills, evenly spread over a video (never at its very start or end),
// as thumb_0000.jpg, thumb_0001.jpg, ... into `output_dir`, on its own thread.
//
// Signals. The job declares its own `finished()`, which hides QThread::finished by name: it is
// the job's result signal, emitted once after the last still was attempted and never after a stop
// or a failure, whereas QThread::finished still reports the end of the thread on every path.
// Connect with the class named explicitly, `&ThumbnailGenerator::finished` for the result and
// `&QThread::finished` for the end of the thread (e.g. to delete the object); the two never
// share a connection. Exactly one of `finished` / `error` ends a run that was not stopped.
class ThumbnailGenerator final : public Job {
    Q_OBJECT

public:
    // Creates `output_dir` (with its parents) at once, on the caller's thread.
    ThumbnailGenerator(QString video_path, QString output_dir, int count = 20, int width = 160,
        QObject* parent = nullptr);
    ~ThumbnailGenerator() override;

    // stop() (see Job): a tool that is running (even one that hangs) is ended within about 0.1 s
    // plus its grace to terminate, and no further still is made.

    const QString& video_path() const { return m_video_path; }
    const QString& output_dir() const { return m_output_dir; }
    int count() const { return m_count; }
    int width() const { return m_width; }

    // Where still `index` of `count` lies in a video of `duration` seconds.
    static double still_time(double duration, int count, int index);
    // "thumb_0000.jpg", "thumb_0001.jpg", ...
    static QString still_file_name(int index);

    // Time-outs of the duration query and of one still, in seconds.
    static constexpr double duration_timeout_seconds = 10.0;
    static constexpr double still_timeout_seconds = 30.0;

signals:
    void progress(int done, int total);
    void finished();  // the job's own completion; see above

protected:
    void run() override;

private:
    double _get_duration() const;

    const QString m_video_path;
    const QString m_output_dir;
    const int m_count;
    const int m_width;
};
