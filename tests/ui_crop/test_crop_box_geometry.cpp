/*
 * These tests check how CropBoxGraphicsItem turns a CropSettings record in video pixels into a box
 * rectangle on the picture item it is parented to, and back again, and they check its static
 * geometry helpers. The layout tests build a Picture, which is a scene plus a borderless rectangle
 * item, make the box a child of that item, then read the normalised crop fractions, the box
 * rectangle and get_crop_settings(). The geometry tests call the static helpers directly with
 * hand-made rectangles. Those helpers cover drag-mode band detection, the cursor for each mode,
 * bounded moves, freeform and ratio-locked resize clamping, anchored rectangle building and
 * clamping.
 */
#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QGraphicsScene>

#include "ui/crop/CropBoxGraphicsItem.h"

namespace {

using DragMode = CropBoxGraphicsItem::DragMode;

// Leaving width and height as nullopt gives a record with no size, which the custom preset treats
// like a zero size.
CropSettings record(CropPreset preset, int x = 0, int y = 0, std::optional<int> width = std::nullopt,
    std::optional<int> height = std::nullopt)
{
    CropSettings crop;
    crop.preset = preset;
    crop.x = x;
    crop.y = y;
    crop.width = width;
    crop.height = height;
    return crop;
}

// A scene with a plain picture item standing in for the video item (no outline, so its
// bounding rectangle is exactly the picture, as with the video item).
struct Picture {
    // Once added, the item belongs to the scene and is deleted with it, along with any crop box
    // parented to it.
    explicit Picture(const QRectF& rect)
        : item(new QGraphicsRectItem(rect))
    {
        // Without a pen the bounding rectangle adds no stroke width, so it equals the given
        // rectangle.
        item->setPen(Qt::NoPen);
        scene.addItem(item);
    }
    QGraphicsScene scene;
    QGraphicsRectItem* item;
};

// Compares the four edges separately, so fractional results such as 437.5 can be checked within a
// tolerance.
void expect_rect_near(const QRectF& actual, const QRectF& expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.left(), expected.left(), tolerance);
    EXPECT_NEAR(actual.top(), expected.top(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

} // namespace

// The case "9:16 on landscape" traces as follows: 1080 * 9 / 16 = 607.5 pixels wide, centred at
// (1920 - 607.5) / 2 = 656.25. As fractions of 1920 these are 0.31640625 and 0.341796875, which
// become 405 and 437.5 on a 1280-wide picture and read back as 607 and 656. For every preset
// except custom, the record's own x, y and size are ignored.
TEST(CropBoxLayout, FromRecordToBoxAndBackToPixels)
{
    const struct {
        const char* name;
        int video_width, video_height;
        CropSettings crop;
        QRectF picture;
        double nx, ny, nw, nh;
        QRectF box;
        int px, py, pw, ph;
    } cases[] = {
        {"9:16 on landscape", 1920, 1080, record(CropPreset::VERTICAL_9_16, 5, 5, 10, 10), {0, 0, 1280, 720},
            0.341796875, 0, 0.31640625, 1, {437.5, 0, 405, 720}, 656, 0, 607, 1080},
        {"1:1 on landscape", 1920, 1080, record(CropPreset::SQUARE_1_1), {0, 0, 1280, 720},
            0.21875, 0, 0.5625, 1, {280, 0, 720, 720}, 420, 0, 1080, 1080},
        {"4:3 on landscape", 1920, 1080, record(CropPreset::CLASSIC_4_3), {0, 0, 1280, 720},
            0.125, 0, 0.75, 1, {160, 0, 960, 720}, 240, 0, 1440, 1080},
        {"16:9 on landscape", 1920, 1080, record(CropPreset::WIDE_16_9), {0, 0, 1000, 562.5},
            0, 0, 1, 1, {0, 0, 1000, 562.5}, 0, 0, 1920, 1080},
        {"16:9 on portrait", 1080, 1920, record(CropPreset::WIDE_16_9), {0, 0, 720, 1280},
            0, 0.341796875, 1, 0.31640625, {0, 437.5, 720, 405}, 0, 656, 1080, 607},
        {"custom without a size", 1920, 1080, record(CropPreset::CUSTOM), {0, 0, 1280, 720},
            0.1, 0.1, 0.8, 0.8, {128, 72, 1024, 576}, 192, 108, 1536, 864},
        {"custom with zero width", 1920, 1080, record(CropPreset::CUSTOM, 100, 100, 0, 500), {0, 0, 1280, 720},
            0.1, 0.1, 0.8, 0.8, {128, 72, 1024, 576}, 192, 108, 1536, 864},
        {"custom rectangle", 1920, 1080, record(CropPreset::CUSTOM, 333, 77, 1001, 555), {0, 0, 1000, 562.5},
            333.0 / 1920, 77.0 / 1080, 1001.0 / 1920, 555.0 / 1080,
            {333.0 / 1920 * 1000, 77.0 / 1080 * 562.5, 1001.0 / 1920 * 1000, 555.0 / 1080 * 562.5}, 333, 77, 1001, 555},
        {"original", 1920, 1080, record(CropPreset::ORIGINAL, 10, 10, 20, 20), {0, 0, 1280, 720},
            0, 0, 1, 1, {0, 0, 1280, 720}, 0, 0, 1920, 1080},
        {"picture away from the origin", 1920, 1080, record(CropPreset::SQUARE_1_1), {100, 50, 1280, 720},
            0.21875, 0, 0.5625, 1, {380, 50, 720, 720}, 420, 0, 1080, 1080},
    };
    // A custom record with no size, or with a zero width, falls back to a 10% inset and an 80%
    // size (192, 108, 1536, 864). A picture at (100, 50) shifts only the box (280 becomes 380),
    // not the pixels.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(c.picture);
        // The box is never deleted here; it goes with the picture's scene at the end of each
        // iteration.
        auto* box = new CropBoxGraphicsItem(c.video_width, c.video_height, c.crop, picture.item);
        // crop_x and the other three are fractions of the video's width or height, not scene
        // units.
        EXPECT_DOUBLE_EQ(box->crop_x(), c.nx);
        EXPECT_DOUBLE_EQ(box->crop_y(), c.ny);
        EXPECT_DOUBLE_EQ(box->crop_width(), c.nw);
        EXPECT_DOUBLE_EQ(box->crop_height(), c.nh);
        expect_rect_near(box->rect(), c.box);

        const CropSettings back = box->get_crop_settings();
        EXPECT_EQ(back.x, c.px);
        EXPECT_EQ(back.y, c.py);
        EXPECT_EQ(back.width, c.pw);
        EXPECT_EQ(back.height, c.ph);
        EXPECT_EQ(back.preset, c.crop.preset);
        EXPECT_EQ(back.maintain_aspect, c.crop.maintain_aspect);
        // The stored crop_settings() must agree with what get_crop_settings() recomputes from the
        // box.
        EXPECT_EQ(box->crop_settings(), back);
    }
}

TEST(CropBoxLayout, CustomRectanglesReadBackUnchanged)
{
    // An untouched box must give back the pixels it was made from, on pictures of any scale.
    Picture picture({0, 0, 997.3, 560.9});
    // Sweeps x in steps of 37. For x = 37, this gives width 1883 * 2 / 3 + 1 = 1256, y = 259 and
    // height 821 / 2 + 1 = 411.
    for (int x = 0; x < 1920; x += 37) {
        // The std::max guards keep every size at least 1 pixel.
        const int width = std::max(1, (1920 - x) * 2 / 3 + 1);
        const int y = (x * 7) % 1000;
        const int height = std::max(1, (1080 - y) / 2 + 1);
        // The picture's odd size of 997.3 x 560.9 makes the round trip from pixels to scene units
        // and back go through inexact scales.
        auto* box = new CropBoxGraphicsItem(1920, 1080, record(CropPreset::CUSTOM, x, y, width, height), picture.item);
        const CropSettings back = box->get_crop_settings();
        ASSERT_EQ(back.x, x);
        ASSERT_EQ(back.y, y);
        ASSERT_EQ(back.width, width) << x;
        ASSERT_EQ(back.height, height) << x;
        // Deleted by hand because the picture outlives the loop and boxes would otherwise pile up
        // as its children.
        delete box;
    }
}

TEST(CropBoxLayout, NothingHappensWithoutAPicture)
{
    const CropSettings crop = record(CropPreset::CUSTOM, 10, 20, 300, 200);
    // Without a parent item there is no picture to lay out on, so the rect stays null and the
    // record is returned as given.
    CropBoxGraphicsItem loose(1920, 1080, crop);
    EXPECT_TRUE(loose.rect().isNull());
    EXPECT_EQ(loose.get_crop_settings(), crop);
    // The normalised crop still follows the record.
    EXPECT_DOUBLE_EQ(loose.crop_width(), 300.0 / 1920);

    // A zero-size picture behaves like no picture.
    Picture empty({0, 0, 0, 0});
    auto* box = new CropBoxGraphicsItem(1920, 1080, crop, empty.item);
    EXPECT_TRUE(box->rect().isNull());
    EXPECT_EQ(box->get_crop_settings(), crop);

    // A picture without a scene.
    QGraphicsRectItem parent(0, 0, 640, 360);
    // A parent item that belongs to no scene also leaves the box unlaid.
    auto* orphan = new CropBoxGraphicsItem(1920, 1080, crop, &parent);
    EXPECT_TRUE(orphan->rect().isNull());
    EXPECT_EQ(orphan->get_crop_settings(), crop);
}

TEST(CropBoxLayout, SetCropSettingsRelaysTheBox)
{
    Picture picture({0, 0, 1280, 720});
    auto* box = new CropBoxGraphicsItem(1920, 1080, record(CropPreset::ORIGINAL), picture.item);
    expect_rect_near(box->rect(), {0, 0, 1280, 720});
    // Switching to 9:16 lays the box out again at once: 0.341796875 * 1280 = 437.5 and 0.31640625
    // * 1280 = 405.
    box->set_crop_settings(record(CropPreset::VERTICAL_9_16));
    expect_rect_near(box->rect(), {437.5, 0, 405, 720});
    EXPECT_EQ(box->crop_settings().preset, CropPreset::VERTICAL_9_16);
    // The picture grows: the box keeps its relative place.
    picture.item->setRect(0, 0, 1920, 1080);
    // update_rect() reapplies the same fractions to the new picture size: 0.341796875 * 1920 =
    // 656.25 and 0.31640625 * 1920 = 607.5.
    box->update_rect();
    expect_rect_near(box->rect(), {656.25, 0, 607.5, 1080});
}

TEST(CropBoxItem, SetUpAndBounds)
{
    Picture picture({0, 0, 1280, 720});
    auto* box = new CropBoxGraphicsItem(1920, 1080, record(CropPreset::CUSTOM), picture.item);
    EXPECT_EQ(box->zValue(), 100);
    EXPECT_EQ(box->pen().color(), QColor(0, 200, 255));
    EXPECT_EQ(box->pen().widthF(), 1.0);
    EXPECT_EQ(box->brush().style(), Qt::NoBrush);
    EXPECT_TRUE(box->flags().testFlag(QGraphicsItem::ItemIsMovable));
    EXPECT_TRUE(box->flags().testFlag(QGraphicsItem::ItemIsSelectable));
    EXPECT_TRUE(box->flags().testFlag(QGraphicsItem::ItemSendsGeometryChanges));
    EXPECT_TRUE(box->acceptHoverEvents());
    EXPECT_EQ(box->pos(), QPointF(0, 0));

    // The drawn area reaches the handles; presses only land inside the box.
    const QRectF r = box->rect();
    // The bounding rectangle reaches at least 6 units past the box on every side, leaving room for
    // the handles drawn outside it.
    EXPECT_TRUE(box->boundingRect().contains(r.adjusted(-6, -6, 6, 6)));
    // The shape, and so contains(), is only the box itself, so a point 3 units outside its
    // top-left corner is not hit.
    EXPECT_FALSE(box->shape().contains(r.topLeft() - QPointF(3, 3)));
    EXPECT_TRUE(box->shape().contains(r.center()));
    EXPECT_TRUE(box->contains(r.topLeft() + QPointF(2, 2)));
    EXPECT_FALSE(box->contains(r.bottomRight() + QPointF(3, 3)));
}

TEST(CropBoxGeometry, DragModeBands)
{
    // The cases below fix the bands. A point 14 units from an edge resizes it, while 15 units is
    // already the move zone. A corner takes points up to 18 units along both axes: (118, 118) is
    // the top-left corner, but (119, 118) is the move zone.
    const QRectF r(100, 100, 200, 150);  // right 300, bottom 250
    const struct {
        QPointF pos;
        DragMode mode;
    } cases[] = {
        {{101, 101}, DragMode::resize_tl}, {{118, 118}, DragMode::resize_tl}, {{299, 102}, DragMode::resize_tr},
        {{105, 240}, DragMode::resize_bl}, {{290, 249}, DragMode::resize_br}, {{200, 110}, DragMode::resize_t},
        {{200, 114}, DragMode::resize_t}, {{200, 115}, DragMode::move}, {{200, 236}, DragMode::resize_b},
        {{113, 175}, DragMode::resize_l}, {{287, 175}, DragMode::resize_r}, {{200, 175}, DragMode::move},
        {{119, 112}, DragMode::resize_t}, {{112, 119}, DragMode::resize_l}, {{119, 118}, DragMode::move},
        {{115, 175}, DragMode::move},
    };
    // _detect_drag_mode is static and takes the rectangle explicitly, so no item is needed.
    for (const auto& c : cases)
        EXPECT_EQ(CropBoxGraphicsItem::_detect_drag_mode(c.pos, r), c.mode) << c.pos.x() << "," << c.pos.y();

    // Small boxes have no move zone: every inside point resizes.
    for (const QRectF& small : {QRectF(0, 0, 20, 20), QRectF(0, 0, 28, 200), QRectF(0, 0, 36, 36)})
        for (double x = small.left(); x <= small.right(); x += 1.0)
            for (double y = small.top(); y <= small.bottom(); y += 1.0)
                ASSERT_NE(CropBoxGraphicsItem::_detect_drag_mode({x, y}, small), DragMode::move) << x << "," << y;
    // At 37 wide, the centre at 18.5 is past the 14-unit edge band on both sides, so a move zone
    // appears. At 36 x 36 the centre (18, 18) still falls in a corner.
    EXPECT_EQ(CropBoxGraphicsItem::_detect_drag_mode({18.5, 100}, QRectF(0, 0, 37, 200)), DragMode::move);
}

TEST(CropBoxGeometry, CursorPerMode)
{
    const struct {
        std::optional<DragMode> mode;
        Qt::CursorShape cursor;
    } cases[] = {
        {DragMode::resize_tl, Qt::SizeFDiagCursor}, {DragMode::resize_br, Qt::SizeFDiagCursor},
        {DragMode::resize_tr, Qt::SizeBDiagCursor}, {DragMode::resize_bl, Qt::SizeBDiagCursor},
        {DragMode::resize_t, Qt::SizeVerCursor}, {DragMode::resize_b, Qt::SizeVerCursor},
        {DragMode::resize_l, Qt::SizeHorCursor}, {DragMode::resize_r, Qt::SizeHorCursor},
        {DragMode::move, Qt::SizeAllCursor}, {std::nullopt, Qt::ArrowCursor},
    };
    // Opposite corners share a diagonal cursor, and std::nullopt (no drag) gives the arrow.
    for (const auto& c : cases)
        EXPECT_EQ(CropBoxGraphicsItem::_cursor_for_drag_mode(c.mode), c.cursor);
}

TEST(CropBoxGeometry, BoundedMoveKeepsTheSize)
{
    const QRectF bounds(0, 0, 1000, 562.5);
    const struct {
        QRectF rect;
        QRectF expected;
    } cases[] = {
        {{100, 100, 200, 200}, {100, 100, 200, 200}},
        {{900, 100, 200, 200}, {800, 100, 200, 200}},
        {{-50, -20, 200, 200}, {0, 0, 200, 200}},
        {{950, 500, 200, 200}, {800, 362.5, 200, 200}},
        // Larger than the picture: right and bottom win.
        {{0, 0, 1200, 700}, {-200, -137.5, 1200, 700}},
    };
    // The box is shifted, never resized. For example, a right edge at 1100 is pulled back to 1000,
    // so the left becomes 800; a bottom at 700 becomes 562.5, so the top becomes 362.5. When the
    // box is larger than the picture, the right and bottom edges are placed last, so left and top
    // go negative.
    for (const auto& c : cases)
        EXPECT_EQ(CropBoxGraphicsItem::_bounded_move_rect(c.rect, bounds), c.expected);
}

TEST(CropBoxGeometry, BoundedFreeform)
{
    const QRectF bounds(0, 0, 1000, 562.5);
    // start is the box as it was when the drag began; its edges serve as the fixed edges.
    const QRectF start(300, 150, 200, 200);  // right 500, bottom 350
    const struct {
        const char* name;
        QRectF rect;
        std::optional<DragMode> mode;
        QRectF expected;
    } cases[] = {
        {"flip past the right edge", {550, 150, -50, 200}, DragMode::resize_l, {500, 150, 50, 200}},
        {"floor from the fixed right edge", {490, 150, 10, 200}, DragMode::resize_l, {480, 150, 20, 200}},
        {"floor from the fixed left edge", {300, 150, 5, 200}, DragMode::resize_r, {300, 150, 20, 200}},
        {"floor from the fixed bottom", {300, 345, 200, 5}, DragMode::resize_t, {300, 330, 200, 20}},
        {"floor from the fixed top", {300, 150, 200, 3}, DragMode::resize_b, {300, 150, 200, 20}},
        {"corner floor", {495, 345, 5, 5}, DragMode::resize_tl, {480, 330, 20, 20}},
        {"clipped to the picture", {-40, -30, 1100, 700}, DragMode::resize_br, {0, 0, 1000, 562.5}},
        {"floor against the border", {995, 150, 3, 200}, DragMode::resize_r, {995, 150, 5, 200}},
        {"nothing left falls back to the start", {1200, 150, 50, 200}, DragMode::resize_r, start},
    };
    // A negative width is normalised first, so a left edge dragged past the right edge gives
    // 500..550. The 20-unit floor is measured from the edge that did not move, and near the border
    // the width is capped at what remains (5 units to 1000). When nothing of the box is left on
    // the picture, the start rectangle is returned.
    for (const auto& c : cases)
        EXPECT_EQ(CropBoxGraphicsItem::_bounded_freeform_rect(c.rect, bounds, c.mode, start), c.expected) << c.name;
}

TEST(CropBoxGeometry, BoundedAspect)
{
    const QRectF bounds(0, 0, 1000, 562.5);
    // The corner opposite the dragged one is the anchor that stays put, for example (300, 150) for
    // resize_br.
    const QRectF start(300, 150, 200, 200);  // 1:1, anchor corners (300,150) (500,350)
    const struct {
        const char* name;
        QRectF rect;
        double ratio;
        DragMode mode;
        QRectF start;
        QRectF expected;
    } cases[] = {
        // A square's tie keeps the width and adjusts the height.
        {"corner grows keeping the ratio", {300, 150, 260, 220}, 1.0, DragMode::resize_br, start, {300, 150, 260, 260}},
        {"16:9 corner: the width leads", {300, 150, 400, 180}, 16.0 / 9.0, DragMode::resize_br, start,
            {300, 150, 400, 225}},
        {"9:16 corner: the height leads", {300, 150, 100, 300}, 9.0 / 16.0, DragMode::resize_br, start,
            {300, 150, 168.75, 300}},
        {"corner past its anchor stops at the floor", {300, 150, -100, -50}, 1.0, DragMode::resize_br, start,
            {300, 150, 20, 20}},
        {"top-left corner past its anchor", {600, 400, -100, -50}, 1.0, DragMode::resize_tl,
            QRectF(400, 250, 100, 100), {480, 330, 20, 20}},
        {"corner limited by the bottom border", {300, 150, 600, 600}, 1.0, DragMode::resize_br, start,
            {300, 150, 412.5, 412.5}},
        {"16:9 corner at its floor is 20 x 20", {300, 150, -10, -10}, 16.0 / 9.0, DragMode::resize_br, start,
            {300, 150, 20, 20}},
        {"9:16 top edge to its floor", {300, 340, 112.5, 10}, 9.0 / 16.0, DragMode::resize_t,
            QRectF(300, 150, 112.5, 200), {346.25, 330, 20, 20}},
        {"left border: bottom edge cannot widen", {0, 150, 200, 300}, 1.0, DragMode::resize_b,
            QRectF(0, 150, 200, 200), {0, 150, 200, 200}},
        {"left border: top edge cannot widen", {0, 50, 200, 300}, 1.0, DragMode::resize_t,
            QRectF(0, 150, 200, 200), {0, 150, 200, 200}},
        {"right edge grows about the centre line", {300, 150, 300, 200}, 1.0, DragMode::resize_r, start,
            {300, 100, 300, 300}},
        {"right edge limited by the picture's height", {300, 150, 700, 200}, 1.0, DragMode::resize_r, start,
            {300, 0, 500, 500}},
        {"move is only bounded", {900, 100, 200, 200}, 1.0, DragMode::move, start, {800, 100, 200, 200}},
    };
    // Worked cases: a 400-wide 16:9 box gets 400 * 9 / 16 = 225 in height, and a 300-high 9:16 box
    // gets 168.75 in width. With the bottom border at 562.5 the square can only reach 562.5 - 150
    // = 412.5. An edge drag grows about the start box's centre line: centre y 250 gives top 100
    // for height 300, and the distance of 250 to the top border caps the height at 500.
    for (const auto& c : cases) {
        const QRectF result = CropBoxGraphicsItem::_bounded_aspect_rect(c.rect, bounds, c.ratio, c.mode, c.start);
        EXPECT_NEAR(result.left(), c.expected.left(), 1e-9) << c.name;
        EXPECT_NEAR(result.top(), c.expected.top(), 1e-9) << c.name;
        EXPECT_NEAR(result.width(), c.expected.width(), 1e-9) << c.name;
        EXPECT_NEAR(result.height(), c.expected.height(), 1e-9) << c.name;
    }
    // Without a drag mode the rectangle is only kept on the picture, as in a move.
    EXPECT_EQ(CropBoxGraphicsItem::_bounded_aspect_rect({-10, 0, 50, 50}, bounds, 1.0, std::nullopt, start),
        QRectF(0, 0, 50, 50));
}

TEST(CropBoxGeometry, RectFromAnchorAndClamp)
{
    const QPointF anchor(100, 100);
    EXPECT_EQ(CropBoxGraphicsItem::_build_rect_from_anchor(anchor, 40, 30, 1, 1), QRectF(100, 100, 40, 30));
    // A direction of -1 places the rectangle to the left of the anchor (or above it, for the
    // vertical direction), so the anchor becomes its right (or bottom) edge.
    EXPECT_EQ(CropBoxGraphicsItem::_build_rect_from_anchor(anchor, 40, 30, -1, 1), QRectF(60, 100, 40, 30));
    EXPECT_EQ(CropBoxGraphicsItem::_build_rect_from_anchor(anchor, 40, 30, 1, -1), QRectF(100, 70, 40, 30));
    EXPECT_EQ(CropBoxGraphicsItem::_build_rect_from_anchor(anchor, 40, 30, -1, -1), QRectF(60, 70, 40, 30));
    EXPECT_EQ(CropBoxGraphicsItem::_clamp(5, 0, 10), 5);
    EXPECT_EQ(CropBoxGraphicsItem::_clamp(-5, 0, 10), 0);
    EXPECT_EQ(CropBoxGraphicsItem::_clamp(15, 0, 10), 10);
    // When the lower bound exceeds the upper one, the lower bound wins.
    EXPECT_EQ(CropBoxGraphicsItem::_clamp(5, 8, 2), 8);
}
