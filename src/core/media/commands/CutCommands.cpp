/*
 * Turns each cut step's named options into an ffmpeg argument list; copy_landing is the one
 * function that reads a file, the listing a copy wrote. Small helpers share the repeated pieces:
 * concat inputs, video tag, subtitle handling, source time stamps and the sound encoder. The
 * stream copies (lossless_video, smart_middle) keep the file's own time stamps shifted by
 * copy_time_offset, and can write a one-packet framecrc listing that copy_landing turns back into
 * a start time. The join builders take concat lists whose lines come from concat_entry. Input
 * order is fixed, video list first and sound list second, so "-map 0:v" and "-map 1..." always
 * point at the right input.
 */
#include "core/media/commands/CutCommands.h"

#include <algorithm>

#include <QDir>
#include <QFile>

#include "core/base/NumberFormat.h"
#include "core/media/EncoderPolicy.h"

namespace cut_commands {

namespace {

// A second output of a copy: its first packet alone, listed with its time stamps.
QStringList landing_output(const QString& listing)
{
    // With an empty listing path no second output is added, so the copy writes only its main file.
    if (listing.isEmpty())
        return {};
    // A single copied packet in framecrc form gives one line holding its time stamps, which is all
    // copy_landing needs.
    return {QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-frames:v"), QStringLiteral("1"),
        QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("framecrc"), listing};
}

QStringList concat_input(const QString& list)
{
    // "-safe 0" lets the concat demuxer accept absolute paths in the list, which concat_entry
    // writes unchanged apart from the separators.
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
    // Dropping wins over a codec: drop = true with any codec yields only "-sn".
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
    // The input seek never goes past `start`. With start 12.0 and pre_seek 9.5, the input seeks to
    // 9.5 and the output side drops 2.5 s. A pre_seek of 14 clamps to 12, leaving an output seek
    // of 0.
    const double seek = options.pre_seek ? std::min(*options.pre_seek, options.start) : options.start;
    cmd << options.input_options << QStringLiteral("-ss") << format_number(seek) << QStringLiteral("-i") << options.input;
    // Placed after "-i", this seek decodes the rest of the way and discards it, so the clip begins
    // exactly at `start`.
    if (options.pre_seek)
        cmd << QStringLiteral("-ss") << format_number(options.start - seek);
    // "-t" sits after the input, so it limits the clip's own length. "0:a?" lets a source without
    // sound pass instead of failing the map.
    cmd << QStringLiteral("-t") << format_number(options.length) << QStringLiteral("-map")
        << QStringLiteral("0:v:0") << QStringLiteral("-map") << QStringLiteral("0:a?") << options.subtitle_maps;
    if (!options.filters.isEmpty())
        cmd << QStringLiteral("-vf") << options.filters.join(QLatin1Char(','));
    // The sound is written as PCM so that it can be cut to the sample; only the join encodes it.
    cmd << encoder_policy::video_args() << options.source_keeping << source_times() << QStringLiteral("-c:a")
        << QStringLiteral("pcm_s16le");
    // The SRT encoder is named only when subtitle streams were mapped, since it would otherwise
    // have no stream to apply to.
    if (!options.subtitle_maps.isEmpty())
        cmd << QStringLiteral("-c:s") << QStringLiteral("srt");
    cmd << options.output;
    return cmd;
}

QStringList lossless_video(const LosslessVideoOptions& options)
{
    // With "-copyts" and "-seek_timestamp 1", the seek value is read as a time stamp on the file's
    // own clock. The output is shifted by copy_time_offset, so a first packet at 63.2 s comes out
    // as 73.2.
    QStringList cmd{options.ffmpeg, QStringLiteral("-y"), QStringLiteral("-copyts"), QStringLiteral("-seek_timestamp"),
        QStringLiteral("1"), QStringLiteral("-ss"), format_number(options.seek), QStringLiteral("-i"), options.input,
        QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-frames:v"), QString::number(options.frames),
        QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-output_ts_offset"), format_number(copy_time_offset),
        QStringLiteral("-f"), QStringLiteral("matroska"), options.output};
    // The landing listing is a second output of the same run, so where the copy began is known
    // without probing again.
    return cmd << landing_output(options.landing);
}

QStringList lossless_sound(const LosslessSoundOptions& options)
{
    QStringList cmd{options.ffmpeg, QStringLiteral("-y"), QStringLiteral("-copyts"), QStringLiteral("-seek_timestamp"),
        QStringLiteral("1")};
    // Without `from`, the copy starts at the file's first packet.
    if (options.from)
        cmd << QStringLiteral("-ss") << format_number(*options.from);
    cmd << QStringLiteral("-i") << options.input << QStringLiteral("-map") << QStringLiteral("0:a?")
        << QStringLiteral("-map") << QStringLiteral("0:s?") << QStringLiteral("-c") << QStringLiteral("copy");
    // Packets that begin before `from` are dropped rather than kept with the seek's key frame.
    if (options.from)
        cmd << QStringLiteral("-copypriorss") << QStringLiteral("0");
    // "-to" comes after the input, so it ends the output; without it the copy runs to the file's
    // end.
    if (options.to)
        cmd << QStringLiteral("-to") << format_number(*options.to);
    cmd << QStringLiteral("-f") << QStringLiteral("matroska") << options.output;
    return cmd;
}

QStringList lossless_join(const LosslessJoinOptions& options)
{
    QStringList cmd{options.ffmpeg, QStringLiteral("-y")};
    // The video list is input 0 and the sound list input 1; the maps below rely on this order.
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
    // A lossless join copies everything. Otherwise the clips carry PCM sound from exact_clip, and
    // it is encoded here once.
    if (options.lossless)
        cmd << QStringLiteral("-c") << QStringLiteral("copy");
    else
        cmd << QStringLiteral("-c:v") << QStringLiteral("copy") << sound_encoder();
    // subtitle_args yields "-sn", "-c:s {codec}" or nothing.
    cmd << tag_args(options.video_tag) << subtitle_args(options.subtitle_codec, options.drop_subtitles)
        << options.dispositions << options.output;
    return cmd;
}

QStringList smart_edge(const EdgeOptions& options)
{
    // Seeking before "-i" decodes from the key frame before `start` and drops what precedes it.
    // "-frames:v" then counts pictures from the first kept one.
    QStringList cmd{options.ffmpeg, QStringLiteral("-y"), QStringLiteral("-ss"), format_number(options.start),
        QStringLiteral("-i"), options.input, QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-frames:v"),
        QString::number(options.frames)};
    // MPEG-TS carries the parameter sets in band, so the edge can be concatenated with the copied
    // run.
    cmd << options.encoder << source_times() << QStringLiteral("-f") << QStringLiteral("mpegts") << options.output;
    return cmd;
}

QStringList smart_middle(const MiddleOptions& options)
{
    // No mux delay: the part's time stamps are the file's own, as the landing check reads them.
    QStringList cmd{options.ffmpeg, QStringLiteral("-y"), QStringLiteral("-copyts"), QStringLiteral("-seek_timestamp"),
        QStringLiteral("1"), QStringLiteral("-ss"), format_number(options.seek), QStringLiteral("-i"), options.input,
        QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-frames:v"), QString::number(options.frames),
        QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-output_ts_offset"), format_number(copy_time_offset),
        QStringLiteral("-muxdelay"), QStringLiteral("0"),
        QStringLiteral("-muxpreload"), QStringLiteral("0"), QStringLiteral("-f"), QStringLiteral("mpegts"), options.output};
    // As for lossless_video, the landing listing is a second output of the same run.
    return cmd << landing_output(options.landing);
}

std::optional<double> copy_landing(const QString& listing)
{
    QFile file(listing);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "#tb 0: 1/12800", then "0, dts, pts, duration, size, crc" per packet.
    double num = 0.0;
    double den = 0.0;
    // Lines are scanned in order. The "#tb" line sets the time base, and the first line that is
    // neither empty nor a comment is the first packet, which ends the scan.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith(QLatin1String("#tb 0:"))) {
            // sliced(6) drops "#tb 0:". For example, "#tb 0: 1/12800" gives num 1 and den 12800.
            const QString ratio = line.sliced(6).trimmed();
            num = ratio.section(QLatin1Char('/'), 0, 0).toDouble();
            den = ratio.section(QLatin1Char('/'), 1, 1).toDouble();
        } else if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            // The third comma field is the pts. A pts of 1280 with time base 1/12800 gives 0.1 s.
            const qlonglong pts = line.section(QLatin1Char(','), 2, 2).trimmed().toLongLong(&ok);
            // A non-numeric pts, or a packet line seen before any usable time base, yields nothing
            // rather than a wrong time; the negated comparisons also reject NaN.
            if (!ok || !(num > 0.0) || !(den > 0.0))
                return std::nullopt;
            return static_cast<double>(pts) * num / den;
        }
    }
    // Reaching here means the listing held no packet line.
    return std::nullopt;
}

QStringList smart_sound(const SoundOptions& options)
{
    // "-ss" before "-i" and "-t" after it take `length` seconds of sound starting at `start`.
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
    // Without a sound list, the output holds only the copied pictures, and no sound or subtitle
    // option is added.
    if (!options.sound_list.isEmpty())
        cmd << sound_encoder() << subtitle_args(options.subtitle_codec, options.drop_subtitles) << options.dispositions;
    cmd << options.output;
    return cmd;
}

QStringList picture_check(const PictureCheckOptions& options)
{
    QStringList cmd{options.ffmpeg, QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin")};
    // Each join time opens its own bounded input of `decoded`, clamped at 0; these take input
    // indices 0 through joins.size() - 1.
    for (const double time : options.joins) {
        cmd << QStringLiteral("-ss") << format_number(std::max(time, 0.0)) << QStringLiteral("-t")
            << format_number(options.span) << QStringLiteral("-i") << options.decoded;
    }
    for (const HashedPicture& picture : options.pictures) {
        // "-noaccurate_seek" applies only to the input that follows, so decoding starts at the key
        // frame and nothing before `time` is dropped.
        if (picture.key_frame_before)
            cmd << QStringLiteral("-noaccurate_seek");
        cmd << QStringLiteral("-ss") << format_number(std::max(picture.time, 0.0)) << QStringLiteral("-t")
            << format_number(picture.window) << QStringLiteral("-i") << picture.path;
    }
    // All join inputs go to one null output, added only when there are joins, since an output with
    // no stream is not allowed.
    if (!options.joins.empty()) {
        for (std::size_t k = 0; k < options.joins.size(); ++k)
            cmd << QStringLiteral("-map") << QStringLiteral("%1:v:0").arg(k);
        cmd << source_times() << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    }
    for (std::size_t k = 0; k < options.pictures.size(); ++k) {
        // Picture inputs are numbered after the joins: with 2 joins and 3 pictures they are inputs
        // 2, 3 and 4.
        cmd << QStringLiteral("-map") << QStringLiteral("%1:v:0").arg(options.joins.size() + k) << QStringLiteral("-frames:v")
            << QStringLiteral("1") << QStringLiteral("-fps_mode") << QStringLiteral("passthrough") << QStringLiteral("-f")
            << QStringLiteral("md5") << options.pictures[k].output;
    }
    return cmd;
}

QString concat_entry(const QString& path, std::optional<double> duration)
{
    QString written = QDir::fromNativeSeparators(path);
    // Each quote closes the string, is escaped and reopens it, so the Windows-style path
    // C:\a\it's.ts is written as file 'C:/a/it'\''s.ts'.
    written.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    QString entry = QStringLiteral("file '") + written + QLatin1Char('\'');
    // A duration line is written only when one is given; without it the concat demuxer uses the
    // file's own length.
    if (duration)
        entry += QStringLiteral("\nduration ") + format_number(*duration);
    return entry;
}

}  // namespace cut_commands
