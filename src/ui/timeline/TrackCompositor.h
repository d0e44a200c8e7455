#pragma once

#include <vector>

#include <QColor>
#include <QImage>

// Paints the timeline's track layer (background, clip fills, IN/OUT marker lines and texts)
// into an image, in the order the shapes are given, with plain source-over blending.
//
// Every shape of that layer is a full-height column except the marker texts, which lie in one
// band of rows. So the rows outside the band share a single row of pixels, and a shape costs a
// few pixels per row of the band. Three hundred clips paint in a fraction of a millisecond,
// where QPainter's cost per call (and its threaded fills of tall shapes) would take many.
// Works in device pixels; callers give logical coordinates and the device pixel ratio.
class TrackCompositor final {
public:
    // Starts a layer of width x height logical pixels: background everywhere, the track colour
    // in rows 0..track_bottom. Texts may only touch rows band_top..band_bottom (logical).
    void begin(int width, int height, double device_pixel_ratio, int track_bottom, QColor background, QColor track,
        int band_top, int band_bottom);

    // Fills columns x..x+width, rows 0..track_bottom.
    void fill_span(int x, int width, const QColor& color);
    // An antialiased vertical line of the given pen width, centred on x, from row 0 to
    // track_bottom, with square caps (as QPainter strokes it).
    void vertical_line(double x, double pen_width, const QColor& color);
    // A premultiplied image (e.g. pre-rendered text) whose top-left lies at logical (x, y);
    // rows outside the text band are left out. Its device pixel ratio must be the layer's.
    void draw_image(const QImage& image, int x, int y);

    // The finished layer: opaque, unless the background or the track colour is translucent (a
    // layer to draw over pictures), then premultiplied with alpha.
    const QImage& finish();

private:
    int row_of(double logical_y) const;
    // Blends one premultiplied pixel into columns [x0, x1) of a row.
    static void blend_columns(quint32* row, int x0, int x1, quint32 pixel);

    int m_width = 0;          // device pixels
    int m_height = 0;
    double m_ratio = 1.0;
    int m_track_bottom = 0;   // first row below the track
    int m_band_top = 0;
    int m_band_bottom = 0;
    int m_below_rows = 0;     // rows below the track that line caps reach
    quint32 m_background = 0;
    bool m_opaque = true;
    std::vector<quint32> m_row;    // every track row outside the band
    std::vector<quint32> m_band;   // (band_bottom - band_top) rows
    std::vector<quint32> m_below;  // m_below_rows rows from track_bottom on
    QImage m_image;
};
