#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include <QString>

#include "core/model/EditGraph.h"
#include "core/model/ExportSettings.h"
#include "core/media/VideoMetadata.h"

// What an export of a project will do, worked out before it runs, so that the export dialog can
// say it and the exporter does exactly that: whether the streams are copied, the frame size it
// writes and roughly how big the file becomes.
namespace export_plan {

// Whether the project's video can go out as it is into `container`: no crop, no effect, no
// display correction, the whole length, and streams the container can hold (see
// Exporter::can_copy_streams). An edit graph whose chain cannot be built never copies.
bool copy_possible(const VideoMetadata& metadata, const EditGraph& edit_graph, const QString& container);

// Whether `settings` make a stream copy: the user chose it, nothing scales, and it is possible.
bool copies(const VideoMetadata& metadata, const EditGraph& edit_graph, const ExportSettings& settings);

// The frame size of the exported video, in display pixels: the source's for a copy; the upscale's
// size when there is one; otherwise the frame after the crop, each side cut down to even (an
// encoded frame needs even sides). Throws like the edit graph for a crop the frame cannot hold.
std::pair<int, int> output_size(
    const VideoMetadata& metadata, const EditGraph& edit_graph, const ExportSettings& settings);

// Seconds of the source the export keeps: the edit graph's range, never negative.
double kept_duration(const VideoMetadata& metadata, const EditGraph& edit_graph);

// Bits per pixel and frame that the encoder spends at a preset's CRF on ordinary footage. A
// rough average, measured on camera and screen recordings: flat or still pictures need far
// less, noisy ones more.
double bits_per_pixel(ExportPreset preset);

// Frames per second assumed when the source reports none.
inline constexpr double fallback_fps = 30.0;
// Encoded sound (see encoder_policy::audio_bitrate), in bits per second.
inline constexpr double audio_bits_per_second = 192000.0;
// Container overhead on top of the streams.
inline constexpr double container_overhead = 1.02;

// The expected file size in bytes, or none when nothing sensible can be said (no length, no
// frame size, a copy of a source whose size is unknown). A copy is the source's size in
// proportion to the kept length. An encode is `bits_per_pixel` × output pixels × frames, plus the
// sound when the source has any, plus the container's overhead.
std::optional<std::int64_t> estimated_bytes(
    const VideoMetadata& metadata, const EditGraph& edit_graph, const ExportSettings& settings);

// A size for people: "850 KB", "12.3 MB", "1.45 GB" (decimal units, as file managers show them).
QString format_bytes(std::int64_t bytes);

} // namespace export_plan
