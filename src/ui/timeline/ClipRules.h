#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/model/EditGraph.h"

// The rules for the clips a user keeps on the timeline, as functions of plain values: the
// timeline widget decides nothing about clips itself, it calls these.
//
// Saved clips are kept in ascending order of start, each at least MIN_CLIP_GAP away from its
// neighbours (their "protected edges"); a video of `duration` <= 0 has no room for any clip.
namespace clip_rules {

inline constexpr double MIN_CLIP_GAP = 0.2;
inline constexpr double DEFAULT_NEW_CLIP_DURATION = 5.0;
inline constexpr double MIN_NEW_CLIP_DURATION = 1.0;
// An edge drag never makes a clip shorter than this.
inline constexpr double MIN_EDGE_CLIP_LENGTH = 0.1;
// Times this close count as equal when clips are compared with their gaps: a clip edge put on a
// frame boundary may lie a rounding error short of an edge computed as a sum.
inline constexpr double TIME_TOLERANCE = 1e-6;

// The frame boundaries of a video, where clip edges land: k / fps for whole k, and the video's
// end (which need not lie on one). Without a frame rate (0, negative or not finite) every time
// is a boundary: nothing snaps.
struct FrameGrid {
    double fps = 0.0;
    double duration = 0.0;

    bool snaps() const;
    // The boundary nearest to `time` (ties to the later one), within 0..duration.
    double nearest(double time) const;
    // The first boundary at or after `time`; the end of the video past the last one.
    double at_or_after(double time) const;
    // The last boundary at or before `time`; the end of the video from there on.
    double at_or_before(double time) const;
};

// The selection being edited: a clip's start and end, either of which may be absent.
struct Selection {
    std::optional<double> start;
    std::optional<double> end;
    friend bool operator==(const Selection&, const Selection&) = default;
};

// Why no clip was made at the playhead.
enum class Refusal {
    protected_area,  // the playhead lies on or beside another clip
    no_space,        // less than MIN_NEW_CLIP_DURATION free after the playhead
    overlap,         // the new clip would reach into another one
};

// A clip made at the playhead, or why there is none.
struct NewClip {
    std::optional<Clip> clip;
    std::optional<Refusal> refusal;
};

// Entries whose end is after their start (both finite), sorted by start; equal starts keep their
// order. Overlaps stay.
std::vector<Clip> sort_clips(const std::vector<Clip>& clips);
// Stretches found in the video turned into clips: edges on the nearest frame boundaries, parts
// closer than MIN_CLIP_GAP joined into one, and parts shorter than MIN_EDGE_CLIP_LENGTH dropped.
std::vector<Clip> clips_from_stretches(const std::vector<Clip>& stretches, const FrameGrid& grid);

// Sorted, then each entry kept only if it starts at least MIN_CLIP_GAP after the end of the last
// kept one. Nothing is merged or shortened.
std::vector<Clip> normalize_clips(const std::vector<Clip>& clips);

// The free stretch around `position` between the protected zones of the clips (each clip widened
// by MIN_CLIP_GAP on both sides, within 0..duration). A position inside a zone gives an inverted
// window (lower > upper): there is no room at all.
std::pair<double, double> free_window(const std::vector<Clip>& clips, double duration, double position);

// Whether `candidate` comes closer than MIN_CLIP_GAP to a clip other than `excluded_index`.
bool overlaps_existing(const std::vector<Clip>& clips, const Clip& candidate, std::optional<int> excluded_index = {});

// A new clip starting at the playhead (kept within 0..duration): DEFAULT_NEW_CLIP_DURATION long
// where there is room, else MIN_NEW_CLIP_DURATION, else refused. With a frame grid both edges
// lie on the frame boundaries nearest to where they would be, inside the free window.
NewClip clip_at_playhead(const std::vector<Clip>& clips, double duration, double playhead, const FrameGrid& grid = {});

// A new clip ending at the playhead (kept within 0..duration), the mirror of clip_at_playhead:
// DEFAULT_NEW_CLIP_DURATION long where there is room before it, else MIN_NEW_CLIP_DURATION,
// else refused for the same reasons.
NewClip clip_ending_at_playhead(
    const std::vector<Clip>& clips, double duration, double playhead, const FrameGrid& grid = {});

// `clip` added to the sorted list; the list and the new clip's index in it.
std::pair<std::vector<Clip>, int> insert_clip(std::vector<Clip> clips, const Clip& clip);

// How far a selection from `start` to `end` may reach: for the clip at `excluded_index`, up to
// its neighbours' protected edges; for a free selection, up to the protected edges of the clips
// wholly before and after it. 0..duration when a bound is absent.
std::pair<double, double> selection_limits(const std::vector<Clip>& clips, double duration,
    std::optional<double> start, std::optional<double> end, std::optional<int> excluded_index);

// The selection after its start is dragged to `seconds` (the end is pushed along, never past the
// upper limit); absent when nothing may move. `active_index`: the saved clip being edited. With a
// frame grid the edges that move land on frame boundaries within the limits.
std::optional<Selection> drag_start(const std::vector<Clip>& clips, double duration, const Selection& selection,
    std::optional<int> active_index, double seconds, const FrameGrid& grid = {});
// The same for the end; an end dragged back over its start settles MIN_EDGE_CLIP_LENGTH after it.
std::optional<Selection> drag_end(const std::vector<Clip>& clips, double duration, const Selection& selection,
    std::optional<int> active_index, double seconds, const FrameGrid& grid = {});

// The list the cut receives: the saved clips plus a complete free selection, each kept within
// 0..duration, normalised. Empty when nothing is left.
std::vector<Clip> clips_to_apply(const std::vector<Clip>& clips, std::optional<Clip> draft, double duration);

// The clips after deleting the active one (the last one when none is active).
std::vector<Clip> remove_clip(std::vector<Clip> clips, std::optional<int> active_index);

} // namespace clip_rules
