/*
 * Builds the destructive crop's ffmpeg argument list as one re-encode of the whole file. crop()
 * gathers the probe-dependent parts first: input options, display filters, frame size, audio
 * codec, text subtitle maps and source-keeping arguments. It then appends the crop filter from
 * output_rect and the range filters, and assembles the list. Without metadata, the frame size is
 * estimated from the rectangle itself, the audio is copied and no subtitle is mapped.
 */
#include "core/media/commands/CropCommands.h"

#include <algorithm>

#include <QFileInfo>

#include "core/media/EncoderPolicy.h"
#include "core/media/FFmpeg.h"
#include "core/media/OutputContainer.h"

frame_geometry::Rect CropCommands::output_rect(const frame_geometry::Rect& requested, int frame_width, int frame_height)
{
    return frame_geometry::even_crop(requested, frame_width, frame_height);
}

QStringList CropCommands::crop(const CropCommandOptions& options)
{
    const frame_geometry::Rect& requested = options.rect;
    QStringList cmd{FFmpeg::get_ffmpeg_path(), QStringLiteral("-y")};
    QStringList filters;
    QStringList subtitles;
    QStringList keeping;
    QString audio_codec = QStringLiteral("copy");
    // Without a probe the frame size is unknown: the rectangle is only made even.
    int frame_width = std::max(0, requested.x) + std::max(2, requested.width);
    int frame_height = std::max(0, requested.y) + std::max(2, requested.height);
    const QString container = QFileInfo(options.temp_path).suffix();
    if (const auto& metadata = options.metadata) {
        cmd << frame_geometry::input_options(*metadata);
        filters << frame_geometry::to_display_filters(*metadata);
        // Only a probe with two positive sides replaces the rectangle-derived extent; a probe
        // reporting 0 keeps the fallback.
        if (metadata->width > 0 && metadata->height > 0) {
            frame_width = metadata->width;
            frame_height = metadata->height;
        }
        // The container is asked about H.264 because the pictures are always re-encoded with the
        // encoder policy. If it cannot also hold the source's audio codecs, the audio is
        // re-encoded instead of copied.
        if (!output_container::can_hold(container, QStringLiteral("h264"), metadata->audio_codecs))
            audio_codec = encoder_policy::audio_codec;
        const QString subtitle_encoder = output_container::text_subtitle_encoder(container);
        // The loop runs only when the container has a text subtitle encoder. Because `i` counts
        // subtitle streams only, codecs {text, bitmap, text} map 0:s:0 and 0:s:2.
        for (int i = 0; !subtitle_encoder.isEmpty() && i < metadata->subtitle_codecs.size(); ++i) {
            if (output_container::is_text_subtitle(metadata->subtitle_codecs[i]))
                subtitles << QStringLiteral("-map") << QStringLiteral("0:s:%1").arg(i);
        }
        if (!subtitles.isEmpty())
            subtitles << QStringLiteral("-c:s") << subtitle_encoder;
        keeping = encoder_policy::source_keeping_args(*metadata);
    }
    const frame_geometry::Rect rect = output_rect(requested, frame_width, frame_height);
    // The display filters come first, so the crop coordinates are in display pixels; the range
    // filters come after the crop.
    filters << QStringLiteral("crop=%1:%2:%3:%4").arg(rect.width).arg(rect.height).arg(rect.x).arg(rect.y);
    if (options.metadata)
        filters << encoder_policy::range_filters(*options.metadata);

    cmd << QStringLiteral("-i") << options.input_path << QStringLiteral("-vf") << filters.join(QLatin1Char(','))
        << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-map") << QStringLiteral("0:a?");
    cmd << encoder_policy::video_args() << keeping << QStringLiteral("-c:a") << audio_codec;
    // A bitrate is only meaningful when the audio is encoded, so a copy gets none.
    if (audio_codec != QLatin1String("copy"))
        cmd << QStringLiteral("-b:a") << encoder_policy::audio_bitrate;
    cmd << subtitles;
    cmd << QStringLiteral("-loglevel") << QStringLiteral("info") << options.temp_path;
    return cmd;
}
