#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "core/media/Clip.h"

// Where a video's key frames lie, for cuts that copy the stream instead of re-encoding it: such
// a cut can only begin on a key frame, and only on one that decodes on its own. Every time is on
// the program's clock (seconds from the file's start; see smart_cut).
namespace keyframes {

// Times, ascending, of the key frames a copy can start at (smart_cut::clean_keys): read from the
// packet flags of the whole first video stream (nothing is decoded). Throws the runner's errors
// when ffprobe fails.
std::vector<double> read_times(const QString& path);

// The key frames a stream copy of `clips` needs, without reading the whole file: for each clip
// the one at or before its start and the first one at or after its end (when there is one),
// read from short stretches of packets after a seek to each edge. A long stretch without key
// frames is read again over a longer span, up to `duration`. Sorted, ascending; suits snap().
// `origin` is the file's start time when the caller knows it (read otherwise). Throws the
// runner's errors when ffprobe fails.
std::vector<double> read_times_near(const QString& path, const std::vector<Clip>& clips, double duration,
    std::optional<double> origin = std::nullopt);

// The ranges a stream copy can cut: each start moves back to the key frame at or before it, each
// end forward to the next key frame at or after it (or to `duration`, past the last one), so
// nothing the user chose is lost; ranges that now overlap or touch are merged. Empty when there
// is no key frame.
std::vector<Clip> snap(const std::vector<Clip>& segments, const std::vector<double>& keyframe_times, double duration);

} // namespace keyframes
