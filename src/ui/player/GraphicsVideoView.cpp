/*
 * Builds the crop editor's scene around one video item, which is created for the first player
 * handed in; the crop box and preview overlay are built as children of that item, so they move and
 * scale with the picture. Fitting works out the largest rectangle of the video's aspect ratio that
 * fits in the viewport, makes it both the scene rectangle and the video item's size, and then has
 * the crop box recompute its rectangle from the new item size. A resize stretches the item over
 * the visible scene area until the next fit. set_video_player must run before set_crop_box, or no
 * crop items are made.
 */
#include "ui/player/GraphicsVideoView.h"

#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QMediaPlayer>
#include <QResizeEvent>

#include "core/base/Logger.h"
#include "ui/crop/CropBoxGraphicsItem.h"
#include "ui/crop/CropPreviewOverlay.h"

namespace {

double aspect_of(double width, double height)
{
    // A zero or negative height gives 1.0, so a missing size counts as square instead of dividing
    // by zero.
    return height > 0 ? width / height : 1.0;
}

} // namespace

GraphicsVideoView::GraphicsVideoView(QWidget* parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
{
    setScene(m_scene);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setBackgroundBrush(QColor(20, 20, 20));
    setDragMode(QGraphicsView::NoDrag);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void GraphicsVideoView::set_video_player(QMediaPlayer* player)
{
    if (m_video_item || !player)
        return;
    // The item is made without a parent; once addItem has run, the scene owns it and deletes it.
    m_video_item = new QGraphicsVideoItem();
    // The fit gives the item the shape players show (rotation and pixel aspect applied); the
    // picture fills it exactly, so the crop box and the picture share one frame even for
    // non-square pixels, which the stream's own frame size would squeeze.
    m_video_item->setAspectRatioMode(Qt::IgnoreAspectRatio);
    m_scene->addItem(m_video_item);
    player->setVideoOutput(m_video_item);
    get_logger().info(QStringLiteral("GraphicsVideoView: Video item creado"));
}

void GraphicsVideoView::set_crop_box(int video_width, int video_height, const CropSettings& crop_settings)
{
    // Deleting an item takes it out of its scene and away from its parent.
    delete m_crop_box_item;
    m_crop_box_item = nullptr;
    delete m_preview_overlay;
    m_preview_overlay = nullptr;

    if (!m_video_item)
        return;
    // Parented to the video item, the crop box works in the picture's coordinates, and update_rect
    // sizes it to the item's current size at once, before anything is drawn.
    m_crop_box_item = new CropBoxGraphicsItem(video_width, video_height, crop_settings, m_video_item);
    m_crop_box_item->update_rect();
    m_preview_overlay = new CropPreviewOverlay(m_video_item, m_crop_box_item, m_video_item);
    get_logger().info(QStringLiteral("GraphicsVideoView: Crop box creado, %1").arg(crop_preset_log_name(crop_settings.preset)));
}

void GraphicsVideoView::update_crop_box_settings(const CropSettings& crop_settings)
{
    if (!m_crop_box_item)
        return;
    m_crop_box_item->set_crop_settings(crop_settings);
    m_crop_box_item->update_rect();
    if (m_preview_overlay)
        m_preview_overlay->refresh();
}

void GraphicsVideoView::set_preview_mode(bool enabled)
{
    if (m_preview_overlay)
        m_preview_overlay->set_preview_mode(enabled);
}

void GraphicsVideoView::fit_video_to_view(std::optional<int> video_width, std::optional<int> video_height)
{
    if (!m_video_item)
        return;

    double video_aspect = 1.0;
    // A width and height, both given and non-zero, take priority; otherwise the item's current
    // size decides, and an empty item leaves everything as it is.
    if (video_width.value_or(0) != 0 && video_height.value_or(0) != 0) {
        video_aspect = aspect_of(*video_width, *video_height);
    } else {
        const QSizeF size = m_video_item->size();
        if (size.isEmpty())
            return;
        video_aspect = aspect_of(size.width(), size.height());
    }

    const QSize viewport_size = viewport()->size();
    if (viewport_size.isEmpty())
        return;
    const double viewport_aspect = aspect_of(viewport_size.width(), viewport_size.height());

    double scene_width = 0.0;
    double scene_height = 0.0;
    // Example: with a viewport of 800x600 (1.33) and a video of 1920x1080 (1.78), the video is
    // wider, so the rectangle is 800x450; for 1080x1920 (0.5625) it becomes 337.5x600.
    if (video_aspect > viewport_aspect) {
        scene_width = viewport_size.width();
        scene_height = scene_width / video_aspect;
    } else {
        scene_height = viewport_size.height();
        scene_width = scene_height * video_aspect;
    }

    const QRectF scene_rect(0.0, 0.0, scene_width, scene_height);
    m_scene->setSceneRect(scene_rect);
    m_video_item->setSize(scene_rect.size());
    m_video_item->setPos(0.0, 0.0);
    // The rectangle already fits inside the viewport, so fitting it keeps about one scene unit per
    // screen pixel.
    fitInView(scene_rect, Qt::KeepAspectRatio);

    // The crop box takes its rectangle from the video item, so it follows the new size only after
    // setSize.
    if (m_crop_box_item)
        m_crop_box_item->update_rect();
}

void GraphicsVideoView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    if (!m_video_item)
        return;
    // Follows the viewport until the owner fits again with the video's own size.
    const QRectF visible = mapToScene(viewport()->rect()).boundingRect();
    m_video_item->setSize(visible.size());
    // The crop box is worked out again from the item's new size, so it stays on the stretched
    // picture.
    if (m_crop_box_item)
        m_crop_box_item->update_rect();
}
