/*
 * Pure geometry for video frames, plus the ffmpeg filters and input options derived from it. The
 * functions compute display sizes after pixel aspect and rotation, and produce even-sided crops,
 * fits and scales. Nothing is stored between calls; `even_down` is the shared rounding step.
 */
#include "core/media/FrameGeometry.h"

#include <algorithm>
#include <cmath>

namespace frame_geometry {

int even_down(int value)
{
    // Rounds down to even with a floor of 2: 7 gives 6, 1 gives 2, -3 gives 2.
    return std::max(2, value - value % 2);
}

Size display_size(int coded_width, int coded_height, int sar_num, int sar_den, int rotation)
{
    Size size{coded_width, coded_height};
    // Only the side that grows changes. For 720x480 at SAR 4:3 the width becomes 960; at SAR 8:9
    // the height becomes 540. Square or unknown ratios keep the coded size.
    if (sar_num > 0 && sar_den > 0 && sar_num != sar_den && coded_width > 0 && coded_height > 0) {
        const double ratio = static_cast<double>(sar_num) / sar_den;
        if (ratio > 1.0)
            size.width = static_cast<int>(std::lround(coded_width * ratio));
        else
            size.height = static_cast<int>(std::lround(coded_height / ratio));
    }
    // Normalises negative angles: -90 becomes 270, so the sides swap.
    const int turned = ((rotation % 360) + 360) % 360;
    if (turned == 90 || turned == 270)
        std::swap(size.width, size.height);
    return size;
}

Rect even_crop(const Rect& rect, int frame_width, int frame_height)
{
    const int frame_w = frame_width - frame_width % 2;
    const int frame_h = frame_height - frame_height % 2;
    Rect even;
    even.width = std::min(even_down(rect.width), std::max(2, frame_w));
    even.height = std::min(even_down(rect.height), std::max(2, frame_h));
    // Each side is capped at the frame and each origin is clamped to keep the crop inside it.
    // Example: in a 101x75 frame, x=99 and w=11 give w=10 and x=90.
    even.x = std::clamp(rect.x - rect.x % 2, 0, std::max(0, frame_w - even.width));
    even.y = std::clamp(rect.y - rect.y % 2, 0, std::max(0, frame_h - even.height));
    return even;
}

Size fit_inside(const Size& frame, const Size& target)
{
    if (frame.width <= 0 || frame.height <= 0)
        return {even_down(target.width), even_down(target.height)};
    const double scale = std::min(static_cast<double>(target.width) / frame.width,
        static_cast<double>(target.height) / frame.height);
    // Round to the nearest even side, never past the target.
    const auto side = [scale](int length, int limit) {
        // Example: a 1920x1080 frame into a 1280x720 target gives scale 0.667 and the size
        // 1280x720.
        const int wanted = 2 * static_cast<int>(std::lround(length * scale / 2.0));
        return std::max(2, std::min(wanted, limit - limit % 2));
    };
    return {side(frame.width, target.width), side(frame.height, target.height)};
}

Size scaled_by(const Size& frame, int factor)
{
    const auto side = [factor](int length) {
        // Multiplying in 64 bits keeps large factors from overflowing before the side is rounded
        // down to even.
        const long long value = static_cast<long long>(length) * factor;
        return static_cast<int>(std::max(2LL, value - value % 2));
    };
    return {side(frame.width), side(frame.height)};
}

QStringList to_display_filters(const VideoMetadata& metadata)
{
    if (metadata.square_pixels() || metadata.width <= 0 || metadata.height <= 0)
        return {};
    return {QStringLiteral("scale=%1:%2").arg(metadata.width).arg(metadata.height), QStringLiteral("setsar=1")};
}

QStringList even_frame_filters(const Size& frame)
{
    // Crops odd sides from the top-left corner: a 1281x721 frame gives crop=1280:720:0:0.
    if (frame.width <= 0 || frame.height <= 0 || (frame.width % 2 == 0 && frame.height % 2 == 0))
        return {};
    return {QStringLiteral("crop=%1:%2:0:0").arg(even_down(frame.width)).arg(even_down(frame.height))};
}

QStringList input_options(const VideoMetadata& metadata)
{
    static const QStringList without_times{QStringLiteral("avi"), QStringLiteral("h264"), QStringLiteral("hevc"),
        QStringLiteral("m4v"), QStringLiteral("mpegvideo"), QStringLiteral("mpeg4")};
    // The format name can be a comma-separated list; any listed name on the list above asks ffmpeg
    // to generate missing presentation timestamps.
    const QStringList names = metadata.format_name.split(QLatin1Char(','));
    for (const QString& name : names) {
        if (without_times.contains(name.trimmed()))
            return {QStringLiteral("-fflags"), QStringLiteral("+genpts")};
    }
    return {};
}

} // namespace frame_geometry
