// The drawing area driven by real mouse and wheel events, and what it paints.
#include <functional>

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QWheelEvent>

#include "TimelineFixture.h"

using namespace timeline_test;

namespace {

// Delivers one wheel event synchronously through sendEvent, so its effect can be checked on the
// next line. The global position comes from the target's own mapping, and the pixel delta stays
// zero so only the angle delta counts. In Qt, 120 angle units make one notch of a common wheel.
void send_wheel(QWidget* target, QPoint pos, QPoint angle_delta, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(QPointF(pos), QPointF(target->mapToGlobal(pos)), QPoint(), angle_delta, Qt::NoButton,
        modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Stores the given clips with neither a draft IN nor a draft OUT, then switches the widget into
// cut mode, the state in which the clips act as handles and are painted.
void enter_cut_mode(ShownTimeline& shown, const std::vector<Clip>& saved)
{
    shown.t().set_cut_times(std::nullopt, std::nullopt, saved);
    shown.t().enter_cut_mode();
}

// Source-over blending of a translucent colour onto an opaque one, giving the opaque colour a
// screen pixel should show. For CLIP_FILL over TRACK the weight is 60/255, about 0.235, so red is
// 100*0.235 + 30*0.765, about 46, and the whole colour is about (46, 58, 83).
QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
        top.blueF() * a + bottom.blueF() * (1 - a));
}

// Compares only red, green and blue, each within the tolerance. The default of 2 absorbs rounding
// in blending, while a tolerance of 0 demands an exact match.
bool close_to(QRgb pixel, const QColor& expected, int tolerance = 2)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance
        && std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// Fill above the ruler's baseline, where clips, markers and the playhead are drawn.
const QColor TRACK(30, 30, 30);
// Fill of the ruler strip, the RULER_HEIGHT rows below the baseline.
const QColor BACKGROUND(35, 35, 35);
// Fill of a clip that is not the active one; the active clip uses alpha 90 and the stored draft
// alpha 80, with the same red, green and blue.
const QColor CLIP_FILL(100, 150, 255, 60);

} // namespace

// ---------------------------------------------------------------------------------------------
// Presses in cut mode

TEST(TimelineCanvas, PressNearStartGrabsStartEvenWhenEndIsNear)
{
    ShownTimeline shown;
    // A 0.3 s clip is about 3 px wide: both of its edges lie within 6 px of the press.
    enter_cut_mode(shown, clips({{10, 15}, {50, 50.3}}));
    // The press lands a pixel off the short clip's OUT edge, nearer to it than to the IN edge, yet
    // the start is taken: when both edges of one clip are in reach, the IN edge wins.
    QTest::mousePress(shown.area(), Qt::LeftButton, {}, shown.at(50.3, 1));
    EXPECT_TRUE(shown.t().dragging());
    EXPECT_EQ(shown.t().drag_type(), QStringLiteral("cut_start"));
    EXPECT_EQ(shown.t().active_cut_index(), 1);
    // Releasing ends the drag and clears the drag type to an empty string.
    QTest::mouseRelease(shown.area(), Qt::LeftButton, {}, shown.at(50.3, 1));
    EXPECT_FALSE(shown.t().dragging());
    EXPECT_TRUE(shown.t().drag_type().isEmpty());
}

TEST(TimelineCanvas, EarlierClipWinsWhereEndMeetsNextStart)
{
    ShownTimeline shown;
    // The clips are 0.3 s apart, so the press at 15.15 s lies halfway between the first clip's end
    // and the second's start, within reach of both.
    enter_cut_mode(shown, clips({{10, 15}, {15.3, 20}}));
    QTest::mousePress(shown.area(), Qt::LeftButton, {}, shown.at(15.15));
    // The tie goes to the earlier clip's OUT edge rather than the later clip's IN edge.
    EXPECT_EQ(shown.t().drag_type(), QStringLiteral("cut_end"));
    EXPECT_EQ(shown.t().active_cut_index(), 0);
    QTest::mouseRelease(shown.area(), Qt::LeftButton, {}, shown.at(15.15));
}

TEST(TimelineCanvas, BodyPressSelectsAndSeeksInOneStep)
{
    ShownTimeline shown;
    enter_cut_mode(shown, clips({{10, 15}, {30, 40}}));
    QSignalSpy seeks(&shown.t(), &TimelineWidget::position_changed);
    const QPoint press = shown.at(35.0);
    QTest::mouseClick(shown.area(), Qt::LeftButton, {}, press);
    // at() returns a whole-pixel point, so the expected time is read back from that pixel rather
    // than taken as exactly 35.0.
    const double expected = shown.mapper().time_at(press.x());
    // A press inside the second clip's body makes it active, copies its bounds into cut_start and
    // cut_end, seeks once and starts no drag.
    EXPECT_EQ(shown.t().active_cut_index(), 1);
    EXPECT_EQ(shown.t().cut_start(), 30.0);
    EXPECT_EQ(shown.t().cut_end(), 40.0);
    EXPECT_DOUBLE_EQ(shown.t().current_position(), expected);
    ASSERT_EQ(seeks.count(), 1);
    EXPECT_DOUBLE_EQ(seeks.at(0).at(0).toDouble(), expected);
    EXPECT_FALSE(shown.t().dragging());
}

TEST(TimelineCanvas, PressElsewhereReleasesAndSeeks)
{
    ShownTimeline shown;
    enter_cut_mode(shown, clips({{10, 15}}));
    // Makes the first clip active beforehand, so the click away from it shows that the selection
    // is dropped.
    shown.t()._set_active_segment(0);
    QSignalSpy seeks(&shown.t(), &TimelineWidget::position_changed);
    QTest::mouseClick(shown.area(), Qt::LeftButton, {}, shown.at(70.0));
    // An empty optional reads as false: no clip is active after a press outside every clip.
    EXPECT_FALSE(shown.t().active_cut_index());
    EXPECT_FALSE(shown.t().cut_start()) << "falls back to the (empty) stored draft";
    EXPECT_EQ(seeks.count(), 1);
}

TEST(TimelineCanvas, EdgeDragEmitsPerMoveAndOneCutChangeOnRelease)
{
    ShownTimeline shown;
    enter_cut_mode(shown, clips({{10, 15}, {20, 25}}));
    QSignalSpy seeks(&shown.t(), &TimelineWidget::position_changed);
    QSignalSpy changes(&shown.t(), &TimelineWidget::cut_changed);

    // The press on the first clip's OUT edge starts an end drag, which then runs towards the
    // second clip.
    QTest::mousePress(shown.area(), Qt::LeftButton, {}, shown.at(15.0));
    ASSERT_EQ(shown.t().drag_type(), QStringLiteral("cut_end"));
    QTest::mouseMove(shown.area(), shown.at(16.5));
    QTest::mouseMove(shown.area(), shown.at(18.0));
    QTest::mouseMove(shown.area(), shown.at(22.0));
    // Each move seeks to the mouse time, while the clip itself is announced only once the drag
    // ends.
    EXPECT_EQ(seeks.count(), 3);
    EXPECT_EQ(changes.count(), 0);
    // The next clip starts at 20 s, and the end stops 0.2 s short of it, at 19.8, although the
    // mouse went on to 22 s.
    EXPECT_DOUBLE_EQ(*shown.t().cut_end(), 19.8) << "stops at the next clip's protected edge";
    const double mouse_time = shown.mapper().time_at(shown.at(22.0).x());
    EXPECT_DOUBLE_EQ(shown.t().current_position(), mouse_time) << "the playhead follows the mouse past the limit";
    EXPECT_DOUBLE_EQ(seeks.last().at(0).toDouble(), mouse_time);

    // Release commits the dragged bounds: one cut_changed carrying start and end, the stored clips
    // updated, and no seek beyond the three made during the moves.
    QTest::mouseRelease(shown.area(), Qt::LeftButton, {}, shown.at(22.0));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_DOUBLE_EQ(changes.at(0).at(0).toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(changes.at(0).at(1).toDouble(), 19.8);
    EXPECT_EQ(shown.t().cut_segments(), clips({{10, 19.8}, {20, 25}}));
    EXPECT_EQ(seeks.count(), 3);
}

TEST(TimelineCanvas, PlayheadDragEmitsOnceOnRelease)
{
    ShownTimeline shown;
    shown.t().set_position(50.0);
    QSignalSpy seeks(&shown.t(), &TimelineWidget::position_changed);
    QSignalSpy changes(&shown.t(), &TimelineWidget::cut_changed);

    // The press lands two pixels beside the playhead at 50 s, close enough to grab it instead of
    // seeking.
    QTest::mousePress(shown.area(), Qt::LeftButton, {}, shown.at(50.0, 2));
    EXPECT_EQ(shown.t().drag_type(), QStringLiteral("playhead"));
    QTest::mouseMove(shown.area(), shown.at(55.0));
    QTest::mouseMove(shown.area(), shown.at(60.0));
    // During a playhead drag the position follows the mouse without any signal; the single seek
    // comes on release, at the final position.
    EXPECT_EQ(seeks.count(), 0);
    EXPECT_DOUBLE_EQ(shown.t().current_position(), shown.mapper().time_at(shown.at(60.0).x()));
    QTest::mouseRelease(shown.area(), Qt::LeftButton, {}, shown.at(60.0));
    ASSERT_EQ(seeks.count(), 1);
    EXPECT_DOUBLE_EQ(seeks.at(0).at(0).toDouble(), shown.t().current_position());
    EXPECT_EQ(changes.count(), 0);
}

TEST(TimelineCanvas, ClickOutsideCutModeSeeksAndDisabledAreaIgnoresPresses)
{
    ShownTimeline shown;
    QSignalSpy seeks(&shown.t(), &TimelineWidget::position_changed);
    QTest::mouseClick(shown.area(), Qt::LeftButton, {}, shown.at(80.0));
    ASSERT_EQ(seeks.count(), 1);
    // The tolerance covers the time lost when 80 s is turned into a whole pixel and back.
    EXPECT_NEAR(shown.t().current_position(), 80.0, 0.2);

    // Once the widget is disabled, a click on the area makes no further seek.
    shown.t().setEnabled(false);
    QTest::mouseClick(shown.area(), Qt::LeftButton, {}, shown.at(20.0));
    EXPECT_EQ(seeks.count(), 1);
}

TEST(TimelineCanvas, HoverCursorNearHandles)
{
    ShownTimeline shown;
    enter_cut_mode(shown, clips({{10, 15}}));
    // The playhead sits at 60 s, clear of the clip, so its hover zone does not overlap the clip's
    // edges.
    shown.t().set_position(60.0);
    // Three pixels from the IN edge counts as over a handle; the middle of the clip does not.
    QTest::mouseMove(shown.area(), shown.at(10.0, 3));
    EXPECT_EQ(shown.area()->cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(shown.area(), shown.at(12.5));
    EXPECT_EQ(shown.area()->cursor().shape(), Qt::ArrowCursor);
    // Four pixels from the playhead also gives the resize cursor, so the playhead is a handle in
    // cut mode as well.
    QTest::mouseMove(shown.area(), shown.at(60.0, -4));
    EXPECT_EQ(shown.area()->cursor().shape(), Qt::SizeHorCursor);

    // After cut mode is left, the same spot by the clip's IN edge gives the plain arrow.
    shown.t().cancel_cut();
    QTest::mouseMove(shown.area(), shown.at(10.0, 3));
    EXPECT_EQ(shown.area()->cursor().shape(), Qt::ArrowCursor) << "clips are no handles outside cut mode";
}

// ---------------------------------------------------------------------------------------------
// Wheel and panning

TEST(TimelineCanvas, CtrlWheelZoomsAboutMouseTime)
{
    ShownTimeline shown;
    // At zoom 1 the full span fills the area, and the assert pins three quarters of the width to
    // about 75 s.
    const QPoint at_75(int(shown.area_width() * 0.75), 40);
    const double mouse_time = shown.mapper().time_at(at_75.x());
    ASSERT_NEAR(mouse_time, 75.0, 0.1);
    send_wheel(shown.area(), at_75, QPoint(0, 120), Qt::ControlModifier);
    // One Ctrl notch zooms in by 1.15: the view becomes 100 / 1.15 = 86.96 s and the largest
    // offset 100 - 86.96 = 13.04 s. Centring 75 s would need 75 - 43.48 = 31.52, so the offset is
    // clamped to 13.04.
    EXPECT_DOUBLE_EQ(shown.t().zoom_level(), 1.15);
    EXPECT_NEAR(shown.t().visible_duration(), 86.96, 0.01);
    EXPECT_NEAR(shown.t().scroll_offset(), 13.04, 0.01) << "centre 75 s clamped to the largest offset";
    EXPECT_EQ(shown.t().zoom_level_label()->text(), QStringLiteral("x1.1"));

    // A delta of 0 counts as a step out, dividing by 1.15 back to exactly 1.0.
    send_wheel(shown.area(), at_75, QPoint(0, 0), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(shown.t().zoom_level(), 1.0) << "a zero delta zooms out";

    shown.t().set_zoom_and_center(4.0, 50.0);
    const QPoint middle(shown.area_width() / 2, 40);
    // 720 units are six notches, yet the zoom changes by only one factor of 1.15.
    send_wheel(shown.area(), middle, QPoint(0, 720), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(shown.t().zoom_level(), 4.0 * 1.15) << "one step per event, whatever its size";
}

TEST(TimelineCanvas, PlainWheelScrollsATenthPerNotch)
{
    ShownTimeline shown;
    // With the whole video in view the largest offset is 0, so a notch towards the user cannot
    // scroll.
    send_wheel(shown.area(), QPoint(100, 40), QPoint(0, -120), {});
    EXPECT_DOUBLE_EQ(shown.t().scroll_offset(), 0.0) << "nothing to scroll at zoom 1";

    // At zoom 10 the view is 10 s wide, and centring it on 45 s gives the offset 40.
    shown.t().set_zoom_and_center(10.0, 45.0);
    ASSERT_DOUBLE_EQ(shown.t().scroll_offset(), 40.0);
    // One notch away from the user moves the view a tenth of its 10 s width, 1 s earlier.
    send_wheel(shown.area(), QPoint(100, 40), QPoint(0, 120), {});
    EXPECT_DOUBLE_EQ(shown.t().scroll_offset(), 39.0) << "away from the user: earlier";
    // When a horizontal delta is present the vertical one is ignored: -240 is two notches, each
    // moving the view 1 s later, from 39 to 41.
    send_wheel(shown.area(), QPoint(100, 40), QPoint(-240, 120), {});
    EXPECT_DOUBLE_EQ(shown.t().scroll_offset(), 41.0) << "a horizontal delta wins";
}

TEST(TimelineCanvas, MiddleButtonPans)
{
    ShownTimeline shown;
    shown.t().set_zoom_and_center(10.0, 45.0);
    // Pixels per second at zoom 10; a drag of n pixels moves the offset by n divided by this
    // scale.
    const double scale = shown.mapper().scale();
    // A middle press puts the area into its panning state.
    QTest::mousePress(shown.area(), Qt::MiddleButton, {}, QPoint(500, 40));
    EXPECT_TRUE(shown.area()->panning());
    // Moving 100 px to the right moves the offset back by 100 / scale seconds.
    QTest::mouseMove(shown.area(), QPoint(600, 40));
    EXPECT_NEAR(shown.t().scroll_offset(), 40.0 - 100.0 / scale, 1e-9) << "moving right brings earlier times";
    QTest::mouseRelease(shown.area(), Qt::MiddleButton, {}, QPoint(600, 40));
    EXPECT_FALSE(shown.area()->panning());
    // After the release, a plain move leaves the offset where the pan left it.
    QTest::mouseMove(shown.area(), QPoint(300, 40));
    EXPECT_NEAR(shown.t().scroll_offset(), 40.0 - 100.0 / scale, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Painting

TEST(TimelineCanvas, NoVideoShowsOnlyTheTwoFills)
{
    // With a duration of 0 only the two fills may appear: every sampled pixel, every third row and
    // seventh column, must match them exactly.
    ShownTimeline shown(0.0);
    const QImage image = shown.area()->grab().toImage();
    const int baseline = image.height() - TimelineArea::RULER_HEIGHT;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 7)
            ASSERT_TRUE(close_to(image.pixel(x, y), y < baseline ? TRACK : BACKGROUND, 0)) << x << "," << y;
    }
}

TEST(TimelineCanvas, ClipNarrowerThanAPixelStillPaintsOnePixel)
{
    ShownTimeline shown;
    // set_position(0) below keeps the playhead outside the 50..60 s view, so it paints over none
    // of the sampled columns.
    shown.t().set_zoom_and_center(10.0, 55.0);  // 50..60 in view
    shown.t().set_position(0.0);
    shown.t().set_scroll_offset(50.0);
    // Dividing pixels by the scale gives seconds, so 0.4 / scale s is 0.4 px on screen.
    const double scale = shown.mapper().scale();
    // Starts just before the view and ends a fraction of a pixel into it: no IN marker, the OUT
    // marker at column 0, and a fill clamped to column 0 that is one pixel wide.
    const double end = 50.0 + 0.4 / scale;
    enter_cut_mode(shown, clips({{49.0, end}, {55.0, 55.0 + 0.3 / scale}}));
    const QImage image = shown.area()->grab().toImage();
    const int baseline = image.height() - TimelineArea::RULER_HEIGHT;
    const int mid = baseline / 2;

    // The second clip lies inside the view: its pixel column is painted (the exact span of the
    // fill is checked with clip_fill_span), and nothing a few pixels beside it.
    const int x2 = int(shown.mapper().x_of(55.0));
    EXPECT_FALSE(close_to(image.pixel(x2, mid), TRACK)) << "a clip narrower than a pixel is visible";
    EXPECT_TRUE(close_to(image.pixel(x2 - 4, mid), TRACK)) << "and only around its own pixel";
    EXPECT_TRUE(close_to(image.pixel(x2 + 4, mid), TRACK));

    // The first clip: column 0 painted, nothing of an IN marker anywhere left of the OUT one.
    EXPECT_FALSE(close_to(image.pixel(0, mid), TRACK));
    EXPECT_TRUE(close_to(image.pixel(4, mid), TRACK)) << "the fill is one pixel wide, not more";
}

TEST(TimelineCanvas, ClipStartingBeforeViewFillsFromLeftEdgeWithOnlyOutMarker)
{
    ShownTimeline shown;
    shown.t().set_position(90.0);
    shown.t().set_zoom_and_center(10.0, 25.0);  // 20..30 in view, the playhead out of it
    enter_cut_mode(shown, clips({{15, 25}}));
    const QImage image = shown.area()->grab().toImage();
    const int mid = (image.height() - TimelineArea::RULER_HEIGHT) / 2;
    // Expected screen colour inside an inactive clip.
    const QColor fill = over(CLIP_FILL, TRACK);
    // Column of the OUT marker; 20 px to its left lies inside the clip, 20 px to its right past
    // it.
    const int out_x = int(shown.mapper().x_of(25.0));
    EXPECT_TRUE(close_to(image.pixel(0, mid), fill)) << "filled from x 0, no IN marker line";
    EXPECT_TRUE(close_to(image.pixel(out_x - 20, mid), fill));
    EXPECT_TRUE(close_to(image.pixel(out_x, mid), QColor(255, 120, 120))) << "OUT marker";
    EXPECT_TRUE(close_to(image.pixel(out_x + 20, mid), TRACK));
}

TEST(TimelineCanvas, ActiveClipAndDraftFills)
{
    ShownTimeline shown;
    shown.t().set_position(99.0);
    // A draft of 60..80 s is stored with two saved clips, and the second clip is made active, so
    // one picture holds all three fills: alpha 60 for the first clip, 90 for the active one and 80
    // for the draft.
    shown.t().set_cut_times(60.0, 80.0, clips({{10, 30}, {35, 50}}));
    shown.t().enter_cut_mode();
    shown.t()._set_active_segment(1);
    const QImage image = shown.area()->grab().toImage();
    const int mid = (image.height() - TimelineArea::RULER_HEIGHT) / 2;
    // Samples the track's middle row at the column where a given time is drawn.
    const auto at = [&](double time) { return image.pixel(int(shown.mapper().x_of(time)), mid); };
    EXPECT_TRUE(close_to(at(20), over(CLIP_FILL, TRACK)));
    EXPECT_TRUE(close_to(at(42), over(QColor(100, 150, 255, 90), TRACK)));
    EXPECT_TRUE(close_to(at(70), over(QColor(100, 150, 255, 80), TRACK))) << "the stored draft";

    shown.t().cancel_cut();
    // Puts the playhead back at 99 s so that only the track can show at 20 s.
    shown.t().set_position(99.0);
    const QImage outside = shown.area()->grab().toImage();
    EXPECT_TRUE(close_to(outside.pixel(int(shown.mapper().x_of(20)), mid), TRACK)) << "clips hidden outside cut mode";
}

// The track layer is composed per pixel for speed; it must give the picture that drawing the
// shapes one by one with QPainter gives, in the same order, also where shapes overlap.
TEST(TimelineCanvas, TrackLayerMatchesShapeByShapePainting)
{
    // A 900 by 220 area over 100 s, where clips 0.2 s apart land only a few pixels from each
    // other.
    ShownTimeline shown(100.0, QSize(900, 220));
    // Far apart, touching on screen, and piled up within a few pixels.
    enter_cut_mode(shown, clips({{5, 12}, {20, 20.4}, {20.6, 21}, {21.2, 21.5}, {40, 60}, {99.5, 100}}));
    // The fifth clip, 40..60 s, is the active one and gets alpha 90 in the reference.
    shown.t()._set_active_segment(4);
    shown.t().set_position(30.0);
    const int width = shown.area_width();
    const int height = shown.area()->height();
    const int baseline = height - TimelineArea::RULER_HEIGHT;
    const auto mapper = shown.mapper();

    // The reference is drawn with plain QPainter calls in order: the two fills, then each clip's
    // fill, markers and labels, then the playhead.
    QImage reference(width, height, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&reference);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        p.fillRect(0, 0, width, height, BACKGROUND);
        p.fillRect(0, 0, width, baseline, TRACK);
        QFont marker_font(QStringLiteral("Arial"), 9);
        marker_font.setBold(true);
        p.setFont(marker_font);
        const auto& t = shown.t();
        for (std::size_t i = 0; i < t.cut_segments().size(); ++i) {
            const double x1 = mapper.x_of(t.cut_segments()[i].first);
            const double x2 = mapper.x_of(t.cut_segments()[i].second);
            // Clip ends are clamped to the area before filling, and a width under one pixel is
            // raised to 1, so a clip cut by the edge or narrower than a pixel still paints a
            // column.
            const int x1c = int(std::clamp(x1, 0.0, double(width)));
            const int x2c = int(std::clamp(x2, 0.0, double(width)));
            p.fillRect(x1c, 0, std::max(1, x2c - x1c), baseline,
                QColor(100, 150, 255, t.active_cut_index() == int(i) ? 90 : 60));
            // A clip narrower than its IN label (the piled-up ones) shows its markers only.
            const bool labelled = x2 - x1 >= 4 + QFontMetrics(marker_font).horizontalAdvance(QStringLiteral("IN")) + 4;
            p.setPen(QPen(QColor(100, 180, 255), 3));
            // Markers are 3 px lines at the whole pixel of each edge, IN in blue and OUT in red,
            // drawn over the fill.
            p.drawLine(int(x1), 0, int(x1), baseline);
            if (labelled)
                p.drawText(QPointF(int(x1) + 4, 18), QStringLiteral("IN"));
            p.setPen(QPen(QColor(255, 120, 120), 3));
            p.drawLine(int(x2), 0, int(x2), baseline);
            if (labelled)
                p.drawText(QPointF(int(x2) + 4, 18), QStringLiteral("OUT"));
        }
        // The playhead is a translucent black 3 px line one pixel to the right, under a yellow 2.5
        // px line at its own pixel.
        const int xp = int(mapper.x_of(t.current_position()));
        p.setPen(QPen(QColor(0, 0, 0, 100), 3));
        p.drawLine(xp + 1, 0, xp + 1, baseline);
        p.setPen(QPen(QColor(255, 255, 0), 2.5));
        p.drawLine(xp, 0, xp, baseline);
    }
    // Converted to the reference's format, so both images are read pixel by pixel the same way.
    const QImage painted = shown.area()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(painted.size(), reference.size());
    // Keeps the largest channel difference and where it occurred, so a failure names the worst
    // pixel.
    int worst = 0;
    QPoint worst_at;
    // The track and the two rows below it; the playhead head (rows 0..9) and the ruler differ.
    for (int y = 10; y < baseline - 13; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb a = painted.pixel(x, y);
            const QRgb b = reference.pixel(x, y);
            const int diff = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                std::abs(qBlue(a) - qBlue(b))});
            if (diff > worst) {
                worst = diff;
                worst_at = QPoint(x, y);
            }
        }
    }
    // Up to 3 per channel allows for antialiasing and rounding between per-pixel composing and
    // shape-by-shape painting.
    EXPECT_LE(worst, 3) << "at " << worst_at.x() << "," << worst_at.y();
}

TEST(TimelineCanvas, RulerLabelsFollowTheScale)
{
    // At 1100 px over 100 s the asserts place the scale between 10 and 50 px per second before the
    // ruler is read.
    ShownTimeline shown(100.0, QSize(1100, 220));
    ASSERT_GT(shown.mapper().scale(), 10.0);
    ASSERT_LT(shown.mapper().scale(), 50.0);
    // Keeps the playhead at 99 s, away from the sampled columns.
    shown.t().set_position(99.0);
    const QImage image = shown.area()->grab().toImage();
    const int baseline = image.height() - TimelineArea::RULER_HEIGHT;
    // Between 10 and 50 px per second: ticks every 5 s, labels every 10 s, each on a dark box.
    const auto mapper = shown.mapper();
    // The 10 s label is searched in a 30 by 14 box that starts 4 px right of its tick and 3 px
    // below the baseline; any pixel with red above 120 counts as text.
    const int label_x = int(mapper.x_of(10.0)) + 4;
    bool text_found = false;
    for (int y = baseline + 3; y < baseline + 17; ++y) {
        for (int x = label_x; x < label_x + 30; ++x)
            text_found = text_found || qRed(image.pixel(x, y)) > 120;
    }
    EXPECT_TRUE(text_found) << "the label 00:10.000 is drawn";
    // Ticks rise from the baseline into the track, whose red is 30. At 5 s the pixel 4 px up is
    // bright and the one 9 px up is not, while at 20 s, a multiple of the 10 s label step, the 9
    // px pixel is bright too.
    const int tick_x = int(mapper.x_of(5.0));
    EXPECT_GT(qRed(image.pixel(tick_x, baseline - 4)), 60) << "a minor tick";
    EXPECT_LT(qRed(image.pixel(tick_x, baseline - 9)), 45) << "minor ticks are 6 px high";
    const int major_x = int(mapper.x_of(20.0));
    EXPECT_GT(qRed(image.pixel(major_x, baseline - 9)), 60) << "major ticks are 12 px high";
}

// Odd sizes and a high-density target go through the same painting without harm.
TEST(TimelineCanvas, PaintsAtOddSizesAndDoubleDensity)
{
    TimelineWidget t;
    t.set_duration(100);
    t.set_cut_times(std::nullopt, std::nullopt, clips({{10, 40}}));
    t.enter_cut_mode();
    t.set_position(70);
    // Degenerate sizes, including a zero width and a height of 10; the image is kept at least one
    // pixel wide so that render gets a non-null target, and only completion is checked.
    for (const QSize size : {QSize(0, 120), QSize(300, 10), QSize(1, 1)}) {
        t.timeline_area()->resize(size);
        QImage image(std::max(1, size.width()), size.height(), QImage::Format_ARGB32_Premultiplied);
        t.timeline_area()->render(&image);
    }

    // At 400 logical pixels for 100 s the scale is 4 px per second, and the device ratio of 2
    // doubles each position: 25 s lands at logical 100, device 200.
    t.timeline_area()->resize(400, 120);
    QImage dense(800, 240, QImage::Format_ARGB32_Premultiplied);
    dense.setDevicePixelRatio(2.0);
    dense.fill(Qt::white);
    t.timeline_area()->render(&dense);
    // The track's middle row in device pixels, twice the logical (120 - RULER_HEIGHT) / 2.
    const int mid = 2 * (120 - TimelineArea::RULER_HEIGHT) / 2;
    EXPECT_TRUE(close_to(dense.pixel(2 * 100, mid), over(CLIP_FILL, TRACK))) << "clip fill at 25 s";
    EXPECT_TRUE(close_to(dense.pixel(2 * 200, mid), TRACK)) << "track at 50 s";
    EXPECT_TRUE(close_to(dense.pixel(2 * 280, mid), QColor(255, 255, 0))) << "playhead at 70 s";
    EXPECT_TRUE(close_to(dense.pixel(2 * 160, mid), QColor(255, 120, 120))) << "OUT marker at 40 s";
    // Device (790, 220) is logical (395, 110), near the right end of the bottom rows.
    EXPECT_TRUE(close_to(dense.pixel(790, 2 * 110), BACKGROUND)) << "ruler strip";
}

// ---------------------------------------------------------------------------------------------
// Scrubbing

TEST(TimelineCanvas, DraggingOnTheTrackOrThePlayheadScrubs)
{
    struct Case {
        const char* name;
        bool cut_mode;
        double press;     // where the press lands
        bool press_seeks; // the press itself puts the playhead there
    } const cases[] = {
        {"press on the track away from the playhead", false, 20.0, true},
        {"press on the playhead", false, 50.0, false},
        {"press on the track in cut mode", true, 70.0, true},
        {"press on a clip's body in cut mode", true, 12.5, true},
    };
    // Each case builds a fresh timeline with its playhead at 50 s, so the signal counts start from
    // zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownTimeline shown;
        if (c.cut_mode)
            enter_cut_mode(shown, clips({{10, 15}}));
        shown.t().set_position(50.0);
        QSignalSpy seeks(&shown.t(), &TimelineWidget::position_changed);
        QSignalSpy scrubs(&shown.t(), &TimelineWidget::scrubbed);

        // The playhead case presses 2 px beside it, which grabs it without seeking; the others
        // press on the exact time, which seeks and starts a playhead drag.
        QTest::mousePress(shown.area(), Qt::LeftButton, {}, shown.at(c.press, c.press_seeks ? 0 : 2));
        EXPECT_EQ(seeks.count(), c.press_seeks ? 1 : 0);
        EXPECT_TRUE(shown.t().dragging());
        EXPECT_EQ(shown.t().drag_type(), QStringLiteral("playhead"));

        const double targets[] = {30.0, 35.0, 40.0};
        for (double target : targets)
            QTest::mouseMove(shown.area(), shown.at(target));
        // Each move emits one scrubbed signal carrying the time under the mouse, and no
        // position_changed.
        ASSERT_EQ(scrubs.count(), 3) << "one scrub per move";
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(scrubs.at(i).at(0).toDouble(), shown.mapper().time_at(shown.at(targets[i]).x()));
        EXPECT_EQ(seeks.count(), c.press_seeks ? 1 : 0) << "no seek of its own while dragging";
        EXPECT_DOUBLE_EQ(shown.t().current_position(), scrubs.last().at(0).toDouble());

        QTest::mouseRelease(shown.area(), Qt::LeftButton, {}, shown.at(40.0));
        EXPECT_FALSE(shown.t().dragging());
        // The release adds exactly one seek, to where the drag ended, on top of the press's own
        // seek if it made one.
        ASSERT_EQ(seeks.count(), c.press_seeks ? 2 : 1) << "the place where the drag ends, once";
        EXPECT_DOUBLE_EQ(seeks.last().at(0).toDouble(), shown.t().current_position());
        EXPECT_EQ(scrubs.count(), 3);
    }
}

TEST(TimelineCanvas, TheFinalSeekOfADragComesAfterTheDragEnded)
{
    ShownTimeline shown;
    std::vector<bool> dragging_at_seek;
    // Records, for each seek, whether a drag was in progress when it was emitted; the widget is
    // the context object, so the connection ends with it.
    QObject::connect(&shown.t(), &TimelineWidget::position_changed, &shown.t(),
        [&](double) { dragging_at_seek.push_back(shown.t().dragging()); });
    QTest::mousePress(shown.area(), Qt::LeftButton, {}, shown.at(20.0));
    QTest::mouseMove(shown.area(), shown.at(30.0));
    QTest::mouseRelease(shown.area(), Qt::LeftButton, {}, shown.at(30.0));
    // The press seeks before the drag starts and the release after it ended: a listener can tell
    // these seeks from the scrubbing in between.
    EXPECT_EQ(dragging_at_seek, (std::vector<bool>{false, false}));
}

// ---------------------------------------------------------------------------------------------
// Clip readout and frame snapping

TEST(TimelineCanvas, TheSelectionsInOutAndLengthShowWhileEditing)
{
    ShownTimeline shown;
    TimelineWidget& t = shown.t();
    t.set_translator(table_translator(spanish_texts()));
    // At 25 fps, clip edges fall on multiples of 0.04 s.
    t.set_frame_rate(25.0);
    QLabel* readout = t.clip_readout_label();
    ASSERT_NE(readout, nullptr);
    EXPECT_TRUE(readout->isHidden()) << "nothing to show outside cut mode";

    // 10.013 s is 250.325 frames, and the nearest frame, 250, is 10.000 s, where the new clip
    // starts; it runs to 15.000.
    t.set_position(10.013);
    t.on_create_clip_clicked();
    EXPECT_FALSE(readout->isHidden());
    EXPECT_EQ(readout->text(), QStringLiteral("INICIO 00:10.000   FIN 00:15.000   DURACION 00:05.000"))
        << "the clip starts on the frame nearest the playhead";

    // Dragging the end: the readout follows every move, the edge on whole frames.
    QTest::mousePress(shown.area(), Qt::LeftButton, {}, shown.at(15.0));
    ASSERT_EQ(t.drag_type(), QStringLiteral("cut_end"));
    // Dragging the end from 15 to 17.5 s; the end, times 25, must come out a whole number of
    // frames.
    QTest::mouseMove(shown.area(), shown.at(17.5));
    const double end = *t.cut_end();
    EXPECT_NEAR(end * 25.0, std::round(end * 25.0), 1e-6) << end;
    EXPECT_EQ(readout->text(),
        QStringLiteral("INICIO 00:10.000   FIN %1   DURACION %2")
            .arg(timeline_math::format_time_detailed(end), timeline_math::format_time_detailed(end - 10.0)));
    QTest::mouseRelease(shown.area(), Qt::LeftButton, {}, shown.at(17.5));
    // 18.2 s is 455 frames; the readout shows 00:18.200 and a length of 00:08.200 although 18.2 -
    // 10 is not exact in binary, since shown times are rounded to the millisecond.
    t.set_cut_end(18.2);
    EXPECT_EQ(readout->text(), QStringLiteral("INICIO 00:10.000   FIN 00:18.200   DURACION 00:08.200"))
        << "an edge on a frame reads as that frame's time";

    // Switching translator rewrites the visible readout in place, in English.
    t.set_translator(table_translator(english_texts()));
    EXPECT_TRUE(readout->text().startsWith(QStringLiteral("START 00:10.000   END "))) << readout->text().toStdString();
    EXPECT_TRUE(readout->text().contains(QStringLiteral("   DURATION ")));

    t.cancel_cut();
    EXPECT_TRUE(readout->isHidden());
}

// In the window the timeline takes the height it asks for, under the player: the line of the clip
// readout and the clip bar keep their room while hidden, so that the buttons do not move as a
// clip is selected or let go.
TEST(TimelineCanvas, TheButtonsKeepTheirPlaceAsAClipIsSelectedAndLetGo)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The placeholder has stretch 1 and the timeline 0, so the spare height goes to the
    // placeholder and the timeline's height follows what it asks for.
    layout->addWidget(new QWidget(&window), 1);  // the player's place
    auto* timeline = new TimelineWidget(&window);
    layout->addWidget(timeline, 0);
    timeline->set_translator(table_translator(spanish_texts()));
    window.resize(1000, 600);
    window.show();
    // Waits until the window is on screen, so the measured geometry is real.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    timeline->set_duration(100.0);
    timeline->set_position(10.0);
    // Lets pending layout work run before the first measurement.
    QApplication::processEvents();

    // Snapshot of each widget's top-left in window coordinates together with its size; any shift
    // of the timeline or its controls changes the list.
    const auto place = [&] {
        std::vector<QRect> rects;
        for (QWidget* widget : std::initializer_list<QWidget*>{timeline, timeline->cut_btn(), timeline->crop_btn(),
                 timeline->zoom_out_btn(), timeline->zoom_in_btn(), timeline->time_label(), timeline->timeline_area()})
            rects.emplace_back(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        return rects;
    };
    const std::vector<QRect> before = place();
    const struct {
        const char* what;
        std::function<void()> act;
        bool readout;
    } steps[] = {
        {"a new clip, selected", [&] { QTest::mouseClick(timeline->cut_btn(), Qt::LeftButton); }, true},
        {"let go", [&] { QTest::mouseClick(timeline->cancel_cut_btn(), Qt::LeftButton); }, false},
        {"selected again", [&] { timeline->set_cut_times(20.0, 25.0); timeline->enter_cut_mode(); }, true},
        {"editing left", [&] { timeline->exit_cut_mode(); }, false},
    };
    // Each step is followed by processEvents so deferred layout runs before measuring; the readout
    // must be shown or hidden as listed while every rectangle stays as it was.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        QApplication::processEvents();
        ASSERT_EQ(!timeline->clip_readout_label()->isHidden(), step.readout);
        EXPECT_EQ(place(), before);
    }
}
