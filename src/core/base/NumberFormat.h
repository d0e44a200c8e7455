#pragma once

#include <optional>
#include <string>

#include <QString>

// The one way a double becomes text in command lines, filter chains and project files: the
// shortest decimal that reads back as the same double, always in fixed notation (ffmpeg's time
// options refuse exponents), with ".0" kept on whole values: 30.0, 12.5, 0.02,
// 2.200000000000001, 0.00005, 1000000000000000.0. Negative zero is written 0.0; values that are
// not finite have no decimal form a tool or JSON reader accepts and are written 0.0 as well.
std::string format_number_std(double value);
QString format_number(double value);

// The number text inside `raw` as the readers of stored values take it: surrounding white space
// dropped, and a single leading "+" dropped ("+3" reads as 3; "+-3" and "++3" stay invalid).
// Nothing when only white space remains.
std::optional<std::string> number_text(const std::string& raw);
