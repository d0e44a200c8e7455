#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "core/model/EditGraph.h"

// Where a video's key frames lie, for cuts that copy the stream instead of re-encoding it: such
// a cut can only begin on a key frame.
namespace keyframes {

// Presentation times, in seconds and ascending, of the key frames of the first video stream, read
// from the packet flags (nothing is decoded). Throws the runner's errors when ffprobe fails.
std::vector<double> read_times(const QString& path);

// The key frames a stream copy of `clips` needs, without reading the whole file: for each clip
// the one at or before its start and the first one at or after its end (when there is one),
// read from short stretches of packets after a seek to each edge. A long stretch without key
// frames is read again over a longer span, up to `duration`. Sorted, ascending; suits snap().
// Throws the runner's errors when ffprobe fails.
std::vector<double> read_times_near(const QString& path, const std::vector<Clip>& clips, double duration);

// The ffprobe arguments that list the video packets of the stretches `from`..`from + span`.
QStringList packets_near_command(const QString& ffprobe, const QString& path, const std::vector<double>& from, double span);

// How far the first key frame's decoding time lies before its presentation time (the reorder
// delay of B-frames), from the first packets of the first video stream; 0 when unknown. A stream
// copy ends by decoding times, so a range that must stop before a key frame stops this much
// earlier.
double decode_delay(const QString& path);

// The same, parsed from ffprobe's "pts_time,flags" lines; packets without a time are skipped.
std::vector<double> parse_packet_lines(const QString& text);

// The ranges a stream copy can cut: each start moves back to the key frame at or before it, each
// end forward to the next key frame at or after it (or to `duration`, past the last one), so
// nothing the user chose is lost; ranges that now overlap or touch are merged. Empty when there
// is no key frame.
std::vector<Clip> snap(const std::vector<Clip>& segments, const std::vector<double>& keyframe_times, double duration);

} // namespace keyframes
