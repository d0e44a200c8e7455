#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// Which packets of the first video stream ffprobe lists, one CSV line each.
struct PacketListOptions {
    QString path{};
    // Only the first this many packets (a read interval "%+#N"); all of them when unset.
    std::optional<int> first_packets{};
    // Also list each packet's decoding time, between the presentation time and the flags.
    bool with_dts = false;
};

// The ffprobe command lines. Each starts with the ffprobe path from the configuration; its lookup
// error passes on.
class ProbeCommands final {
public:
    ProbeCommands() = delete;

    // ffprobe -v quiet -print_format json -show_format -show_streams {path}
    static QStringList metadata(const QString& path);
    // ffprobe -v quiet -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 {path}:
    // the container's duration alone, as plain text.
    static QStringList duration(const QString& path);
    // ffprobe -v error -select_streams v:0 [-read_intervals %+#{n}] -show_entries
    // packet=pts_time[,dts_time],flags -of csv=p=0 {path}
    static QStringList video_packets(const PacketListOptions& options);
    // ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets
    // -of csv=p=0 {path}: the number of pictures of the first video stream, counted by reading
    // its packets without decoding them.
    static QStringList picture_count(const QString& path);
};
