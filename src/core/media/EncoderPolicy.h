#pragma once

#include <QString>
#include <QStringList>

#include "core/media/VideoMetadata.h"
#include "core/media/ExportPreset.h"

// How the program encodes video it writes: one place for the codec, its speed/quality trade and
// the pixel format, so the cut, the crop and the export cannot drift apart.
namespace encoder_policy {

// The encoder for every re-encoded picture: H.264, which every player reads.
inline const QString video_codec = QStringLiteral("libx264");
// Edits that replace the project's video (cut, crop) keep it visually lossless.
inline constexpr int edit_crf = 18;
inline const QString edit_preset = QStringLiteral("medium");
// 8-bit 4:2:0: effects such as colorbalance, curves and lut3d (and 10-bit sources) would otherwise
// make the encoder pick 4:4:4 or 10-bit, which most players cannot decode.
inline const QString pixel_format = QStringLiteral("yuv420p");
// The sound of encoded outputs.
inline const QString audio_codec = QStringLiteral("aac");
inline const QString audio_bitrate = QStringLiteral("192k");

// What an export preset asks of the encoder: LOSSLESS 15 / "slow", HIGH_QUALITY 18 / "medium",
// LIGHT 23 / "fast"; any other value 18 / "medium". "Lossless" means visually lossless, not CRF 0.
struct X264Quality {
    int crf = edit_crf;
    QString preset = edit_preset;
    friend bool operator==(const X264Quality&, const X264Quality&) = default;
};
X264Quality export_quality(ExportPreset preset);

// "-c:v libx264 -preset <preset> -crf <crf> -pix_fmt yuv420p".
QStringList video_args(int crf = edit_crf, const QString& preset = edit_preset);

// What pictures must share with a stream they are joined to without re-encoding it: the decoder
// reads both with one set of expectations.
struct StreamMatch {
    QString codec{};          // ffprobe's codec name: "h264" or "hevc"
    QString profile{};        // ffprobe's profile name: "High", "Main", "Constrained Baseline", ...
    int level = 0;          // ffprobe's level (H.264: 40 for 4.0); 0 or less leaves it to the encoder
    QString pix_fmt{};        // "yuv420p"
    int reorder_depth = 0;  // pictures the decoder holds back for reordering (B-frames): 0, 1 or 2
};

// The encoder arguments for pictures that join such a stream, at the edit quality; empty when
// this program cannot encode a match (another codec, profile or pixel format, a deeper reorder).
// The reorder depth must be equal: a deeper one would decode a picture of the copied run after a
// later one, a shallower one leaves a gap in the decoding times.
QStringList matching_video_args(const StreamMatch& match);

// What a re-encoded copy of a whole picture keeps of its source's description.
//
// The colour description: "-color_primaries", "-color_trc", "-colorspace" and "-color_range",
// each with the source's value, and only for values the encoder knows (an unknown or reserved
// one, or an RGB matrix that the conversion to pixel_format replaces, is left out).
QStringList colour_args(const VideoMetadata& source);
// The filter that keeps a full-range source full range through the conversion to pixel_format:
// "scale=out_range=pc", last in the chain; nothing for any other source. Without it the levels
// would be squeezed to the limited range while the tag still says full.
QStringList range_filters(const VideoMetadata& source);
// Whether the source's pictures are interlaced: its field order is "tt", "bb", "tb" or "bt".
bool is_interlaced(const VideoMetadata& source);
// Whether an interlaced source is written progressive all the same, because its pictures are
// turned (a display rotation, which ffmpeg applies when it decodes) or rescaled to square pixels
// on the way (frame_geometry::to_display_filters): either mixes the fields.
bool interlace_is_lost(const VideoMetadata& source);
// For an interlaced source whose fields survive, the encoder codes the fields apart, in the
// source's order: "-flags +ilme+ildct -top 1" (top field first: "tt", "tb") or "-top 0" ("bb",
// "bt"); nothing otherwise.
QStringList interlace_args(const VideoMetadata& source);
// colour_args followed by interlace_args: what follows video_args() for such a copy.
QStringList source_keeping_args(const VideoMetadata& source);

}  // namespace encoder_policy
