#pragma once

#include <vector>

#include <QObject>

#include "core/EditGraph.h"

class MainWindow;

// Turns what the user decides on the timeline (and in the crop dialog) into changes of the
// current project.
class EditController final : public QObject {
    Q_OBJECT

public:
    explicit EditController(MainWindow& window, QObject* parent = nullptr);

    // The timeline's selection changed (-1.0 for an absent bound): store it with the clip list
    // and save the project.
    void on_cut_changed(double start, double end);
    // The destructive cut and crop flows are added next; until then these do nothing.
    void on_apply_destructive_cut(const std::vector<Clip>& clips);
    void on_open_crop_dialog();

private:
    MainWindow& window;
};
