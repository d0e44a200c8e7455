/*
 * Computes an export's decisions ahead of time from the metadata, edit graph and settings, with no
 * state of its own. copies() answers copy versus encode. output_size() and estimated_bytes() both
 * call it first, so the frame size and the size estimate follow the same choice the exporter
 * makes. A chain that cannot be built, or a length that cannot be used, gives "no copy" or "no
 * estimate" instead of an exception, except from output_size.
 */
#include "core/jobs/ExportPlan.h"

#include <algorithm>
#include <cmath>

#include "core/jobs/Exporter.h"
#include "core/media/FrameGeometry.h"

namespace export_plan {

namespace {

int even_down(int value)
{
    // Rounds toward zero: 1281 becomes 1280 and 1280 stays 1280.
    return value - value % 2;
}

bool has_audio(const VideoMetadata& metadata)
{
    // A source can report sound either as a list of codecs or as a single codec, and either one
    // counts.
    return !metadata.audio_codecs.isEmpty() || metadata.codec_audio.has_value();
}

} // namespace

bool copy_possible(const VideoMetadata& metadata, const EditGraph& edit_graph, const QString& container)
{
    // Any trim rules out a copy: an in point after 0, or any out point at all.
    if (edit_graph.in_time != 0.0 || edit_graph.out_time)
        return false;
    // A display correction needs decoding, so a copy is refused.
    if (!frame_geometry::to_display_filters(metadata).isEmpty())
        return false;
    try {
        // A non-empty chain means a crop or an effect. A chain that throws is treated as "no copy"
        // instead of passing the error on.
        if (!edit_graph.build_ffmpeg_filtergraph(metadata.width, metadata.height).isEmpty())
            return false;
    } catch (const std::exception&) {
        return false;
    }
    return Exporter::can_copy_streams(metadata, container);
}

bool copies(const VideoMetadata& metadata, const EditGraph& edit_graph, const ExportSettings& settings)
{
    // The settings checks are cheap and come first, so copy_possible, which builds the filter
    // chain, runs only when they all pass.
    return settings.stream_copy && !settings.upscale && settings.maintain_resolution
        && copy_possible(metadata, edit_graph, settings.container);
}

std::pair<int, int> output_size(
    const VideoMetadata& metadata, const EditGraph& edit_graph, const ExportSettings& settings)
{
    if (copies(metadata, edit_graph, settings))
        return {metadata.width, metadata.height};
    const auto [frame_width, frame_height] = edit_graph.output_frame_size(metadata.width, metadata.height);
    // An upscale's size wins whenever get_output_resolution gives one; otherwise the cropped frame
    // is cut down to even sides.
    if (const auto scaled = Exporter::get_output_resolution(settings, frame_width, frame_height))
        return *scaled;
    return {even_down(frame_width), even_down(frame_height)};
}

double kept_duration(const VideoMetadata& metadata, const EditGraph& edit_graph)
{
    // Without an out point the source's full duration is used: in 10 s of a 60 s file keeps 50 s.
    // An in point past the end gives 0, not a negative number.
    const double end = edit_graph.out_time ? *edit_graph.out_time : metadata.duration;
    return std::max(0.0, end - edit_graph.in_time);
}

double bits_per_pixel(ExportPreset preset)
{
    switch (preset) {
    case ExportPreset::LOSSLESS:
        return 0.20;
    case ExportPreset::HIGH_QUALITY:
        return 0.12;
    case ExportPreset::LIGHT:
        return 0.05;
    }
    // Reached only for a value that matches no enumerator; it returns the HIGH_QUALITY figure.
    return 0.12;
}

std::optional<std::int64_t> estimated_bytes(
    const VideoMetadata& metadata, const EditGraph& edit_graph, const ExportSettings& settings)
{
    const double seconds = kept_duration(metadata, edit_graph);
    // Written as !(seconds > 0.0), so a NaN also returns none.
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        return std::nullopt;
    if (copies(metadata, edit_graph, settings)) {
        if (metadata.size <= 0 || !(metadata.duration > 0.0))
            return std::nullopt;
        // The share is capped at 1. A 600 MB source of 120 s keeping 30 s gives 150 MB.
        const double share = std::min(1.0, seconds / metadata.duration);
        return static_cast<std::int64_t>(std::llround(static_cast<double>(metadata.size) * share));
    }
    std::pair<int, int> size;
    try {
        // output_size throws for a crop the frame cannot hold; that gives no estimate.
        size = output_size(metadata, edit_graph, settings);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (size.first <= 0 || size.second <= 0)
        return std::nullopt;
    const double fps = metadata.fps > 0.0 && std::isfinite(metadata.fps) ? metadata.fps : fallback_fps;
    // HIGH_QUALITY at 1920×1080, 30 fps, 10 s: 0.12 × 2073600 × 30 × 10 = 74649600 bits. Adding
    // 1920000 bits of sound gives 76569600 bits, which is 9571200 bytes, and × 1.02 gives 9762624
    // bytes.
    const double video_bits = bits_per_pixel(settings.preset) * static_cast<double>(size.first)
        * static_cast<double>(size.second) * fps * seconds;
    const double audio_bits = has_audio(metadata) ? audio_bits_per_second * seconds : 0.0;
    return static_cast<std::int64_t>(std::llround((video_bits + audio_bits) / 8.0 * container_overhead));
}

QString format_bytes(std::int64_t bytes)
{
    // Negative sizes are shown as 0.
    const double value = static_cast<double>(std::max<std::int64_t>(bytes, 0));
    // 1450000000 bytes shows as "1.45 GB".
    if (value >= 1e9)
        return QString::number(value / 1e9, 'f', 2) + QStringLiteral(" GB");
    if (value >= 1e6)
        return QString::number(value / 1e6, 'f', 1) + QStringLiteral(" MB");
    // Below 1e6 the value is in rounded kilobytes with a floor of 1, so 0 bytes shows "1 KB" and
    // 850400 shows "850 KB".
    return QString::number(std::max<qint64>(1, std::llround(value / 1e3))) + QStringLiteral(" KB");
}

} // namespace export_plan
