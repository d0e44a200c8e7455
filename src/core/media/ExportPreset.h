#pragma once

#include <optional>

#include <QString>

// Quality choice of an export; each member selects a CRF and an x264 preset (see
// encoder_policy::export_quality).
enum class ExportPreset { LOSSLESS, HIGH_QUALITY, LIGHT };

// The member's text: "lossless", "high_quality" or "light".
QString export_preset_value(ExportPreset preset);
// The member of such a text; none for any other text.
std::optional<ExportPreset> export_preset_from_value(const QString& value);
