#pragma once

#include <memory>

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include "ui/timeline/TimelineMath.h"

class QPainter;
class TimelineWidget;
class TrackCompositor;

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
    ~TimelineArea() override;
    Q_DISABLE_COPY_MOVE(TimelineArea)

    // Whether a middle-button drag is panning the view.
    bool panning() const { return m_panning; }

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
    void _start_drag(const QString& type, bool sought_on_press = false);
    bool _near_cut_handle(double x) const;
    // The track's stills, under everything else the track shows.
    void _paint_thumbnails(QPainter& painter, const timeline_math::TimeMapper& mapper, int track_height) const;

    // A text rendered once: drawn with its image's top-left at (anchor + offset).
    struct PreparedText {
        QImage image;
        QPoint offset;
        int width = 0;  // horizontal advance of the text
    };
    static void trim_transparent(PreparedText& text);
    // "IN" and "OUT" for the device pixel ratio at hand.
    void _prepare_texts(double ratio) const;
    // A ruler label with its background box; anchored at (label x, baseline).
    const PreparedText& _ruler_label(const QString& text) const;

    TimelineWidget* m_timeline = nullptr;
    // The pan under way and where the mouse was at its last step.
    bool m_panning = false;
    double m_last_mouse_x = 0.0;
    // The playhead drag under way began with a seek at the press; it has moved since.
    bool m_drag_sought_on_press = false;
    bool m_drag_moved = false;

    QFont m_marker_font;
    QFont m_label_font;
    // Painting caches: they change no state that anyone sees.
    std::unique_ptr<TrackCompositor> m_compositor;
    mutable double m_text_ratio = 0.0;
    mutable PreparedText m_in_text;
    mutable PreparedText m_out_text;
    mutable QHash<QString, PreparedText> m_labels;
};
