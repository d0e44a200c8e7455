/*
 * Builds ffprobe argument lists, each with the probed path last. metadata and duration use "-v
 * quiet" so that only the requested output reaches standard output. The packet commands use "-v
 * error" and select the first video stream only.
 */
#include "core/media/commands/ProbeCommands.h"

#include "core/media/FFProbe.h"

QStringList ProbeCommands::metadata(const QString& path)
{
    return {FFProbe::get_ffprobe_path(), QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-print_format"),
        QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams"), path};
}

QStringList ProbeCommands::duration(const QString& path)
{
    return {FFProbe::get_ffprobe_path(), QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-show_entries"),
        QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1:nokey=1"),
        path};
}

QStringList ProbeCommands::video_packets(const PacketListOptions& options)
{
    QStringList cmd{FFProbe::get_ffprobe_path(), QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-select_streams"), QStringLiteral("v:0")};
    // "%+#N" reads N packets from the start: 50 gives "%+#50". Leaving it unset reads the whole
    // stream, while a count of zero is still passed on.
    if (options.first_packets)
        cmd << QStringLiteral("-read_intervals") << QStringLiteral("%+#") + QString::number(*options.first_packets);
    // "csv=p=0" drops the section label, leaving only the listed fields on each packet line.
    cmd << QStringLiteral("-show_entries")
        << (options.with_dts ? QStringLiteral("packet=pts_time,dts_time,flags") : QStringLiteral("packet=pts_time,flags"))
        << QStringLiteral("-of") << QStringLiteral("csv=p=0") << options.path;
    return cmd;
}

QStringList ProbeCommands::picture_count(const QString& path)
{
    // "-count_packets" is what fills nb_read_packets; without it the entry would not be computed.
    return {FFProbe::get_ffprobe_path(), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
        QStringLiteral("v:0"), QStringLiteral("-count_packets"), QStringLiteral("-show_entries"),
        QStringLiteral("stream=nb_read_packets"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path};
}
