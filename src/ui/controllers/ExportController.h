#pragma once

#include <QObject>

class MainWindow;

// Runs an export from the main window.
class ExportController final : public QObject {
    Q_OBJECT

public:
    explicit ExportController(MainWindow& window, QObject* parent = nullptr);

    // The export action. For now only its guards: no project loaded, or an export already
    // running; the dialog, preview window and job are added next.
    void start_export();

private:
    MainWindow& window;
};
