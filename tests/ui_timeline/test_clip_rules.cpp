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

constexpr double EPS = 1e-9;
constexpr auto none = std::nullopt;

const std::vector<Clip> TWO = {{10, 15}, {30, 40}};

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
    for (const DragCase& c : cases)
        expect_selection(clip_rules::drag_start(c.clips, c.duration, c.selection, c.active, c.seconds), c.expected, c.name);
}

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

TEST(ClipRules, ClipAtPlayhead)
{
    struct Case {
        const char* name;
        std::vector<Clip> clips;
        double playhead;
        std::optional<Clip> clip;
        std::optional<Refusal> refusal;
    } const cases[] = {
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
    for (const Case& c : cases) {
        const clip_rules::NewClip made = clip_rules::clip_at_playhead(c.clips, 100, c.playhead);
        EXPECT_EQ(made.clip, c.clip) << c.name;
        EXPECT_EQ(made.refusal, c.refusal) << c.name;
    }
}

TEST(ClipRules, ClipEndingAtPlayhead)
{
    struct Case {
        const char* name;
        std::vector<Clip> clips;
        double playhead;
        std::optional<Clip> clip;
        std::optional<Refusal> refusal;
    } const cases[] = {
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
    for (const Case& c : cases) {
        const clip_rules::NewClip made = clip_rules::clip_ending_at_playhead(c.clips, 100, c.playhead);
        EXPECT_EQ(made.clip, c.clip) << c.name;
        EXPECT_EQ(made.refusal, c.refusal) << c.name;
    }
}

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
