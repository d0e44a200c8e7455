#pragma once

#include <QString>

// Pure time, pixel and text helpers of the timeline. They hold no state, so the widget, the
// drawing area, the tests and the benchmarks all call the same functions.
namespace timeline_math {

inline constexpr double MIN_ZOOM = 1.0;
inline constexpr double MAX_ZOOM = 1000.0;
// The scrollbar maps the whole scrollable range onto 0..SCROLLBAR_RANGE.
inline constexpr int SCROLLBAR_RANGE = 1000;

// The one mapping between times and pixels, used for the ruler, the clips, the playhead and
// the mouse. visible_start is the time at x 0; the view spans visible_duration seconds over
// width pixels.
struct TimeMapper {
    double visible_start = 0.0;
    double visible_duration = 0.0;
    double width = 0.0;

    // Pixels per second; 1.0 when nothing is visible.
    double scale() const { return visible_duration > 0.0 ? width / visible_duration : 1.0; }
    double visible_end() const { return visible_start + visible_duration; }
    double x_of(double time) const { return (time - visible_start) * scale(); }
    // Callers make sure width > 0.
    double time_at(double x) const { return visible_start + x / width * visible_duration; }
};

// Horizontal pixel span filled for a clip whose edges lie at x1 and x2: both ends clamped to
// 0..width and truncated to whole pixels; never narrower than one pixel.
struct PixelSpan {
    int x = 0;
    int width = 0;
};
PixelSpan clip_fill_span(double x1, double x2, int width);

// "MM:SS.mmm", or "HH:MM:SS.mmm" from one hour on, of the time rounded to the nearest
// millisecond (time_text::clock_ms): an edge on a frame such as 8.2 s (a hair below in binary)
// reads 00:08.200, not 00:08.199. The sign is dropped.
QString format_time_detailed(double seconds);

// Ruler label for a time; the number of decimals follows the ruler's time step.
QString format_time_for_timeline(double seconds, double time_step);

// Step between labelled ticks for a ruler time step.
double get_major_time_step(double time_step);

// Whether time is a multiple of step, within 0.0001 s.
bool is_major_tick(double time, double step);

// Ruler time step for a scale in pixels per second.
double ruler_time_step(double pixels_per_second);

// The ruler's labelled and unlabelled tick spacings for a scale.
struct RulerSteps {
    double minor = 1.0;
    double major = 1.0;
};
// The labelled step grows through 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min, 1 h and whole
// hours until two labels lie at least `label_spacing_px` apart, so labels never overlap however
// long the video and however far it is zoomed out; a scale that already leaves room keeps the
// finer steps of ruler_time_step and get_major_time_step. The unlabelled step divides the
// labelled one and is dropped (made equal to it) when its ticks would be closer than 4 px.
RulerSteps ruler_steps(double pixels_per_second, double label_spacing_px);

// Whether the IN and OUT labels of a clip drawn from x1 to x2 fit: the IN label, which starts
// `gap` px right of x1, must end before x2 or it runs into the OUT marker and its label.
bool marker_labels_fit(double x1, double x2, double in_label_width, double gap);

// A tick time i * step brought to 6 decimals, so that multiples of 0.1 compare cleanly.
double tick_time(double i, double step);

// "x1.5", "x15": one decimal below 10, none from 10 on, ties to the even digit.
QString format_zoom_label(double zoom_level);

// Scrollbar value for an offset: whole part of offset / largest offset * 1000, kept in range.
int scrollbar_value(double scroll_offset, double largest_offset);
// Offset for a scrollbar value.
double scrollbar_offset(int value, double largest_offset);

} // namespace timeline_math
