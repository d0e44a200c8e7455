#pragma once

#include <optional>

#include <QGraphicsView>

#include "core/model/EditGraph.h"

class CropBoxGraphicsItem;
class CropPreviewOverlay;
class QGraphicsScene;
class QGraphicsVideoItem;
class QMediaPlayer;

// The crop editor's picture: a graphics scene with the player's video item at the origin, and
// the crop box and preview overlay as its children. Fitting sizes the video item to the video's
// aspect ratio inside the viewport, so the video item's rectangle is exactly the picture and
// one scene unit is about one screen pixel.
class GraphicsVideoView final : public QGraphicsView {
    Q_OBJECT

public:
    explicit GraphicsVideoView(QWidget* parent = nullptr);

    // Draws `player` into a new video item; once a video item exists, later calls do nothing.
    void set_video_player(QMediaPlayer* player);
    // Replaces the crop box and the overlay (the new overlay starts with preview mode off).
    // Needs a video item: without one nothing is created.
    void set_crop_box(int video_width, int video_height, const CropSettings& crop_settings);
    void update_crop_box_settings(const CropSettings& crop_settings);
    void set_preview_mode(bool enabled);
    // Without a size the video item's current size gives the aspect ratio.
    void fit_video_to_view(std::optional<int> video_width = std::nullopt, std::optional<int> video_height = std::nullopt);

    QGraphicsVideoItem* video_item() const { return m_video_item; }
    CropBoxGraphicsItem* crop_box_item() const { return m_crop_box_item; }
    CropPreviewOverlay* preview_overlay() const { return m_preview_overlay; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QGraphicsScene* m_scene = nullptr;
    QGraphicsVideoItem* m_video_item = nullptr;
    CropBoxGraphicsItem* m_crop_box_item = nullptr;
    CropPreviewOverlay* m_preview_overlay = nullptr;
};
