#include "core/media/Keyframes.h"

#include <algorithm>
#include <cmath>

#include "core/media/SmartCut.h"

namespace keyframes {


std::vector<double> read_times(const QString& path)
{
    return smart_cut::clean_keys(smart_cut::read_whole_scan(path).packets);
}

std::vector<double> read_times_near(const QString& path, const std::vector<Clip>& clips, double duration,
    std::optional<double> origin)
{
    const std::vector<Clip> ranges = normalized_clips(clips);
    if (ranges.empty())
        return {};
    // Each stretch starts at the key frame at or before a clip's start and runs past its end;
    // a clip whose end has no usable key frame after it within the stretch is read again over
    // a longer span.
    double span = 12.0;
    smart_cut::Scan scan = smart_cut::read_scan(path, ranges, span, origin);
    for (;;) {
        const std::vector<double> keys = smart_cut::clean_keys(scan.packets);
        std::vector<Clip> missing;
        for (const Clip& clip : ranges) {
            if (std::lower_bound(keys.begin(), keys.end(), clip.second - smart_cut::kTimeTolerance) == keys.end())
                missing.push_back(clip);
        }
        if (missing.empty() || span >= std::max(duration, 0.0))
            return keys;
        span *= 4;
        const smart_cut::Scan more = smart_cut::read_scan(path, missing, span, scan.origin);
        scan.packets.insert(scan.packets.end(), more.packets.begin(), more.packets.end());
    }
}

std::vector<Clip> snap(const std::vector<Clip>& segments, const std::vector<double>& keyframe_times, double duration)
{
    if (keyframe_times.empty())
        return {};
    const double tolerance = smart_cut::kTimeTolerance;
    std::vector<Clip> snapped;
    for (const Clip& clip : normalized_clips(segments)) {
        // The last key frame at or before the start (the first one when the start lies before it).
        auto after_start = std::upper_bound(keyframe_times.begin(), keyframe_times.end(), clip.first + tolerance);
        const double start = after_start == keyframe_times.begin() ? keyframe_times.front() : *std::prev(after_start);
        // The first key frame at or after the end, or the end of the video.
        auto at_end = std::lower_bound(keyframe_times.begin(), keyframe_times.end(), clip.second - tolerance);
        double end = at_end == keyframe_times.end() ? std::max(duration, clip.second) : *at_end;
        if (end <= start)
            continue;
        snapped.emplace_back(start, end);
    }
    return normalized_clips(snapped);
}

} // namespace keyframes
