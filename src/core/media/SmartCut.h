#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/media/Clip.h"
#include "core/media/EncoderPolicy.h"
#include "core/media/VideoMetadata.h"

// The smart cut: a clip is re-encoded only from its start to its first key frame and from its
// last key frame to its end; the packets in between are copied untouched. This module reads what
// that needs from the source (packet times and key flags near the clips, the stream's encoder
// parameters) and decides, per clip, which pictures are encoded and which copied. The cut job
// runs the commands (see cut_commands).
//
// One clock. Every time here is on the program's clock: seconds from the file's start, the
// origin that ffmpeg's "-ss" counts from and players show as 0. ffprobe reports packet times on
// the file's own clock, which starts at the container's start time (0.5 s for a capture, 1.4 s
// for an MPEG-TS, ten minutes for a recording that kept its time stamps); the scan subtracts it
// once, so that clip edges, packet times and the times written into commands all agree. Where
// a command must name a file's own time stamps (a stream copy with "-copyts"), absolute() adds
// the origin back.
namespace smart_cut {

// How far a container may round a picture's time: Matroska and FLV store milliseconds, so a
// picture at 1001/30000 s reads 0.033. An edge within this much after a picture still takes it.
inline constexpr double kTimeTolerance = 0.001;

// One packet of the first video stream: its presentation time in seconds on the program's clock
// (exact from the stream's time base) and whether it starts a key frame.
struct Packet {
    double pts = 0.0;
    bool key = false;
    friend bool operator==(const Packet&, const Packet&) = default;
};

// What ffprobe tells about the first video stream and its packets over the clips' ranges.
struct Scan {
    encoder_policy::StreamMatch stream;
    double origin = 0.0;          // the container's start time on the file's own clock
    QString field_order{};        // "progressive", "tt", "bb", ... (empty: not reported)
    std::vector<Packet> packets;  // in file (decoding) order, stretch after stretch

    double absolute(double program_time) const { return program_time + origin; }
};

// The container's start time ("format=start_time"); 0 when the file does not tell.
double read_origin(const QString& path);

// ffprobe's arguments for the packets of the first video stream over the given stretches
// (program clock: from the key frame at or before each `first` to a little after its `second`)
// and the stream's codec parameters; `origin` turns the stretches into the file's own times.
// Without stretches, every packet of the file.
QStringList scan_command(const QString& ffprobe, const QString& path, const std::vector<Clip>& stretches, double origin);

// The scan from ffprobe's compact output ("packet|pts=..|flags=K_", "stream|codec_name=..|..."),
// its packet times moved onto the program's clock by `origin`.
Scan parse_scan(const QString& text, double origin = 0.0);

// The packets from the key frame before each clip to a little after its end (`past_end`
// seconds), on the clock that starts at `origin` (the file's start time; read first when the
// caller does not know it). A stretch whose seek did not land at or before its clip's start is
// read again from the file's start. Throws the runner's errors.
Scan read_scan(const QString& path, const std::vector<Clip>& clips, double past_end = 1.0,
    std::optional<double> origin = std::nullopt);
// The same over the whole file.
Scan read_whole_scan(const QString& path);

// Why a source cannot be smart-cut at all (Spanish, for the log), or nothing when it can:
// codec, container, rotation, pixel shape, odd sides, parameters the encoder cannot match.
std::optional<QString> unsuitable_source(const VideoMetadata& metadata, const encoder_policy::StreamMatch& stream);

// True when some picture follows a key frame in decoding order but is shown before it (open GOP:
// it refers to the GOP before, so a copy cannot start at that key frame).
bool has_open_gop(const std::vector<Packet>& packets);

// The key frames a copy can start at, ascending: those whose following pictures (in decoding
// order, up to the next key frame) are all shown after them, so that they decode on their own.
// An open GOP's key frame, whose leading pictures refer to the GOP before, is left out.
std::vector<double> clean_keys(const std::vector<Packet>& packets);

// Every picture time of the scan, ascending, without repeats.
std::vector<double> picture_times(const std::vector<Packet>& packets);

// The pictures a clip (start, end) keeps: those shown from `start` on and before `end`, each
// edge taking a picture that lies within kTimeTolerance after it.
long long pictures_in(const std::vector<double>& times, double start, double end);

// One part of a clip's pictures: `frames` pictures from the one at `start` (a picture's exact
// time), either re-encoded or copied (then `start` is a key frame). `at` is where the part's
// first picture lies, in seconds from the clip's start.
struct Piece {
    bool copy = false;
    double start = 0.0;
    long long frames = 0;
    double at = 0.0;
    friend bool operator==(const Piece&, const Piece&) = default;
};

// The parts of one clip (start, end) over the scanned packets: a re-encoded head up to the first
// key frame at or after the start, the copied run up to the last key frame before the end, a
// re-encoded tail. Without two key frames inside the clip (a clip shorter than two key-frame
// intervals) the clip is one re-encoded part. Parts without pictures are left out; empty when
// the clip holds no picture.
std::vector<Piece> plan_clip(const Clip& clip, const std::vector<Packet>& packets);

// Where the last picture of a clip stops being shown: the time of the first picture at or after
// the clip's end, past the last picture one picture's length after it (the clip's end when
// nothing tells). A clip whose first picture lies after its start keeps exactly that many
// pictures' worth of time, so the next clip's pictures and sound begin right after them.
double picture_end(const Clip& clip, const std::vector<Packet>& packets);

// Where a stream copy must seek (on the file's own clock) to begin on the key frame at
// `key_time` (program clock): just past it, or, with `aim_late`, 3/23 s further, since in
// containers indexed by presentation time without ffmpeg's support for seeking by it (Matroska)
// ffmpeg aims that much earlier than asked when the video holds B-frames. The copy is checked
// afterwards (see the cut job), so a wrong guess costs a retry, never a wrong cut.
double copy_seek(const Scan& scan, double key_time, bool aim_late);

// Which target to try first for this file (see copy_seek).
bool aims_late_first(const QString& format_name, int reorder_depth);

}  // namespace smart_cut
