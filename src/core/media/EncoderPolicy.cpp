/*
 * Turns the encoding policy into ffmpeg argument lists. Plain re-encodes get a fixed codec, CRF,
 * preset and pixel format. Pictures joined to an existing H.264 or HEVC stream get that stream's
 * parameters. A whole-picture copy gets the colour and interlace flags of its source. Every
 * function maps its input to a QStringList, so results can be concatenated; an empty list means
 * there is nothing to add, and for matching_video_args it means no match can be encoded. The four
 * value sets are function-local statics, built on first use and shared by every later call.
 */
#include "core/media/EncoderPolicy.h"

#include <QSet>

#include "core/media/FrameGeometry.h"

namespace encoder_policy {

QStringList video_args(int crf, const QString& preset)
{
    // crf and preset are written as given, with no range check, so the caller's values reach the
    // encoder unchanged.
    return {QStringLiteral("-c:v"), video_codec, QStringLiteral("-preset"), preset, QStringLiteral("-crf"),
        QString::number(crf), QStringLiteral("-pix_fmt"), pixel_format};
}

X264Quality export_quality(ExportPreset preset)
{
    // HIGH_QUALITY reads edit_crf and edit_preset rather than literals, so it follows any change
    // to the edit quality, while LOSSLESS and LIGHT keep their own numbers.
    switch (preset) {
    case ExportPreset::LOSSLESS:
        return {15, QStringLiteral("slow")};
    case ExportPreset::HIGH_QUALITY:
        return {edit_crf, edit_preset};
    case ExportPreset::LIGHT:
        return {23, QStringLiteral("fast")};
    }
    return {edit_crf, edit_preset};
}

QStringList matching_video_args(const StreamMatch& match)
{
    // These rejections come before any codec test: a pixel format other than pixel_format, or a
    // depth outside 0..2, gives the empty "no match" list whatever the codec.
    if (match.pix_fmt != pixel_format || match.reorder_depth < 0 || match.reorder_depth > 2)
        return {};
    // x264 and x265 hold back two pictures with B-pyramids, one with plain B-frames, none without.
    const int b_frames = match.reorder_depth == 2 ? 3 : match.reorder_depth;
    const QString pyramid = match.reorder_depth == 2 ? QStringLiteral("1") : QStringLiteral("0");
    if (match.codec == QLatin1String("h264")) {
        QString profile;
        if (match.profile == QLatin1String("High"))
            profile = QStringLiteral("high");
        else if (match.profile == QLatin1String("Main"))
            profile = QStringLiteral("main");
        else if (match.profile == QLatin1String("Constrained Baseline") || match.profile == QLatin1String("Baseline"))
            profile = QStringLiteral("baseline");
        // A profile name other than the four listed leaves profile empty and gives no match;
        // Baseline has no B-frames, so a baseline stream with reorder depth 1 or 2 cannot be
        // matched either.
        if (profile.isEmpty() || (profile == QLatin1String("baseline") && b_frames > 0))
            return {};
        QStringList args{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), edit_preset,
            QStringLiteral("-crf"), QString::number(edit_crf), QStringLiteral("-pix_fmt"), pixel_format,
            QStringLiteral("-profile:v"), profile};
        // The level goes to -level as ffprobe wrote it, with no conversion.
        if (match.level > 0)
            args << QStringLiteral("-level") << QString::number(match.level);
        // The pyramid flag becomes x264's b-pyramid mode, "1" as normal and "0" as none; depth 2
        // therefore ends with "-bf 3 -x264-params b-pyramid=normal".
        args << QStringLiteral("-bf") << QString::number(b_frames) << QStringLiteral("-x264-params")
             << QStringLiteral("b-pyramid=") + (pyramid == QLatin1String("1") ? QStringLiteral("normal") : QStringLiteral("none"));
        return args;
    }
    if (match.codec == QLatin1String("hevc")) {
        // Only ffprobe's exact "Main" profile is matched for HEVC. x265 takes the B-frame count
        // and the pyramid flag as 1 or 0 through -x265-params, with its log limited to errors.
        if (match.profile != QLatin1String("Main"))
            return {};
        return {QStringLiteral("-c:v"), QStringLiteral("libx265"), QStringLiteral("-preset"), edit_preset,
            QStringLiteral("-crf"), QString::number(edit_crf), QStringLiteral("-pix_fmt"), pixel_format,
            QStringLiteral("-profile:v"), QStringLiteral("main"), QStringLiteral("-x265-params"),
            QStringLiteral("bframes=%1:b-pyramid=%2:log-level=error").arg(b_frames).arg(pyramid)};
    }
    // Any other codec name has no matching encoder here.
    return {};
}

namespace {

// The values ffprobe reports that ffmpeg's options of the same name take as they are.
const QSet<QString>& known_primaries()
{
    static const QSet<QString> names{QStringLiteral("bt709"), QStringLiteral("bt470m"), QStringLiteral("bt470bg"),
        QStringLiteral("smpte170m"), QStringLiteral("smpte240m"), QStringLiteral("film"), QStringLiteral("bt2020"),
        QStringLiteral("smpte428"), QStringLiteral("smpte431"), QStringLiteral("smpte432"), QStringLiteral("jedec-p22"),
        QStringLiteral("ebu3213")};
    return names;
}

const QSet<QString>& known_transfers()
{
    // Transfer names taken as -color_trc values; a value outside this set is left out by
    // colour_args.
    static const QSet<QString> names{QStringLiteral("bt709"), QStringLiteral("gamma22"), QStringLiteral("gamma28"),
        QStringLiteral("smpte170m"), QStringLiteral("smpte240m"), QStringLiteral("linear"), QStringLiteral("log100"),
        QStringLiteral("log316"), QStringLiteral("iec61966-2-4"), QStringLiteral("bt1361e"), QStringLiteral("iec61966-2-1"),
        QStringLiteral("bt2020-10"), QStringLiteral("bt2020-12"), QStringLiteral("smpte2084"), QStringLiteral("smpte428"),
        QStringLiteral("arib-std-b67")};
    return names;
}

// YUV matrices only: an RGB source ("gbr") is converted to YUV with another matrix.
const QSet<QString>& known_matrices()
{
    static const QSet<QString> names{QStringLiteral("bt709"), QStringLiteral("fcc"), QStringLiteral("bt470bg"),
        QStringLiteral("smpte170m"), QStringLiteral("smpte240m"), QStringLiteral("ycgco"), QStringLiteral("bt2020nc"),
        QStringLiteral("bt2020c"), QStringLiteral("smpte2085"), QStringLiteral("chroma-derived-nc"),
        QStringLiteral("chroma-derived-c"), QStringLiteral("ictcp")};
    return names;
}

const QSet<QString>& known_ranges()
{
    // Only the two named ranges; the reader in FFProbe.cpp already turns ffprobe's "unknown" into
    // an empty value.
    static const QSet<QString> names{QStringLiteral("tv"), QStringLiteral("pc")};
    return names;
}

}  // namespace

QStringList colour_args(const VideoMetadata& source)
{
    // Each row ties a metadata field to its accepted set and its ffmpeg option. The members are
    // references, which stay valid because source and the static sets outlive the loop.
    const struct {
        const QString& value;
        const QSet<QString>& known;
        const char* option;
    } fields[] = {
        {source.color_primaries, known_primaries(), "-color_primaries"},
        {source.color_transfer, known_transfers(), "-color_trc"},
        {source.color_space, known_matrices(), "-colorspace"},
        {source.color_range, known_ranges(), "-color_range"},
    };
    QStringList args;
    // Rows are visited in array order, so the output keeps primaries, transfer, matrix and range
    // in that order, each pair only when its value is in its set; primaries "bt709" with range
    // "unknown" gives "-color_primaries bt709" alone.
    for (const auto& field : fields) {
        if (field.known.contains(field.value))
            args << QString::fromLatin1(field.option) << field.value;
    }
    return args;
}

QStringList range_filters(const VideoMetadata& source)
{
    // Only the exact text "pc" adds the filter; "tv" and any other range add nothing.
    if (source.color_range == QLatin1String("pc"))
        return {QStringLiteral("scale=out_range=pc")};
    return {};
}

bool is_interlaced(const VideoMetadata& source)
{
    // Any other field order, such as "progressive", counts as not interlaced.
    static const QSet<QString> orders{QStringLiteral("tt"), QStringLiteral("bb"), QStringLiteral("tb"), QStringLiteral("bt")};
    return orders.contains(source.field_order);
}

// A non-interlaced source always gives false here; because && short-circuits, to_display_filters
// is consulted only for interlaced sources.
bool interlace_is_lost(const VideoMetadata& source)
{
    // ffmpeg turns the decoded pictures itself (a turn or a flip moves every line to another
    // field); a non-square pixel shape is rescaled by the display filters.
    return is_interlaced(source) && (source.rotation != 0 || !frame_geometry::to_display_filters(source).isEmpty());
}

QStringList interlace_args(const VideoMetadata& source)
{
    // interlace_is_lost repeats the interlace test, so the second check only adds rotation and
    // rescaling to the first.
    if (!is_interlaced(source) || interlace_is_lost(source))
        return {};
    // The first letter of the order names the field coded first: "tt" and "tb" give -top 1, "bb"
    // and "bt" give -top 0.
    const bool top_first = source.field_order.startsWith(QLatin1Char('t'));
    return {QStringLiteral("-flags"), QStringLiteral("+ilme+ildct"), QStringLiteral("-top"),
        top_first ? QStringLiteral("1") : QStringLiteral("0")};
}

QStringList source_keeping_args(const VideoMetadata& source)
{
    // Colour pairs come before the interlace flags, and either part may be empty; a progressive
    // source with no known colour tags yields an empty list.
    return colour_args(source) + interlace_args(source);
}

}  // namespace encoder_policy
