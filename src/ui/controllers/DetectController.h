#pragma once

#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include "core/base/TimeLeft.h"
#include "core/media/Clip.h"
#include "core/media/commands/DetectCommands.h"
#include "ui/controllers/EditorContext.h"

class AppConfig;
class DetectWorker;

// The Detect menu: looks for silences, black stretches or scene cuts in the clip being edited
// (the whole video when none is) and marks clips from what it finds, as one step of the clip
// history. It runs as its own operation (`detecting`) with progress, time left and Cancel; a
// cancelled or failed run leaves the clips as they were. The times it found stay for the
// "previous/next detected point" keys until another project or video is loaded.
class DetectController final : public QObject {
    Q_OBJECT

public:
    // `config`, when given, remembers the dialog's choices per kind.
    DetectController(const EditorContext& editor, AppConfig* config = nullptr, QObject* parent = nullptr);

    void detect(DetectKind kind);
    const std::vector<double>& detected_points() const { return m_points; }
    // Forgets the points (a project loaded, the video replaced).
    void clear_points();

    void set_progress_clock(TimeLeft::Clock clock) { m_time_left = TimeLeft(std::move(clock)); }

signals:
    void detected_points_changed();

private:
    void _on_progress(int percent);
    void _on_end(bool finished, bool cancelled, const QString& error);

    EditorContext m_editor;
    AppConfig* m_config = nullptr;
    QPointer<DetectWorker> m_job;
    QPointer<QProgressDialog> m_dialog;
    quint64 m_ticket = 0;
    TimeLeft m_time_left;
    // What the running detection covers and makes.
    DetectKind m_kind = DetectKind::silence;
    bool m_between = false;
    double m_min_length = 0.0;
    Clip m_range{0.0, 0.0};
    std::optional<Clip> m_replaced;
    std::vector<double> m_points;
};
