#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "core/media/FrameGeometry.h"

// What one still picture of a video is made from.
struct StillFrameOptions {
    QString input_path{};
    // The picture file; its extension picks the format (".jpg" for every caller today).
    QString output_path{};
    // Seconds from the start. Sought before "-i": the tool jumps to the key frame before the time
    // and decodes only from there, which is fast.
    double time = 0.0;
    // One filter graph text ("crop=...,eq=..."), applied to the decoded frame; empty for none.
    QString filtergraph{};
    // The picture is fitted inside this size after the filters (never enlarged, even sides).
    std::optional<frame_geometry::Size> max_size{};
    // "-q:v": 2 is the encoder's near-best JPEG quality.
    int jpeg_quality = 2;
    // A still made beside other work (an export): one decoding and one filtering thread, and no
    // audio, subtitle or data stream is read.
    bool light = false;
};

// The picture under the playhead as a file of its own: whole, upright, with square pixels.
struct SnapshotOptions {
    QString input_path{};
    // ".png": lossless.
    QString output_path{};
    // The playhead, in seconds from the file's start: the picture is the one shown there, the
    // last one that starts at or before it.
    double time = 0.0;
    // Take the first picture from `time` on instead (for a time before the first picture).
    bool first_from = false;
};

// The ffmpeg command line of a single still frame. One picture per run: callers that want more
// run it again (each run is short and independent, so a stuck one never blocks the next).
class FrameCommands final {
public:
    FrameCommands() = delete;

    // ffmpeg -y [-threads 1 -an -sn -dn] -ss {time} -i {input} [-filter_threads 1] -vframes 1
    // -q:v {quality} [-vf {filters}] {output}. The ffmpeg path comes from the configuration; its
    // lookup error passes on.
    static QStringList still_frame(const StillFrameOptions& options);

    // ffmpeg -y -ss {time - 0.5} -t {a second} -i {input} -an -sn -dn
    // -vf select=lte(t\,{up to time + 1 ms}),reverse,scale=round(iw*sar):ih,setsar=1 -frames:v 1
    // -update 1 {output}: the pictures of the last half second up to the playhead (a millisecond
    // past it, as containers that keep
    // millisecond times may store a picture that much late), the last of them written, turned
    // upright by ffmpeg's own rotation and stretched to square pixels. A video whose pictures do
    // not start on a grid from the file's start (a capture whose video starts after its sound)
    // shows that picture there, not the next one. With `first_from`: -ss {time} and the first
    // picture from there on.
    static QStringList snapshot(const SnapshotOptions& options);
    // How far before the playhead the picture shown there is looked for.
    static constexpr double snapshot_window = 0.5;

    // "scale=w='min(iw,W)':h='min(ih,H)':force_original_aspect_ratio=decrease:force_divisible_by=2":
    // the picture fitted inside `size`, keeping its shape, never enlarged, even sides.
    static QString fit_inside_filter(const frame_geometry::Size& size);
};
