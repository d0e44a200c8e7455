#pragma once

#include <mutex>

#include <QString>

#include "core/jobs/Job.h"
#include "core/media/Detection.h"
#include "core/media/commands/DetectCommands.h"

// Runs one of ffmpeg's detection filters over a stretch of the video and reads what it reports.
// Reports `progress` (0..100 of the stretch), then exactly one of `finished` (the findings are
// then in `found()`), `cancelled` (after stop()) or `error`.
class DetectWorker final : public Job {
    Q_OBJECT

public:
    // `options.length` must be set: it is the stretch progress is measured against.
    explicit DetectWorker(DetectOptions options, QObject* parent = nullptr);
    ~DetectWorker() override;
    Q_DISABLE_COPY_MOVE(DetectWorker)

    const DetectOptions& options() const { return m_options; }
    // What the run found; complete once `finished` has been emitted.
    detection::Found found() const;
    // The tool's error output of a failed run.
    QString tool_output() const;

signals:
    void progress(int percent);
    void finished();  // the job's own result (see Job)
    void cancelled();

protected:
    void run() override;

private:
    const DetectOptions m_options;
    mutable std::mutex m_mutex;
    detection::Found m_found;
    QString m_tool_output;
};
