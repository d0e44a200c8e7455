#pragma once

#include <ostream>

#include <functional>
#include <tuple>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "core/model/EditGraph.h"
#include "core/jobs/ExportWorker.h"
#include "core/media/VideoMetadata.h"
#include "TestSupport.h"

namespace exporttest {

// What one worker run reported, gathered on the test's thread through queued connections (the
// same way the export controller receives them).
struct WorkerRun {
    std::vector<std::tuple<double, double, int>> progress;
    QStringList finished;
    QStringList cancelled;
    QStringList errors;
    bool ended = false;  // QThread::finished arrived
    int final_signals() const { return int(finished.size() + cancelled.size() + errors.size()); }
};

// Starts the worker and runs the event loop until the thread has ended (or the time-out).
// `on_progress` runs on the test's thread for every progress report.
WorkerRun run_worker(ExportWorker& worker, const std::function<void(ExportWorker&, const WorkerRun&)>& on_progress = {},
    int timeout_ms = 240000);

// The probe's record of a file (fails the test when it cannot be read).
VideoMetadata metadata_of(const QString& path);

// The argument list of the export's ffmpeg command as logged ("Comando: ..."); paths hold no
// spaces in these tests.
QStringList logged_command(const testsupport::LogCapture& log);

// Hashes of the video packets of a file, as ffmpeg copies them.
QStringList video_packet_hashes(const QString& path);

// Mean luma (0-255) of the first frame.
double first_frame_luma(const QString& path);

// The messages of the info records, in order, without time, name and level.
QStringList info_messages(const testsupport::LogCapture& log);

} // namespace exporttest

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
