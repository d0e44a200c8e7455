#pragma once

#include <cstdint>
#include <optional>

#include <QString>

// What the probe reports about one video file. Only the probe makes one.
struct VideoMetadata {
    QString path;
    double duration = 0.0;
    double fps = 0.0;
    int width = 0;
    int height = 0;
    QString codec_video = QStringLiteral("unknown");
    std::optional<QString> codec_audio;
    std::optional<std::int64_t> bitrate;
    std::int64_t size = 0;
    QString format_name = QStringLiteral("unknown");

    friend bool operator==(const VideoMetadata&, const VideoMetadata&) = default;
};
