/*
 * Maps each ExportPreset to a fixed text and back; the reverse lookup goes through
 * export_preset_value, so the two directions cannot disagree.
 */
#include "core/media/ExportPreset.h"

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
    // Reached only for a value outside the three enumerators, which reads as "high_quality".
    return QStringLiteral("high_quality");
}

std::optional<ExportPreset> export_preset_from_value(const QString& value)
{
    // Each member is tried in turn and compared exactly, so the match is case-sensitive and
    // "Lossless" gives none.
    for (const ExportPreset preset : {ExportPreset::LOSSLESS, ExportPreset::HIGH_QUALITY, ExportPreset::LIGHT}) {
        if (export_preset_value(preset) == value)
            return preset;
    }
    return std::nullopt;
}
