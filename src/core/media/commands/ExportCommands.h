#pragma once

#include <optional>
#include <utility>

#include <QString>
#include <QStringList>

#include "core/media/EncoderPolicy.h"
#include "core/media/FrameGeometry.h"

// Small pictures of the frames an encoded export makes, written beside the export by the same
// ffmpeg run: the decoded and filtered picture is shared, so a preview costs only a small scale
// and a JPEG every `interval_seconds` of the video, not a run of its own.
struct PreviewPictures {
    // A numbered image sequence, e.g. "{folder}/preview_%06d.jpg" (numbers from 1). Each picture is
    // written under a temporary name and renamed when complete, so a reader never sees half a file.
    QString pattern{};
    // Seconds of video between two pictures.
    double interval_seconds = 0.5;
    frame_geometry::Size max_size{800, 450};
    int jpeg_quality = 5;
};

// The standard transcode: one input, the first video stream and any audio, an optional time
// range, a filter chain and a scale, encoded or copied into one output.
struct TranscodeOptions {
    QString input_path{};
    QString output_path{};
    // Read and dropped up to here (after "-i"): exact to the frame, at the cost of decoding.
    double in_time = 0.0;
    std::optional<double> out_time{};
    // Filters, in order, joined into one "-vf" chain; the scale (and "setsar=1") always runs last.
    QStringList filters{};
    QString video_codec = encoder_policy::video_codec;
    QString audio_codec = encoder_policy::audio_codec;
    int crf = encoder_policy::edit_crf;
    QString preset = encoder_policy::edit_preset;
    std::optional<std::pair<int, int>> scale{};
    // Honoured only without filters and without scale: "-c copy", no codec options.
    bool copy_streams = false;
    // Placed right before "-i".
    QStringList input_options{};
    // A second output of preview pictures; ignored for a stream copy, which decodes nothing.
    std::optional<PreviewPictures> preview{};
    // The range is sought on the input side instead ("-ss {in}" before "-i", "-t {length}"
    // after): still exact to the frame when encoding, and the tool decodes only from the key
    // frame before `in_time`, so a range late in a long video costs what its length costs.
    bool seek_on_input = false;
};

// The command lines of the export (and of any plain transcode).
class ExportCommands final {
public:
    ExportCommands() = delete;

    // ffmpeg -y {input options} -i {input} [-ss {in}] [-to {out}] -map 0:v:0 -map 0:a?, then either
    // "-c copy" or [-vf {chain}] -c:v {codec} -crf {crf} -preset {preset} -pix_fmt yuv420p -c:a {audio}
    // -b:a 192k; then the output. An encoded output is always 8-bit 4:2:0 and a scale is followed
    // by "setsar=1" so the pixels stay square. With `preview`, the picture output follows:
    // -map 0:v:0 [-ss {in}] [-to {out}] -vf fps=1/{interval},{filters},{fit} -q:v {quality}
    // -f image2 -atomic_writing 1 {pattern}. The ffmpeg path comes from the configuration; its
    // lookup error passes on.
    static QStringList build_command(const TranscodeOptions& options);

    // Whether `options` make a stream copy (see `copy_streams`).
    static bool copies_streams(const TranscodeOptions& options);

    // The preview pictures of an export in `folder`: "preview_000001.jpg", "preview_000002.jpg" ...
    static QString preview_pattern(const QString& folder);
    static QString preview_picture_name(int number);
    // The number of a complete preview picture's file name; none for any other name (a picture
    // still being written has a temporary name).
    static std::optional<int> preview_picture_number(const QString& file_name);
};
