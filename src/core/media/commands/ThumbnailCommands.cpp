#include "core/media/commands/ThumbnailCommands.h"

#include "core/base/NumberFormat.h"
#include "core/media/FFmpeg.h"

QStringList ThumbnailCommands::still(const ThumbnailOptions& options)
{
    // "-ss" before "-i": the tool seeks in the input, which is fast.
    return {FFmpeg::get_ffmpeg_path(), QStringLiteral("-y"), QStringLiteral("-ss"), format_number(options.time),
        QStringLiteral("-i"), options.video_path, QStringLiteral("-vframes"), QStringLiteral("1"), QStringLiteral("-vf"),
        QStringLiteral("scale=%1:-1").arg(options.width), QStringLiteral("-q:v"), QStringLiteral("2"),
        options.output_path};
}
