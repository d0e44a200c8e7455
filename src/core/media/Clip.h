#pragma once

#include <utility>
#include <vector>

// A range of a video, its start and end in seconds from the file's start: a clip a cut keeps, a
// stretch a packet scan reads.
using Clip = std::pair<double, double>;

// The ranges a cut keeps: entries whose end is not after their start (or that are not finite)
// are dropped, the rest sorted by start and overlapping or touching ranges merged.
std::vector<Clip> normalized_clips(const std::vector<Clip>& clips);
