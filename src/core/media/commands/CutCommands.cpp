#include "core/media/commands/CutCommands.h"

#include <algorithm>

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

// Re-encoded pictures keep the times they had in the source. An encoder counting in
// 1/frame-rate steps would round times that the container stored in milliseconds (29.97 fps in
// Matroska) onto the same step now and then and drop one of the two pictures.
QStringList source_times()
{
    return {QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-enc_time_base:v"), QStringLiteral("-1")};
}

QStringList sound_encoder()
{
    return {QStringLiteral("-c:a"), encoder_policy::audio_codec, QStringLiteral("-b:a"), encoder_policy::audio_bitrate};
}

}  // namespace

QStringList exact_clip(const ExactClipOptions& options)
{
    QStringList cmd{options.ffmpeg, QStringLiteral("-y")};
    const double seek = options.pre_seek ? std::min(*options.pre_seek, options.start) : options.start;
    cmd << options.input_options << QStringLiteral("-ss") << format_number(seek) << QStringLiteral("-i") << options.input;
    if (options.pre_seek)
        cmd << QStringLiteral("-ss") << format_number(options.start - seek);
    cmd << QStringLiteral("-t") << format_number(options.length) << QStringLiteral("-map")
        << QStringLiteral("0:v:0") << QStringLiteral("-map") << QStringLiteral("0:a?") << options.subtitle_maps;
    if (!options.filters.isEmpty())
        cmd << QStringLiteral("-vf") << options.filters.join(QLatin1Char(','));
    cmd << encoder_policy::video_args() << options.source_keeping << source_times() << QStringLiteral("-c:a")
        << QStringLiteral("pcm_s16le");
    if (!options.subtitle_maps.isEmpty())
        cmd << QStringLiteral("-c:s") << QStringLiteral("srt");
    cmd << options.output;
    return cmd;
}

QStringList lossless_video(const LosslessVideoOptions& options)
{
    return {options.ffmpeg, QStringLiteral("-y"), QStringLiteral("-copyts"), QStringLiteral("-seek_timestamp"),
        QStringLiteral("1"), QStringLiteral("-ss"), format_number(options.seek), QStringLiteral("-i"), options.input,
        QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-frames:v"), QString::number(options.frames),
        QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-output_ts_offset"), format_number(copy_time_offset),
        QStringLiteral("-f"), QStringLiteral("matroska"), options.output};
}

QStringList lossless_sound(const LosslessSoundOptions& options)
{
    QStringList cmd{options.ffmpeg, QStringLiteral("-y"), QStringLiteral("-copyts"), QStringLiteral("-seek_timestamp"),
        QStringLiteral("1")};
    if (options.from)
        cmd << QStringLiteral("-ss") << format_number(*options.from);
    cmd << QStringLiteral("-i") << options.input << QStringLiteral("-map") << QStringLiteral("0:a?")
        << QStringLiteral("-map") << QStringLiteral("0:s?") << QStringLiteral("-c") << QStringLiteral("copy");
    // Packets that begin before `from` are dropped rather than kept with the seek's key frame.
    if (options.from)
        cmd << QStringLiteral("-copypriorss") << QStringLiteral("0");
    if (options.to)
        cmd << QStringLiteral("-to") << format_number(*options.to);
    cmd << QStringLiteral("-f") << QStringLiteral("matroska") << options.output;
    return cmd;
}

QStringList lossless_join(const LosslessJoinOptions& options)
{
    QStringList cmd{options.ffmpeg, QStringLiteral("-y")};
    cmd << concat_input(options.video_list);
    if (!options.sound_list.isEmpty())
        cmd << concat_input(options.sound_list);
    cmd << QStringLiteral("-map") << QStringLiteral("0:v");
    if (!options.sound_list.isEmpty())
        cmd << QStringLiteral("-map") << QStringLiteral("1");
    cmd << QStringLiteral("-c") << QStringLiteral("copy") << tag_args(options.video_tag) << options.dispositions
        << options.output;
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
    cmd << tag_args(options.video_tag) << subtitle_args(options.subtitle_codec, options.drop_subtitles)
        << options.dispositions << options.output;
    return cmd;
}

QStringList smart_edge(const EdgeOptions& options)
{
    QStringList cmd{options.ffmpeg, QStringLiteral("-y"), QStringLiteral("-ss"), format_number(options.start),
        QStringLiteral("-i"), options.input, QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-frames:v"),
        QString::number(options.frames)};
    cmd << options.encoder << source_times() << QStringLiteral("-f") << QStringLiteral("mpegts") << options.output;
    return cmd;
}

QStringList smart_middle(const MiddleOptions& options)
{
    // No mux delay: the part's time stamps are the file's own, as the landing check reads them.
    return {options.ffmpeg, QStringLiteral("-y"), QStringLiteral("-copyts"), QStringLiteral("-seek_timestamp"),
        QStringLiteral("1"), QStringLiteral("-ss"), format_number(options.seek), QStringLiteral("-i"), options.input,
        QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-frames:v"), QString::number(options.frames),
        QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-output_ts_offset"), format_number(copy_time_offset),
        QStringLiteral("-muxdelay"), QStringLiteral("0"),
        QStringLiteral("-muxpreload"), QStringLiteral("0"), QStringLiteral("-f"), QStringLiteral("mpegts"), options.output};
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
        cmd << sound_encoder() << subtitle_args(options.subtitle_codec, options.drop_subtitles) << options.dispositions;
    cmd << options.output;
    return cmd;
}

QStringList decode_around(const QString& ffmpeg, const QString& path, const std::vector<double>& times, double span)
{
    QStringList cmd{ffmpeg, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin")};
    for (const double time : times) {
        cmd << QStringLiteral("-ss") << format_number(std::max(time - span, 0.0)) << QStringLiteral("-t")
            << format_number(2 * span) << QStringLiteral("-i") << path;
    }
    for (std::size_t k = 0; k < times.size(); ++k)
        cmd << QStringLiteral("-map") << QStringLiteral("%1:v:0").arg(k);
    cmd << source_times() << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    return cmd;
}

QStringList picture_hash(const QString& ffmpeg, const QString& path, double time)
{
    return {ffmpeg, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-ss"),
        format_number(time), QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:v:0"),
        QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-")};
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
