#include "core/jobs/ExportWorker.h"

#include "core/base/Errors.h"
#include "core/jobs/ExportCancelledError.h"
#include "core/jobs/Exporter.h"
#include "core/base/Logger.h"

ExportWorker::ExportWorker(VideoMetadata metadata, EditGraph edit_graph, ExportSettings settings, QString output_dir,
    QObject* parent)
    : Job(parent), m_metadata(std::move(metadata)), m_edit_graph(std::move(edit_graph)),
      m_settings(std::move(settings)), m_output_dir(std::move(output_dir))
{
}

ExportWorker::~ExportWorker()
{
    end_before_destruction();
}

QString ExportWorker::tool_output() const
{
    std::lock_guard lock(m_output_mutex);
    return m_tool_output;
}

void ExportWorker::run()
{
    const auto forward_progress = [this](double current, std::optional<double> total, std::optional<int> percent) {
        emit progress(current, total.value_or(0.0), percent.value_or(0));
    };
    try {
        const Exporter exporter(m_metadata, m_edit_graph);
        const QString output_path = exporter.export_video(
            m_settings, m_output_dir, forward_progress, [this] { return isInterruptionRequested(); });
        // A request that came after the run was over still counts; the file stays then.
        if (isInterruptionRequested())
            emit cancelled(ExportCancelledError::default_message());
        else
            emit finished(output_path);
    } catch (const ExportCancelledError& e) {
        get_logger().info(e.message());
        emit cancelled(e.message());
    } catch (const std::exception& e) {
        const QString message = error_text(e);
        if (const auto* tool = dynamic_cast<const ToolError*>(&e)) {
            std::lock_guard lock(m_output_mutex);
            m_tool_output = tool->details();
        }
        get_logger().error(QStringLiteral("Error en export worker: ") + message);
        emit error(message);
    } catch (...) {
        const QString message = QStringLiteral("Error desconocido");
        get_logger().error(QStringLiteral("Error en export worker: ") + message);
        emit error(message);
    }
}
