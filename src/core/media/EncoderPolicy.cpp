#include "core/media/EncoderPolicy.h"

namespace encoder_policy {

QStringList video_args(int crf, const QString& preset)
{
    return {QStringLiteral("-c:v"), video_codec, QStringLiteral("-preset"), preset, QStringLiteral("-crf"),
        QString::number(crf), QStringLiteral("-pix_fmt"), pixel_format};
}

}  // namespace encoder_policy
