#pragma once

#include <string>

#include <nlohmann/json.hpp>

// JSON text as nlohmann's dump(indent, ' ', false, replace) writes it (indent of `indent`
// spaces, one member or element per line, ": " after keys, raw UTF-8, invalid UTF-8 replaced),
// except for doubles, which take the program's one number form (NumberFormat.h): fixed
// notation, never an exponent, so a file and a command line always show the same text.
// A negative `indent` writes the compact form. Doubles that are not finite are written null.
std::string json_text(const nlohmann::ordered_json& value, int indent = 2);
