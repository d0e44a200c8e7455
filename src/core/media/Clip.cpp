/*
 * Filters, sorts and merges the ranges, one pass each.
 */
#include "core/media/Clip.h"

#include <algorithm>
#include <cmath>

std::vector<Clip> normalized_clips(const std::vector<Clip>& clips)
{
    std::vector<Clip> valid;
    for (const Clip& clip : clips) {
        // A range must end after it starts; NaN never does.
        if (std::isfinite(clip.first) && std::isfinite(clip.second) && clip.second > clip.first)
            valid.push_back(clip);
    }
    std::stable_sort(valid.begin(), valid.end(), [](const Clip& a, const Clip& b) { return a.first < b.first; });
    std::vector<Clip> merged;
    for (const Clip& clip : valid) {
        // Example: (0,5), (5,8), (9,10) give (0,8) and (9,10): a start equal to the last end
        // merges, and only a gap keeps ranges apart.
        if (merged.empty() || clip.first > merged.back().second)
            merged.push_back(clip);
        else
            merged.back().second = std::max(merged.back().second, clip.second);
    }
    return merged;
}
