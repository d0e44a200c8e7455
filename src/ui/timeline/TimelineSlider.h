#pragma once

#include <QSlider>

// Horizontal position slider that jumps straight to the clicked spot. A left-button press
// reports the value under the pointer through `seekRequested`; dragging on with the button held
// moves the handle with the pointer and reports each new value through `scrubMoved`, and letting
// go reports the last value through `scrubFinished`. The left button never grabs the handle the
// standard way; other buttons keep the standard slider handling (handle drags included).
class TimelineSlider final : public QSlider {
    Q_OBJECT

public:
    explicit TimelineSlider(QWidget* parent = nullptr);

    // Slider value for an x coordinate across the whole width (at least 1 px).
    int value_for_x(int x) const;
    // Between a left-button press and its release.
    bool scrubbing() const { return m_scrubbing; }

signals:
    void seekRequested(int value);
    void scrubMoved(int value);
    void scrubFinished(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_scrubbing = false;
};
