/*
 * Runs one Exporter on a QThread using its own copies of the metadata, edit graph, settings and
 * folder. run() turns the result or any exception into exactly one of finished, cancelled or
 * error. m_output_mutex guards the preview folder and the tool output, because the owner's thread
 * reads them. The worker holds its shared reference to the preview folder until the run ends and
 * then drops it. The folder itself can then go once the preview has also released it.
 */
#include "core/jobs/ExportWorker.h"

#include "core/base/Errors.h"
#include "core/jobs/ExportCancelledError.h"
#include "core/jobs/Exporter.h"
#include "core/base/Logger.h"
#include "core/store/Temporaries.h"

ExportWorker::ExportWorker(VideoMetadata metadata, EditGraph edit_graph, ExportSettings settings, QString output_dir,
    QObject* parent)
    : QThread(parent), m_metadata(std::move(metadata)), m_edit_graph(std::move(edit_graph)),
      m_settings(std::move(settings)), m_output_dir(std::move(output_dir))
{
}

ExportWorker::~ExportWorker()
{
    // The owner waits for the thread before deleting it; this is the safety net if it did not.
    requestInterruption();
    // wait() blocks until run() has returned, so the members run() reads stay alive until it is
    // done.
    wait();
}

void ExportWorker::set_preview_folder(std::shared_ptr<temporaries::OwnedTempDir> folder)
{
    std::lock_guard lock(m_output_mutex);
    m_preview_folder = std::move(folder);
}

QString ExportWorker::preview_folder() const
{
    std::lock_guard lock(m_output_mutex);
    return m_preview_folder ? m_preview_folder->path() : QString();
}

QString ExportWorker::tool_output() const
{
    std::lock_guard lock(m_output_mutex);
    return m_tool_output;
}

void ExportWorker::run()
{
    _run();
    // The tool has ended (_run lets nothing through): the folder may go once the preview has gone.
    std::shared_ptr<temporaries::OwnedTempDir> folder;
    {
        std::lock_guard lock(m_output_mutex);
        // The swap happens under the lock, but the local pointer is released only when run()
        // returns, after the lock is gone. Deleting the folder therefore never happens while the
        // mutex is held.
        folder.swap(m_preview_folder);
    }
}

void ExportWorker::_run()
{
    const auto forward_progress = [this](double current, std::optional<double> total, std::optional<int> percent) {
        // Unknown total and percent are sent as 0, as the progress signal documents.
        emit progress(current, total.value_or(0.0), percent.value_or(0));
    };
    try {
        Exporter exporter(m_metadata, m_edit_graph);
        // The exporter gets only the path; the shared pointer kept here is what keeps the folder
        // alive during the export.
        exporter.set_preview_folder(preview_folder());
        const QString output_path = exporter.export_video(
            m_settings, m_output_dir, forward_progress, [this] { return isInterruptionRequested(); });
        // A request that came after the run was over still counts; the file stays then.
        if (isInterruptionRequested())
            emit cancelled(ExportCancelledError::default_message());
        else
            emit finished(output_path);
    } catch (const ExportCancelledError& e) {
        // A cancellation is logged as info, not as an error.
        get_logger().info(e.message());
        emit cancelled(e.message());
    } catch (const std::exception& e) {
        const QString message = error_text(e);
        // Only a ToolError carries the tool's output. It is stored before error is emitted, so a
        // slot can read tool_output() straight away.
        if (const auto* tool = dynamic_cast<const ToolError*>(&e)) {
            std::lock_guard lock(m_output_mutex);
            m_tool_output = tool->details();
        }
        get_logger().error(QStringLiteral("Error en export worker: ") + message);
        emit error(message);
    } catch (...) {
        // Exceptions that are not std::exception still end the run with error, using a fixed
        // message.
        const QString message = QStringLiteral("Error desconocido");
        get_logger().error(QStringLiteral("Error en export worker: ") + message);
        emit error(message);
    }
}
