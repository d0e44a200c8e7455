#pragma once

#include <string>

#include <QString>

// The one way a double becomes text in command lines, filter chains and project files:
// the shortest decimal that reads back as the same double, with ".0" kept on whole values
// (30.0, 12.5, 0.02, 2.200000000000001, 1e-05). Identical to what the JSON writer emits,
// so files and command lines always agree.
std::string format_number_std(double value);
QString format_number(double value);
