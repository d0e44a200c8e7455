#include "core/media/commands/CutCommands.h"

#include <QDir>

#include "core/base/NumberFormat.h"
#include "core/media/EncoderPolicy.h"

namespace cut_commands {

namespace {

QStringList concat_input(const QString& list)
{
    return {QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
        QStringLiteral("-i"), list};
}

QStringList tag_args(const QString& tag)
{
    if (tag.isEmpty())
        return {};
    return {QStringLiteral("-tag:v"), tag};
}

QStringList subtitle_args(const QString& codec, bool drop)
{
    if (drop)
        return {QStringLiteral("-sn")};
    if (!codec.isEmpty())
        return {QStringLiteral("-c:s"), codec};
    return {};
}

QStringList sound_encoder()
{
    return {QStringLiteral("-c:a"), encoder_policy::audio_codec, QStringLiteral("-b:a"), encoder_policy::audio_bitrate};
}

}  // namespace

QStringList exact_clip(const ExactClipOptions& options)
{
    QStringList cmd{options.ffmpeg, QStringLiteral("-y")};
    cmd << options.input_options << QStringLiteral("-ss") << format_number(options.start) << QStringLiteral("-i")
        << options.input << QStringLiteral("-t") << format_number(options.length) << QStringLiteral("-map")
        << QStringLiteral("0:v:0") << QStringLiteral("-map") << QStringLiteral("0:a?") << options.subtitle_maps;
    if (!options.filters.isEmpty())
        cmd << QStringLiteral("-vf") << options.filters.join(QLatin1Char(','));
    cmd << encoder_policy::video_args() << options.source_keeping << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le");
    if (!options.subtitle_maps.isEmpty())
        cmd << QStringLiteral("-c:s") << QStringLiteral("srt");
    cmd << options.output;
    return cmd;
}

QStringList lossless_clip(const LosslessClipOptions& options)
{
    QStringList cmd{options.ffmpeg, QStringLiteral("-y"), QStringLiteral("-ss"), format_number(options.start),
        QStringLiteral("-i"), options.input};
    if (options.length)
        cmd << QStringLiteral("-t") << format_number(*options.length);
    cmd << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-map") << QStringLiteral("0:a?")
        << QStringLiteral("-map") << QStringLiteral("0:s?") << QStringLiteral("-c") << QStringLiteral("copy")
        << QStringLiteral("-avoid_negative_ts") << QStringLiteral("make_zero") << options.output;
    return cmd;
}

QStringList join(const JoinOptions& options)
{
    QStringList cmd{options.ffmpeg, QStringLiteral("-y")};
    cmd << concat_input(options.list) << QStringLiteral("-map") << QStringLiteral("0");
    if (options.lossless)
        cmd << QStringLiteral("-c") << QStringLiteral("copy");
    else
        cmd << QStringLiteral("-c:v") << QStringLiteral("copy") << sound_encoder();
    cmd << tag_args(options.video_tag) << subtitle_args(options.subtitle_codec, options.drop_subtitles) << options.output;
    return cmd;
}

QStringList smart_edge(const EdgeOptions& options)
{
    QStringList cmd{options.ffmpeg, QStringLiteral("-y"), QStringLiteral("-ss"), format_number(options.start),
        QStringLiteral("-i"), options.input, QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-frames:v"),
        QString::number(options.frames)};
    cmd << options.encoder << QStringLiteral("-f") << QStringLiteral("mpegts") << options.output;
    return cmd;
}

QStringList smart_middle(const MiddleOptions& options)
{
    return {options.ffmpeg, QStringLiteral("-y"), QStringLiteral("-ss"), format_number(options.seek),
        QStringLiteral("-i"), options.input, QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-frames:v"),
        QString::number(options.frames), QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
        QStringLiteral("mpegts"), options.output};
}

QStringList smart_sound(const SoundOptions& options)
{
    QStringList cmd{options.ffmpeg, QStringLiteral("-y"), QStringLiteral("-ss"), format_number(options.start),
        QStringLiteral("-i"), options.input, QStringLiteral("-t"), format_number(options.length), QStringLiteral("-map"),
        QStringLiteral("0:a?")};
    cmd << options.subtitle_maps << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le");
    if (!options.subtitle_maps.isEmpty())
        cmd << QStringLiteral("-c:s") << QStringLiteral("srt");
    cmd << QStringLiteral("-f") << QStringLiteral("matroska") << options.output;
    return cmd;
}

QStringList smart_join(const SmartJoinOptions& options)
{
    QStringList cmd{options.ffmpeg, QStringLiteral("-y")};
    cmd << concat_input(options.video_list);
    if (!options.sound_list.isEmpty())
        cmd << concat_input(options.sound_list);
    cmd << QStringLiteral("-map") << QStringLiteral("0:v");
    if (!options.sound_list.isEmpty())
        cmd << QStringLiteral("-map") << QStringLiteral("1:a?") << QStringLiteral("-map") << QStringLiteral("1:s?");
    cmd << QStringLiteral("-c:v") << QStringLiteral("copy") << tag_args(options.video_tag);
    if (!options.sound_list.isEmpty())
        cmd << sound_encoder() << subtitle_args(options.subtitle_codec, options.drop_subtitles);
    cmd << options.output;
    return cmd;
}

QString concat_entry(const QString& path, std::optional<double> duration)
{
    QString written = QDir::fromNativeSeparators(path);
    written.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    QString entry = QStringLiteral("file '") + written + QLatin1Char('\'');
    if (duration)
        entry += QStringLiteral("\nduration ") + format_number(*duration);
    return entry;
}

}  // namespace cut_commands
