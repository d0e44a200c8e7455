/*
 * Turns doubles into fixed-notation text. It takes the shortest round-trip digits from
 * std::to_chars in scientific form and moves the decimal point to where the exponent puts it.
 * number_text trims stored number text before it is parsed.
 */
#include "core/base/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

std::string format_number_std(double value)
{
    // -0.0 == 0.0 holds, so negative zero takes this path too.
    if (!std::isfinite(value) || value == 0.0)
        return "0.0";

    // The shortest digits that read back as the same double, in exponent form: "-1.2345e-05".
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, written.ptr);

    const std::size_t exponent_at = scientific.find('e');
    const bool negative = scientific.front() == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < exponent_at; ++i) {
        if (scientific[i] != '.')
            digits += scientific[i];
    }
    const int exponent = std::atoi(scientific.c_str() + exponent_at + 1);

    // Expanded out of the exponent: the decimal point sits after `point` digits.
    const int point = exponent + 1;
    std::string text;
    if (point <= 0) {
        text = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        text = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        text = digits.substr(0, static_cast<std::size_t>(point)) + '.' + digits.substr(static_cast<std::size_t>(point));
    }
    return negative ? '-' + text : text;
}

QString format_number(double value)
{
    return QString::fromStdString(format_number_std(value));
}

std::optional<std::string> number_text(const std::string& raw)
{
    const auto first = raw.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = raw.find_last_not_of(" \t\n\r\f\v");
    std::string text = raw.substr(first, last - first + 1);
    // Only one plus is dropped, and only when no sign follows it, so "+-3" and "++3" keep a sign
    // that the parser rejects.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+')
        text.erase(0, 1);
    return text;
}
