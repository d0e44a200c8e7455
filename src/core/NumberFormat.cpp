#include "core/NumberFormat.h"

#include <cmath>

#include <nlohmann/json.hpp>

std::string format_number_std(double value)
{
    // Non-finite values have no decimal form a tool or JSON reader accepts.
    if (!std::isfinite(value))
        return "0.0";
    return nlohmann::json(value).dump();
}

QString format_number(double value)
{
    return QString::fromStdString(format_number_std(value));
}
