/*
 * Export settings take their CRF and encoder preset from encoder_policy's table for the chosen
 * quality preset, and offer mp4, mkv and mov as containers.
 */
#include "core/model/ExportSettings.h"

#include "core/media/EncoderPolicy.h"

int ExportSettings::get_crf() const
{
    return encoder_policy::export_quality(preset).crf;
}

QString ExportSettings::get_preset() const
{
    return encoder_policy::export_quality(preset).preset;
}

const QStringList& ExportSettings::containers()
{
    static const QStringList offered{QStringLiteral("mp4"), QStringLiteral("mkv"), QStringLiteral("mov")};
    return offered;
}
