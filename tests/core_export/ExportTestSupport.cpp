/*
 * Helpers shared by the export tests. They run an ExportWorker to its end on a local event loop
 * while collecting its signals, probe a file, and pull the logged ffmpeg command and the info
 * messages out of a captured log. They also measure output with ffmpeg itself, as packet hashes
 * and first-frame luma. A failed probe, a missing command or an unmeasured luma is recorded with
 * ADD_FAILURE and gives an empty value or -1, so the calling test goes on and fails on its own
 * checks.
 */
#include "ExportTestSupport.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include "core/media/FFProbe.h"

namespace exporttest {

WorkerRun run_worker(ExportWorker& worker, const std::function<void(ExportWorker&, const WorkerRun&)>& on_progress,
    int timeout_ms)
{
    WorkerRun run;
    // The connections target this receiver, which lives on the test's thread, so the worker's
    // signals are queued and handled inside loop.exec. Destroying the receiver at return drops
    // every connection before the captured locals go away.
    QObject receiver;
    QEventLoop loop;
    QObject::connect(&worker, &ExportWorker::progress, &receiver, [&](double current, double total, int percent) {
        run.progress.emplace_back(current, total, percent);
        if (on_progress)
            on_progress(worker, run);
    });
    QObject::connect(&worker, &ExportWorker::finished, &receiver, [&](const QString& path) { run.finished << path; });
    QObject::connect(&worker, &ExportWorker::cancelled, &receiver, [&](const QString& text) { run.cancelled << text; });
    QObject::connect(&worker, &ExportWorker::error, &receiver, [&](const QString& text) { run.errors << text; });
    // Queued like the rest, so it arrives after every signal the job emitted.
    QObject::connect(&worker, &QThread::finished, &receiver, [&] {
        run.ended = true;
        loop.quit();
    });
    // If the time-out fires first, ended stays false and the check after the loop fails the test.
    QTimer::singleShot(timeout_ms, &receiver, [&] { loop.quit(); });
    // Started only after every connection exists, so no early signal is lost.
    worker.start();
    loop.exec();
    EXPECT_TRUE(run.ended) << "the export job did not end in time";
    return run;
}

VideoMetadata metadata_of(const QString& path)
{
    try {
        return FFProbe::get_metadata(path);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "probe failed: " << e.what();
        // An empty record lets the test continue; the failure is already recorded.
        return VideoMetadata{};
    }
}

QStringList logged_command(const testsupport::LogCapture& log)
{
    // The log line carries the whole command after this marker, joined by spaces, so splitting it
    // back is exact only for arguments without spaces. The first matching line is the one taken.
    const QString marker = QStringLiteral(" - Comando: ");
    for (const QString& line : log.lines()) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0)
            return line.mid(at + marker.size()).split(QLatin1Char(' '));
    }
    ADD_FAILURE() << "no command in the log";
    return {};
}

QStringList video_packet_hashes(const QString& path)
{
    QString out;
    testsupport::run_tool(QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
            QStringLiteral("0:v:0"), QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
            QStringLiteral("framemd5"), QStringLiteral("-")},
        &out);
    QStringList hashes;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty())
            continue;
        // Each framemd5 line is comma-separated with the hash last. Header lines starting with #
        // and blank lines are skipped, which leaves one hash per video packet, in order.
        hashes << line.section(QLatin1Char(','), -1).trimmed();
    }
    return hashes;
}

double first_frame_luma(const QString& path)
{
    QString err;
    testsupport::run_tool(QStringLiteral("ffmpeg"),
        {QStringLiteral("-i"), path, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
            QStringLiteral("signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG"), QStringLiteral("-f"),
            QStringLiteral("null"), QStringLiteral("-")},
        nullptr, &err);
    // signalstats with metadata printing writes the mean luma to stderr, which run_tool gathers
    // into err; only the first match, the single frame read, is used.
    static const QRegularExpression yavg(QStringLiteral("lavfi\\.signalstats\\.YAVG=([0-9.]+)"));
    const auto match = yavg.match(err);
    if (!match.hasMatch()) {
        ADD_FAILURE() << "no luma measured for " << path.toStdString();
        return -1.0;
    }
    return match.captured(1).toDouble();
}

QStringList info_messages(const testsupport::LogCapture& log)
{
    // Keeps everything after the level marker, so only the message text remains; lines of other
    // levels are left out.
    const QString marker = QStringLiteral(" - INFO - ");
    QStringList messages;
    for (const QString& line : log.lines()) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0)
            messages << line.mid(at + marker.size());
    }
    return messages;
}

} // namespace exporttest
