/*
 * Writes JSON text by walking the value recursively and keeping member order. Objects and arrays
 * are laid out here, while each leaf is written by leaf_text. Only doubles are written by the
 * program's own number function; every other leaf is written by nlohmann's dump.
 */
#include "core/base/JsonText.h"

#include <cmath>

#include "core/base/NumberFormat.h"

namespace {

using nlohmann::ordered_json;

std::string leaf_text(const ordered_json& value)
{
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // A NaN or infinity has no JSON form, so it becomes null.
        return std::isfinite(number) ? format_number_std(number) : std::string("null");
    }
    // Strings, integers, booleans and null are dumped compactly, with invalid UTF-8 replaced
    // instead of throwing.
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void write(std::string& out, const ordered_json& value, int indent, int level)
{
    // Indent 0 still breaks lines but indents nothing; a negative indent writes everything on one
    // line.
    const bool pretty = indent >= 0;
    // With indent 2 at level 1, members start after 4 spaces and the closing bracket after 2.
    const std::string inner = pretty ? std::string(static_cast<std::size_t>(indent * (level + 1)), ' ') : std::string();
    const std::string outer = pretty ? std::string(static_cast<std::size_t>(indent * level), ' ') : std::string();
    const char* open_line = pretty ? "\n" : "";

    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        out += open_line;
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) {
                out += ',';
                out += open_line;
            }
            first = false;
            out += inner;
            // Keys are dumped as JSON strings, so quotes and control characters are escaped the
            // same way as in values.
            out += ordered_json(it.key()).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
            out += pretty ? ": " : ":";
            write(out, it.value(), indent, level + 1);
        }
        out += open_line;
        out += outer;
        out += '}';
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        out += open_line;
        bool first = true;
        for (const ordered_json& element : value) {
            if (!first) {
                out += ',';
                out += open_line;
            }
            first = false;
            out += inner;
            write(out, element, indent, level + 1);
        }
        out += open_line;
        out += outer;
        out += ']';
    } else {
        out += leaf_text(value);
    }
}

} // namespace

std::string json_text(const nlohmann::ordered_json& value, int indent)
{
    std::string out;
    write(out, value, indent, 0);
    return out;
}
