#include "ui/controllers/EditController.h"

#include "core/Errors.h"
#include "core/Logger.h"
#include "ui/MainWindow.h"
#include "ui/TimelineWidget.h"

EditController::EditController(MainWindow& window_, QObject* parent) : QObject(parent), window(window_) {}

void EditController::on_cut_changed(double start, double end)
{
    if (!window.current_project)
        return;
    EditGraph& graph = window.current_project->edit_graph;
    // The timeline sends -1.0 for an absent bound; 0.0 is a real one.
    graph.cut_start = start >= 0.0 ? std::optional<double>(start) : std::nullopt;
    graph.cut_end = end >= 0.0 ? std::optional<double>(end) : std::nullopt;
    graph.cut_segments = window.timeline->cut_segments;
    try {
        window.project_manager.save_project(window.current_project);
    } catch (const std::exception& e) {
        get_logger().error(QStringLiteral("Error guardando proyecto: ") + error_text(e));
    }
}

// The destructive cut flow is added next.
void EditController::on_apply_destructive_cut(const std::vector<Clip>& clips)
{
    Q_UNUSED(clips);
}

// The crop flow is added next.
void EditController::on_open_crop_dialog() {}
