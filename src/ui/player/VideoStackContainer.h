#pragma once

#include <memory>

#include <QWidget>

class QStackedLayout;

// Holds the player's video surface (or its fallback label). All layers are shown at once;
// until a surface arrives a dark placeholder fills the area.
class VideoStackContainer final : public QWidget {
    Q_OBJECT

public:
    explicit VideoStackContainer(QWidget* parent = nullptr);

    // Puts `widget` in place as layer 0 and returns the surface it replaces, released from
    // the container (null the first time: the placeholder is deleted instead).
    std::unique_ptr<QWidget> set_video_widget(QWidget* widget);
    QWidget* video_widget() const { return m_video_widget; }
    QStackedLayout* stack() const { return m_stack; }

    // The shape the picture is shown in (a video's display size: non-square pixels stretched,
    // rotation applied). The surface then takes the largest rectangle of that shape centred in
    // the container and is told to fill it; without a shape it fills the whole container and
    // keeps the stream's own frame shape.
    void set_display_size(QSize size);
    QSize display_size() const { return m_display_size; }
    // Where the surface goes for the container's current size.
    QRect video_rect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QStackedLayout* m_stack = nullptr;
    QWidget* m_placeholder = nullptr;
    QWidget* m_video_widget = nullptr;
    QSize m_display_size;

    void _place_video();
};
