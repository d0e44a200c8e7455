/*
 * Maps each export preset to its stored text; a value outside the enum is written as
 * "high_quality".
 */
#include "core/model/ExportPreset.h"

QString export_preset_value(ExportPreset preset)
{
    switch (preset) {
    case ExportPreset::LOSSLESS:
        return QStringLiteral("lossless");
    case ExportPreset::HIGH_QUALITY:
        return QStringLiteral("high_quality");
    case ExportPreset::LIGHT:
        return QStringLiteral("light");
    }
    return QStringLiteral("high_quality");
}
