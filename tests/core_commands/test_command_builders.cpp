/*
 * Golden tests for the command builders: each case builds an ffmpeg or ffprobe argument list from
 * options and compares it with an expected line written as one space-separated string. The
 * expected string is split on single spaces and prefixed with the tool's path, so the comparison
 * covers the whole command, element by element. PrintTo lets failing comparisons show the QString
 * elements as quoted text. The last test drives the whole path from export settings through
 * Exporter::transcode_options to the command.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QString>
#include <QStringList>

#include "core/media/EncoderPolicy.h"
#include "core/media/FFProbe.h"
#include "core/media/FFmpeg.h"
#include "core/media/commands/CropCommands.h"
#include "core/jobs/Exporter.h"
#include "core/media/commands/ExportCommands.h"
#include "core/media/commands/ProbeCommands.h"
#include "core/media/commands/ThumbnailCommands.h"
#include "core/media/ExportPreset.h"

// Readable argument lists in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The expected list: the tool's path, then the arguments written as one space-separated text.
QStringList line_of(const QString& tool, const QString& arguments)
{
    // Each single space starts a new element, so no expected argument can contain a space, and a
    // doubled space would produce an empty element that fails the comparison.
    return QStringList{tool} + arguments.split(QLatin1Char(' '));
}

QStringList ffmpeg_line(const QString& arguments)
{
    // The first element is whatever path the builders themselves use, so the tests do not depend
    // on where ffmpeg is installed.
    return line_of(FFmpeg::get_ffmpeg_path(), arguments);
}

QStringList ffprobe_line(const QString& arguments)
{
    return line_of(FFProbe::get_ffprobe_path(), arguments);
}

VideoMetadata probed(int width, int height, const QString& format, QStringList audio = {}, QStringList subtitles = {})
{
    // Only the size, an h264 video codec, the container name and the audio and subtitle codec
    // lists are set; every other field keeps its default.
    VideoMetadata metadata;
    metadata.width = width;
    metadata.height = height;
    metadata.codec_video = QStringLiteral("h264");
    metadata.format_name = format;
    metadata.audio_codecs = std::move(audio);
    metadata.subtitle_codecs = std::move(subtitles);
    return metadata;
}

// Shrinks only frames larger than 800x450, keeping the aspect ratio and even sizes; the first case
// shows it is what a preview with only a pattern gets.
const QString fit_800x450 =
    QStringLiteral("scale=w='min(iw,800)':h='min(ih,450)':force_original_aspect_ratio=decrease:force_divisible_by=2");

} // namespace

TEST(ExportCommands, PreviewPicturesFollowTheExportAsASecondOutput)
{
    const QString in = QStringLiteral("/p/input/in.mp4");
    const QString out = QStringLiteral("/p/exports/out.partial.mp4");
    const QString maps = QStringLiteral("-map 0:v:0 -map 0:a?");
    const QString encode = QStringLiteral("-c:v libx264 -crf 18 -preset medium -pix_fmt yuv420p -c:a aac -b:a 192k");
    // With only the pattern set, the first case shows the defaults: one picture every 0.5 s
    // (fps=1/0.5), at most 800x450 and JPEG quality 5.
    const PreviewPictures pictures{.pattern = QStringLiteral("/tmp/pv/preview_%06d.jpg")};
    const QString picture_tail = QStringLiteral("-q:v 5 -f image2 -atomic_writing 1 /tmp/pv/preview_%06d.jpg");
    struct Case {
        const char* name;
        TranscodeOptions options;
        QString expected;
    };
    // The second case repeats the range and the filters on the picture output, with fps put first
    // and the export's scale=400:200,setsar=1 replaced by the 320x180 fit. In the seek-on-input
    // case -ss moves before -i and the end becomes a length, 7.0 - 2.5 = 4.5, given with -t; no
    // preview is set there, so there is no second output.
    const Case cases[] = {
        {"no filters: the pictures only drop frames and fit",
            {.input_path = in, .output_path = out, .preview = pictures},
            QStringLiteral("-y -i /p/input/in.mp4 ") + maps + u' ' + encode + u' ' + out
                + QStringLiteral(" -map 0:v:0 -vf fps=1/0.5,") + fit_800x450 + u' ' + picture_tail},
        {"the export's range and filters, without its upscale",
            {.input_path = in, .output_path = out, .in_time = 2.5, .out_time = 7.0,
                .filters = {QStringLiteral("crop=200:100:0:0"), QStringLiteral("eq=contrast=1.2")},
                .crf = 15, .preset = QStringLiteral("slow"), .scale = std::pair{400, 200},
                .preview = PreviewPictures{.pattern = QStringLiteral("/tmp/pv/preview_%06d.jpg"), .interval_seconds = 1.0,
                    .max_size = {320, 180}, .jpeg_quality = 3}},
            QStringLiteral("-y -i /p/input/in.mp4 -ss 2.5 -to 7.0 ") + maps
                + QStringLiteral(" -vf crop=200:100:0:0,eq=contrast=1.2,scale=400:200,setsar=1 -c:v libx264 -crf 15 "
                                 "-preset slow -pix_fmt yuv420p -c:a aac -b:a 192k ")
                + out
                + QStringLiteral(" -map 0:v:0 -ss 2.5 -to 7.0 -vf fps=1/1.0,crop=200:100:0:0,eq=contrast=1.2,"
                                 "scale=w='min(iw,320)':h='min(ih,180)':force_original_aspect_ratio=decrease:"
                                 "force_divisible_by=2 -q:v 3 -f image2 -atomic_writing 1 /tmp/pv/preview_%06d.jpg")},
        {"input options stay before the input",
            {.input_path = in, .output_path = out, .input_options = {QStringLiteral("-fflags"), QStringLiteral("+genpts")},
                .preview = pictures},
            QStringLiteral("-y -fflags +genpts -i /p/input/in.mp4 ") + maps + u' ' + encode + u' ' + out
                + QStringLiteral(" -map 0:v:0 -vf fps=1/0.5,") + fit_800x450 + u' ' + picture_tail},
        {"a range sought on the input: the input's clock starts at its start",
            {.input_path = in, .output_path = out, .in_time = 2.5, .out_time = 7.0,
                .input_options = {QStringLiteral("-fflags"), QStringLiteral("+genpts")}, .seek_on_input = true},
            QStringLiteral("-y -fflags +genpts -ss 2.5 -i /p/input/in.mp4 -t 4.5 ") + maps + u' ' + encode + u' ' + out},
        {"a stream copy decodes nothing, so it writes no pictures",
            {.input_path = in, .output_path = out, .copy_streams = true, .preview = pictures},
            QStringLiteral("-y -i /p/input/in.mp4 ") + maps + QStringLiteral(" -c copy ") + out},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportCommands::build_command(c.options), ffmpeg_line(c.expected)) << c.name;
}

TEST(ExportCommands, PreviewPictureNamesAreNumberedAndTemporariesAreNotPictures)
{
    // The pattern pads numbers to at least six digits.
    EXPECT_EQ(ExportCommands::preview_pattern(QStringLiteral("/tmp/pv")), QStringLiteral("/tmp/pv/preview_%06d.jpg"));
    EXPECT_EQ(ExportCommands::preview_picture_name(1), QStringLiteral("preview_000001.jpg"));
    // A number wider than six digits is written in full, without truncation.
    EXPECT_EQ(ExportCommands::preview_picture_name(1234567), QStringLiteral("preview_1234567.jpg"));
    // Names with fewer than six digits, a prefix, or a temporary suffix in either place are not
    // read as pictures.
    const std::pair<const char*, std::optional<int>> names[] = {
        {"preview_000001.jpg", 1},
        {"preview_000042.jpg", 42},
        {"preview_1234567.jpg", 1234567},
        // ffmpeg writes a picture under a temporary name, then renames it.
        {"preview_000043.jpg.tmp", std::nullopt},
        {"preview_000043.tmp.jpg", std::nullopt},
        {"still.jpg", std::nullopt},
        {"preview_12.jpg", std::nullopt},
        {"xpreview_000001.jpg", std::nullopt},
    };
    for (const auto& [name, number] : names)
        EXPECT_EQ(ExportCommands::preview_picture_number(QString::fromLatin1(name)), number) << name;
    // Every name the builder writes reads back as its number, including 1000000, the first
    // seven-digit number.
    for (const int number : {1, 99, 999999, 1000000})
        EXPECT_EQ(ExportCommands::preview_picture_number(ExportCommands::preview_picture_name(number)), number);
}

TEST(CropCommands, GoldenLines)
{
    const QString in = QStringLiteral("/p/input/in.mp4");
    // The encoding part shared by every crop case: x264 at CRF 18 with the medium preset and
    // yuv420p.
    const QString encode = QStringLiteral("-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p");
    struct Case {
        const char* name;
        CropCommandOptions options;
        QString expected;
    };
    // Rectangle values are rounded down to even numbers: {11, 21, 31, 41} becomes
    // crop=30:40:10:20. With a probed 1920x1080 frame, the 400x200 rectangle at 1800,1000 is moved
    // inside it to x = 1920 - 400 = 1520, y = 1080 - 200 = 880. In the third case pcm_s16le audio
    // is encoded to AAC at 192k, and only the second subtitle stream, subrip, is mapped (0:s:1) as
    // mov_text; the PGS stream is left out.
    const Case cases[] = {
        {"no probe: the rectangle as given, made even; the audio copied",
            {.input_path = in, .temp_path = QStringLiteral("/p/input/_crop_tmp.mp4"), .rect = {11, 21, 31, 41}},
            QStringLiteral("-y -i /p/input/in.mp4 -vf crop=30:40:10:20 -map 0:v:0 -map 0:a? ") + encode
                + QStringLiteral(" -c:a copy -loglevel info /p/input/_crop_tmp.mp4")},
        {"probed: kept inside the frame",
            {.input_path = in, .temp_path = QStringLiteral("/p/input/_crop_tmp.mp4"), .rect = {1800, 1000, 400, 200},
                .metadata = probed(1920, 1080, QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"), {QStringLiteral("aac")})},
            QStringLiteral("-y -i /p/input/in.mp4 -vf crop=400:200:1520:880 -map 0:v:0 -map 0:a? ") + encode
                + QStringLiteral(" -c:a copy -loglevel info /p/input/_crop_tmp.mp4")},
        {"audio the container cannot hold is encoded; text subtitles kept",
            {.input_path = in, .temp_path = QStringLiteral("/p/input/_crop_tmp.mp4"), .rect = {0, 0, 320, 240},
                .metadata = probed(640, 480, QStringLiteral("matroska,webm"), {QStringLiteral("pcm_s16le")},
                    {QStringLiteral("hdmv_pgs_subtitle"), QStringLiteral("subrip")})},
            QStringLiteral("-y -i /p/input/in.mp4 -vf crop=320:240:0:0 -map 0:v:0 -map 0:a? ") + encode
                + QStringLiteral(" -c:a aac -b:a 192k -map 0:s:1 -c:s mov_text -loglevel info /p/input/_crop_tmp.mp4")},
        {"a source without times gets them generated (and AVI is not known to hold H.264 with its audio)",
            {.input_path = QStringLiteral("/p/input/in.avi"), .temp_path = QStringLiteral("/p/input/_crop_tmp.avi"),
                .rect = {0, 0, 100, 100}, .metadata = probed(320, 240, QStringLiteral("avi"))},
            QStringLiteral("-y -fflags +genpts -i /p/input/in.avi -vf crop=100:100:0:0 -map 0:v:0 -map 0:a? ") + encode
                + QStringLiteral(" -c:a aac -b:a 192k -loglevel info /p/input/_crop_tmp.avi")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CropCommands::crop(c.options), ffmpeg_line(c.expected)) << c.name;
}

TEST(ThumbnailCommands, GoldenLines)
{
    // The seek comes before -i, the width defaults to 160 (scale=160:-1 keeps the aspect ratio),
    // and the time appears as 1.0 and 101.00244 respectively.
    const std::pair<ThumbnailOptions, QString> cases[] = {
        {{.video_path = QStringLiteral("/p/input/in.mp4"), .output_path = QStringLiteral("/p/cache/thumbs/thumb_0000.jpg"),
             .time = 1.0},
            QStringLiteral("-y -ss 1.0 -i /p/input/in.mp4 -vframes 1 -vf scale=160:-1 -q:v 2 /p/cache/thumbs/thumb_0000.jpg")},
        {{.video_path = QStringLiteral("/p/input/in.mp4"), .output_path = QStringLiteral("/t/thumb_0019.jpg"),
             .time = 101.00244, .width = 320},
            QStringLiteral("-y -ss 101.00244 -i /p/input/in.mp4 -vframes 1 -vf scale=320:-1 -q:v 2 /t/thumb_0019.jpg")},
    };
    for (const auto& [options, expected] : cases)
        EXPECT_EQ(ThumbnailCommands::still(options), ffmpeg_line(expected)) << expected.toStdString();
}

TEST(ProbeCommands, GoldenLines)
{
    const QString path = QStringLiteral("/p/input/in.mp4");
    // By default video_packets lists every video packet; first_packets = 60 adds -read_intervals
    // %+#60 to read only the first 60 packets, and with_dts adds dts_time to the entries.
    const std::pair<QStringList, QString> cases[] = {
        {ProbeCommands::metadata(path), QStringLiteral("-v quiet -print_format json -show_format -show_streams /p/input/in.mp4")},
        {ProbeCommands::duration(path),
            QStringLiteral("-v quiet -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 /p/input/in.mp4")},
        {ProbeCommands::video_packets({.path = path}),
            QStringLiteral("-v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 /p/input/in.mp4")},
        {ProbeCommands::video_packets({.path = path, .first_packets = 60, .with_dts = true}),
            QStringLiteral("-v error -select_streams v:0 -read_intervals %+#60 -show_entries packet=pts_time,dts_time,flags "
                           "-of csv=p=0 /p/input/in.mp4")},
    };
    for (const auto& [got, expected] : cases)
        EXPECT_EQ(got, ffprobe_line(expected)) << expected.toStdString();
}

TEST(EncoderPolicy, ExportPresetsPickCrfAndX264Preset)
{
    const std::pair<ExportPreset, encoder_policy::X264Quality> cases[] = {
        {ExportPreset::LOSSLESS, {15, QStringLiteral("slow")}},
        {ExportPreset::HIGH_QUALITY, {18, QStringLiteral("medium")}},
        {ExportPreset::LIGHT, {23, QStringLiteral("fast")}},
        // A value outside the enumeration (a damaged project) falls back to high quality.
        {static_cast<ExportPreset>(7), {18, QStringLiteral("medium")}},
    };
    for (const auto& [preset, quality] : cases)
        EXPECT_EQ(encoder_policy::export_quality(preset), quality) << static_cast<int>(preset);
}

// The export's command for each choice of the dialog, on an untouched 320x240 H.264/AAC MP4: the
// copy copies, every quality preset encodes with its own settings, and a copy that the export
// cannot make (an upscale, a crop) encodes with the preset the settings carry.
TEST(ExportCommands, EachExportChoiceGivesItsOwnCommand)
{
    VideoMetadata metadata = probed(320, 240, QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"), {QStringLiteral("aac")});
    // Duration and pixel format are set beyond probed() so the exporter sees a complete, untouched
    // 320x240 source.
    metadata.duration = 4.0;
    metadata.pix_fmt = QStringLiteral("yuv420p");
    EditGraph untouched;
    untouched.input_path = QStringLiteral("/p/input/in.mp4");
    EditGraph cropped = untouched;
    // A 160x120 crop at the top-left corner, which rules out a stream copy.
    cropped.crop = CropSettings{CropPreset::CUSTOM, 0, 0, 160, 120, false};
    const QString out = QStringLiteral("/p/exports/v_1.partial.mp4");
    // Every case shares this start; only the codec part and the filter differ.
    const QString head = QStringLiteral("-y -i /p/input/in.mp4 -map 0:v:0 -map 0:a? ");
    const QString sound = QStringLiteral(" -pix_fmt yuv420p -c:a aac -b:a 192k ") + out;

    struct Case {
        const char* what;
        EditGraph graph;
        bool copy;
        ExportPreset preset;
        std::optional<int> factor;
        QString arguments;
    };
    // A requested copy turns into an encode when the result cannot be copied: upscale factor 2
    // gives scale=640:480,setsar=1 from 320x240, encoded with LIGHT's CRF 23 and fast preset. The
    // cropped case takes its filter from the graph's own build_ffmpeg_filtergraph for 320x240, so
    // it follows that format rather than restating it.
    const Case cases[] = {
        {"the copy", untouched, true, ExportPreset::HIGH_QUALITY, {}, head + QStringLiteral("-c copy ") + out},
        {"lossless", untouched, false, ExportPreset::LOSSLESS, {},
            head + QStringLiteral("-c:v libx264 -crf 15 -preset slow") + sound},
        {"high quality", untouched, false, ExportPreset::HIGH_QUALITY, {},
            head + QStringLiteral("-c:v libx264 -crf 18 -preset medium") + sound},
        {"light", untouched, false, ExportPreset::LIGHT, {}, head + QStringLiteral("-c:v libx264 -crf 23 -preset fast") + sound},
        {"the copy with an upscale", untouched, true, ExportPreset::LIGHT, 2,
            head + QStringLiteral("-vf scale=640:480,setsar=1 -c:v libx264 -crf 23 -preset fast") + sound},
        {"the copy of a cropped video", cropped, true, ExportPreset::HIGH_QUALITY, {},
            head + QStringLiteral("-vf ") + cropped.build_ffmpeg_filtergraph(320, 240)
                + QStringLiteral(" -c:v libx264 -crf 18 -preset medium") + sound},
    };
    for (const Case& c : cases) {
        ExportSettings settings;
        settings.output_name = QStringLiteral("v");
        settings.stream_copy = c.copy;
        settings.preset = c.preset;
        // The upscale applies only with maintain_resolution turned off, so both flags are set
        // along with the factor.
        if (c.factor) {
            settings.upscale = true;
            settings.maintain_resolution = false;
            settings.upscale_factor = c.factor;
        }
        // A fresh exporter per case, built from the same metadata and that case's graph.
        const Exporter exporter(metadata, c.graph);
        EXPECT_EQ(ExportCommands::build_command(exporter.transcode_options(settings, out)), ffmpeg_line(c.arguments))
            << c.what;
    }
}
