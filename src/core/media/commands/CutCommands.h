#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// The ffmpeg command lines of the cut job, one builder per step, each taking its options by name:
//
//     cut_commands::exact_clip({.ffmpeg = tool, .input = video, .start = 4.0, .length = 2.5,
//                               .output = clip});
//
// Times go through the one number format. Every list starts with the tool's path and "-y".
namespace cut_commands {

// A clip re-encoded from its very first frame: the seek stands before "-i", so the tool decodes
// from the key frame before `start`, drops everything earlier and the clip's cost follows its
// length. Pictures with the edit encoder settings, sound as PCM (cut to the sample; the join
// encodes it once), text subtitles as SRT.
struct ExactClipOptions {
    QString ffmpeg{};
    QString input{};
    double start = 0.0;
    double length = 0.0;
    QStringList input_options{};   // before "-i" (generated time stamps for AVI and raw streams)
    QStringList filters{};         // joined into one "-vf" chain; none when empty
    QStringList subtitle_maps{};   // "-map" "0:s:N" pairs of the text subtitle streams to keep
    QString output{};
    // What the pictures keep of the source's description, after the encoder settings
    // (encoder_policy::source_keeping_args: colour description, field coding); none when empty.
    QStringList source_keeping{};
};
QStringList exact_clip(const ExactClipOptions& options);

// A clip copied untouched from a key frame at `start`. Without `length` it runs to the end of
// the video.
struct LosslessClipOptions {
    QString ffmpeg{};
    QString input{};
    double start = 0.0;
    std::optional<double> length{};
    QString output{};
};
QStringList lossless_clip(const LosslessClipOptions& options);

// Joins the clips named in a concat list (run in the list's folder, `list` being its name).
// `lossless` copies every stream; otherwise the pictures are copied and the sound encoded once.
// `subtitle_codec`: the text subtitle encoder of the output's container, "-sn" when that holds
// none (`drop_subtitles`), nothing when the clips carry no subtitles.
struct JoinOptions {
    QString ffmpeg{};
    QString list{};
    bool lossless = false;
    QString subtitle_codec{};
    bool drop_subtitles = false;
    QString output{};
    // The copied video's sample entry ("-tag:v", see output_container::video_tag_to_keep); the
    // muxer's own when empty.
    QString video_tag{};
};
QStringList join(const JoinOptions& options);

// The pictures of one edge of a smart cut (or of a whole short clip), re-encoded with `encoder`
// (encoder_policy::matching_video_args: the source's codec, profile, level, pixel format and
// picture reorder depth) so that they join the copied key-frame run, written as an MPEG-TS
// (parameter sets in band). `frames` pictures from the first one at or after `start`.
struct EdgeOptions {
    QString ffmpeg{};
    QString input{};
    double start = 0.0;
    long long frames = 0;
    QStringList encoder{};
    QString output{};
};
QStringList smart_edge(const EdgeOptions& options);

// The untouched packets of a smart cut's middle: `frames` packets from the key frame at `start`
// (a closed GOP holds exactly the pictures up to the next kept key frame), as an MPEG-TS. The
// seek goes to `seek`, a little past the key frame, so that a rounded time never lands on the
// key frame before it; a stream copy keeps the key frame the seek found.
struct MiddleOptions {
    QString ffmpeg{};
    QString input{};
    double seek = 0.0;
    long long frames = 0;
    QString output{};
};
QStringList smart_middle(const MiddleOptions& options);

// Everything of a smart-cut clip but its pictures: the sound as PCM, cut to the sample, and the
// text subtitles, from `start` for `length` seconds.
struct SoundOptions {
    QString ffmpeg{};
    QString input{};
    double start = 0.0;
    double length = 0.0;
    QStringList subtitle_maps{};
    QString output{};
};
QStringList smart_sound(const SoundOptions& options);

// The final mux of a smart cut: the pictures of the `video_list` concat list copied, the sound of
// the `sound_list` (when there is one) encoded once, the subtitles as for join().
struct SmartJoinOptions {
    QString ffmpeg{};
    QString video_list{};
    QString sound_list{};
    QString subtitle_codec{};
    bool drop_subtitles = false;
    QString output{};
    // As for join().
    QString video_tag{};
};
QStringList smart_join(const SmartJoinOptions& options);

// One line of a concat list: "file '{path}'", the path with forward slashes and every single
// quote written as '\''; with a duration, a second line "duration {seconds}".
QString concat_entry(const QString& path, std::optional<double> duration = std::nullopt);

}  // namespace cut_commands
