#include "core/base/JsonFile.h"

#include <QFile>
#include <QFileInfo>

#include "core/base/Errors.h"

namespace json_file {

nlohmann::ordered_json parse(const QByteArray& text, const QString& source)
{
    struct TooDeep {};
    // Called for every value with its depth before the value is stored; throwing stops the
    // parser before the nesting goes deeper.
    const nlohmann::ordered_json::parser_callback_t limit_depth =
        [](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
            if (depth > max_depth)
                throw TooDeep{};
            return true;
        };
    try {
        return nlohmann::ordered_json::parse(text.constBegin(), text.constEnd(), limit_depth);
    } catch (const TooDeep&) {
        throw ValueError(QStringLiteral("El archivo %1 no es un JSON válido: anidamiento de más de %2 niveles")
                             .arg(source)
                             .arg(max_depth));
    } catch (const nlohmann::json::exception& e) {
        throw ValueError(QStringLiteral("El archivo %1 no es un JSON válido: %2").arg(source, QString::fromUtf8(e.what())));
    }
}

QByteArray read_regular_file(const QString& path)
{
    const auto fail = [&path](const QString& reason) {
        throw Error(QStringLiteral("No se pudo leer el archivo %1: %2").arg(path, reason));
    };
    // Looked at before opening: opening a named pipe for reading waits for a writer.
    const QFileInfo info(path);
    if (!info.exists())
        fail(QStringLiteral("no existe"));
    if (!info.isFile())
        fail(QStringLiteral("no es un archivo normal"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(file.errorString());
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(file.errorString());
    return text;
}

} // namespace json_file
