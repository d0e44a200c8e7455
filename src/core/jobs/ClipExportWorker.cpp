/*
 * Runs a clip export on the job thread. run walks the requested outputs in order and makes each
 * one with the cut engine (_cut_one) or the export engine (_encode_one), collecting the finished
 * paths for the ending signal. Cancellation is checked between files and inside each engine. Both
 * cancel exceptions end in cancelled, carrying the files already written. A failing tool's output
 * is kept under a mutex so that tool_output can read it from another thread.
 */
#include "core/jobs/ClipExportWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/jobs/CutWorker.h"
#include "core/jobs/ExportCancelledError.h"
#include "core/jobs/Exporter.h"
#include "core/media/FFmpeg.h"
#include "core/media/commands/CutCommands.h"
#include "core/store/FileReplace.h"
#include "core/store/Temporaries.h"

namespace {

// Thrown within this file to unwind from a stop request to run's handler.
class Cancelled final : public std::exception {};

}  // namespace

ClipExportWorker::ClipExportWorker(Request request, QObject* parent) : Job(parent), m_request(std::move(request)) {}

ClipExportWorker::~ClipExportWorker()
{
    end_before_destruction();
}

QString ClipExportWorker::tool_output() const
{
    std::lock_guard lock(m_output_mutex);
    return m_tool_output;
}

void ClipExportWorker::_set_tool_output(const QString& text)
{
    std::lock_guard lock(m_output_mutex);
    m_tool_output = text;
}

void ClipExportWorker::run()
{
    QStringList written;
    const int files = static_cast<int>(m_request.outputs.size());
    get_logger().info(QStringLiteral("=== EXPORTANDO CLIPS: %1 archivo(s) ===").arg(files));
    try {
        for (int i = 0; i < files; ++i) {
            if (isInterruptionRequested())
                throw Cancelled();
            const Output& output = m_request.outputs[static_cast<std::size_t>(i)];
            // Each file is reported at 0 percent before its engine gives finer progress.
            emit progress(i + 1, files, 0);
            if (m_request.mode == Mode::reencode)
                _encode_one(i, output);
            else
                _cut_one(i, output);
            written << output.path;
            get_logger().info(QStringLiteral("Clip exportado: ") + output.path);
        }
    } catch (const Cancelled&) {
        get_logger().info(QStringLiteral("Exportación de clips cancelada; quedan %1 archivo(s)").arg(written.size()));
        emit cancelled(written);
        return;
    } catch (const ExportCancelledError&) {
        get_logger().info(QStringLiteral("Exportación de clips cancelada; quedan %1 archivo(s)").arg(written.size()));
        emit cancelled(written);
        return;
    } catch (const std::exception& e) {
        // An engine may fail with an ordinary error because it was stopped. A pending stop request
        // still counts as a cancel, not an error.
        if (isInterruptionRequested()) {
            emit cancelled(written);
            return;
        }
        get_logger().error(QStringLiteral("Error exportando clips: ") + error_text(e));
        emit error(error_text(e));
        return;
    }
    emit finished(written);
}

void ClipExportWorker::_cut_one(int index, const Output& output)
{
    const QString suffix = QFileInfo(output.path).suffix();
    // The cut engine writes to a fixed temporary name in the input's folder, keeping the output's
    // suffix.
    const QString temp = QFileInfo(m_request.input_path)
                             .dir()
                             .filePath(QString::fromLatin1(temporaries::cut_result_base) + QLatin1Char('.') + suffix);
    CutWorker cut(m_request.input_path, temp, output.clips,
        m_request.mode == Mode::lossless ? CutWorker::Mode::lossless : CutWorker::Mode::exact);
    cut.set_output_path(output.path);
    if (m_request.metadata)
        cut.set_known_metadata(*m_request.metadata);
    std::optional<QString> failure;
    bool done = false;
    const int files = static_cast<int>(m_request.outputs.size());
    // DirectConnection runs these slots on the thread that emits. The captured locals stay valid
    // because this method waits for the cut to end before it returns.
    connect(&cut, &CutWorker::progress, &cut, [this, index, files](int percent, const QString&) {
        emit progress(index + 1, files, std::clamp(percent, 0, 100));
    }, Qt::DirectConnection);
    connect(&cut, &CutWorker::finished, &cut, [&done, &failure](bool success, const QString& message) {
        // finished(false) and error both leave a failure text; done is set only on success.
        done = success;
        if (!success)
            failure = message;
    }, Qt::DirectConnection);
    connect(&cut, &CutWorker::error, &cut, [&failure](const QString& message) { failure = message; },
        Qt::DirectConnection);
    cut.start();
    // Polls every 50 ms so that a stop request reaches the cut while it runs. stop may be called
    // more than once.
    while (!cut.wait(50)) {
        if (isInterruptionRequested())
            cut.stop();
    }
    if (isInterruptionRequested())
        throw Cancelled();
    if (!done) {
        _set_tool_output(cut.tool_output());
        // When the engine gave no message, the 1-based clip number is named instead.
        throw RuntimeError(failure.value_or(QStringLiteral("No se pudo exportar el clip %1").arg(index + 1)));
    }
}

void ClipExportWorker::_encode_one(int index, const Output& output)
{
    if (!m_request.metadata)
        throw RuntimeError(QStringLiteral("No se pudo leer la metadata del video."));
    const int files = static_cast<int>(m_request.outputs.size());
    const auto cancel = [this] { return isInterruptionRequested(); };
    const std::size_t parts = output.clips.size();
    // Each clip is a separate export of the project's graph, with only the input and the in and
    // out times replaced.
    const auto encode = [&](const Clip& clip, const QString& path, std::size_t part) {
        EditGraph graph = m_request.edit_graph;
        graph.input_path = m_request.input_path;
        graph.in_time = clip.first;
        graph.out_time = clip.second;
        Exporter exporter(*m_request.metadata, graph);
        exporter.set_seek_on_input(true);
        try {
            exporter.export_to(m_request.settings, path,
                [this, index, files, part, parts](double, std::optional<double>, std::optional<int> percent) {
                    const int within = std::clamp(percent.value_or(0), 0, 100);
                    // Progress is spread over the clips. Part 1 of 4 at 50 percent gives (100 +
                    // 50) / 4 = 37.
                    emit progress(index + 1, files, static_cast<int>((100 * part + within) / std::max<std::size_t>(parts, 1)));
                },
                cancel);
        } catch (const ToolError& e) {
            _set_tool_output(e.details());
            throw;
        }
    };
    if (parts == 1) {
        encode(output.clips.front(), output.path, 0);
        return;
    }

    // Several clips in one file: each is encoded on its own under a temporary name beside the
    // file, then the pieces are joined as they are. Whatever happens, the pieces go.
    const QFileInfo final_info(output.path);
    const QDir folder = final_info.dir();
    QStringList pieces;
    const auto remove_pieces = [&] {
        for (const QString& piece : pieces)
            QFile::remove(piece);
    };
    const QString list = folder.filePath(final_info.completeBaseName() + QStringLiteral("_clips.partial.txt"));
    const QString joined = temporaries::partial_export_path(output.path);
    try {
        QStringList lines;
        for (std::size_t k = 0; k < parts; ++k) {
            const QString piece = folder.filePath(
                QStringLiteral("%1_clip%2.partial.%3").arg(final_info.completeBaseName()).arg(k + 1).arg(final_info.suffix()));
            // A piece left over from an earlier run is removed before it is written again.
            QFile::remove(piece);
            pieces << piece;
            encode(output.clips[k], piece, k);
            lines << cut_commands::concat_entry(piece);
        }
        QFile file(list);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(lines.join(QLatin1Char('\n')).toUtf8()) < 0)
            throw RuntimeError(QStringLiteral("No se pudo escribir la lista de clips: ") + file.errorString());
        file.close();
        // The list and the joined file are added to the pieces so that the cleanup removes them
        // too.
        pieces << list;
        const temporaries::JobLock lock = temporaries::JobLock::on_file(joined);
        pieces << joined;
        // Joins the listed pieces with a stream copy, so they are not encoded again.
        FFmpeg::execute_command(cut_commands::join({.ffmpeg = FFmpeg::get_ffmpeg_path(), .list = list, .lossless = true,
                                    .output = joined}),
            {}, true, std::nullopt, cancel);
        if (isInterruptionRequested())
            throw Cancelled();
        QString reason;
        if (!publish_new_file(joined, output.path, &reason))
            throw RuntimeError(QStringLiteral("No se pudo guardar %1: %2").arg(output.path, reason));
        // The joined file is the last entry. It is dropped from the list so that the cleanup
        // leaves the published file alone.
        pieces.removeLast();
        remove_pieces();
    } catch (...) {
        remove_pieces();
        throw;
    }
}
