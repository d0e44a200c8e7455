/*
 * Pure helpers for the timeline's drawing and scrolling: pixel spans for clips, time labels at the
 * ruler's precision, the choice of minor and major ruler steps, tick tests, the zoom label and the
 * mapping between scroll offset and scrollbar value. ruler_steps starts from ruler_time_step and
 * get_major_time_step and widens the steps only when labels would crowd; tick_time and
 * is_major_tick both absorb floating error in multiples of a step.
 */
#include "ui/timeline/TimelineMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/base/TimeText.h"

namespace timeline_math {

namespace {

// printf's rounding works on the exact binary value and sends exact ties to the even digit.
// "%0{width}.{precision}f": zero-padded to `width` characters.
QString printf_double(int width, int precision, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%0*.*f", width, precision, value);
    return QString::fromLatin1(buffer);
}

} // namespace

PixelSpan clip_fill_span(double x1, double x2, int width)
{
    // A negative width counts as 0.
    const double right = std::max(0, width);
    const int left_px = static_cast<int>(std::clamp(x1, 0.0, right));
    const int right_px = static_cast<int>(std::clamp(x2, 0.0, right));
    // A span is at least 1 px wide even when it is reversed or clamped onto one edge: x1 -50 and
    // x2 -10 give left 0, width 1.
    return {left_px, std::max(1, right_px - left_px)};
}

QString format_time_detailed(double seconds)
{
    return time_text::clock_ms(seconds);
}

QString format_time_for_timeline(double seconds, double time_step)
{
    // Seconds with two decimals for steps up to 0.01 s and from 0.1 to 0.5 s, three otherwise.
    const bool hundredths = time_step <= 0.01 || (time_step > 0.1 && time_step <= 0.5);
    if (!hundredths)
        return time_text::clock_ms(seconds);
    // The hundredths of the rounded millisecond, rounded once more, their carry reaching the
    // minutes and hours.
    const long long centis = (time_text::nearest_ms(seconds) + 5) / 10;
    return time_text::clock_ms(static_cast<double>(centis) / 100.0).chopped(1);
}

double get_major_time_step(double time_step)
{
    // Fine minor steps get fixed labelled steps; above 0.5 s the major step is twice the minor, at
    // least 1 s (5 gives 10, 30 gives 60).
    if (time_step <= 0.01)
        return 0.05;
    if (time_step <= 0.05)
        return 0.1;
    if (time_step <= 0.1)
        return 0.5;
    if (time_step <= 0.5)
        return 1.0;
    return std::max(1.0, 2.0 * time_step);
}

bool is_major_tick(double time, double step)
{
    if (step <= 0.0)
        return false;
    // The remainder may lie just below a step instead of near 0: 0.3 / 0.1 is 2.9999999999999996,
    // so the remainder is about 0.1 and the second test accepts it. Both tests allow 0.0001 s of
    // error.
    const double remainder = time - step * std::trunc(time / step);
    return std::fabs(remainder) < 0.0001 || std::fabs(remainder - step) < 0.0001;
}

double ruler_time_step(double pixels_per_second)
{
    // Thresholds in px/s: 150 px/s gives a 0.5 s minor step, hence a 1 s major step.
    if (pixels_per_second > 800.0)
        return 0.01;
    if (pixels_per_second > 400.0)
        return 0.05;
    if (pixels_per_second > 200.0)
        return 0.1;
    if (pixels_per_second > 100.0)
        return 0.5;
    if (pixels_per_second > 50.0)
        return 1.0;
    if (pixels_per_second > 10.0)
        return 5.0;
    if (pixels_per_second > 5.0)
        return 10.0;
    return 30.0;
}

RulerSteps ruler_steps(double pixels_per_second, double label_spacing_px)
{
    RulerSteps steps;
    steps.minor = ruler_time_step(pixels_per_second);
    steps.major = get_major_time_step(steps.minor);
    // A zero, negative, NaN or infinite scale returns the fixed steps unchanged.
    if (!(pixels_per_second > 0.0) || !std::isfinite(pixels_per_second))
        return steps;
    // Kept when labelled ticks lie far enough apart, e.g. 1 s majors at 150 px/s are 150 px apart.
    if (steps.major * pixels_per_second >= label_spacing_px)
        return steps;

    // Labelled steps past the fine ones, each with the unlabelled step that divides it.
    struct Step {
        double major;
        double minor;
    };
    static constexpr Step kLongSteps[] = {{1, 0.5}, {2, 1}, {5, 1}, {10, 5}, {15, 5}, {30, 10}, {60, 10},
        {120, 30}, {300, 60}, {600, 120}, {900, 300}, {1800, 300}, {3600, 600}};
    std::optional<Step> chosen;
    for (const Step& candidate : kLongSteps) {
        // The first entry at least as coarse as the current major step and wide enough: at 1 px/s
        // and 80 px spacing, 60 s is too close and {120, 30} is taken.
        if (candidate.major >= steps.major && candidate.major * pixels_per_second >= label_spacing_px) {
            chosen = candidate;
            break;
        }
    }
    if (!chosen) {
        // Whole hours beyond the table.
        const double hours = std::ceil(label_spacing_px / pixels_per_second / 3600.0);
        chosen = Step{hours * 3600.0, hours * 3600.0 / 2.0};
    }
    steps.major = chosen->major;
    // Minor ticks closer than 4 px give way to the major step, leaving only labelled ticks.
    steps.minor = chosen->minor * pixels_per_second >= 4.0 ? chosen->minor : chosen->major;
    return steps;
}

bool marker_labels_fit(double x1, double x2, double in_label_width, double gap)
{
    // The span must hold a gap, the IN label and another gap.
    return x2 - x1 >= gap + in_label_width + gap;
}

double tick_time(double i, double step)
{
    // Rounding to microseconds turns 3 * 0.1 = 0.30000000000000004 back into 0.3.
    return std::round(i * step * 1e6) / 1e6;
}

QString format_zoom_label(double zoom_level)
{
    // One decimal below 10, none from 10 up: 2.5 gives "x2.5", 12.3 gives "x12".
    return QLatin1Char('x') + printf_double(0, zoom_level >= 10.0 ? 0 : 1, zoom_level);
}

int scrollbar_value(double scroll_offset, double largest_offset)
{
    // With nothing to scroll, or a NaN range, the bar sits at 0.
    if (!(largest_offset > 0.0))
        return 0;
    const double value = scroll_offset / largest_offset * SCROLLBAR_RANGE;
    // Clamped to 0..SCROLLBAR_RANGE, then truncated.
    return static_cast<int>(std::clamp(value, 0.0, double(SCROLLBAR_RANGE)));
}

double scrollbar_offset(int value, double largest_offset)
{
    // The inverse mapping, without clamping.
    return value / double(SCROLLBAR_RANGE) * largest_offset;
}

} // namespace timeline_math
