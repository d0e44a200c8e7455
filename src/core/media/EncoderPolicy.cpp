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

}  // namespace encoder_policy
