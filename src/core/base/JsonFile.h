#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

// Reading the JSON files the program meets: project files, the settings file, the probe's answer.
// Every reader goes through here, so each one refuses the same hostile input: nesting deeper than
// max_depth (which would exhaust the stack of whatever walks the value afterwards) and paths that
// are not regular files (a named pipe would block the reader forever).
namespace json_file {

// Far more than any file the program writes (about 6 levels) or reads from ffprobe.
inline constexpr int max_depth = 256;

// The value in `text`. Invalid JSON throws ValueError "El archivo {source} no es un JSON válido:
// {detail}"; nesting deeper than max_depth throws ValueError "El archivo {source} no es un JSON
// válido: anidamiento de más de 256 niveles".
nlohmann::ordered_json parse(const QByteArray& text, const QString& source);

// The whole content of a regular file (a link to one is followed). A folder, a named pipe, a
// device or an unreadable file throws Error "No se pudo leer el archivo {path}: {reason}".
QByteArray read_regular_file(const QString& path);

// The same, but at most the first `max_bytes` bytes: what a reader that needs only the start of a
// file takes, however large the file is.
QByteArray read_regular_file_start(const QString& path, qint64 max_bytes);

// The text of the member `key` of the object `text` opens with, read only as far as that member:
// `text` may be the start of a larger document, cut anywhere after the member. Nothing when the
// text is no object, when the member is missing from it, cut off or not a text, or when the
// nesting on the way is deeper than max_depth. Members of nested objects never count.
std::optional<QString> top_level_text(const QByteArray& text, const std::string& key);

} // namespace json_file
