/*
 * Turns TranscodeOptions into one ffmpeg command line. time_range places the range according to
 * the seek mode, then either a stream copy or an encode with a single filter chain follows. An
 * encode may add a second output of preview pictures that repeats the same range. The preview
 * helpers keep the pattern, the picture name and the name parser agreed on six zero-padded digits.
 */
#include "core/media/commands/ExportCommands.h"

#include <algorithm>

#include <QDir>
#include <QRegularExpression>

#include "core/base/NumberFormat.h"
#include "core/media/FFmpeg.h"
#include "core/media/commands/FrameCommands.h"

namespace {

// Input-side seek: in 10, out 25 gives "-t 15", and an out before the in is clamped to "-t 0".
// Output-side: the same range gives "-ss 10 -to 25", both on the file's own clock.
QStringList time_range(const TranscodeOptions& options)
{
    QStringList args;
    if (options.seek_on_input) {
        // The input's clock starts at in_time: only the length is left to say.
        if (options.out_time)
            args << QStringLiteral("-t") << format_number(std::max(*options.out_time - options.in_time, 0.0));
        return args;
    }
    // After the input: the tool reads from the start and drops what lies before in_time.
    if (options.in_time > 0)
        args << QStringLiteral("-ss") << format_number(options.in_time);
    if (options.out_time)
        args << QStringLiteral("-to") << format_number(*options.out_time);
    return args;
}

// Returns the options of a second output; repeating time_range here makes the pictures cover the
// same stretch as the main output, one picture per interval.
QStringList preview_output(const TranscodeOptions& options, const PreviewPictures& preview)
{
    // Frames are dropped first, so the export's filters run only on the frames that become
    // pictures; the upscale is left out, as the picture is made small anyway.
    QStringList chain{QStringLiteral("fps=1/") + format_number(preview.interval_seconds)};
    chain << options.filters << FrameCommands::fit_inside_filter(preview.max_size);
    return QStringList{QStringLiteral("-map"), QStringLiteral("0:v:0")} + time_range(options)
        + QStringList{QStringLiteral("-vf"), chain.join(QLatin1Char(',')), QStringLiteral("-q:v"),
            QString::number(preview.jpeg_quality), QStringLiteral("-f"), QStringLiteral("image2"),
            QStringLiteral("-atomic_writing"), QStringLiteral("1"), preview.pattern};
}

} // namespace

QString ExportCommands::preview_pattern(const QString& folder)
{
    // The image2 muxer expands %06d to the same names preview_picture_name makes: 1 becomes
    // "preview_000001.jpg".
    return QDir(folder).filePath(QStringLiteral("preview_%06d.jpg"));
}

QString ExportCommands::preview_picture_name(int number)
{
    return QStringLiteral("preview_%1.jpg").arg(number, 6, 10, QLatin1Char('0'));
}

std::optional<int> ExportCommands::preview_picture_number(const QString& file_name)
{
    // Six to nine digits are accepted, as numbers past 999999 widen the padded field; anything
    // before "preview_" or after ".jpg" fails the match, and a number toInt cannot read gives
    // none.
    static const QRegularExpression name(QStringLiteral("^preview_(\\d{6,9})\\.jpg$"));
    const QRegularExpressionMatch match = name.match(file_name);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int number = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

bool ExportCommands::copies_streams(const TranscodeOptions& options)
{
    // A copy is made only when nothing asks for decoded pictures: a set copy_streams is ignored as
    // soon as a filter or a scale is present.
    return options.copy_streams && options.filters.isEmpty() && !options.scale;
}

QStringList ExportCommands::build_command(const TranscodeOptions& options)
{
    QStringList cmd{FFmpeg::get_ffmpeg_path(), QStringLiteral("-y")};
    cmd << options.input_options;
    // The input-side seek follows input_options, so both sit before "-i" and apply to the input;
    // an in_time of 0 adds nothing.
    if (options.seek_on_input && options.in_time > 0)
        cmd << QStringLiteral("-ss") << format_number(options.in_time);
    cmd << QStringLiteral("-i") << options.input_path;
    cmd << time_range(options);
    // The "?" makes the audio map optional: every audio stream is taken, and a file without sound
    // still runs.
    cmd << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-map") << QStringLiteral("0:a?");

    if (copies_streams(options)) {
        cmd << QStringLiteral("-c") << QStringLiteral("copy") << options.output_path;
        return cmd;
    }
    // One chain: the scale always runs after every other filter.
    QStringList chain = options.filters;
    if (options.scale) {
        chain << QStringLiteral("scale=%1:%2").arg(options.scale->first).arg(options.scale->second)
              << QStringLiteral("setsar=1");
    }
    if (!chain.isEmpty())
        cmd << QStringLiteral("-vf") << chain.join(QLatin1Char(','));
    cmd << QStringLiteral("-c:v") << options.video_codec << QStringLiteral("-crf") << QString::number(options.crf)
        << QStringLiteral("-preset") << options.preset << QStringLiteral("-pix_fmt") << encoder_policy::pixel_format
        << QStringLiteral("-c:a") << options.audio_codec << QStringLiteral("-b:a") << encoder_policy::audio_bitrate;
    cmd << options.output_path;
    // Reached only on the encode path, since a copy has already returned without the preview.
    if (options.preview)
        cmd << preview_output(options, *options.preview);
    return cmd;
}
