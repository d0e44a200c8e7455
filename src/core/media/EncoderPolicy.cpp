#include "core/media/EncoderPolicy.h"

namespace encoder_policy {

QStringList video_args(int crf, const QString& preset)
{
    return {QStringLiteral("-c:v"), video_codec, QStringLiteral("-preset"), preset, QStringLiteral("-crf"),
        QString::number(crf), QStringLiteral("-pix_fmt"), pixel_format};
}

X264Quality export_quality(ExportPreset preset)
{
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
        if (profile.isEmpty() || (profile == QLatin1String("baseline") && b_frames > 0))
            return {};
        QStringList args{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), edit_preset,
            QStringLiteral("-crf"), QString::number(edit_crf), QStringLiteral("-pix_fmt"), pixel_format,
            QStringLiteral("-profile:v"), profile};
        if (match.level > 0)
            args << QStringLiteral("-level") << QString::number(match.level);
        args << QStringLiteral("-bf") << QString::number(b_frames) << QStringLiteral("-x264-params")
             << QStringLiteral("b-pyramid=") + (pyramid == QLatin1String("1") ? QStringLiteral("normal") : QStringLiteral("none"));
        return args;
    }
    if (match.codec == QLatin1String("hevc")) {
        if (match.profile != QLatin1String("Main"))
            return {};
        return {QStringLiteral("-c:v"), QStringLiteral("libx265"), QStringLiteral("-preset"), edit_preset,
            QStringLiteral("-crf"), QString::number(edit_crf), QStringLiteral("-pix_fmt"), pixel_format,
            QStringLiteral("-profile:v"), QStringLiteral("main"), QStringLiteral("-x265-params"),
            QStringLiteral("bframes=%1:b-pyramid=%2:log-level=error").arg(b_frames).arg(pyramid)};
    }
    return {};
}

}  // namespace encoder_policy
