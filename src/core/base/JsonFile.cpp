#include "core/base/JsonFile.h"

#include <algorithm>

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

namespace {

QByteArray read_regular(const QString& path, qint64 max_bytes)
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
    const QByteArray text = max_bytes < 0 ? file.readAll() : file.read(max_bytes);
    if (file.error() != QFileDevice::NoError)
        fail(file.errorString());
    return text;
}

// Walks the events of a parse and stops it as soon as the member it looks for has been seen, or
// cannot come any more.
class TopLevelText final : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    explicit TopLevelText(const std::string& key) : m_key(key) {}

    std::optional<QString> found;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& text) override
    {
        if (m_depth == 1 && m_wanted) {
            found = QString::fromStdString(text);
            return false;
        }
        return value();
    }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override
    {
        // The document itself must be an object.
        return m_depth > 0 && open();
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override
    {
        m_wanted = m_depth == 1 && name == m_key;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Any value but a text: the wanted member is not a text, so the search ends; a document
    // that is a single value is no object either.
    bool value() { return m_depth > 1 || (m_depth == 1 && !m_wanted); }
    bool open()
    {
        if (m_depth == 1 && m_wanted)
            return false;
        return ++m_depth <= max_depth;
    }
    bool close() { return --m_depth > 0; }

    const std::string& m_key;
    int m_depth = 0;
    bool m_wanted = false;
};

} // namespace

QByteArray read_regular_file(const QString& path)
{
    return read_regular(path, -1);
}

QByteArray read_regular_file_start(const QString& path, qint64 max_bytes)
{
    return read_regular(path, std::max<qint64>(0, max_bytes));
}

std::optional<QString> top_level_text(const QByteArray& text, const std::string& key)
{
    TopLevelText reader(key);
    try {
        nlohmann::ordered_json::sax_parse(text.constBegin(), text.constEnd(), &reader);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return reader.found;
}

} // namespace json_file
