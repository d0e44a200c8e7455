#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/jobs/Job.h"
#include "core/media/Clip.h"
#include "core/media/VideoMetadata.h"
#include "core/model/EditGraph.h"
#include "core/model/ExportSettings.h"

// Writes clips of the project's video as new files and leaves the video and the project as they
// are. Each output file holds one clip or several joined, made one after the other:
//
// - exact: the cut engine's exact cut (smart where it can), as "Apply clips" would make it;
// - lossless: the cut engine's stream copy between key frames (the clips already snapped);
// - reencode: the export engine with the project's crop and effects and a quality preset, one run
//   per clip; several clips in one file are then joined without encoding again.
//
// A file appears under its final name only once it is whole and checked (the engines write under
// a temporary name first). stop() ends the file being made, which is removed; the files finished
// before it stay. Exactly one of `finished`, `cancelled` and `error` ends every run, each with
// the files written so far.
class ClipExportWorker final : public Job {
    Q_OBJECT

public:
    enum class Mode { exact, lossless, reencode };
    struct Output {
        std::vector<Clip> clips{};
        QString path{};  // the final file, in a folder of the project
    };
    struct Request {
        Mode mode = Mode::exact;
        QString input_path{};
        std::vector<Output> outputs{};
        std::optional<VideoMetadata> metadata{};  // what the editor knows of the video
        EditGraph edit_graph{};                   // reencode: the crop and effects
        ExportSettings settings{};                // reencode: preset and size
    };

    explicit ClipExportWorker(Request request, QObject* parent = nullptr);
    ~ClipExportWorker() override;

    const Request& request() const { return m_request; }
    // Everything the failing tool wrote, for the details of an error box; empty otherwise.
    QString tool_output() const;

signals:
    // File `file` of `files` (1-based) is being made, `percent` of it done.
    void progress(int file, int files, int percent);
    void finished(const QStringList& written);  // the job's own result (see Job)
    void cancelled(const QStringList& written);

protected:
    void run() override;

private:
    // One file by the cut engine; throws its error text.
    void _cut_one(int index, const Output& output);
    // One file by the export engine; throws ExportCancelledError on a cancel.
    void _encode_one(int index, const Output& output);
    void _set_tool_output(const QString& text);

    const Request m_request;
    mutable std::mutex m_output_mutex;
    QString m_tool_output;
};
