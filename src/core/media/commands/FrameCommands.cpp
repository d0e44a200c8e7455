#include "core/media/commands/FrameCommands.h"

#include <algorithm>

#include "core/base/NumberFormat.h"
#include "core/media/FFmpeg.h"

QStringList FrameCommands::still_frame(const StillFrameOptions& options)
{
    QStringList cmd{FFmpeg::get_ffmpeg_path(), QStringLiteral("-y")};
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
    const double from = std::max(0.0, options.time - 0.001);
    return {FFmpeg::get_ffmpeg_path(), QStringLiteral("-y"), QStringLiteral("-ss"), format_number(from), QStringLiteral("-i"),
        options.input_path, QStringLiteral("-an"), QStringLiteral("-sn"), QStringLiteral("-dn"), QStringLiteral("-frames:v"),
        QStringLiteral("1"), QStringLiteral("-vf"), QStringLiteral("scale=round(iw*sar):ih,setsar=1"), QStringLiteral("-update"),
        QStringLiteral("1"), options.output_path};
}
