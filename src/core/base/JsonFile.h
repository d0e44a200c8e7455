#pragma once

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

} // namespace json_file
