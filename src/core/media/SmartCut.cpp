#include "core/media/SmartCut.h"

#include <algorithm>

#include "core/base/NumberFormat.h"
#include "core/media/FFProbe.h"
#include "core/media/FFmpeg.h"

namespace smart_cut {

namespace {

// How far past a clip's end the scan reads: pictures shown before the end may be stored after a
// later one (B-frames), and the last key frame before the end must be seen with its successors.
constexpr double kScanPastEnd = 1.0;

// How far before its target ffmpeg seeks in a file without presentation-time seeking when the
// video has B-frames.
constexpr double kSeekBackOff = 3.0 / 23.0;

std::vector<double> sorted_times(const std::vector<Packet>& packets, bool keys_only)
{
    std::vector<double> times;
    for (const Packet& packet : packets) {
        if (!keys_only || packet.key)
            times.push_back(packet.pts);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

long long count_in(const std::vector<double>& times, double from, double to)
{
    const auto first = std::lower_bound(times.begin(), times.end(), from);
    const auto last = std::lower_bound(times.begin(), times.end(), to);
    return last > first ? static_cast<long long>(last - first) : 0;
}

}  // namespace

QStringList scan_command(const QString& ffprobe, const QString& path, const std::vector<Clip>& clips)
{
    QStringList intervals;
    for (const Clip& clip : clips)
        intervals << format_number(std::max(clip.first, 0.0)) + QLatin1Char('%') + format_number(clip.second + kScanPastEnd);
    return {ffprobe, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
        QStringLiteral("v:0"), QStringLiteral("-read_intervals"), intervals.join(QLatin1Char(',')),
        QStringLiteral("-show_entries"),
        QStringLiteral("packet=pts,flags:stream=codec_name,profile,level,has_b_frames,pix_fmt,time_base"),
        QStringLiteral("-of"), QStringLiteral("compact"), path};
}

Scan parse_scan(const QString& text)
{
    Scan scan;
    double num = 0.0;
    double den = 0.0;
    std::vector<std::pair<qint64, bool>> raw;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const auto fields = line.trimmed().split(QLatin1Char('|'));
        if (fields.isEmpty())
            continue;
        const bool packet = fields.front() == QLatin1String("packet");
        const bool stream = fields.front() == QLatin1String("stream");
        if (!packet && !stream)
            continue;
        std::optional<qint64> pts;
        bool key = false;
        for (const QStringView field : fields) {
            const qsizetype eq = field.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QStringView name = field.first(eq);
            const QStringView value = field.sliced(eq + 1);
            if (packet) {
                bool ok = false;
                if (name == QLatin1String("pts")) {
                    const qint64 number = value.toLongLong(&ok);
                    if (ok)
                        pts = number;
                } else if (name == QLatin1String("flags")) {
                    key = value.contains(QLatin1Char('K'));
                }
            } else if (name == QLatin1String("codec_name")) {
                scan.stream.codec = value.toString();
            } else if (name == QLatin1String("profile")) {
                scan.stream.profile = value.toString();
            } else if (name == QLatin1String("level")) {
                scan.stream.level = value.toInt();
            } else if (name == QLatin1String("has_b_frames")) {
                scan.stream.reorder_depth = value.toInt();
            } else if (name == QLatin1String("pix_fmt")) {
                scan.stream.pix_fmt = value.toString();
            } else if (name == QLatin1String("time_base")) {
                const qsizetype slash = value.indexOf(QLatin1Char('/'));
                if (slash > 0) {
                    num = value.first(slash).toDouble();
                    den = value.sliced(slash + 1).toDouble();
                }
            }
        }
        if (packet && pts)
            raw.emplace_back(*pts, key);
    }
    if (num > 0.0 && den > 0.0) {
        for (const auto& [pts, key] : raw)
            scan.packets.push_back({static_cast<double>(pts) * num / den, key});
    }
    return scan;
}

Scan read_scan(const QString& path, const std::vector<Clip>& clips)
{
    ProcessOptions options;
    options.environment = FFProbe::_get_env_with_ffmpeg_path();
    const RunResult result = FFmpeg::run_command(scan_command(FFProbe::get_ffprobe_path(), path, clips), 600.0, true, options);
    return parse_scan(result.stdout_text);
}

std::optional<QString> unsuitable_source(const VideoMetadata& metadata, const encoder_policy::StreamMatch& stream)
{
    if (stream.codec != QLatin1String("h264") && stream.codec != QLatin1String("hevc"))
        return QStringLiteral("el códec de video es %1").arg(stream.codec.isEmpty() ? QStringLiteral("desconocido") : stream.codec);
    const QString format = metadata.format_name;
    if (!format.contains(QLatin1String("mp4")) && !format.contains(QLatin1String("mov"))
        && !format.contains(QLatin1String("matroska")))
        return QStringLiteral("el contenedor es %1").arg(format);
    if (metadata.rotation != 0)
        return QStringLiteral("el video está girado %1 grados").arg(metadata.rotation);
    if (!metadata.square_pixels())
        return QStringLiteral("los píxeles no son cuadrados");
    if (metadata.coded_width % 2 != 0 || metadata.coded_height % 2 != 0)
        return QStringLiteral("el cuadro tiene un lado impar");
    if (encoder_policy::matching_video_args(stream).isEmpty())
        return QStringLiteral("no se pueden igualar sus parámetros (perfil %1, formato %2, reordenado de %3 cuadros)")
            .arg(stream.profile, stream.pix_fmt)
            .arg(stream.reorder_depth);
    return std::nullopt;
}

bool has_open_gop(const std::vector<Packet>& packets)
{
    std::optional<double> key_pts;
    for (const Packet& packet : packets) {
        if (packet.key)
            key_pts = packet.pts;
        else if (key_pts && packet.pts < *key_pts)
            return true;
    }
    return false;
}

std::vector<Piece> plan_clip(const Clip& clip, const std::vector<Packet>& packets)
{
    const auto [start, end] = clip;
    const std::vector<double> times = sorted_times(packets, false);
    const std::vector<double> keys = sorted_times(packets, true);
    const auto first = std::lower_bound(times.begin(), times.end(), start);
    if (first == times.end() || *first >= end)
        return {};
    const double first_frame = *first;

    // The first key frame at or after the start, and the last one before the end.
    const auto key_in = std::lower_bound(keys.begin(), keys.end(), start);
    const auto key_out = std::lower_bound(keys.begin(), keys.end(), end);
    const bool copies = key_in != keys.end() && key_out != keys.begin() && *key_in < *std::prev(key_out);
    if (!copies)
        return {{.copy = false, .start = start, .seek = start, .frames = count_in(times, start, end), .at = first_frame - start}};

    const double in = *key_in;
    const double out = *std::prev(key_out);
    // The copy's seek: ffmpeg seeks to the key frame at or before its target, and for formats
    // that index by decoding time (Matroska) with B-frames it aims 3/23 s earlier still. A target
    // that far and half a picture past the key frame lands on it either way, provided no other
    // key frame comes first.
    const auto next = std::upper_bound(times.begin(), times.end(), in);
    const double seek = in + kSeekBackOff + (next == times.end() ? 0.0 : (*next - in) / 2.0);
    const auto next_key = std::upper_bound(keys.begin(), keys.end(), in);
    if (next_key != keys.end() && *next_key <= seek)
        return {{.copy = false, .start = start, .seek = start, .frames = count_in(times, start, end), .at = first_frame - start}};
    std::vector<Piece> pieces;
    if (first_frame < in)
        pieces.push_back({.copy = false, .start = start, .seek = start, .frames = count_in(times, start, in),
            .at = first_frame - start});
    pieces.push_back({.copy = true, .start = in, .seek = seek, .frames = count_in(times, in, out), .at = in - start});
    pieces.push_back({.copy = false, .start = out, .seek = out, .frames = count_in(times, out, end), .at = out - start});
    return pieces;
}

double picture_end(const Clip& clip, const std::vector<Packet>& packets)
{
    const std::vector<double> times = sorted_times(packets, false);
    const auto after = std::lower_bound(times.begin(), times.end(), clip.second);
    if (after != times.end())
        return *after;
    if (times.size() >= 2 && times.back() >= clip.first)
        return times.back() + (times.back() - times[times.size() - 2]);
    return clip.second;
}

}  // namespace smart_cut
