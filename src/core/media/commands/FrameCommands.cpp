/*
 * Builds ffmpeg command lines for single pictures. still_frame seeks on the input and writes one
 * frame, with optional filters and a size fit. snapshot instead looks back over a short window to
 * find the picture shown at the playhead. fit_inside_filter is also used by the export's preview
 * output.
 */
#include "core/media/commands/FrameCommands.h"

#include <algorithm>

#include "core/base/NumberFormat.h"
#include "core/media/FFmpeg.h"

QStringList FrameCommands::still_frame(const StillFrameOptions& options)
{
    QStringList cmd{FFmpeg::get_ffmpeg_path(), QStringLiteral("-y")};
    // Options before "-i" apply to the input's decoding and streams; "-filter_threads" after it
    // applies to the filtering.
    if (options.light) {
        cmd << QStringLiteral("-threads") << QStringLiteral("1") << QStringLiteral("-an") << QStringLiteral("-sn")
            << QStringLiteral("-dn");
    }
    cmd << QStringLiteral("-ss") << format_number(options.time) << QStringLiteral("-i") << options.input_path;
    if (options.light)
        cmd << QStringLiteral("-filter_threads") << QStringLiteral("1");
    cmd << QStringLiteral("-vframes") << QStringLiteral("1") << QStringLiteral("-q:v")
        << QString::number(options.jpeg_quality);

    QStringList chain;
    // The caller's filters run before the fit, so a crop is fitted after cropping.
    if (!options.filtergraph.isEmpty())
        chain << options.filtergraph;
    if (options.max_size)
        chain << fit_inside_filter(*options.max_size);
    if (!chain.isEmpty())
        cmd << QStringLiteral("-vf") << chain.join(QLatin1Char(','));
    cmd << options.output_path;
    return cmd;
}

QString FrameCommands::fit_inside_filter(const frame_geometry::Size& size)
{
    return QStringLiteral("scale=w='min(iw,%1)':h='min(ih,%2)':force_original_aspect_ratio=decrease:"
                          "force_divisible_by=2")
        .arg(size.width)
        .arg(size.height);
}

QStringList FrameCommands::snapshot(const SnapshotOptions& options)
{
    QStringList cmd{FFmpeg::get_ffmpeg_path(), QStringLiteral("-y")};
    // Widens to square pixels: a 720x576 picture with a sample aspect of 16/15 becomes 768x576.
    QString filters = QStringLiteral("scale=round(iw*sar):ih,setsar=1");
    if (options.first_from) {
        // A negative playhead is clamped to the file's start.
        cmd << QStringLiteral("-ss") << format_number(std::max(0.0, options.time)) << QStringLiteral("-i") << options.input_path;
    } else {
        // Time 10 gives from 9.5, upto 0.501 and "-t 1.001"; select keeps pictures up to 0.501 on
        // the seek's clock, reverse puts the last one first, and one frame is written. Time 0.2
        // gives from 0, upto 0.201 and "-t 0.701".
        const double from = std::max(0.0, options.time - snapshot_window);
        const double upto = options.time - from + 0.001;
        // The input's length only bounds the decode (ffmpeg counts it from the first picture it
        // keeps, not from the seek); the selection keeps exactly the pictures up to the playhead,
        // on the clock that starts at the seek.
        cmd << QStringLiteral("-ss") << format_number(from) << QStringLiteral("-t") << format_number(upto + snapshot_window)
            << QStringLiteral("-i") << options.input_path;
        filters.prepend(QStringLiteral("select=lte(t\\,%1),reverse,").arg(format_number(upto)));
    }
    // "-update 1" lets the image muxer write one fixed file name without a number pattern.
    cmd << QStringLiteral("-an") << QStringLiteral("-sn") << QStringLiteral("-dn") << QStringLiteral("-vf") << filters
        << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-update") << QStringLiteral("1")
        << options.output_path;
    return cmd;
}
