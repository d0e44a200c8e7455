// Temporary: the crop preset helpers until the edit graph's own source lands.
#include "core/EditGraph.h"

#include <array>

namespace {

// One row of the table that pairs each crop preset with the text form stored in project files.
struct PresetRow {
    CropPreset preset;
    const char* value;
};

constexpr std::array<PresetRow, 6> kPresetRows {{
    {CropPreset::ORIGINAL, "original"},
    {CropPreset::WIDE_16_9, "16:9"},
    {CropPreset::VERTICAL_9_16, "9:16"},
    {CropPreset::SQUARE_1_1, "1:1"},
    {CropPreset::CLASSIC_4_3, "4:3"},
    {CropPreset::CUSTOM, "custom"},
}};

} // namespace

// Looks the preset up in the table and returns an empty string for a value that has no row there.
QString crop_preset_value(CropPreset preset)
{
    for (const auto& row : kPresetRows)
        if (row.preset == preset)
            return QString::fromLatin1(row.value);
    return QString();
}

// Matches the stored text exactly, including case: "16:9" gives WIDE_16_9, while "16/9" or
// "Original" gives nothing.
std::optional<CropPreset> crop_preset_from_value(const QString& value)
{
    for (const auto& row : kPresetRows)
        if (value == QLatin1String(row.value))
            return row.preset;
    return std::nullopt;
}

// Returns width over height for presets that fix a ratio, for example 16/9 ≈ 1.778 and 9/16 =
// 0.5625.
std::optional<double> CropSettings::get_aspect_ratio() const
{
    switch (preset) {
    case CropPreset::WIDE_16_9:
        return 16.0 / 9.0;
    case CropPreset::VERTICAL_9_16:
        return 9.0 / 16.0;
    case CropPreset::SQUARE_1_1:
        return 1.0;
    case CropPreset::CLASSIC_4_3:
        return 4.0 / 3.0;
    case CropPreset::ORIGINAL:
    case CropPreset::CUSTOM:
        // Original and custom impose no ratio, so they share the empty result with any value
        // outside the enum.
        break;
    }
    return std::nullopt;
}
