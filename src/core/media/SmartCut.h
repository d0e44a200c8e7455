#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/media/EncoderPolicy.h"
#include "core/media/VideoMetadata.h"
#include "core/model/EditGraph.h"

// The smart cut: a clip is re-encoded only from its start to its first key frame and from its
// last key frame to its end; the packets in between are copied untouched. This module reads what
// that needs from the source (packet times and key flags near the clips, the stream's encoder
// parameters) and decides, per clip, which pictures are encoded and which copied. The cut job
// runs the commands (see cut_commands).
namespace smart_cut {

// One packet of the first video stream: its presentation time in seconds (exact from the stream's
// time base) and whether it starts a key frame.
struct Packet {
    double pts = 0.0;
    bool key = false;
    friend bool operator==(const Packet&, const Packet&) = default;
};

// What ffprobe tells about the first video stream and its packets over the clips' ranges.
struct Scan {
    encoder_policy::StreamMatch stream;
    std::vector<Packet> packets;  // in file (decoding) order, interval after interval
};

// ffprobe's arguments for the scan: the packets of the first video stream from the key frame
// before each clip to a little after its end, and the stream's codec parameters.
QStringList scan_command(const QString& ffprobe, const QString& path, const std::vector<Clip>& clips);

// The scan from ffprobe's compact output ("packet|pts=..|flags=K_", "stream|codec_name=..|...").
Scan parse_scan(const QString& text);

// Runs the scan; throws the runner's errors.
Scan read_scan(const QString& path, const std::vector<Clip>& clips);

// Why a source cannot be smart-cut at all (Spanish, for the log), or nothing when it can:
// codec, container, rotation, pixel shape, odd sides, parameters the encoder cannot match.
std::optional<QString> unsuitable_source(const VideoMetadata& metadata, const encoder_policy::StreamMatch& stream);

// True when some picture follows a key frame in decoding order but is shown before it (open GOP:
// it refers to the GOP before, so a copy cannot start at that key frame).
bool has_open_gop(const std::vector<Packet>& packets);

// One part of a clip's pictures: `frames` pictures from the one at `start`, either re-encoded or
// copied (then `start` is a key frame and the tool seeks to `seek`, a little past it, where the
// seek lands on that key frame and no other). `at` is where the part's first picture lies, in seconds from the clip's start.
struct Piece {
    bool copy = false;
    double start = 0.0;
    double seek = 0.0;
    long long frames = 0;
    double at = 0.0;
    friend bool operator==(const Piece&, const Piece&) = default;
};

// The parts of one clip (start, end) over the scanned packets: a re-encoded head up to the first
// key frame at or after the start, the copied run up to the last key frame before the end, a
// re-encoded tail. Without two key frames inside the clip (a clip shorter than two key-frame
// intervals), or with key frames too close for a seek to tell apart, the clip is one
// re-encoded part. Parts without pictures are left out; empty when
// the clip holds no picture.
std::vector<Piece> plan_clip(const Clip& clip, const std::vector<Packet>& packets);

// Where the last picture of a clip stops being shown: the time of the first picture at or after
// the clip's end, past the last picture one picture's length after it (the clip's end when
// nothing tells). A clip whose first picture lies after its start keeps exactly that many
// pictures' worth of time, so the next clip's pictures and sound begin right after them.
double picture_end(const Clip& clip, const std::vector<Packet>& packets);

}  // namespace smart_cut
