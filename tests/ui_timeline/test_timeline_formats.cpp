// Time texts, ruler steps, zoom label and the scrollbar mapping.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>

#include "TimelineFixture.h"
#include "ui/export/ExportPreviewWindow.h"
#include "ui/player/PlaybackControls.h"
#include "ui/timeline/CutConfirmDialog.h"
#include "ui/timeline/TimelineMath.h"
#include "ui/timeline/TimelineWidget.h"

using namespace timeline_math;

TEST(TimelineFormats, FormatTimeDetailed)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "00:00.000"}, {1.5, "00:01.500"}, {61.25, "01:01.250"}, {3723.5, "01:02:03.500"},
        {-2.25, "00:02.250"}, {3599.5, "59:59.500"}, {62.5, "01:02.500"}, {3600.0, "01:00:00.000"},
        {0.9999, "00:01.000"},  // rounded to the millisecond, carried into the seconds
        {36000.5, "10:00:00.500"},
        {36000.001, "10:00:00.001"},  // the fraction is a hair below 0.001 in binary
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_time_detailed(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
        EXPECT_EQ(TimelineWidget::format_time_detailed(c.seconds), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(format_time_detailed(std::nan("")), QStringLiteral("00:00.000"));
}

// Every time the interface shows is rounded to the millisecond before it is cut to its text: the
// detailed clock (timeline, clip readout, cut confirmation, clip export), the minutes and seconds
// of the player and the export preview, and the ruler's labels.
TEST(TimelineFormats, ShownTimesAreRoundedToTheMillisecond)
{
    const struct {
        double seconds;
        const char* detailed;
        const char* minutes_seconds;
        const char* ruler_hundredths;
    } cases[] = {
        {1.2, "00:01.200", "00:01", "00:01.20"},            // stored a hair below 1.2
        {9.6, "00:09.600", "00:09", "00:09.60"},
        {8.2, "00:08.200", "00:08", "00:08.20"},            // 205 frames at 25 fps
        {8.2 - 5.1, "00:03.100", "00:03", "00:03.10"},      // a clip's length from two frame edges
        {1.0 / 30.0, "00:00.033", "00:00", "00:00.03"},
        {2.0 / 30.0, "00:00.067", "00:00", "00:00.07"},
        {0.9996, "00:01.000", "00:01", "00:01.00"},         // rounding carries into the seconds
        {59.9996, "01:00.000", "01:00", "01:00.00"},        // ... the minutes
        {3599.9996, "01:00:00.000", "60:00", "01:00:00.00"}, // ... and the hours
        {119.995, "01:59.995", "01:59", "02:00.00"},         // the ruler's hundredths carry too
        {-2.25, "00:02.250", "00:00", "00:02.25"},
        {std::nan(""), "00:00.000", "00:00", "00:00.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_time_detailed(c.seconds), QString::fromLatin1(c.detailed)) << c.seconds;
        EXPECT_EQ(format_time_for_timeline(c.seconds, 1.0), QString::fromLatin1(c.detailed)) << c.seconds;
        EXPECT_EQ(format_time_for_timeline(c.seconds, 0.01), QString::fromLatin1(c.ruler_hundredths)) << c.seconds;
        EXPECT_EQ(PlaybackControls::format_time(c.seconds), QString::fromLatin1(c.minutes_seconds)) << c.seconds;
        EXPECT_EQ(ExportPreviewWindow::format_time(c.seconds), QString::fromLatin1(c.minutes_seconds)) << c.seconds;
    }
}

// The cut confirmation lists each clip and the kept length as the clip readout shows them.
TEST(TimelineFormats, TheCutConfirmationShowsTheClipsTimesRounded)
{
    const struct {
        std::vector<Clip> clips;
        QStringList lines;
        const char* duration;
    } cases[] = {
        {{{1.2, 9.6}}, {QStringLiteral("1. 00:01.200 -> 00:09.600")}, "00:08.400"},
        {{{0.1 + 0.2, 2.3}, {8.2, 3599.9996}},
            {QStringLiteral("1. 00:00.300 -> 00:02.300"), QStringLiteral("2. 00:08.200 -> 01:00:00.000")}, "59:53.800"},
    };
    for (const auto& c : cases) {
        CutConfirmDialog dialog(c.clips, {}, [](const QString& key, const QVariantMap& values) {
            const QString duration = values.value(QStringLiteral("duration")).toString();
            return QStringList{key, duration}.join(QLatin1Char(' '));
        });
        QStringList shown;
        for (int i = 0; i < dialog.clip_list()->count(); ++i)
            shown << dialog.clip_list()->item(i)->text();
        EXPECT_EQ(shown, c.lines);
        EXPECT_EQ(dialog.summary_label()->text(), QStringLiteral("timeline_cut_confirm_summary ") + QLatin1String(c.duration));
    }
}

TEST(TimelineFormats, FormatTimeForTimeline)
{
    const struct {
        double step;
        double seconds;
        const char* text;
    } cases[] = {
        {0.01, 65.55, "01:05.55"}, {0.05, 65.6, "01:05.600"}, {0.1, 65.5, "01:05.500"}, {0.5, 65.0, "01:05.00"},
        {1.0, 66.0, "01:06.000"}, {5.0, 70.0, "01:10.000"}, {10.0, 80.0, "01:20.000"},
        {30.0, 62 * 60.0, "01:02:00.000"}, {0.01, 0.05, "00:00.05"}, {1.0, -4.0, "00:04.000"},
        {30.0, 3600.0 * 3, "03:00:00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimelineWidget::format_time_for_timeline(c.seconds, c.step), QString::fromLatin1(c.text))
            << c.seconds << " step " << c.step;
}

TEST(TimelineFormats, RulerSteps)
{
    const struct {
        double step;
        double major;
    } majors[] = {{0.01, 0.05}, {0.05, 0.1}, {0.1, 0.5}, {0.5, 1.0}, {1.0, 2.0}, {5.0, 10.0}, {10.0, 20.0}, {30.0, 60.0}};
    for (const auto& m : majors)
        EXPECT_DOUBLE_EQ(TimelineWidget::_get_major_time_step(m.step), m.major) << m.step;

    const struct {
        double scale;
        double step;
    } steps[] = {{900, 0.01}, {800, 0.05}, {401, 0.05}, {400, 0.1}, {201, 0.1}, {150, 0.5}, {60, 1.0},
        {50, 5.0}, {11, 5.0}, {10, 10.0}, {6, 10.0}, {5, 30.0}, {0.1, 30.0}};
    for (const auto& s : steps)
        EXPECT_DOUBLE_EQ(ruler_time_step(s.scale), s.step) << s.scale;

    EXPECT_TRUE(TimelineWidget::_is_major_tick(0.0, 0.5));
    EXPECT_TRUE(TimelineWidget::_is_major_tick(1.5, 0.5));
    EXPECT_TRUE(TimelineWidget::_is_major_tick(tick_time(3, 0.1), 0.1)) << "0.30000000000000004 counts";
    EXPECT_TRUE(TimelineWidget::_is_major_tick(0.7, 0.1)) << "a remainder just below the step counts";
    EXPECT_FALSE(TimelineWidget::_is_major_tick(0.75, 0.5));
    EXPECT_FALSE(TimelineWidget::_is_major_tick(1.0, 0.0));
    EXPECT_FALSE(TimelineWidget::_is_major_tick(1.0, -1.0));
    EXPECT_DOUBLE_EQ(tick_time(3, 0.1), 0.3);
}

TEST(TimelineFormats, ZoomLabelRoundsHalfToEven)
{
    const struct {
        double zoom;
        const char* text;
    } cases[] = {{1.0, "x1.0"}, {1.5, "x1.5"}, {3.375, "x3.4"}, {15.19, "x15"}, {1000.0, "x1000"}, {2.25, "x2.2"},
        {12.5, "x12"}, {13.5, "x14"}, {1.15, "x1.1"}, {9.96, "x10.0"}, {10.0, "x10"}};
    for (const auto& c : cases)
        EXPECT_EQ(format_zoom_label(c.zoom), QString::fromLatin1(c.text)) << c.zoom;
}

TEST(TimelineFormats, ScrollbarMapping)
{
    const double largest = 100.0 - 100.0 / 1.5;
    EXPECT_EQ(scrollbar_value(largest, largest), 1000);
    EXPECT_EQ(scrollbar_value(0.0, largest), 0);
    EXPECT_EQ(scrollbar_value(largest / 3.0, largest), 333) << "the whole part, not the nearest";
    EXPECT_EQ(scrollbar_value(largest * 2, largest), 1000) << "kept in range";
    EXPECT_EQ(scrollbar_value(5.0, 0.0), 0);
    EXPECT_DOUBLE_EQ(scrollbar_offset(500, largest), largest / 2);
    EXPECT_DOUBLE_EQ(scrollbar_offset(1000, largest), largest);
}

TEST(TimelineFormats, TimeMapperAndFillSpan)
{
    const TimeMapper mapper{20.0, 10.0, 500.0};
    EXPECT_DOUBLE_EQ(mapper.scale(), 50.0);
    EXPECT_DOUBLE_EQ(mapper.x_of(25.0), 250.0);
    EXPECT_DOUBLE_EQ(mapper.time_at(250.0), 25.0);
    EXPECT_DOUBLE_EQ(mapper.visible_end(), 30.0);
    EXPECT_DOUBLE_EQ((TimeMapper{0.0, 0.0, 500.0}).scale(), 1.0);

    const struct {
        double x1, x2;
        int x, width;
    } spans[] = {{10.2, 10.7, 10, 1}, {-5.0, 0.4, 0, 1}, {-5.0, 30.9, 0, 30}, {490.5, 600.0, 490, 10},
        {12.0, 40.0, 12, 28}, {500.0, 500.3, 500, 1}};
    for (const auto& s : spans) {
        const PixelSpan span = clip_fill_span(s.x1, s.x2, 500);
        EXPECT_EQ(span.x, s.x) << s.x1;
        EXPECT_EQ(span.width, s.width) << s.x1;
    }
}

// Labels never come closer than the room they need, at any scale from a 10-hour video on a narrow
// window to the deepest zoom; the unlabelled ticks divide the labelled step and are never denser
// than 4 px.
TEST(TimelineFormats, RulerLabelsKeepTheirRoomAtEveryScale)
{
    for (const double label_px : {40.0, 70.0, 95.0, 130.0}) {
        for (double scale = 0.002; scale <= 2000.0; scale *= 1.07) {
            const RulerSteps steps = ruler_steps(scale, label_px);
            SCOPED_TRACE(testing::Message() << "scale " << scale << " label " << label_px);
            EXPECT_GE(steps.major * scale, label_px);
            const double ratio = steps.major / steps.minor;
            EXPECT_NEAR(ratio, std::round(ratio), 1e-9);
            EXPECT_TRUE(steps.minor * scale >= 4.0 || steps.minor == steps.major);
        }
    }
}

TEST(TimelineFormats, RulerStepsForLongVideosAreWholeMinutesAndHours)
{
    const struct {
        double duration;
        double width;
        double label_px;
        double major;
    } cases[] = {
        {62 * 60.0, 1300, 95, 300},       // 62 min at normal zoom: every 5 min
        {25 * 60.0, 1300, 80, 120},       // 25 min: every 2 min
        {4 * 3600.0, 1300, 95, 1800},     // 4 h: every 30 min
        {10 * 3600.0, 600, 95, 7200},     // 10 h on a narrow window: every 2 h
        {4.0, 1300, 70, 0.5},             // a short clip keeps its fine steps
    };
    for (const auto& c : cases) {
        const RulerSteps steps = ruler_steps(c.width / c.duration, c.label_px);
        EXPECT_DOUBLE_EQ(steps.major, c.major) << c.duration;
    }
    // A scale with room to spare keeps the steps it always had.
    const RulerSteps fine = ruler_steps(150.0, 60.0);
    EXPECT_DOUBLE_EQ(fine.minor, 0.5);
    EXPECT_DOUBLE_EQ(fine.major, 1.0);
}

TEST(TimelineFormats, MarkerLabelsShowOnlyOnClipsWideEnough)
{
    const struct {
        double x1;
        double x2;
        bool fit;
    } cases[] = {{100, 103, false}, {100, 100, false}, {100, 125, false}, {100, 126, true}, {100, 400, true}};
    // An IN label 18 px wide starting 4 px right of the IN marker.
    for (const auto& c : cases)
        EXPECT_EQ(marker_labels_fit(c.x1, c.x2, 18.0, 4.0), c.fit) << c.x1 << ".." << c.x2;
}
