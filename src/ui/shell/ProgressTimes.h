#pragma once

#include <optional>

#include <QString>

#include "ui/shell/Translator.h"

// The times a progress window shows: "Tiempo transcurrido: 0:05 · Tiempo restante: 0:12" (in the
// translator's language, each time as TimeLeft::format writes it). The time left is left out
// while it cannot be estimated yet.
QString progress_times_text(const Translator& translator, double elapsed_seconds, std::optional<double> left_seconds);
