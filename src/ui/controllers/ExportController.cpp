#include "ui/controllers/ExportController.h"

#include <QThread>

#include "ui/MainWindow.h"
#include "ui/Prompter.h"

ExportController::ExportController(MainWindow& window_, QObject* parent) : QObject(parent), window(window_) {}

void ExportController::start_export()
{
    if (!window.current_project || !window.current_metadata) {
        prompter().warning(&window, QStringLiteral("Sin proyecto"), QStringLiteral("No hay proyecto cargado"));
        return;
    }
    if (window.export_worker && window.export_worker->isRunning()) {
        prompter().information(
            &window, QStringLiteral("Exportación en progreso"), QStringLiteral("Ya hay una exportación en curso."));
        return;
    }
    // The export dialog, preview window and job are added next.
}
