#include "core/media/Keyframes.h"

#include <algorithm>

#include <QStringList>

#include "core/jobs/CutWorker.h"
#include "core/media/FFProbe.h"
#include "core/media/FFmpeg.h"
#include "core/media/commands/ProbeCommands.h"
#include "core/base/NumberFormat.h"

namespace keyframes {

std::vector<double> parse_packet_lines(const QString& text)
{
    std::vector<double> times;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const auto fields = line.trimmed().split(QLatin1Char(','));
        if (fields.size() < 2 || !fields[1].contains(QLatin1Char('K')))
            continue;
        bool ok = false;
        const double time = fields[0].toDouble(&ok);
        if (ok)
            times.push_back(time);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

std::vector<double> read_times(const QString& path)
{
    const QStringList cmd = ProbeCommands::video_packets({.path = path});
    ProcessOptions options;
    options.environment = FFProbe::_get_env_with_ffmpeg_path();
    const RunResult result = FFmpeg::run_command(cmd, 120.0, true, options);
    return parse_packet_lines(result.stdout_text);
}

QStringList packets_near_command(const QString& ffprobe, const QString& path, const std::vector<double>& from, double span)
{
    QStringList intervals;
    for (const double time : from)
        intervals << format_number(std::max(time, 0.0)) + QStringLiteral("%+") + format_number(span);
    return {ffprobe, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
        QStringLiteral("-read_intervals"), intervals.join(QLatin1Char(',')), QStringLiteral("-show_entries"),
        QStringLiteral("packet=pts_time,flags"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path};
}

std::vector<double> read_times_near(const QString& path, const std::vector<Clip>& clips, double duration)
{
    ProcessOptions options;
    options.environment = FFProbe::_get_env_with_ffmpeg_path();
    const auto read = [&](const std::vector<double>& from, double span) {
        const RunResult result =
            FFmpeg::run_command(packets_near_command(FFProbe::get_ffprobe_path(), path, from, span), 120.0, true, options);
        return parse_packet_lines(result.stdout_text);
    };
    const std::vector<Clip> ranges = CutWorker::normalize_segments(clips);
    std::vector<double> edges;
    for (const Clip& clip : ranges) {
        edges.push_back(clip.first);
        edges.push_back(clip.second);
    }
    // A seek lands on the key frame at or before each edge; the stretch after it shows the next.
    double span = 12.0;
    std::vector<double> times = read(edges, span);
    const auto has_key_at_or_before = [&](double time) {
        return !times.empty() && times.front() <= time;
    };
    if (std::any_of(ranges.begin(), ranges.end(), [&](const Clip& clip) { return !has_key_at_or_before(clip.first); }))
        return read_times(path);  // the seek did not land before a start: read everything
    for (;;) {
        std::vector<double> missing;
        for (const Clip& clip : ranges) {
            if (std::lower_bound(times.begin(), times.end(), clip.second) == times.end())
                missing.push_back(clip.second);
        }
        if (missing.empty() || span >= std::max(duration, 0.0))
            break;
        span *= 4;
        const std::vector<double> more = read(missing, span);
        times.insert(times.end(), more.begin(), more.end());
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
    }
    return times;
}

double decode_delay(const QString& path)
{
    const QStringList cmd = ProbeCommands::video_packets({.path = path, .first_packets = 60, .with_dts = true});
    ProcessOptions options;
    options.environment = FFProbe::_get_env_with_ffmpeg_path();
    const RunResult result = FFmpeg::run_command(cmd, 30.0, true, options);
    for (const QStringView line : QStringView(result.stdout_text).split(QLatin1Char('\n'))) {
        const auto fields = line.trimmed().split(QLatin1Char(','));
        if (fields.size() < 3 || !fields[2].contains(QLatin1Char('K')))
            continue;
        bool pts_ok = false;
        bool dts_ok = false;
        const double pts = fields[0].toDouble(&pts_ok);
        const double dts = fields[1].toDouble(&dts_ok);
        if (pts_ok && dts_ok)
            return std::max(0.0, pts - dts);
    }
    return 0.0;
}

std::vector<Clip> snap(const std::vector<Clip>& segments, const std::vector<double>& keyframe_times, double duration)
{
    if (keyframe_times.empty())
        return {};
    std::vector<Clip> snapped;
    for (const Clip& clip : CutWorker::normalize_segments(segments)) {
        // The last key frame at or before the start (the first one when the start lies before it).
        auto after_start = std::upper_bound(keyframe_times.begin(), keyframe_times.end(), clip.first);
        const double start = after_start == keyframe_times.begin() ? keyframe_times.front() : *std::prev(after_start);
        // The first key frame at or after the end, or the end of the video.
        auto at_end = std::lower_bound(keyframe_times.begin(), keyframe_times.end(), clip.second);
        double end = at_end == keyframe_times.end() ? std::max(duration, clip.second) : *at_end;
        if (end <= start)
            continue;
        snapped.emplace_back(start, end);
    }
    return CutWorker::normalize_segments(snapped);
}

} // namespace keyframes
