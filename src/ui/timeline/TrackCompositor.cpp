/*
 * Paints a timeline track layer in device pixels without keeping a full image while drawing: one
 * shared row stands for every track row outside the text band, the band rows are kept on their
 * own, and a few rows below the track hold line caps. begin must come first; it sizes these
 * buffers and fills them with the track or background colour. fill_span, vertical_line and
 * draw_image then blend premultiplied pixels into them with source-over, in call order. finish
 * expands the buffers row by row into a cached QImage and fills every other row with the
 * background.
 */
#include "ui/timeline/TrackCompositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// How far below the track line caps may reach, in logical pixels (half the widest pen used).
constexpr double MAX_CAP_BELOW = 2.0;

// Multiplies the four 8-bit channels of x by a / 255, rounded (two channels per step).
inline quint32 byte_mul(quint32 x, quint32 a)
{
    // Red and blue (mask 0xff00ff) are scaled together; each 16-bit product stays in its own half,
    // and adding t >> 8 plus 0x80 before the shift divides by 255 with rounding. For a channel of
    // 255 and a = 128: 32640 + 127 + 128 = 32895, and 32895 >> 8 = 128.
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    // Alpha and green are shifted down and scaled the same way. Masking with 0xff00ff00 instead of
    // shifting back leaves the results in their original bytes.
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// Source-over of a premultiplied pixel.
inline void blend(quint32& dst, quint32 src)
{
    // Computes dst = src + dst × (255 − alpha) / 255. An opaque source replaces dst outright, and
    // a zero source leaves dst untouched. Because channels are premultiplied, none can exceed
    // alpha, so the sum cannot carry into the next byte.
    const quint32 alpha = src >> 24;
    if (alpha == 255)
        dst = src;
    else if (src != 0)
        dst = src + byte_mul(dst, 255 - alpha);
}

quint32 premultiplied(const QColor& color)
{
    // Buffers hold ARGB32 premultiplied values, so every colour passes through here before it is
    // blended.
    return qPremultiply(color.rgba());
}

int coverage_of(double fraction)
{
    // Maps a covered fraction to 0..255, clamped at both ends; for example, 0.5 gives 127.5, which
    // rounds to 128.
    return int(std::lround(std::clamp(fraction, 0.0, 1.0) * 255.0));
}

} // namespace

void TrackCompositor::begin(int width, int height, double device_pixel_ratio, int track_bottom, QColor background,
    QColor track, int band_top, int band_bottom)
{
    // A ratio of zero or below falls back to 1.
    m_ratio = device_pixel_ratio > 0.0 ? device_pixel_ratio : 1.0;
    m_width = std::max(0, int(std::lround(width * m_ratio)));
    m_height = std::max(0, int(std::lround(height * m_ratio)));
    m_track_bottom = std::clamp(row_of(track_bottom), 0, m_height);
    // The band is widened outward (floor at the top, ceil at the bottom) so text on fractional
    // rows stays inside it. For example, logical 10..21 at ratio 1.5 becomes rows 15..32. The band
    // is also clamped to the track, which keeps band_top ≤ band_bottom ≤ track_bottom for finish.
    m_band_top = std::clamp(int(std::floor(band_top * m_ratio)), 0, m_track_bottom);
    m_band_bottom = std::clamp(int(std::ceil(band_bottom * m_ratio)), m_band_top, m_track_bottom);
    // At ratio 1.5 the two logical pixels become 3 rows, but never more than the rows left under
    // the track.
    m_below_rows = std::clamp(int(std::ceil(MAX_CAP_BELOW * m_ratio)), 0, m_height - m_track_bottom);
    m_background = premultiplied(background);
    // The layer stays opaque only when both colours are opaque; finish uses this to pick RGB32.
    m_opaque = background.alpha() == 255 && track.alpha() == 255;
    const quint32 track_pixel = premultiplied(track);
    // assign both resizes and refills, so shapes left over from the previous layer are cleared.
    m_row.assign(std::size_t(m_width), track_pixel);
    m_band.assign(std::size_t(m_width) * std::size_t(m_band_bottom - m_band_top), track_pixel);
    // The rows under the track start as background, because only line caps reach them.
    m_below.assign(std::size_t(m_width) * std::size_t(m_below_rows), m_background);
}

int TrackCompositor::row_of(double logical_y) const
{
    return int(std::lround(logical_y * m_ratio));
}

void TrackCompositor::blend_columns(quint32* row, int x0, int x1, quint32 pixel)
{
    for (int x = x0; x < x1; ++x)
        blend(row[x], pixel);
}

void TrackCompositor::fill_span(int x, int width, const QColor& color)
{
    // Each edge is rounded on its own, so two spans sharing a logical edge meet without a gap or a
    // double blend.
    const int x0 = std::max(0, int(std::lround(x * m_ratio)));
    const int x1 = std::min(m_width, int(std::lround((x + width) * m_ratio)));
    if (x0 >= x1)
        return;
    const quint32 pixel = premultiplied(color);
    blend_columns(m_row.data(), x0, x1, pixel);
    // Every band row receives the same blend as the shared row, so the band matches the rows
    // outside it until draw_image adds text.
    for (int r = 0; r < m_band_bottom - m_band_top; ++r)
        blend_columns(m_band.data() + std::size_t(r) * std::size_t(m_width), x0, x1, pixel);
}

void TrackCompositor::vertical_line(double x, double pen_width, const QColor& color)
{
    // For x = 10.25, pen 1 and ratio 2, the pen spans 19.5..21.5. Columns 19, 20 and 21 are
    // therefore covered 0.5, 1 and 0.5.
    const double centre = x * m_ratio;
    const double half = pen_width * m_ratio / 2.0;
    const double left = centre - half;
    const double right = centre + half;
    const quint32 pixel = premultiplied(color);
    const int first = std::max(0, int(std::floor(left)));
    const int last = std::min(m_width, int(std::ceil(right)));
    const std::size_t stride = std::size_t(m_width);
    const int band_rows = m_band_bottom - m_band_top;
    for (int column = first; column < last; ++column) {
        // Horizontal coverage of this pixel column by the pen.
        const double covered = std::min(right, column + 1.0) - std::max(left, double(column));
        const int coverage = coverage_of(covered);
        if (coverage <= 0)
            continue;
        // Scaling the whole premultiplied pixel by the coverage gives the antialiased edge.
        const quint32 source = coverage >= 255 ? pixel : byte_mul(pixel, quint32(coverage));
        blend(m_row[std::size_t(column)], source);
        quint32* band = m_band.data() + column;
        for (int r = 0; r < band_rows; ++r, band += stride)
            blend(*band, source);
        // The square cap reaches half the pen width below the track.
        quint32* below = m_below.data() + column;
        for (int r = 0; r < m_below_rows; ++r, below += stride) {
            // Below-track row r is covered by clamp(half − r, 0, 1) times the column's coverage.
            // With half = 1.5, row 0 gets full coverage, row 1 gets half, and later rows are
            // skipped.
            const int cap = coverage_of(covered * std::clamp(half - r, 0.0, 1.0));
            if (cap > 0)
                blend(*below, cap >= 255 ? pixel : byte_mul(pixel, quint32(cap)));
        }
    }
}

void TrackCompositor::draw_image(const QImage& image, int x, int y)
{
    // Other formats cannot be read as raw premultiplied words, so they are ignored.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const int left = int(std::lround(x * m_ratio));
    const int top = int(std::lround(y * m_ratio));
    // x0..x1 are the image columns whose target column lies inside the layer; image column ix
    // lands at layer column left + ix.
    const int x0 = std::max(0, -left);
    const int x1 = std::min(image.width(), m_width - left);
    if (x0 >= x1)
        return;
    // Only image rows that fall inside the band are drawn, so top + iy − band_top is never
    // negative.
    const int y0 = std::max(0, m_band_top - top);
    const int y1 = std::min(image.height(), m_band_bottom - top);
    const uchar* bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    for (int iy = y0; iy < y1; ++iy) {
        const auto* source = reinterpret_cast<const quint32*>(bits + iy * stride);
        quint32* target = m_band.data() + std::size_t(top + iy - m_band_top) * std::size_t(m_width) + left;
        for (int ix = x0; ix < x1; ++ix)
            blend(target[ix], source[ix]);
    }
}

const QImage& TrackCompositor::finish()
{
    const QImage::Format format = m_opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    // The previous image is reused when its size and format still match. The returned reference is
    // m_image itself and is overwritten by the next finish.
    if (m_image.width() != m_width || m_image.height() != m_height || m_image.format() != format)
        m_image = QImage(m_width, m_height, format);
    m_image.setDevicePixelRatio(m_ratio);
    // A zero width or height gives a null image, and no rows are written.
    if (m_image.isNull())
        return m_image;
    const std::size_t row_bytes = std::size_t(m_width) * sizeof(quint32);
    for (int y = 0; y < m_height; ++y) {
        auto* target = reinterpret_cast<quint32*>(m_image.scanLine(y));
        if (y < m_track_bottom) {
            const quint32* source = (y >= m_band_top && y < m_band_bottom)
                ? m_band.data() + std::size_t(y - m_band_top) * std::size_t(m_width)
                : m_row.data();
            std::memcpy(target, source, row_bytes);
        } else if (y < m_track_bottom + m_below_rows) {
            std::memcpy(target, m_below.data() + std::size_t(y - m_track_bottom) * std::size_t(m_width), row_bytes);
        } else {
            // Rows below both the track and the cap rows get the plain background.
            std::fill(target, target + m_width, m_background);
        }
    }
    return m_image;
}
