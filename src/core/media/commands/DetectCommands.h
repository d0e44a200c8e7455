#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// What ffmpeg is asked to find in a video.
enum class DetectKind { silence, black, scene };

// One run of a detection filter over a stretch of a video.
struct DetectOptions {
    QString input_path{};
    DetectKind kind = DetectKind::silence;
    // The stretch, in seconds from the file's start; the whole rest of the video without a length.
    double start = 0.0;
    std::optional<double> length{};
    // silence: the noise floor in dB (negative); black: the largest luminance still taken for
    // black, 0..1; scene: the smallest change score of a scene cut, 0..100.
    double threshold = 0.0;
    // silence and black: the shortest stretch reported, in seconds (scene changes are thinned
    // out by the program afterwards).
    double min_length = 0.0;
    // silence: which sound track, counted among the sound tracks from 0.
    int audio_track = 0;
};

// The detection command lines: ffmpeg's own filters, output thrown away, each finding written to
// the error stream as a log line (and the status lines for progress).
class DetectCommands final {
public:
    DetectCommands() = delete;

    // ffmpeg -hide_banner -nostdin [-ss {start}] [-t {length}] -i {input} then
    //   silence: -map 0:a:{track} -af silencedetect=noise={threshold}dB:d={min_length}
    //   black:   -map 0:v:0 -vf blackdetect=d={min_length}:pix_th={threshold}
    //   scene:   -map 0:v:0 -vf scdet=threshold={threshold}
    // -f null -. The ffmpeg path's lookup error passes on.
    static QStringList command(const DetectOptions& options);
};
