#pragma once

#include <memory>
#include <mutex>

#include <QString>
#include <QThread>

#include "core/model/EditGraph.h"
#include "core/model/ExportSettings.h"
#include "core/media/VideoMetadata.h"

namespace temporaries {
class OwnedTempDir;
}

// Runs one export (Exporter) on its own thread and reports through queued signals.
//
// Cancel with requestInterruption(); the running tool is stopped within about 0.1 s plus the
// time it needs to end.
//
// Signals. Exactly one of `finished`, `cancelled` and `error` ends every run. The job declares
// its own `finished(QString)` carrying the output path, which hides QThread::finished by name: it
// is the job's result signal, whereas QThread::finished still reports the end of the thread on
// every path. Connect with the class named explicitly, `&ExportWorker::finished` for the result
// and `&QThread::finished` for the end of the thread; the two never share a connection.
class ExportWorker final : public QThread {
    Q_OBJECT

public:
    // Copies of the metadata, edit graph and settings are kept, so the caller's objects may
    // change while the export runs.
    ExportWorker(VideoMetadata metadata, EditGraph edit_graph, ExportSettings settings, QString output_dir,
        QObject* parent = nullptr);
    ~ExportWorker() override;

    const VideoMetadata& metadata() const { return m_metadata; }
    const EditGraph& edit_graph() const { return m_edit_graph; }
    const ExportSettings& settings() const { return m_settings; }
    const QString& output_dir() const { return m_output_dir; }
    // Where the export writes pictures of its frames for a preview (see
    // Exporter::set_preview_folder); set before start(). The job shares the folder with the
    // preview until its run ends: ffmpeg fails the whole export when a picture cannot be written,
    // so a preview window closed meanwhile must not take the folder away from under it.
    void set_preview_folder(std::shared_ptr<temporaries::OwnedTempDir> folder);
    // The folder's path; empty without one.
    QString preview_folder() const;
    // Everything the failing tool wrote, for the details of an error box; empty otherwise.
    QString tool_output() const;

signals:
    // Current time and total in seconds (total 0.0 when unknown), whole percent (0 when unknown).
    void progress(double current_time, double total_time, int percent);
    void finished(const QString& output_path);  // the job's own result; see above
    void cancelled(const QString& message);
    void error(const QString& message);

protected:
    void run() override;

private:
    void _run();
    const VideoMetadata m_metadata;
    const EditGraph m_edit_graph;
    const ExportSettings m_settings;
    const QString m_output_dir;
    std::shared_ptr<temporaries::OwnedTempDir> m_preview_folder;
    mutable std::mutex m_output_mutex;
    QString m_tool_output;
};
