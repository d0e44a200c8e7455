#pragma once

#include <vector>

#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include "core/base/TimeLeft.h"
#include "core/media/Clip.h"
#include "ui/controllers/EditorContext.h"

class ClipExportWorker;

// Writes the marked clips as new files into the project's exports folder and leaves the video
// and the clips as they are: the gate, the key frames a lossless copy needs (read in the
// background), the choices dialog, then the job with a progress window (file n of N, time left,
// Cancel). The job runs as the editor's `exporting_clips` operation.
class ClipExportController final : public QObject {
    Q_OBJECT

public:
    explicit ClipExportController(const EditorContext& editor, QObject* parent = nullptr);

    // The menu entry and the button: `clips` are the clips the track shows.
    void export_clips(const std::vector<Clip>& clips);
    // The running job's progress window, while there is one.
    QProgressDialog* progress_dialog() const { return m_dialog; }
    void set_progress_clock(TimeLeft::Clock clock) { m_time_left = TimeLeft(std::move(clock)); }

private:
    void _choose_and_start(quint64 ticket, const std::vector<Clip>& clips, const std::vector<Clip>& snapped);
    void _on_progress(int file, int files, int percent);
    // The end of the job, whichever way: the progress window goes, the operation ends, the footer
    // says how many files were written and where.
    void _on_end(const QStringList& written, bool cancelled, const QString& error);

    EditorContext m_editor;
    QPointer<ClipExportWorker> m_job;
    QPointer<QProgressDialog> m_dialog;
    quint64 m_ticket = 0;
    TimeLeft m_time_left;
};
