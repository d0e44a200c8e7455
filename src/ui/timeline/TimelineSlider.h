#pragma once

#include <QSlider>

// Horizontal position slider that jumps straight to the clicked spot. A left-button press
// reports the value under the pointer through `seekRequested` and never grabs the handle;
// other buttons keep the standard slider handling (handle drags included).
class TimelineSlider final : public QSlider {
    Q_OBJECT

public:
    explicit TimelineSlider(QWidget* parent = nullptr);

    // Slider value for an x coordinate across the whole width (at least 1 px).
    int value_for_x(int x) const;

signals:
    void seekRequested(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
