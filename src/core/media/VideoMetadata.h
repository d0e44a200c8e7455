#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

// What the probe reports about one video file. Only the probe makes one.
//
// `width` and `height` are the frame as players show it: a 90/270-degree display rotation
// swaps the stored sides and a non-square sample aspect ratio stretches one of them, so that
// every crop, preset and upscale reasons in square display pixels. The stored (coded) size and
// what turns it into the display size are kept beside it for the command lines.
struct VideoMetadata {
    QString path;
    // The length that clips may use: the video stream's when the file reports it and it is
    // shorter than the container's (sound that runs on past the picture), else the container's.
    double duration = 0.0;
    double fps = 0.0;
    int width = 0;
    int height = 0;
    QString codec_video = QStringLiteral("unknown");
    std::optional<QString> codec_audio;
    std::optional<std::int64_t> bitrate;
    std::int64_t size = 0;
    QString format_name = QStringLiteral("unknown");
    // Where the file's clock starts (the container's start time): 0 for most files, later for
    // captures and broadcast recordings. Every time the program shows counts from here.
    double start_time = 0.0;

    // Stored size of the first video stream (0 when not reported).
    int coded_width = 0;
    int coded_height = 0;
    // Clockwise display rotation of the stored frame: 0, 90, 180 or 270.
    int rotation = 0;
    // Sample (pixel) aspect ratio of the stored frame; 1:1 when unknown.
    int sar_num = 1;
    int sar_den = 1;
    // Pixel format of the first video stream ("yuv420p", "yuv444p10le", ...); empty when unknown.
    QString pix_fmt;
    // Frames in the first video stream when the container counts them.
    std::optional<std::int64_t> frame_count;
    // The first video stream's colour description as ffprobe names it ("bt709", "smpte2084",
    // "tv", "pc", ...); empty when the file does not say ("unknown").
    QString color_primaries;
    QString color_transfer;
    QString color_space;
    QString color_range;
    // How its pictures are scanned: "progressive", or the field order of interlaced pictures
    // ("tt", "bb", "tb", "bt"); empty when unknown.
    QString field_order;
    // The sample entry's four characters in the file ("avc1", "hvc1", "hev1", ...); empty when
    // the container has none.
    QString codec_tag_string;
    // Codec names of every audio and subtitle stream, in file order.
    QStringList audio_codecs;
    QStringList subtitle_codecs;
    // Every stream in file order: its kind ("video", "audio", "subtitle", ...), codec name and
    // whether it is marked as the default one of its kind.
    struct Stream {
        QString type;
        QString codec;
        bool is_default = false;
        friend bool operator==(const Stream&, const Stream&) = default;
    };
    std::vector<Stream> streams;

    bool square_pixels() const { return sar_num <= 0 || sar_den <= 0 || sar_num == sar_den; }

    friend bool operator==(const VideoMetadata&, const VideoMetadata&) = default;
};
