#pragma once

#include <QFont>
#include <QWidget>

class QPainter;
class TimelineWidget;

// The drawing area of the timeline: track, clips, stored draft, playhead and ruler, and the
// mouse and wheel input that seeks, selects and resizes clips, pans and zooms. Everything it
// draws and changes lives in its TimelineWidget; it keeps only the pan state.
class TimelineArea final : public QWidget {
    Q_OBJECT

public:
    // A press or the mouse is near an x when it is closer than this, in pixels.
    static constexpr double HANDLE_DISTANCE = 6.0;
    // Height of the ruler's label strip below the track.
    static constexpr int RULER_HEIGHT = 25;

    TimelineArea(TimelineWidget* timeline, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TimelineArea)

    TimelineWidget* timeline;
    double last_mouse_x = 0.0;
    bool panning = false;

    // Paints the whole area at its current size.
    void paint_timeline(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void _press(QMouseEvent* event);
    void _move(QMouseEvent* event);
    void _press_in_cut_mode(double x, double time);
    void _start_drag(const QString& type);
    bool _near_cut_handle(double x) const;

    QFont m_marker_font;
    QFont m_label_font;
};
