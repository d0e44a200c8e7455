#pragma once

#include <QString>
#include <QStringList>

#include "core/model/ExportPreset.h"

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

}  // namespace encoder_policy
