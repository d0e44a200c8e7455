/*
 * Builds the ffmpeg argument list for one detection run: the binary with its quiet flags, an
 * optional input-side range, the input, then one stream map and one filter picked by the kind, and
 * a null output. Only the filter's log lines carry results, and every number passes through
 * format_number.
 */
#include "core/media/commands/DetectCommands.h"

#include "core/base/NumberFormat.h"
#include "core/media/FFmpeg.h"

QStringList DetectCommands::command(const DetectOptions& options)
{
    QStringList args{FFmpeg::get_ffmpeg_path(), QStringLiteral("-hide_banner"), QStringLiteral("-nostdin")};
    // Sought on the input side: the decode starts at the key frame before the stretch, and every
    // time the filters report counts from the stretch's start.
    if (options.start > 0.0)
        args << QStringLiteral("-ss") << format_number(options.start);
    // Only an unset length drops the flag; a length of zero is still passed on as "-t".
    if (options.length)
        args << QStringLiteral("-t") << format_number(*options.length);
    args << QStringLiteral("-i") << options.input_path;
    switch (options.kind) {
    case DetectKind::silence:
        // "0:a:N" counts audio streams alone, so track 1 is the second sound track whatever video
        // streams come first; the "dB" suffix is added here, so the threshold is given as a plain
        // negative number.
        args << QStringLiteral("-map") << QStringLiteral("0:a:%1").arg(options.audio_track) << QStringLiteral("-af")
             << QStringLiteral("silencedetect=noise=%1dB:d=%2").arg(format_number(options.threshold), format_number(options.min_length));
        break;
    case DetectKind::black:
        args << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-vf")
             << QStringLiteral("blackdetect=d=%1:pix_th=%2").arg(format_number(options.min_length), format_number(options.threshold));
        break;
    case DetectKind::scene:
        args << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-vf")
             << QStringLiteral("scdet=threshold=%1").arg(format_number(options.threshold));
        break;
    }
    // The null muxer decodes and filters the whole stretch but writes no file.
    args << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    return args;
}
