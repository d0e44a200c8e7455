#include "core/model/ExportSettings.h"

int ExportSettings::get_crf() const
{
    switch (preset) {
    case ExportPreset::LOSSLESS:
        return 15;
    case ExportPreset::HIGH_QUALITY:
        return 18;
    case ExportPreset::LIGHT:
        return 23;
    }
    return 18;
}

QString ExportSettings::get_preset() const
{
    switch (preset) {
    case ExportPreset::LOSSLESS:
        return QStringLiteral("slow");
    case ExportPreset::HIGH_QUALITY:
        return QStringLiteral("medium");
    case ExportPreset::LIGHT:
        return QStringLiteral("fast");
    }
    return QStringLiteral("medium");
}
