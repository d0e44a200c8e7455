#pragma once

#include <optional>
#include <utility>

#include <QString>

#include "core/model/ExportPreset.h"

// What the user chose for one export. The output name is kept exactly as typed; the exporter
// makes a file name of it.
struct ExportSettings {
    QString output_name;
    QString container = QStringLiteral("mp4");
    ExportPreset preset = ExportPreset::HIGH_QUALITY;
    // Only decides whether a plain stream copy is allowed; no scaling happens without `upscale`.
    bool maintain_resolution = true;
    bool upscale = false;
    std::optional<int> upscale_factor;
    // (width, height); wins over the factor.
    std::optional<std::pair<int, int>> upscale_target;

    // The preset's CRF and x264 preset, from the encoder policy (encoder_policy::export_quality).
    int get_crf() const;
    QString get_preset() const;

    friend bool operator==(const ExportSettings&, const ExportSettings&) = default;
};
