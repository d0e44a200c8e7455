#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

// The ffmpeg command lines of the cut job, one builder per step, each taking its options by name:
//
//     cut_commands::exact_clip({.ffmpeg = tool, .input = video, .start = 4.0, .length = 2.5,
//                               .output = clip});
//
// Times go through the one number format. Every list starts with the tool's path and "-y".
namespace cut_commands {

// The stream copies keep the file's own time stamps, moved this far later: a copy that starts
// at the file's very first picture keeps decoding times before it (B-frames), which MPEG-TS
// cannot store below 0. A copy's first time stamp minus this is where it began.
inline constexpr double copy_time_offset = 10.0;

// A clip re-encoded from its very first frame: the seek stands before "-i", so the tool decodes
// from the key frame before `start`, drops everything earlier and the clip's cost follows its
// length. Pictures with the edit encoder settings, sound as PCM (cut to the sample; the join
// encodes it once), text subtitles as SRT.
struct ExactClipOptions {
    QString ffmpeg{};
    QString input{};
    double start = 0.0;
    // Where the input seek goes when it must land well before `start` (a container without an
    // index, such as MPEG-TS, whose seek may land past the key frame the clip needs): the rest
    // of the way is decoded and dropped. None: the seek goes to `start` itself.
    std::optional<double> pre_seek{};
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

// The pictures of a lossless clip: `frames` packets of the first video stream copied untouched
// from the key frame the seek to `seek` lands on. `seek` is on the file's own clock (the command
// keeps the file's time stamps, "-copyts"), so the part's first time stamp tells where it really
// began; written as Matroska, which holds any codec.
struct LosslessVideoOptions {
    QString ffmpeg{};
    QString input{};
    double seek = 0.0;
    long long frames = 0;
    QString output{};
    // When set, the copy's first packet is also written here (ffmpeg's framecrc listing): where
    // the copy really began, read without another run (see copy_landing).
    QString landing{};
};
QStringList lossless_video(const LosslessVideoOptions& options);

// Everything of a lossless clip but its pictures: every audio and subtitle stream copied, from
// the first packet at or after `from` to the last one before `to` (both on the file's own clock;
// none: from the file's start / to its end).
struct LosslessSoundOptions {
    QString ffmpeg{};
    QString input{};
    std::optional<double> from{};
    std::optional<double> to{};
    QString output{};
};
QStringList lossless_sound(const LosslessSoundOptions& options);

// The final mux of a lossless cut: the pictures of `video_list` and the other streams of
// `sound_list` (when there is one), all copied.
struct LosslessJoinOptions {
    QString ffmpeg{};
    QString video_list{};
    QString sound_list{};
    QString video_tag{};  // "-tag:v" for the output ("hvc1"); none when empty
    QStringList dispositions{};  // "-disposition:a:0" "default", ...: the source's default flags
    QString output{};
};
QStringList lossless_join(const LosslessJoinOptions& options);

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
    QStringList dispositions{};  // "-disposition:a:0" "default", ...: the source's default flags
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

// The untouched packets of a smart cut's middle: `frames` packets from the key frame the seek to
// `seek` lands on (a closed GOP holds exactly the pictures up to the next kept key frame), as an
// MPEG-TS that keeps the file's own time stamps, so that the part's first one tells where the
// copy really began. `seek` is on the file's own clock (see smart_cut::copy_seek).
struct MiddleOptions {
    QString ffmpeg{};
    QString input{};
    double seek = 0.0;
    long long frames = 0;
    QString output{};
    // When set, the copy's first packet is also written here (ffmpeg's framecrc listing): where
    // the copy really began, read without another run (see copy_landing).
    QString landing{};
};
QStringList smart_middle(const MiddleOptions& options);

// Where a copy made with a `landing` listing began, on the file's own clock: the first packet's
// presentation time, or nothing when the listing holds none.
std::optional<double> copy_landing(const QString& listing);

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
    QStringList dispositions{};  // "-disposition:a:0" "default", ...: the source's default flags
    QString output{};
    // As for join().
    QString video_tag{};
};
QStringList smart_join(const SmartJoinOptions& options);

// The checks of a result in one run: the first video stream of `decoded` decoded from each of
// `joins` on for `span` seconds (the pictures thrown away), and the MD5 of the first
// picture shown at or after each picture's `time` in its file, written to its `output` as
// "MD5=...". With "-v error", anything the tool writes is a decoding fault.
struct HashedPicture {
    QString path{};
    double time = 0.0;
    // How much is read from `time` on: enough to hold the first picture. Without a bound the
    // tool would decode the rest of the file once another output holds the run open.
    double window = 1.0;
    QString output{};
    // `time` lies just past a key frame and the picture wanted is that key frame's: decoding
    // starts there and nothing before `time` is dropped. Only for containers that seek by
    // presentation time (MP4, MOV); elsewhere the seek may land a key frame earlier.
    bool key_frame_before = false;
};
struct PictureCheckOptions {
    QString ffmpeg{};
    QString decoded{};
    std::vector<double> joins{};
    double span = 0.25;
    std::vector<HashedPicture> pictures{};
};
QStringList picture_check(const PictureCheckOptions& options);

// One line of a concat list: "file '{path}'", the path with forward slashes and every single
// quote written as '\''; with a duration, a second line "duration {seconds}".
QString concat_entry(const QString& path, std::optional<double> duration = std::nullopt);

}  // namespace cut_commands
