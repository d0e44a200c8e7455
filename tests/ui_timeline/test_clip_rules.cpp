// The clip rules as plain functions: every case names its clips, the selection and the move, and
// the outcome the timeline must show.
#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "ui/timeline/ClipRules.h"

using clip_rules::Refusal;
using clip_rules::Selection;

namespace {

// Tolerance for EXPECT_NEAR, since frame times such as 1001/30000 s and the 0.1 s or 0.2 s margins
// are not exact in binary floating point.
constexpr double EPS = 1e-9;
constexpr auto none = std::nullopt;

// Two saved clips: 10–15 and 30–40. Each has a 0.2 s protected margin, so the free gap between
// them runs from 15.2 to 29.8.
const std::vector<Clip> TWO = {{10, 15}, {30, 40}};

// Presence is checked first, and each missing or present bound must match. A presence mismatch
// returns from this helper only, not from the calling test, so the remaining cases in the loop
// still run. Values are then compared within EPS.
void expect_selection(const std::optional<Selection>& got, const std::optional<Selection>& want, const char* name)
{
    ASSERT_EQ(got.has_value(), want.has_value()) << name;
    if (!want)
        return;
    ASSERT_EQ(got->start.has_value(), want->start.has_value()) << name;
    ASSERT_EQ(got->end.has_value(), want->end.has_value()) << name;
    if (want->start) {
        EXPECT_NEAR(*got->start, *want->start, EPS) << name;
    }
    if (want->end) {
        EXPECT_NEAR(*got->end, *want->end, EPS) << name;
    }
}

// active is the index of the saved clip being edited, or none for a free selection. seconds is
// where the dragged edge was moved to. An empty expected means the rule refuses the drag.
struct DragCase {
    const char* name;
    std::vector<Clip> clips;
    double duration;
    Selection selection;
    std::optional<int> active;
    double seconds;
    std::optional<Selection> expected;
};

} // namespace

// Worked case: clip 0 (10–15) has its start dragged to 45. The upper limit is 29.8, the protected
// edge of 30–40. The start stops 0.1 s short, at 29.7, and the end is pushed to 29.8, so the clip
// keeps a 0.1 s minimum length. In the narrow-gap case the limits are 15.2 and 15.25, only 0.05 s
// apart, so nothing can move.
TEST(ClipRules, DraggingTheStart)
{
    const DragCase cases[] = {
        {"a free selection moves within its gap", TWO, 100, {20, 25}, none, 22, Selection{22, 25}},
        {"a saved clip stops at the protected edge of the one before", TWO, 100, {30, 40}, 1, 10, Selection{15.2, 40}},
        {"the start stops 0.1 s short of the upper limit and pushes the end there", TWO, 100, {10, 15}, 0, 45,
            Selection{29.7, 29.8}},
        {"the last clip's start stops 0.1 s before the end of the video", TWO, 100, {30, 40}, 1, 150,
            Selection{99.9, 100}},
        {"a gap narrower than 0.1 s lets nothing move", {{10, 15}, {15.45, 20}}, 100, {15.2, 15.25}, none, 15.22,
            none},
        {"a lone start stays inside the video", TWO, 100, {none, none}, none, 120, Selection{100, none}},
        {"a lone start is never negative", TWO, 100, {none, none}, none, -5, Selection{0, none}},
        {"without a video nothing moves", {}, 0, {1, 2}, none, 1.5, none},
    };
    // No frame grid is passed here, so the expected values are plain times such as 15.2, not frame
    // boundaries.
    for (const DragCase& c : cases)
        expect_selection(clip_rules::drag_start(c.clips, c.duration, c.selection, c.active, c.seconds), c.expected, c.name);
}

// Worked case: dragging clip 0's end back to 3 puts it behind its start at 10, so it settles at
// 10.1. With a start at 100 and a 100 s video there is no room for any end, so the result is
// empty.
TEST(ClipRules, DraggingTheEnd)
{
    const DragCase cases[] = {
        {"a free selection's end moves within its gap", TWO, 100, {20, 25}, none, 28, Selection{20, 28}},
        {"a saved clip's end stops at the protected edge of the next one", TWO, 100, {10, 15}, 0, 50,
            Selection{10, 29.8}},
        {"an end dragged back over its start settles 0.1 s after it", TWO, 100, {10, 15}, 0, 3, Selection{10, 10.1}},
        {"the last clip's end stops at the end of the video", TWO, 100, {30, 40}, 1, 120, Selection{30, 100}},
        {"a lone end stays inside the video", TWO, 100, {none, none}, none, 130, Selection{none, 100}},
        {"a start at the very end leaves the end no room", TWO, 100, {100, none}, none, 100, none},
        {"without a video nothing moves", {}, 0, {1, 2}, none, 1.5, none},
    };
    for (const DragCase& c : cases)
        expect_selection(clip_rules::drag_end(c.clips, c.duration, c.selection, c.active, c.seconds), c.expected, c.name);
}

namespace {

// A clip made at the playhead of a 100-s video, or the rule's refusal.
struct NewClipCase {
    // Each case sets exactly one of clip and refusal.
    const char* name;
    std::vector<Clip> clips;
    double playhead;
    std::optional<Clip> clip;
    std::optional<Refusal> refusal;
};

// The array is taken by reference so N is deduced. Every case runs on a 100 s video with an
// empty-braced FrameGrid.
template <typename Rule, std::size_t N>
void expect_new_clips(Rule rule, const NewClipCase (&cases)[N])
{
    for (const NewClipCase& c : cases) {
        const clip_rules::NewClip made = rule(c.clips, 100, c.playhead, clip_rules::FrameGrid{});
        EXPECT_EQ(made.clip, c.clip) << c.name;
        EXPECT_EQ(made.refusal, c.refusal) << c.name;
    }
}

} // namespace

TEST(ClipRules, ClipAtPlayhead)
{
    const NewClipCase cases[] = {
        {"five seconds where there is room", TWO, 20, Clip{20, 25}, none},
        {"one second where five do not fit", TWO, 26, Clip{26, 27}, none},
        {"one second before the end of the video", TWO, 98, Clip{98, 99}, none},
        {"a playhead before the video starts the clip at 0", TWO, -3, Clip{0, 5}, none},
        {"less than a second of room", TWO, 29, none, Refusal::no_space},
        {"inside a clip", TWO, 12, none, Refusal::protected_area},
        {"on a clip's protected edge", TWO, 15.1, none, Refusal::protected_area},
        {"at the very end of the video", TWO, 100, none, Refusal::protected_area},
        {"an unsorted list hides a clip from the free window, not from the overlap test", {{30, 40}, {10, 15}}, 5,
            none, Refusal::overlap},
    };
    // The rule is passed as a function, so both playhead rules share the same checks.
    expect_new_clips(clip_rules::clip_at_playhead, cases);
}

TEST(ClipRules, ClipEndingAtPlayhead)
{
    const NewClipCase cases[] = {
        {"five seconds where there is room", TWO, 60, Clip{55, 60}, none},
        {"one second where five do not fit", TWO, 18, Clip{17, 18}, none},
        {"a playhead past the video ends the clip at its end", TWO, 130, Clip{95, 100}, none},
        {"less than a second of room", TWO, 16, none, Refusal::no_space},
        {"at the very start of the video", TWO, 0, none, Refusal::no_space},
        {"inside a clip", TWO, 12, none, Refusal::protected_area},
        {"on a clip's protected edge", TWO, 9.9, none, Refusal::protected_area},
        {"an unsorted list hides a clip from the free window, not from the overlap test", {{30, 40}, {10, 15}}, 20,
            none, Refusal::overlap},
    };
    expect_new_clips(clip_rules::clip_ending_at_playhead, cases);
}

// Returns the lower and upper bounds an edited selection may reach. The excluded saved clip is
// left out, so excluding 30–40 leaves nothing after it and the upper bound is the video end, 100.
// If either bound of the selection is absent, the limits are the whole video, 0 to 100.
TEST(ClipRules, SelectionLimits)
{
    struct Case {
        const char* name;
        Selection selection;
        std::optional<int> excluded;
        std::pair<double, double> expected;
    } const cases[] = {
        {"a free selection between two clips", {20, 25}, none, {15.2, 29.8}},
        {"a saved clip between its neighbours", {30, 40}, 1, {15.2, 100}},
        {"the first saved clip", {10, 15}, 0, {0, 29.8}},
        {"an index past the list counts as a free selection", {20, 25}, 5, {15.2, 29.8}},
        {"an absent bound gives the whole video", {none, 25}, none, {0, 100}},
    };
    for (const Case& c : cases) {
        const auto [lower, upper] = clip_rules::selection_limits(TWO, 100, c.selection.start, c.selection.end, c.excluded);
        EXPECT_NEAR(lower, c.expected.first, EPS) << c.name;
        EXPECT_NEAR(upper, c.expected.second, EPS) << c.name;
    }
}

// The draft and the saved clips are sorted together and clamped to 0 through duration. A draft at
// 15.1 sits inside 10–15's 0.2 s margin and is dropped. A zero duration leaves nothing.
TEST(ClipRules, ClipsToApply)
{
    struct Case {
        const char* name;
        std::vector<Clip> clips;
        std::optional<Clip> draft;
        double duration;
        std::vector<Clip> expected;
    } const cases[] = {
        {"saved clips and a free selection", {{10, 15}}, Clip{20, 25}, 100, {{10, 15}, {20, 25}}},
        {"a selection before the saved clips is sorted in", {{10, 15}}, Clip{2, 5}, 100, {{2, 5}, {10, 15}}},
        {"a clip past the end is cut at the end", {{90, 110}}, none, 100, {{90, 100}}},
        {"a clip before the start is cut at 0", {{-5, 3}}, none, 100, {{0, 3}}},
        {"a selection too close to a clip is dropped", {{10, 15}}, Clip{15.1, 20}, 100, {{10, 15}}},
        {"without a video nothing is left", {{1, 2}}, none, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clip_rules::clips_to_apply(c.clips, c.draft, c.duration), c.expected) << c.name;
}

// insert_clip returns the sorted list and the index the new clip took: 20–25 lands between TWO's
// clips at index 1. remove_clip drops the active clip. With no active clip, a negative index or
// one past the list, it drops the last clip, and an empty list stays empty.
TEST(ClipRules, InsertAndRemove)
{
    const auto [inserted, index] = clip_rules::insert_clip(TWO, {20, 25});
    EXPECT_EQ(inserted, (std::vector<Clip>{{10, 15}, {20, 25}, {30, 40}}));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(clip_rules::insert_clip({}, {1, 2}).second, 0);

    struct Case {
        const char* name;
        std::vector<Clip> clips;
        std::optional<int> active;
        std::vector<Clip> expected;
    } const cases[] = {
        {"the active clip goes", {{1, 2}, {3, 4}, {5, 6}}, 0, {{3, 4}, {5, 6}}},
        {"without an active clip the last one goes", {{1, 2}, {3, 4}}, none, {{1, 2}}},
        {"an index past the list removes the last one", {{1, 2}, {3, 4}}, 7, {{1, 2}}},
        {"a negative index removes the last one", {{1, 2}, {3, 4}}, -1, {{1, 2}}},
        {"nothing to remove", {}, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clip_rules::remove_clip(c.clips, c.active), c.expected) << c.name;
}

// ---------------------------------------------------------------------------------------------
// Frame boundaries

namespace {

// NTSC video: frames of 1001/30000 s, so few boundaries are round numbers.
constexpr double NTSC = 30000.0 / 1001.0;

// Time of frame index at fps. For example frame(150, NTSC) = 150 × 1001 / 30000 = 5.005 s.
double frame(double index, double fps)
{
    return index / fps;
}

} // namespace

// At 25 fps the boundaries are 0.04 s apart, and a video's end counts as a boundary even off the
// grid. With a 10.02 s video, 10.015 is 0.005 from the end and 0.015 from 10.00, so the end wins.
// A zero rate, a NaN rate or a zero duration returns the time unchanged.
TEST(ClipRules, FrameGridSnapsToFramesAndTheVideoEnd)
{
    enum class Op { nearest, at_or_after, at_or_before };
    struct Case {
        const char* name;
        double fps;
        double duration;
        Op op;
        double time;
        double expected;
    } const cases[] = {
        {"nearest, down", 25, 100, Op::nearest, 10.013, 10.0},
        {"nearest, up", 25, 100, Op::nearest, 10.03, 10.04},
        {"nearest at NTSC rate: 5 s is frame 150", NTSC, 100, Op::nearest, 5.0, frame(150, NTSC)},
        {"the end of the video, off the grid, is nearer than the last frame", 25, 10.02, Op::nearest, 10.015, 10.02},
        {"nearest past the end is the end", 25, 10.02, Op::nearest, 50, 10.02},
        {"nearest before the start is 0", 25, 100, Op::nearest, -3, 0},
        {"a boundary is its own next boundary", 25, 100, Op::at_or_after, 10.0, 10.0},
        {"next boundary", 25, 100, Op::at_or_after, 10.001, 10.04},
        {"next boundary past the last frame is the end", 25, 10.02, Op::at_or_after, 10.01, 10.02},
        {"a sum a rounding error past a boundary is that boundary", 30, 100, Op::at_or_after, 0.1 + 0.2, 0.3},
        {"previous boundary", 25, 100, Op::at_or_before, 10.039, 10.0},
        {"a boundary is its own previous boundary", 25, 100, Op::at_or_before, 10.04, 10.04},
        {"previous boundary at and past the end is the end", 25, 10.02, Op::at_or_before, 10.02, 10.02},
        {"no frame rate: nothing snaps", 0, 100, Op::nearest, 10.013, 10.013},
        {"a rate that is not a number: nothing snaps", std::nan(""), 100, Op::at_or_after, 10.013, 10.013},
        {"no video: nothing snaps", 25, 0, Op::at_or_before, 10.013, 10.013},
    };
    for (const Case& c : cases) {
        const clip_rules::FrameGrid grid{c.fps, c.duration};
        const double got = c.op == Op::nearest ? grid.nearest(c.time)
            : c.op == Op::at_or_after          ? grid.at_or_after(c.time)
                                               : grid.at_or_before(c.time);
        EXPECT_NEAR(got, c.expected, EPS) << c.name;
    }
}

// Worked NTSC case: 15.2 s is frame 455.5, so a start held at that protected edge moves up to
// frame 456 (15.2152 s). 29.8 s is frame 893.1, so an end held there moves down to frame 893
// (29.7964 s). At 25 fps a start pushed against 29.8 goes back to 29.7 and then to the frame at or
// before it, 29.68. At 2 fps the frames near 15.2–15.25 are 15.0 and 15.5, both outside, so
// nothing moves.
TEST(ClipRules, DraggedEdgesLandOnFrames)
{
    struct Case {
        const char* name;
        bool start_edge;
        double fps;
        double duration;
        std::vector<Clip> clips;
        Selection selection;
        std::optional<int> active;
        double seconds;
        std::optional<Selection> expected;
    } const cases[] = {
        {"a free start snaps to the nearest frame", true, 25, 100, TWO, {20, 25}, none, 22.013, Selection{22.0, 25}},
        {"a free end snaps to the nearest frame", false, 25, 100, TWO, {20, 25}, none, 28.03, Selection{20, 28.04}},
        {"a start stopped by the clip before lands on the first frame after its protected edge", true, NTSC, 100, TWO,
            {30, 40}, 1, 10, Selection{frame(456, NTSC), 40}},
        {"an end stopped by the next clip lands on the last frame before its protected edge", false, NTSC, 100, TWO,
            {10, 15}, 0, 50, Selection{10, frame(893, NTSC)}},
        {"an end dragged over its start settles on the first frame 0.1 s after it", false, 25, 100, TWO, {10, 15}, 0, 3,
            Selection{10, 10.12}},
        {"a start pushed against the limit keeps the end on a frame inside it", true, 25, 100, TWO, {10, 15}, 0, 45,
            Selection{29.68, 29.8}},
        {"the last clip's end reaches the end of the video, off the grid", false, 25, 10.02, {{1, 2}}, {1, 2}, 0, 50,
            Selection{1, 10.02}},
        {"no room for a frame between the limits: nothing moves", true, 2, 100, {{10, 15}, {15.45, 20}}, {15.2, 15.25},
            none, 15.22, none},
        {"no frame rate: edges stay where the mouse put them", true, 0, 100, TWO, {20, 25}, none, 22.013,
            Selection{22.013, 25}},
    };
    for (const Case& c : cases) {
        const clip_rules::FrameGrid grid{c.fps, c.duration};
        const auto got = c.start_edge
            ? clip_rules::drag_start(c.clips, c.duration, c.selection, c.active, c.seconds, grid)
            : clip_rules::drag_end(c.clips, c.duration, c.selection, c.active, c.seconds, grid);
        expect_selection(got, c.expected, c.name);
    }
}

TEST(ClipRules, NewClipsStartAndEndOnFrames)
{
    struct Case {
        const char* name;
        double fps;
        std::vector<Clip> clips;
        double playhead;
        std::optional<Clip> clip;
        std::optional<Refusal> refusal;
    } const cases[] = {
        {"five seconds from the nearest frame", 25, TWO, 20.013, Clip{20.0, 25.0}, none},
        {"at NTSC rate both edges are frames, five seconds apart to the nearest frame", NTSC, TWO, 20,
            Clip{frame(599, NTSC), frame(749, NTSC)}, none},
        {"one second where five do not fit", 25, TWO, 26.01, Clip{26.0, 27.0}, none},
        {"a playhead just past a protected edge starts on the first frame after it", 2, {{10, 15}}, 15.22,
            Clip{15.5, 20.5}, none},
        {"inside a clip nothing is made", 25, TWO, 12, none, Refusal::protected_area},
    };
    for (const Case& c : cases) {
        // The grid's duration matches the 100 s passed to the rule, so the video end is also the
        // grid's last boundary.
        const clip_rules::NewClip made = clip_rules::clip_at_playhead(c.clips, 100, c.playhead, {c.fps, 100});
        ASSERT_EQ(made.clip.has_value(), c.clip.has_value()) << c.name;
        if (c.clip) {
            EXPECT_NEAR(made.clip->first, c.clip->first, EPS) << c.name;
            EXPECT_NEAR(made.clip->second, c.clip->second, EPS) << c.name;
        }
        EXPECT_EQ(made.refusal, c.refusal) << c.name;
    }
}

TEST(ClipRules, ClipsOnFramesExactlyTheGapApartAreKept)
{
    // At 30 fps a clip ending at frame 3 (0.1 s) leaves its next neighbour frame 9 (0.3 s), which
    // the sum 0.1 + 0.2 overshoots by a rounding error.
    const clip_rules::FrameGrid grid{30, 100};
    const std::vector<Clip> clips = {{0, 0.1}, {0.5, 1}};
    // Clip 1's start dragged to 0 stops at the limit 0.1 + 0.2, which is slightly above 0.3. The
    // grid's at-or-after snap brings it back to exactly 0.3, which EXPECT_EQ then checks without a
    // tolerance.
    const auto moved = clip_rules::drag_start(clips, 100, {0.5, 1}, 1, 0.0, grid);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->start, 0.3);
    const std::vector<Clip> edited = {{0, 0.1}, {*moved->start, *moved->end}};
    // Normalizing, applying and the overlap test must all keep a gap of exactly 0.2 s made from
    // those sums, rather than dropping the clip as too close.
    EXPECT_EQ(clip_rules::normalize_clips(edited), edited);
    EXPECT_EQ(clip_rules::clips_to_apply(edited, none, 100), edited);
    EXPECT_FALSE(clip_rules::overlaps_existing({{0, 0.1}}, {0.3, 1}));
}
