#pragma once

#include <QString>
#include <QStringList>

// One still of the project's row of thumbnails.
struct ThumbnailOptions {
    QString video_path{};
    QString output_path{};
    // Seconds from the start, sought before "-i".
    double time = 0.0;
    // Pixels; the height follows the picture's shape.
    int width = 160;
};

// The thumbnail generator's command lines.
class ThumbnailCommands final {
public:
    ThumbnailCommands() = delete;

    // ffmpeg -y -ss {time} -i {video} -vframes 1 -vf scale={width}:-1 -q:v 2 {output}.
    static QStringList still(const ThumbnailOptions& options);
};
