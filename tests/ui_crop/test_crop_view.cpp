/*
 * These tests drive a GraphicsVideoView, shown on screen with a real QMediaPlayer attached and a
 * viewport of 1000 x 600. They check how the video item is fitted to the video's aspect, how the
 * crop box and preview overlay are created and replaced as children of that item, and how the box
 * answers synthesised mouse events on the viewport. The fixture converts scene points to viewport
 * pixels. Because those are whole pixels, travel() reports the scene distance a move really
 * covers, and expectations that depend on rounding are built from it. fitted_box() fits a 1920 x
 * 1080 video, creates a box and then overrides its rectangle, so each drag starts from known scene
 * coordinates. The last tests grab the viewport image to check the centre guide and the preview
 * mask.
 */
#include <memory>

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "TestSupport.h"
#include "ui/crop/CropBoxGraphicsItem.h"
#include "ui/crop/CropPreviewOverlay.h"
#include "ui/player/GraphicsVideoView.h"

namespace {

using DragMode = CropBoxGraphicsItem::DragMode;

// The other fields keep their defaults, so each preset is tested with its default settings.
CropSettings preset_record(CropPreset preset)
{
    CropSettings crop;
    crop.preset = preset;
    return crop;
}

// qgraphicsitem_cast matches on the item's type(), so items of each class are counted separately.
template <typename Item>
int count_items(const QGraphicsScene* scene)
{
    int count = 0;
    for (QGraphicsItem* item : scene->items())
        if (qgraphicsitem_cast<Item*>(item))
            ++count;
    return count;
}

// A crop view on screen (offscreen platform) with a 1000 x 600 viewport.
class CropViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<GraphicsVideoView>();
        // The player is attached before the view is shown; later tests rely on it being the player
        // that stays connected.
        view->set_video_player(&player);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        set_viewport_size(QSize(1000, 600));
    }

    // The frame is added on both sides so the viewport itself gets exactly the requested size. The
    // wait covers the resize reaching the viewport, up to 2 s.
    void set_viewport_size(const QSize& size)
    {
        const int frame = view->frameWidth();
        view->resize(size.width() + 2 * frame, size.height() + 2 * frame);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewport()->size() == size; }, 2000));
    }

    // 1920 x 1080 fitted: the picture is 1000 x 562.5 scene units.
    CropBoxGraphicsItem* fitted_box(CropPreset preset, const QRectF& rect)
    {
        // The fit scales by 1000 / 1920, which gives a picture of 1000 x 562.5 scene units.
        view->fit_video_to_view(1920, 1080);
        view->set_crop_box(1920, 1080, preset_record(preset));
        CropBoxGraphicsItem* box = view->crop_box_item();
        // The guard returns null when no box was created; callers assert on that.
        if (box)
            box->setRect(rect);
        return box;
    }

    QPoint at(const QPointF& scene_point) const { return view->mapFromScene(scene_point); }
    // The scene travel the view reports for a move between two scene points (whole pixels).
    QPointF travel(const QPointF& from, const QPointF& to) const
    {
        // at() rounds to whole viewport pixels, so this can differ slightly from to - from.
        return view->mapToScene(at(to)) - view->mapToScene(at(from));
    }

    void press(const QPointF& scene_point) { QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at(scene_point)); }
    void move(const QPointF& scene_point) { QTest::mouseMove(view->viewport(), at(scene_point)); }
    void release(const QPointF& scene_point)
    {
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at(scene_point));
    }
    // A whole drag in a few steps, as a hand would do it.
    void drag(const QPointF& from, const QPointF& to)
    {
        press(from);
        // Four intermediate moves, the last exactly at the target, followed by the release there.
        for (int step = 1; step <= 4; ++step)
            move(from + (to - from) * (step / 4.0));
        release(to);
    }

    // The player is declared before the view, so the view is destroyed first while the player it
    // uses still exists.
    QMediaPlayer player;
    std::unique_ptr<GraphicsVideoView> view;
};

} // namespace

TEST_F(CropViewTest, FitSizesThePictureToTheVideosAspect)
{
    const struct {
        int video_width, video_height;
        QSize viewport;
        QSizeF picture;
    } cases[] = {
        {1920, 1080, {1000, 600}, {1000, 562.5}},
        {1080, 1920, {1000, 600}, {337.5, 600}},
        {500, 500, {600, 600}, {600, 600}},
        {640, 480, {1000, 600}, {800, 600}},
    };
    for (const auto& c : cases) {
        set_viewport_size(c.viewport);
        // The picture is limited by the tighter side. For 1080 x 1920 the height is capped at 600,
        // so the width is 600 * 1080 / 1920 = 337.5; for 640 x 480 it is 800 x 600.
        view->fit_video_to_view(c.video_width, c.video_height);
        EXPECT_EQ(view->scene()->sceneRect(), QRectF(QPointF(0, 0), c.picture)) << c.video_width;
        EXPECT_EQ(view->video_item()->size(), c.picture) << c.video_width;
        EXPECT_EQ(view->video_item()->pos(), QPointF(0, 0));
        // One scene unit is about one pixel, and the picture sits centred in the viewport.
        EXPECT_NEAR(view->transform().m11(), 1.0, 0.01);
        EXPECT_EQ(view->transform().m11(), view->transform().m22());
        const QPointF centre = view->mapFromScene(QRectF(QPointF(0, 0), c.picture).center());
        EXPECT_NEAR(centre.x(), c.viewport.width() / 2.0, 1.0);
        EXPECT_NEAR(centre.y(), c.viewport.height() / 2.0, 1.0);
    }

    // Without a size the video item's own aspect is kept.
    set_viewport_size({1000, 600});
    view->fit_video_to_view(1080, 1920);
    // A fit without a size reuses the aspect of the video item's current size, left at 337.5 x 600
    // by the previous call.
    view->fit_video_to_view();
    EXPECT_EQ(view->video_item()->size(), QSizeF(337.5, 600));
}

TEST_F(CropViewTest, CropBoxFollowsFitsAndResizes)
{
    view->fit_video_to_view(1920, 1080);
    view->set_crop_box(1920, 1080, preset_record(CropPreset::VERTICAL_9_16));
    CropBoxGraphicsItem* box = view->crop_box_item();
    ASSERT_NE(box, nullptr);
    // 0.341796875 * 1000 = 341.796875 and 0.31640625 * 1000 = 316.40625, on a picture 562.5 high.
    EXPECT_NEAR(box->rect().left(), 341.796875, 1e-9);
    EXPECT_NEAR(box->rect().width(), 316.40625, 1e-9);
    EXPECT_EQ(box->rect().height(), 562.5);

    set_viewport_size({640, 480});
    // The box follows the viewport at once, then the fit restores the picture's aspect.
    const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
    // Right after the resize, the video item takes the whole visible area, and the box keeps its
    // fractions of that area.
    EXPECT_EQ(view->video_item()->size(), visible.size());
    EXPECT_NEAR(box->rect().width(), 0.31640625 * visible.width(), 1e-9);
    view->fit_video_to_view(1920, 1080);
    // Refitting to 640 x 480 gives 640 x 360, and the overlay follows the picture's size.
    EXPECT_EQ(view->video_item()->size(), QSizeF(640, 360));
    EXPECT_NEAR(box->rect().left(), 0.341796875 * 640, 1e-9);
    EXPECT_NEAR(box->rect().width(), 0.31640625 * 640, 1e-9);
    EXPECT_EQ(box->rect().height(), 360);
    EXPECT_EQ(view->preview_overlay()->boundingRect(), QRectF(0, 0, 640, 360));

    CropSettings square = preset_record(CropPreset::SQUARE_1_1);
    view->update_crop_box_settings(square);
    EXPECT_EQ(box->crop_settings().preset, CropPreset::SQUARE_1_1);
    // A square on a 640 x 360 picture is 360 wide, centred at (640 - 360) / 2 = 140.
    EXPECT_EQ(box->rect(), QRectF(140, 0, 360, 360));
}

TEST_F(CropViewTest, EachCropBoxReplacesTheLastOne)
{
    // Without a fit the video item keeps Qt's default size; the items still come in pairs.
    testsupport::LogCapture log;
    view->set_crop_box(1920, 1080, preset_record(CropPreset::WIDE_16_9));
    EXPECT_TRUE(log.contains(QStringLiteral("GraphicsVideoView: Crop box creado, CropPreset.WIDE_16_9")));
    view->set_preview_mode(true);
    ASSERT_TRUE(view->preview_overlay()->preview_mode());

    // The new box comes with a new overlay, which is why preview mode is off again afterwards.
    view->set_crop_box(1920, 1080, preset_record(CropPreset::CUSTOM));
    EXPECT_TRUE(log.contains(QStringLiteral("GraphicsVideoView: Crop box creado, CropPreset.CUSTOM")));
    EXPECT_EQ(count_items<CropBoxGraphicsItem>(view->scene()), 1);
    EXPECT_EQ(count_items<CropPreviewOverlay>(view->scene()), 1);
    EXPECT_EQ(count_items<QGraphicsVideoItem>(view->scene()), 1);
    EXPECT_EQ(view->scene()->items().size(), 3);
    EXPECT_EQ(view->crop_box_item()->parentItem(), view->video_item());
    EXPECT_EQ(view->preview_overlay()->parentItem(), view->video_item());
    EXPECT_EQ(view->crop_box_item()->zValue(), 100);
    EXPECT_EQ(view->preview_overlay()->zValue(), 50);
    // The scene holds only the video item, one box and one overlay; the overlay's z of 50 draws it
    // under the box's 100.
    EXPECT_FALSE(view->preview_overlay()->preview_mode());
    EXPECT_EQ(view->preview_overlay()->boundingRect(), view->video_item()->boundingRect());
}

TEST_F(CropViewTest, FirstPlayerStaysConnected)
{
    EXPECT_EQ(player.videoOutput(), view->video_item());
    QMediaPlayer other;
    view->set_video_player(&other);
    EXPECT_EQ(player.videoOutput(), view->video_item());
    // Attaching another player neither moves the video output nor adds a second video item.
    EXPECT_EQ(other.videoOutput(), nullptr);
    EXPECT_EQ(count_items<QGraphicsVideoItem>(view->scene()), 1);
}

// No player was ever attached, so there is no video item, and every call leaves the scene empty.
TEST(CropViewWithoutVideo, NothingIsCreated)
{
    GraphicsVideoView view;
    view.set_crop_box(1920, 1080, preset_record(CropPreset::SQUARE_1_1));
    view.fit_video_to_view(1920, 1080);
    view.set_preview_mode(true);
    view.update_crop_box_settings(preset_record(CropPreset::CUSTOM));
    EXPECT_EQ(view.crop_box_item(), nullptr);
    EXPECT_EQ(view.preview_overlay(), nullptr);
    EXPECT_TRUE(view.scene()->items().isEmpty());
}

TEST_F(CropViewTest, FreeformEdgeFlipsPastTheOppositeEdge)
{
    CropBoxGraphicsItem* box = fitted_box(CropPreset::CUSTOM, {300, 150, 200, 200});
    ASSERT_NE(box, nullptr);
    QSignalSpy changed(box, &CropBoxGraphicsItem::crop_changed);

    // The press lands 5 units inside the left edge, which puts it in the resize_l band.
    press({305, 250});
    EXPECT_EQ(box->drag_mode(), DragMode::resize_l);
    EXPECT_EQ(box->cursor().shape(), Qt::SizeHorCursor);
    move({430, 250});
    move({555, 250});
    release({555, 250});

    // The left edge travels about 250 units, past the right edge at 500. The box flips to start at
    // 500, with a width of about 50.
    const double travelled = travel({305, 250}, {555, 250}).x();
    EXPECT_DOUBLE_EQ(box->rect().left(), 500.0);
    EXPECT_NEAR(box->rect().width(), travelled - 200.0, 1e-9);
    EXPECT_NEAR(box->rect().width(), 50.0, 1.5);
    EXPECT_EQ(box->rect().top(), 150.0);
    EXPECT_EQ(box->rect().height(), 200.0);
    // The intermediate moves emit nothing; the single signal comes at the release.
    ASSERT_EQ(changed.count(), 1);
    const auto emitted = changed.at(0).at(0).value<CropSettings>();
    // The emitted x is 500 / 1000 * 1920 = 960.
    EXPECT_EQ(emitted.x, 960);
    EXPECT_EQ(emitted.preset, CropPreset::CUSTOM);
    EXPECT_EQ(emitted, box->crop_settings());
    EXPECT_FALSE(box->dragging());
    EXPECT_EQ(box->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(CropViewTest, FreeformKeepsTwentyUnitsFromTheFixedEdge)
{
    CropBoxGraphicsItem* box = fitted_box(CropPreset::ORIGINAL, {300, 150, 200, 200});
    ASSERT_NE(box, nullptr);
    // Dragging the left edge to 495 leaves the floor of 20 measured from the fixed right edge at
    // 500.
    drag({305, 250}, {495, 250});
    EXPECT_EQ(box->rect(), QRectF(480, 150, 20, 200));

    box->setRect(300, 150, 200, 200);
    // The bottom edge is dragged up past the top, which stops 20 units below the top at 150.
    drag({400, 345}, {400, 160});
    EXPECT_EQ(box->rect(), QRectF(300, 150, 200, 20));
    // A free preset stays what it is while its pixels change.
    EXPECT_EQ(box->crop_settings().preset, CropPreset::ORIGINAL);
    // 20 scene units are 20 / 562.5 * 1080 = 38.4 pixels, which come back as 38.
    EXPECT_EQ(box->crop_settings().height, 38);
}

TEST_F(CropViewTest, RatioLockedCornerPastItsAnchorStopsAtTheFloor)
{
    CropBoxGraphicsItem* box = fitted_box(CropPreset::SQUARE_1_1, {300, 150, 200, 200});
    ASSERT_NE(box, nullptr);
    // 5 units inside the bottom-right corner, so the top-left corner (300, 150) is the anchor.
    press({495, 345});
    ASSERT_EQ(box->drag_mode(), DragMode::resize_br);
    EXPECT_EQ(box->cursor().shape(), Qt::SizeFDiagCursor);
    for (const QPointF& p : {QPointF(450, 330), QPointF(350, 250), QPointF(300, 160), QPointF(250, 120), QPointF(200, 100)}) {
        move(p);
        // Anchored on the top-left corner: never flipped over it.
        ASSERT_EQ(box->rect().topLeft(), QPointF(300, 150));
        ASSERT_GE(box->rect().width(), 20.0);
        ASSERT_NEAR(box->rect().width(), box->rect().height(), 1e-9);
    }
    release({200, 100});
    EXPECT_EQ(box->rect(), QRectF(300, 150, 20, 20));

    // Growing: the ratio holds and the box stays on the picture.
    box->setRect(300, 150, 200, 200);
    // The square can grow only to the bottom border: 562.5 - 150 = 412.5.
    drag({495, 345}, {900, 700});
    EXPECT_EQ(box->rect(), QRectF(300, 150, 412.5, 412.5));
}

TEST_F(CropViewTest, BoxAtTheLeftBorderCannotWidenThroughTopOrBottom)
{
    CropBoxGraphicsItem* box = fitted_box(CropPreset::SQUARE_1_1, {0, 150, 200, 200});
    ASSERT_NE(box, nullptr);
    // The bottom edge of a square would have to widen about its centre at x 100, which would push
    // the left past 0, so the box does not change.
    press({100, 345});
    ASSERT_EQ(box->drag_mode(), DragMode::resize_b);
    move({100, 450});
    move({100, 540});
    release({100, 540});
    EXPECT_EQ(box->rect(), QRectF(0, 150, 200, 200));

    // The top edge at 150 is dragged upwards, which would widen the box the same way, so it stays
    // put.
    drag({100, 155}, {100, 10});
    EXPECT_EQ(box->rect(), QRectF(0, 150, 200, 200));

    // Shrinking through the bottom edge still works, about the start box's centre line.
    drag({100, 345}, {100, 295});
    // Shrinking needs no room, so the new side is 200 plus the (negative) vertical travel.
    const double height = 200.0 + travel({100, 345}, {100, 295}).y();
    EXPECT_NEAR(box->rect().height(), height, 1e-9);
    EXPECT_NEAR(box->rect().width(), height, 1e-9);
    EXPECT_NEAR(box->rect().center().x(), 100.0, 1e-9);
    EXPECT_EQ(box->rect().top(), 150.0);
}

TEST_F(CropViewTest, MovingStopsFlushWithTheBorder)
{
    for (CropPreset preset : {CropPreset::CUSTOM, CropPreset::SQUARE_1_1}) {
        CropBoxGraphicsItem* box = fitted_box(preset, {700, 150, 200, 200});
        ASSERT_NE(box, nullptr);
        // The box centre lies far from every band, so the press starts a move.
        press({800, 250});
        ASSERT_EQ(box->drag_mode(), DragMode::move);
        EXPECT_EQ(box->cursor().shape(), Qt::SizeAllCursor);
        move({850, 250});
        // Before the border is reached, the box follows the pointer exactly.
        const double travelled = travel({800, 250}, {850, 250}).x();
        EXPECT_NEAR(box->rect().left(), 700 + travelled, 1e-9);
        move({1100, 250});
        release({1100, 250});
        EXPECT_EQ(box->rect(), QRectF(800, 150, 200, 200)) << static_cast<int>(preset);

        // The drag pushes left and down past the picture: left stops at 0, and the top at 562.5 -
        // 200 = 362.5.
        drag({900, 250}, {-200, 900});
        EXPECT_EQ(box->rect(), QRectF(0, 362.5, 200, 200));
    }
}

TEST_F(CropViewTest, PressAndReleaseWithoutMovingStillReports)
{
    CropBoxGraphicsItem* box = fitted_box(CropPreset::CUSTOM, {250, 125, 500, 250});
    ASSERT_NE(box, nullptr);
    QSignalSpy changed(box, &CropBoxGraphicsItem::crop_changed);
    press({500, 250});
    // A press and release with no move still emits crop_changed once, with the unchanged box in
    // pixels.
    release({500, 250});
    ASSERT_EQ(changed.count(), 1);
    const auto emitted = changed.at(0).at(0).value<CropSettings>();
    // 250 / 1000 * 1920 = 480, 125 / 562.5 * 1080 = 240, 500 gives 960 and 250 gives 480.
    EXPECT_EQ(emitted.x, 480);
    EXPECT_EQ(emitted.y, 240);
    EXPECT_EQ(emitted.width, 960);
    EXPECT_EQ(emitted.height, 480);
    EXPECT_EQ(box->rect(), QRectF(250, 125, 500, 250));

    // Other buttons do not drag and do not report.
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at({500, 250}));
    // A right click neither drags nor emits.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(CropViewTest, SmallestBoxResizesWhereverItIsPressed)
{
    CropBoxGraphicsItem* box = fitted_box(CropPreset::CUSTOM, {300, 150, 20, 20});
    ASSERT_NE(box, nullptr);
    // A 20 x 20 box has no move zone, so its centre falls in the top-left corner band.
    press({310, 160});
    EXPECT_EQ(box->drag_mode(), DragMode::resize_tl);
    release({310, 160});
}

TEST_F(CropViewTest, CentreGuidesShowWithinSixUnitsWhileDragging)
{
    CropBoxGraphicsItem* box = fitted_box(CropPreset::CUSTOM, {300, 150, 200, 200});
    ASSERT_NE(box, nullptr);
    // Picture centre (500, 281.25); box centre (400, 250).
    const struct {
        QPointF pointer;
        bool guide_x, guide_y;
    } steps[] = {
        {{497, 282}, true, true},
        {{480, 250}, false, false},
        {{498, 262}, true, false},
        {{420, 280}, false, true},
    };
    // The press is at the box centre, so the box moves with the pointer and its centre tracks the
    // pointer's travel.
    press({400, 250});
    for (const auto& s : steps) {
        // A guide shows while the box centre is within 6 units of the picture centre. At pointer
        // (497, 282), x is off by about 3 and y by about 0.75, so both show. At (498, 262), y is
        // off by about 19, so only x shows.
        move(s.pointer);
        ASSERT_TRUE(box->dragging());
        const QPointF centre = box->rect().center();
        EXPECT_EQ(box->show_center_guide_x(), s.guide_x) << centre.x();
        EXPECT_EQ(box->show_center_guide_y(), s.guide_y) << centre.y();
        // The box never snaps onto the centre line.
        EXPECT_NEAR(centre.x(), 400 + travel({400, 250}, s.pointer).x(), 1e-9);
    }

    // A guide that turns on gets the overlay repainted, preview mode or not: the area above the
    // box, where the guide runs, is among the scene's changed regions.
    move({480, 250});
    ASSERT_FALSE(box->show_center_guide_x());
    // Pending scene changes are flushed before the spy is made, so only changes caused by the next
    // move are collected.
    QCoreApplication::processEvents();
    QSignalSpy changed(view->scene(), &QGraphicsScene::changed);
    move({497, 262});
    ASSERT_TRUE(box->show_center_guide_x());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 2000));
    // (500, 50) lies on the picture's vertical centre line, above the box top at 150.
    bool guide_area_repainted = false;
    for (const auto& signal : changed)
        for (const QRectF& region : signal.at(0).value<QList<QRectF>>())
            guide_area_repainted |= region.contains(QPointF(500, 50));
    EXPECT_TRUE(guide_area_repainted);

    // The overlay draws the vertical guide above the box, where only the background would be.
    auto guide_pixels = [&] {
        // Scans a strip 3 pixels wide at x 500, from y 5 to 139, counting blue-dominant pixels as
        // guide pixels.
        const QImage image = view->viewport()->grab().toImage();
        int count = 0;
        for (int y = 5; y < 140; ++y)
            for (int dx = -1; dx <= 1; ++dx) {
                const QColor c = image.pixelColor(at({500, double(y)}) + QPoint(dx, 0));
                count += c.blue() > 100 && c.red() < 80 ? 1 : 0;
            }
        return count;
    };
    EXPECT_GT(guide_pixels(), 20);

    // Releasing ends the drag, which clears both guides, and the strip must then hold no guide
    // pixels.
    release({497, 262});
    EXPECT_FALSE(box->show_center_guide_x());
    EXPECT_FALSE(box->show_center_guide_y());
    EXPECT_EQ(guide_pixels(), 0);
}

TEST_F(CropViewTest, HoverShowsTheCursorOfTheBandUnderThePointer)
{
    CropBoxGraphicsItem* box = fitted_box(CropPreset::CUSTOM, {300, 150, 200, 200});
    ASSERT_NE(box, nullptr);
    const struct {
        QPointF pointer;
        Qt::CursorShape cursor;
    } cases[] = {
        {{305, 155}, Qt::SizeFDiagCursor}, {{495, 155}, Qt::SizeBDiagCursor}, {{400, 345}, Qt::SizeVerCursor},
        {{305, 250}, Qt::SizeHorCursor}, {{400, 250}, Qt::SizeAllCursor},
    };
    for (const auto& c : cases) {
        const QPoint pos = at(c.pointer);
        // Move events with no button pressed act as hover, so the cursor changes without any drag
        // starting.
        QMouseEvent hover(QEvent::MouseMove, pos, view->viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(view->viewport(), &hover);
        EXPECT_EQ(box->cursor().shape(), c.cursor) << c.pointer.x() << "," << c.pointer.y();
    }
    // (50, 50) is outside the box, so the cursor goes back to the arrow.
    const QPoint outside = at({50, 50});
    QMouseEvent leave(QEvent::MouseMove, outside, view->viewport()->mapToGlobal(outside), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(view->viewport(), &leave);
    EXPECT_EQ(box->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(CropViewTest, PreviewMasksEverythingOutsideTheBox)
{
    testsupport::ClipOptions options;
    options.width = 320;
    options.height = 180;
    options.audio = false;
    // The clip is 320 x 180 without audio; an empty path means it could not be made.
    const QString path = testsupport::clip(options);
    ASSERT_FALSE(path.isEmpty());
    player.setSource(QUrl::fromLocalFile(path));
    player.play();
    // Playing until past 300 ms ensures a decoded frame is on screen before the pause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.position() > 300; }, 20000));
    player.pause();

    CropBoxGraphicsItem* box = fitted_box(CropPreset::CUSTOM, {300, 150, 400, 250});
    ASSERT_NE(box, nullptr);
    auto is_black = [](const QColor& c) { return c.red() == 0 && c.green() == 0 && c.blue() == 0; };
    auto bright = [](const QColor& c) { return c.red() + c.green() + c.blue() > 150; };
    // testsrc2 is bright almost everywhere; sample several spots on each side.
    const QPointF outside[] = {{50, 50}, {950, 80}, {120, 500}, {880, 520}, {500, 60}};
    // All outside points lie off the box at (300, 150, 400, 250), and all inside points lie within
    // it.
    const QPointF inside[] = {{350, 200}, {650, 350}, {500, 300}};
    auto count = [&](const QImage& image, const auto& points, auto test) {
        int n = 0;
        for (const QPointF& p : points)
            n += test(image.pixelColor(at(p))) ? 1 : 0;
        return n;
    };

    QImage image = view->viewport()->grab().toImage();
    ASSERT_GE(count(image, outside, bright), 3) << "the video frame did not reach the view";

    view->set_preview_mode(true);
    image = view->viewport()->grab().toImage();
    // In preview mode every outside sample is pure black, while the inside still shows the frame.
    EXPECT_EQ(count(image, outside, is_black), 5);
    EXPECT_GE(count(image, inside, bright), 2);
    // The letterbox band below the picture keeps the view's background.
    EXPECT_EQ(image.pixelColor(at({500, 580})), QColor(20, 20, 20));

    // Turning preview off brings the frame back outside the box.
    view->set_preview_mode(false);
    image = view->viewport()->grab().toImage();
    EXPECT_GE(count(image, outside, bright), 3);
    player.stop();
}
