#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include <nlohmann/json.hpp>

#include "core/media/Clip.h"

// Kind of crop; the texts are what the project file stores.
enum class CropPreset { ORIGINAL, WIDE_16_9, VERTICAL_9_16, SQUARE_1_1, CLASSIC_4_3, CUSTOM };

QString crop_preset_value(CropPreset preset);
// The preset as log lines name it, e.g. "CropPreset.WIDE_16_9".
QString crop_preset_log_name(CropPreset preset);
// Reads a stored text ("original", "16:9", ...); nullopt for an unknown text.
std::optional<CropPreset> crop_preset_from_value(const QString& value);

struct CropSettings {
    CropPreset preset = CropPreset::CUSTOM;
    int x = 0;
    int y = 0;
    std::optional<int> width;
    std::optional<int> height;
    bool maintain_aspect = true;

    // Width / height of the four ratio presets; nullopt for ORIGINAL and CUSTOM.
    std::optional<double> get_aspect_ratio() const;

    friend bool operator==(const CropSettings&, const CropSettings&) = default;
};

// One effect: a name and its parameters, kept in the order they were given
// (numbers, the `blur` flag, the `lut_path` text; unknown keys are carried along).
struct EffectSettings {
    QString name;
    bool enabled = false;
    nlohmann::ordered_json params = nlohmann::ordered_json::object();

    friend bool operator==(const EffectSettings&, const EffectSettings&) = default;
};

// The non-destructive edit description of a project.
struct EditGraph {
    QString input_path;
    double in_time = 0.0;
    std::optional<double> out_time;
    CropSettings crop;
    std::vector<EffectSettings> effects;
    std::optional<double> cut_start;
    std::optional<double> cut_end;
    std::vector<Clip> cut_segments;

    // The crop and the enabled effects as one comma-separated ffmpeg filter chain;
    // empty when there is nothing to do. Throws ValueError for a ratio preset on a frame
    // of height 0 (or any frame too small to hold that ratio).
    // Effect parameters of the wrong kind never reach the chain: a number written as text
    // is read as that number, anything else takes the default with a warning, and values
    // outside what the ffmpeg filter accepts are clamped to its limits with a warning.
    QString build_ffmpeg_filtergraph(int original_width, int original_height) const;
    // The frame size that chain puts out: the crop's size, or the given size without a crop.
    // Throws like the chain for a ratio preset on a frame it cannot hold.
    std::pair<int, int> output_frame_size(int original_width, int original_height) const;

    friend bool operator==(const EditGraph&, const EditGraph&) = default;
};
