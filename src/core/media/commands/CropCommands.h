#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "core/media/FrameGeometry.h"
#include "core/media/VideoMetadata.h"

// What the destructive crop re-encodes.
struct CropCommandOptions {
    QString input_path{};
    // The result before it replaces the input; its extension picks the container.
    QString temp_path{};
    // The rectangle as requested, in display pixels of the probed frame.
    frame_geometry::Rect rect{};
    // The probe of the input; without one the frame size is unknown and the rectangle is only
    // made even, the audio is copied and no subtitle is kept.
    std::optional<VideoMetadata> metadata{};
};

// The crop's command line: the whole file through the crop filter, re-encoded with the edit
// settings of the encoder policy.
class CropCommands final {
public:
    CropCommands() = delete;

    // ffmpeg -y {input options} -i {input} -vf [{display filters},]crop={w}:{h}:{x}:{y}[,{range
    // filter}] -map 0:v:0 -map 0:a? -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p [{the
    // source's colour description and field coding}] -c:a copy (or aac -b:a 192k when the
    // container cannot hold the audio) [text subtitle maps and encoder] -loglevel info {temp}.
    // The rectangle written is `output_rect`; what is kept of the source, see
    // encoder_policy::source_keeping_args and range_filters.
    static QStringList crop(const CropCommandOptions& options);

    // The rectangle written for `options`: made even and kept inside the probed frame (see
    // frame_geometry::even_crop); without a frame size, inside the rectangle's own extent.
    static frame_geometry::Rect output_rect(const frame_geometry::Rect& requested, int frame_width, int frame_height);
};
