#pragma once

#include <QString>
#include <QStringList>

#include "core/media/VideoMetadata.h"

// The frame sizes the jobs reason about, and the filters that make ffmpeg's frames match them.
//
// Every crop, preset and upscale works on the frame as players show it (see VideoMetadata): ffmpeg
// itself turns a rotated stream upright while decoding, and `to_display_filters` stretches
// non-square pixels to the display size, so coordinates taken on the displayed picture land on
// the same picture in ffmpeg. Everything the program encodes is 8-bit 4:2:0 H.264, which needs
// even sides; the helpers here keep sizes even.
namespace frame_geometry {

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// `value` cut down to an even number, at least 2.
int even_down(int value);

// The size players show for a stored frame: a sample aspect ratio other than 1:1 widens the
// frame (or, below 1:1, makes it taller), never shrinking a side; a rotation of 90 or 270
// degrees then swaps the sides. A zero or negative ratio counts as 1:1.
Size display_size(int coded_width, int coded_height, int sar_num, int sar_den, int rotation);

// A rectangle that a 4:2:0 encoder accepts: corner and sides cut down to even numbers (sides of
// at least 2), kept inside the frame. What the crop dialog confirms and what the crop job writes.
Rect even_crop(const Rect& rect, int frame_width, int frame_height);

// The largest even size of `frame`'s shape that fits inside `target` (the whole target when the
// shapes agree): 606x1080 inside 3840x2160 gives 1212x2160.
Size fit_inside(const Size& frame, const Size& target);

// `frame` times `factor`, each side cut down to even.
Size scaled_by(const Size& frame, int factor);

// Filters that turn ffmpeg's decoded (already upright) frame into square display pixels:
// "scale={width}:{height}" and "setsar=1" for a non-square sample aspect ratio, else nothing.
QStringList to_display_filters(const VideoMetadata& metadata);

// A crop to the even size at the top-left when `frame` has an odd side, else nothing.
QStringList even_frame_filters(const Size& frame);

// Input options placed before "-i": containers that store no presentation times (AVI and raw
// streams) get them generated, so B-frames keep their order and muxers get increasing times.
QStringList input_options(const VideoMetadata& metadata);

} // namespace frame_geometry
