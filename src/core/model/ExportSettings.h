#pragma once

#include <optional>
#include <utility>

#include <QString>
#include <QStringList>

#include "core/media/ExportPreset.h"

// What the user chose for one export. The output name is kept exactly as typed; the exporter
// makes a file name of it.
struct ExportSettings {
    QString output_name;
    QString container = QStringLiteral("mp4");
    ExportPreset preset = ExportPreset::HIGH_QUALITY;
    // The user asked for the source's streams as they are ("Original, no re-encode"). Honoured
    // only when the export changes nothing (see export_plan::copy_possible); otherwise the
    // export encodes with `preset`. A quality preset always encodes.
    bool stream_copy = false;
    // The opposite of `upscale` in the dialog; a stream copy also needs it on. No scaling happens
    // without `upscale`.
    bool maintain_resolution = true;
    bool upscale = false;
    std::optional<int> upscale_factor;
    // (width, height); wins over the factor.
    std::optional<std::pair<int, int>> upscale_target;

    // What the export dialog offers.
    static const QStringList& containers();
    static QString default_output_name() { return QStringLiteral("exported_video"); }
    static constexpr int target_width_max = 7680;
    static constexpr int target_height_max = 4320;

    // The preset's CRF and x264 preset, from the encoder policy (encoder_policy::export_quality).
    int get_crf() const;
    QString get_preset() const;

    friend bool operator==(const ExportSettings&, const ExportSettings&) = default;
};
