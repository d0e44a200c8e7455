/*
 * Reads the timing of the first video stream's packets with ffprobe, then plans cuts that copy the
 * stream between key frames and re-encode only the edges. read_origin gives the file's start time.
 * scan_command and run_scan list packets, over the whole file or over stretches, and parse_scan
 * turns them into Packets on the program clock (seconds minus origin). read_scan runs stretches a
 * few at a time and joins them in clip order. clean_keys, has_open_gop and unsuitable_source
 * decide whether and where a copy may begin. plan_clip splits one clip into encoded and copied
 * pieces, and copy_seek computes the seek target for a copied piece.
 */
#include "core/media/SmartCut.h"

#include <algorithm>
#include <cmath>
#include <future>

#include <QThread>

#include "core/base/NumberFormat.h"
#include "core/media/FFProbe.h"
#include "core/media/FFmpeg.h"

namespace smart_cut {

namespace {

// Packets arrive in decode order, so presentation order needs the sort. unique also drops times
// listed twice by overlapping stretches.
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

// Counts the half-open range [from, to). Example: times {0, 0.04, 0.08, 0.12} with from 0.04 and
// to 0.12 give 2.
long long count_in(const std::vector<double>& times, double from, double to)
{
    const auto first = std::lower_bound(times.begin(), times.end(), from);
    const auto last = std::lower_bound(times.begin(), times.end(), to);
    return last > first ? static_cast<long long>(last - first) : 0;
}

ProcessOptions probe_options()
{
    ProcessOptions options;
    options.environment = FFProbe::_get_env_with_ffmpeg_path();
    return options;
}

Scan run_scan(const QString& path, const std::vector<Clip>& stretches, double origin)
{
    // A 600-second timeout covers a whole-file listing of a long video.
    const RunResult result = FFmpeg::run_command(
        scan_command(FFProbe::get_ffprobe_path(), path, stretches, origin), 600.0, true, probe_options());
    return parse_scan(result.stdout_text, origin);
}

// Tells whether a stretch began early enough to include the key frame that decodes the clip's
// start.
bool has_key_at_or_before(const std::vector<Packet>& packets, double time)
{
    return std::any_of(packets.begin(), packets.end(),
        [time](const Packet& packet) { return packet.key && packet.pts <= time + kTimeTolerance; });
}

}  // namespace

double read_origin(const QString& path)
{
    const QStringList cmd{FFProbe::get_ffprobe_path(), QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-show_entries"), QStringLiteral("format=start_time"), QStringLiteral("-of"),
        QStringLiteral("default=noprint_wrappers=1:nokey=1"), path};
    const RunResult result = FFmpeg::run_command(cmd, 60.0, true, probe_options());
    bool ok = false;
    const double origin = result.stdout_text.trimmed().toDouble(&ok);
    // Output such as "N/A", or a non-finite number, counts as a start at 0.
    return ok && std::isfinite(origin) ? origin : 0.0;
}

QStringList scan_command(const QString& ffprobe, const QString& path, const std::vector<Clip>& stretches, double origin)
{
    QStringList cmd{ffprobe, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
        QStringLiteral("v:0")};
    if (!stretches.empty()) {
        QStringList intervals;
        for (const Clip& stretch : stretches) {
            // Stretches are on the program clock and ffprobe reads absolute times, so origin is
            // added back and the start is clamped at 0. With origin 1.4, stretch (2, 14) reads
            // from 3.4 to 15.4. With no stretches, the whole stream is listed.
            intervals << format_number(std::max(stretch.first + origin, 0.0)) + QLatin1Char('%')
                    + format_number(stretch.second + origin);
        }
        cmd << QStringLiteral("-read_intervals") << intervals.join(QLatin1Char(','));
    }
    cmd << QStringLiteral("-show_entries")
        << QStringLiteral("packet=pts,flags:stream=codec_name,profile,level,has_b_frames,pix_fmt,time_base,field_order")
        << QStringLiteral("-of") << QStringLiteral("compact") << path;
    return cmd;
}

// ffprobe's compact output prints lines such as "packet|pts=180000|flags=K__". The stream line
// that carries time_base may come after the packets, so raw pts values are held until the end.
// Example: time_base "1/90000", pts 180000 and origin 1.0 give 1.0 s.
Scan parse_scan(const QString& text, double origin)
{
    Scan scan;
    scan.origin = origin;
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
                    // A pts that is not a number, such as "N/A", leaves `pts` unset and the packet
                    // is dropped below.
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
            } else if (name == QLatin1String("field_order")) {
                scan.field_order = value.toString();
            } else if (name == QLatin1String("time_base")) {
                // A time base needs a non-empty numerator before the slash; otherwise num and den
                // stay 0.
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
    // Without a positive time base no packet is kept, and the scan carries stream fields only.
    if (num > 0.0 && den > 0.0) {
        for (const auto& [pts, key] : raw)
            scan.packets.push_back({static_cast<double>(pts) * num / den - origin, key});
    }
    return scan;
}

Scan read_scan(const QString& path, const std::vector<Clip>& clips, double past_end, std::optional<double> known_origin)
{
    const double origin = known_origin ? *known_origin : read_origin(path);
    // One stretch per run: the packets of one stretch must begin at or before its clip's start,
    // which a combined listing could not tell apart from an earlier stretch's. A few runs go on
    // at once (they mostly wait for the tool to start and read), their results kept in order.
    const auto read_stretch = [&path, past_end, origin](const Clip& clip) {
        // Each stretch runs from the clip's start to `past_end` seconds beyond its end.
        Scan part = run_scan(path, {{clip.first, clip.second + past_end}}, origin);
        // A stretch with packets but no key frame at or before the start is read again from time
        // 0. An empty stretch is kept as it is.
        if (!part.packets.empty() && !has_key_at_or_before(part.packets, clip.first))
            part = run_scan(path, {{0.0, clip.second + past_end}}, origin);
        return part;
    };
    // Between one and four runs at a time. Example: 9 clips on an 8-thread machine run as batches
    // of 4, 4 and 1.
    const std::size_t at_once = static_cast<std::size_t>(std::clamp(QThread::idealThreadCount(), 1, 4));
    Scan scan;
    scan.origin = origin;
    bool first = true;
    for (std::size_t from = 0; from < clips.size(); from += at_once) {
        std::vector<std::future<Scan>> running;
        for (std::size_t k = from; k < std::min(from + at_once, clips.size()); ++k)
            running.push_back(std::async(std::launch::async, read_stretch, clips[k]));
        for (std::future<Scan>& run : running) {
            // Results are taken in clip order. A run that threw rethrows here through get().
            const Scan part = run.get();
            // Stream fields and field order come from the first stretch; later stretches add
            // packets only.
            if (first) {
                scan.stream = part.stream;
                scan.field_order = part.field_order;
                first = false;
            }
            scan.packets.insert(scan.packets.end(), part.packets.begin(), part.packets.end());
        }
    }
    return scan;
}

Scan read_whole_scan(const QString& path)
{
    return run_scan(path, {}, read_origin(path));
}

// Checks run in order and the first Spanish reason is returned; none means the source allows a
// copy with encoded edges. A "matroska,webm" format name passes the container check too.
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
    // An empty argument list means the encoder cannot reproduce this stream's profile, pixel
    // format or reorder depth, so encoded edges would not join the copied middle.
    if (encoder_policy::matching_video_args(stream).isEmpty())
        return QStringLiteral("no se pueden igualar sus parámetros (perfil %1, formato %2, reordenado de %3 cuadros)")
            .arg(stream.profile, stream.pix_fmt)
            .arg(stream.reorder_depth);
    return std::nullopt;
}

// Packets must be in decode order. A non-key packet presented before the last key frame marks an
// open group of pictures.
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

// Keeps a key frame only when no later packet before the next key frame presents earlier than it.
// Example: key 2.0 followed by 1.92 is dropped. Packets before the first key are ignored.
std::vector<double> clean_keys(const std::vector<Packet>& packets)
{
    std::vector<double> clean;
    std::optional<double> key;
    bool open = false;
    const auto close_run = [&] {
        if (key && !open)
            clean.push_back(*key);
    };
    for (const Packet& packet : packets) {
        if (packet.key) {
            close_run();
            key = packet.pts;
            open = false;
        } else if (key && packet.pts < *key) {
            open = true;
        }
    }
    close_run();
    std::sort(clean.begin(), clean.end());
    clean.erase(std::unique(clean.begin(), clean.end()), clean.end());
    return clean;
}

std::vector<double> picture_times(const std::vector<Packet>& packets)
{
    return sorted_times(packets, false);
}

long long pictures_in(const std::vector<double>& times, double start, double end)
{
    // Both edges move back by the tolerance, as in plan_clip.
    return count_in(times, start - kTimeTolerance, end - kTimeTolerance);
}

// Example: pictures every 0.04 s from 0, keys at 0, 2, 4 and 6, and clip (1.0, 5.0). The plan
// encodes 1.0 to 2 (25 pictures, at 0), copies 2 to 4 (50 pictures, at 1.0) and encodes 4 to 5 (25
// pictures, at 3.0). `at` is each piece's offset from the clip's start.
std::vector<Piece> plan_clip(const Clip& clip, const std::vector<Packet>& packets)
{
    const auto [start, end] = clip;
    // Both edges on the container's rounding: a picture stored a millisecond early is still the
    // one the edge was put on.
    const double from = start - kTimeTolerance;
    const double to = end - kTimeTolerance;
    const std::vector<double> times = sorted_times(packets, false);
    const std::vector<double> keys = sorted_times(packets, true);
    const auto first = std::lower_bound(times.begin(), times.end(), from);
    // A clip holding no picture gives no pieces.
    if (first == times.end() || *first >= to)
        return {};
    const double first_frame = *first;
    const Piece whole{.copy = false, .start = first_frame, .frames = count_in(times, from, to), .at = first_frame - start};

    // The first key frame at or after the start, and the last one before the end.
    const auto key_in = std::lower_bound(keys.begin(), keys.end(), from);
    const auto key_out = std::lower_bound(keys.begin(), keys.end(), to);
    // A copy needs a key frame inside the clip that comes before the last key frame before the
    // end. With one key or none, the clip is encoded whole.
    const bool copies = key_in != keys.end() && key_out != keys.begin() && *key_in < *std::prev(key_out);
    if (!copies)
        return {whole};

    const double in = *key_in;
    const double out = *std::prev(key_out);
    std::vector<Piece> pieces;
    // A head is encoded only when the clip starts before its first key frame.
    if (first_frame < in)
        pieces.push_back({.copy = false, .start = first_frame, .frames = count_in(times, from, in), .at = first_frame - start});
    pieces.push_back({.copy = true, .start = in, .frames = count_in(times, in, out), .at = in - start});
    pieces.push_back({.copy = false, .start = out, .frames = count_in(times, out, to), .at = out - start});
    return pieces;
}

// Gives the first picture at or after the clip's end. Past the last picture it adds one more
// interval: last picture 9.96 and the one before 9.92 give 10.00. With fewer than two pictures, or
// a clip that starts past them, it gives the clip's own end.
double picture_end(const Clip& clip, const std::vector<Packet>& packets)
{
    const std::vector<double> times = sorted_times(packets, false);
    const auto after = std::lower_bound(times.begin(), times.end(), clip.second - kTimeTolerance);
    if (after != times.end())
        return *after;
    if (times.size() >= 2 && times.back() >= clip.first - kTimeTolerance)
        return times.back() + (times.back() - times[times.size() - 2]);
    return clip.second;
}

bool aims_late_first(const QString& format_name, int reorder_depth)
{
    // MP4 and MOV seek by presentation time. MPEG-TS seeks to a byte position by decoding times
    // and a copy then waits for the next key frame, so a target on the key frame itself lands
    // there even with B-frames. Elsewhere ffmpeg aims early when a stream reorders pictures.
    const bool seeks_by_pts = format_name.contains(QLatin1String("mov")) || format_name.contains(QLatin1String("mp4"));
    // The "mpeg" prefix covers ffprobe's "mpegts" and "mpeg" format names.
    const bool seeks_by_position = format_name.startsWith(QLatin1String("mpeg"));
    return !seeks_by_pts && !seeks_by_position && reorder_depth > 0;
}

double copy_seek(const Scan& scan, double key_time, bool aim_late)
{
    // Half a millisecond past the key frame survives any rounding of the target (ffmpeg reads
    // microseconds and rounds them to the stream's time base) and lies before the next picture.
    constexpr double kPast = 0.0005;
    constexpr double kDtsHeuristic = 3.0 / 23.0;
    // `key_time` is on the program clock and scan.absolute turns it into the file's own time.
    // Example: if that gives 3.4, the target is 3.4005, plus the fixed extra offset when aim_late
    // is set.
    return scan.absolute(key_time) + kPast + (aim_late ? kDtsHeuristic : 0.0);
}

}  // namespace smart_cut
