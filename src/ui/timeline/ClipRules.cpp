#include "ui/timeline/ClipRules.h"

#include <algorithm>
#include <cmath>

namespace clip_rules {

namespace {

bool valid_index(std::optional<int> index, const std::vector<Clip>& list)
{
    return index && *index >= 0 && std::size_t(*index) < list.size();
}

bool by_start(const Clip& a, const Clip& b)
{
    return a.first < b.first;
}

// Frame counts this close to a whole number are that number: k / fps * fps comes back a rounding
// error away from k.
constexpr double FRAME_TOLERANCE = 1e-6;

} // namespace

bool FrameGrid::snaps() const
{
    return std::isfinite(fps) && fps > 0.0 && std::isfinite(duration) && duration > 0.0;
}

double FrameGrid::nearest(double time) const
{
    if (!snaps())
        return time;
    const double clamped = std::clamp(time, 0.0, duration);
    const double boundary = std::min(duration, std::floor(clamped * fps + 0.5) / fps);
    // The end of the video is a boundary of its own, off the grid.
    return duration - clamped < std::fabs(clamped - boundary) ? duration : boundary;
}

double FrameGrid::at_or_after(double time) const
{
    if (!snaps())
        return time;
    return std::min(duration, std::max(0.0, std::ceil(time * fps - FRAME_TOLERANCE) / fps));
}

double FrameGrid::at_or_before(double time) const
{
    if (!snaps())
        return time;
    if (time >= duration)
        return duration;
    return std::max(0.0, std::floor(time * fps + FRAME_TOLERANCE) / fps);
}

std::vector<Clip> sort_clips(const std::vector<Clip>& clips)
{
    std::vector<Clip> sorted;
    sorted.reserve(clips.size());
    for (const auto& [start, end] : clips) {
        if (std::isfinite(start) && std::isfinite(end) && end > start)
            sorted.emplace_back(start, end);
    }
    std::stable_sort(sorted.begin(), sorted.end(), by_start);
    return sorted;
}

std::vector<Clip> clips_from_stretches(const std::vector<Clip>& stretches, const FrameGrid& grid)
{
    std::vector<Clip> joined;
    for (const Clip& stretch : sort_clips(stretches)) {
        const Clip clip{grid.nearest(stretch.first), grid.nearest(stretch.second)};
        if (!joined.empty() && clip.first - joined.back().second < MIN_CLIP_GAP - TIME_TOLERANCE)
            joined.back().second = std::max(joined.back().second, clip.second);
        else
            joined.push_back(clip);
    }
    std::erase_if(joined, [](const Clip& clip) { return clip.second - clip.first < MIN_EDGE_CLIP_LENGTH - TIME_TOLERANCE; });
    return joined;
}

std::vector<Clip> normalize_clips(const std::vector<Clip>& clips)
{
    std::vector<Clip> kept;
    for (const Clip& clip : sort_clips(clips)) {
        if (kept.empty() || clip.first >= kept.back().second + MIN_CLIP_GAP - TIME_TOLERANCE)
            kept.push_back(clip);
    }
    return kept;
}

std::pair<double, double> free_window(const std::vector<Clip>& clips, double duration, double position)
{
    double lower = 0.0;
    double upper = duration;
    for (const auto& [start, end] : clips) {
        const double zone_start = std::max(0.0, start - MIN_CLIP_GAP);
        const double zone_end = std::min(duration, end + MIN_CLIP_GAP);
        if (zone_start <= position && position <= zone_end)
            return {zone_end, zone_start};  // inverted: no room at all
        if (zone_end <= position) {
            lower = std::max(lower, zone_end);
        } else if (zone_start >= position) {
            upper = std::min(upper, zone_start);
            break;
        }
    }
    return {lower, upper};
}

bool overlaps_existing(const std::vector<Clip>& clips, const Clip& candidate, std::optional<int> excluded_index)
{
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (excluded_index && *excluded_index == int(i))
            continue;
        const auto [a, b] = clips[i];
        if (candidate.first < b + MIN_CLIP_GAP - TIME_TOLERANCE && candidate.second > a - MIN_CLIP_GAP + TIME_TOLERANCE)
            return true;
    }
    return false;
}

NewClip clip_at_playhead(const std::vector<Clip>& clips, double duration, double playhead, const FrameGrid& grid)
{
    const double playhead_time = std::clamp(playhead, 0.0, std::max(0.0, duration));
    const auto [lower, upper] = free_window(clips, duration, playhead_time);
    if (playhead_time < lower || playhead_time >= upper)
        return {std::nullopt, Refusal::protected_area};
    // The frame boundary nearest to the playhead, kept inside the free window.
    double start = grid.nearest(playhead_time);
    if (start < lower)
        start = grid.at_or_after(lower);
    if (start >= upper)
        start = grid.at_or_before(playhead_time);
    if (start < lower - TIME_TOLERANCE || start >= upper)
        return {std::nullopt, Refusal::no_space};
    const double last_end = grid.at_or_before(upper);
    const double room = last_end - start;
    std::optional<Clip> clip;
    const auto end_after = [&](double length) {
        return grid.snaps() ? std::min(last_end, grid.nearest(start + length)) : start + length;
    };
    if (room >= DEFAULT_NEW_CLIP_DURATION)
        clip = Clip{start, end_after(DEFAULT_NEW_CLIP_DURATION)};
    else if (room >= MIN_NEW_CLIP_DURATION)
        clip = Clip{start, end_after(MIN_NEW_CLIP_DURATION)};
    else
        return {std::nullopt, Refusal::no_space};
    if (overlaps_existing(clips, *clip))
        return {std::nullopt, Refusal::overlap};
    return {clip, std::nullopt};
}

NewClip clip_ending_at_playhead(const std::vector<Clip>& clips, double duration, double playhead, const FrameGrid& grid)
{
    const double playhead_time = std::clamp(playhead, 0.0, std::max(0.0, duration));
    const auto [lower, upper] = free_window(clips, duration, playhead_time);
    if (playhead_time < lower || playhead_time > upper)
        return {std::nullopt, Refusal::protected_area};
    // The frame boundary nearest to the playhead, kept inside the free window.
    double end = grid.nearest(playhead_time);
    if (end > upper)
        end = grid.at_or_before(upper);
    const double first_start = grid.at_or_after(lower);
    const double room = end - first_start;
    std::optional<Clip> clip;
    const auto start_before = [&](double length) {
        return grid.snaps() ? std::max(first_start, grid.nearest(end - length)) : end - length;
    };
    if (room >= DEFAULT_NEW_CLIP_DURATION)
        clip = Clip{start_before(DEFAULT_NEW_CLIP_DURATION), end};
    else if (room >= MIN_NEW_CLIP_DURATION)
        clip = Clip{start_before(MIN_NEW_CLIP_DURATION), end};
    else
        return {std::nullopt, Refusal::no_space};
    if (overlaps_existing(clips, *clip))
        return {std::nullopt, Refusal::overlap};
    return {clip, std::nullopt};
}

std::pair<std::vector<Clip>, int> insert_clip(std::vector<Clip> clips, const Clip& clip)
{
    clips.push_back(clip);
    std::stable_sort(clips.begin(), clips.end(), by_start);
    const auto found = std::find(clips.begin(), clips.end(), clip);
    const int index = found != clips.end() ? int(found - clips.begin()) : int(clips.size()) - 1;
    return {std::move(clips), index};
}

std::pair<double, double> selection_limits(const std::vector<Clip>& clips, double duration,
    std::optional<double> start, std::optional<double> end, std::optional<int> excluded_index)
{
    double lower = 0.0;
    double upper = duration;
    if (!start || !end)
        return {lower, upper};
    if (valid_index(excluded_index, clips)) {
        const std::size_t i = std::size_t(*excluded_index);
        if (i > 0)
            lower = clips[i - 1].second + MIN_CLIP_GAP;
        if (i + 1 < clips.size())
            upper = clips[i + 1].first - MIN_CLIP_GAP;
        return {lower, upper};
    }
    for (const auto& [a, b] : clips) {
        if (b <= *start)
            lower = std::max(lower, b + MIN_CLIP_GAP);
        else if (a >= *end)
            upper = std::min(upper, a - MIN_CLIP_GAP);
    }
    return {lower, upper};
}

std::optional<Selection> drag_start(const std::vector<Clip>& clips, double duration, const Selection& selection,
    std::optional<int> active_index, double seconds, const FrameGrid& grid)
{
    if (duration <= 0.0)
        return std::nullopt;
    const auto [lower, upper] = selection_limits(clips, duration, seconds, selection.end, active_index);
    // The limits themselves need not lie on frame boundaries: edges stop at the boundaries
    // inside them.
    const double first_start = grid.at_or_after(lower);
    const double wanted = grid.nearest(std::min(seconds, duration));
    if (!selection.end)
        return Selection{std::max(first_start, wanted), std::nullopt};
    // The start stops MIN_EDGE_CLIP_LENGTH short of the upper limit, so the end it pushes along
    // never crosses the next clip's protected edge or the end of the video, and the saved clips
    // stay ordered. Where the limits leave no room for that, nothing moves.
    const double last_end = grid.at_or_before(upper);
    const double last_start = grid.at_or_before(last_end - MIN_EDGE_CLIP_LENGTH);
    const bool no_room = grid.snaps() ? last_start < first_start : upper - lower < MIN_EDGE_CLIP_LENGTH;
    if (no_room)
        return std::nullopt;
    const double start = std::max(first_start, std::min(wanted, last_start));
    const double end = std::max(grid.at_or_after(start + MIN_EDGE_CLIP_LENGTH), std::min(*selection.end, last_end));
    return Selection{start, end};
}

std::optional<Selection> drag_end(const std::vector<Clip>& clips, double duration, const Selection& selection,
    std::optional<int> active_index, double seconds, const FrameGrid& grid)
{
    if (duration <= 0.0)
        return std::nullopt;
    const double wanted = grid.nearest(std::max(0.0, std::min(seconds, duration)));
    if (!selection.start) {
        const double upper = selection_limits(clips, duration, selection.start, seconds, active_index).second;
        return Selection{std::nullopt, std::min(grid.at_or_before(upper), wanted)};
    }
    // An end dragged back over its start counts as lying at the start: only clips after the start
    // can then limit it, so it settles MIN_EDGE_CLIP_LENGTH after the start.
    const double start = *selection.start;
    const auto [lower, upper] = selection_limits(clips, duration, start, std::max(seconds, start), active_index);
    const double end = std::min(
        grid.at_or_before(upper), std::max(grid.at_or_after(std::max(start, lower) + MIN_EDGE_CLIP_LENGTH), wanted));
    // An end that could only land on or before its start leaves the selection as it is.
    if (!(end > start))
        return std::nullopt;
    return Selection{start, end};
}

std::vector<Clip> clips_to_apply(const std::vector<Clip>& clips, std::optional<Clip> draft, double duration)
{
    std::vector<Clip> list = clips;
    if (draft)
        list.push_back(*draft);
    // Clips loaded from a project may reach past the video (or there may be no video at all);
    // the cut only ever gets the parts that lie inside it.
    for (Clip& clip : list)
        clip = {std::max(0.0, clip.first), std::min(duration, clip.second)};
    return normalize_clips(list);
}

std::vector<Clip> remove_clip(std::vector<Clip> clips, std::optional<int> active_index)
{
    if (clips.empty())
        return clips;
    const std::size_t index = valid_index(active_index, clips) ? std::size_t(*active_index) : clips.size() - 1;
    clips.erase(clips.begin() + std::ptrdiff_t(index));
    return clips;
}

} // namespace clip_rules
