/*
 * Converts a Project to and from JSON using nlohmann ordered_json, which keeps members in the
 * order they were written. Saving runs to_json (name, input path, descriptive block, edit graph
 * and, if present, video metadata), then to_text, then write_file, which replaces the file
 * atomically. Loading runs read_file, then parse, then project_from_json; the edit graph is read
 * through FieldReader, so a malformed member throws ValueError naming the file and the field,
 * while missing members get defaults. The descriptive block is read leniently, with wrong types
 * becoming empty text. Video metadata is written but never read back.
 */
#include "core/store/ProjectSerializer.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/base/Errors.h"
#include "core/base/NumberFormat.h"
#include "core/store/FileReplace.h"
#include "core/base/JsonFile.h"
#include "core/base/JsonText.h"

using nlohmann::ordered_json;

namespace {

std::string utf8(const QString& text)
{
    // toStdString yields UTF-8 bytes, the encoding JSON texts are stored in.
    return text.toStdString();
}

QString qtext(const ordered_json& value)
{
    // get<std::string> throws on a non-string, so callers check is_string first.
    return QString::fromStdString(value.get<std::string>());
}

ordered_json optional_number(const std::optional<double>& value)
{
    // An empty optional becomes JSON null, which FieldReader::member reads back as absent, so
    // nullopt survives a save and load.
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json optional_integer(const std::optional<int>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Reads the members of one stored project; every fault names the file and the member.
class FieldReader {
public:
    // Holds only the file name, which every error message quotes.
    explicit FieldReader(const QString& file) : m_file(file) {}

    // Marked noreturn so callers such as number can end after it without a return value.
    [[noreturn]] void wrong(const QString& field, const char* expected) const
    {
        throw ValueError(QStringLiteral("El campo \"%1\" de %2 debe ser %3")
                             .arg(field, m_file, QString::fromUtf8(expected)));
    }

    [[noreturn]] void missing(const QString& field) const
    {
        throw ValueError(QStringLiteral("Falta el campo \"%1\" en %2").arg(field, m_file));
    }

    [[noreturn]] void out_of_range(const QString& field) const
    {
        throw ValueError(QStringLiteral("El campo \"%1\" de %2 está fuera de rango").arg(field, m_file));
    }

    // The member, or nullptr when it is missing or null.
    static const ordered_json* member(const ordered_json& object, const char* key)
    {
        auto it = object.find(key);
        // Null counts as missing, so "out_time": null reads as nullopt and a null required member
        // is reported as missing.
        if (it == object.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    QString text(const ordered_json& value, const QString& field) const
    {
        if (!value.is_string())
            wrong(field, "un texto");
        return qtext(value);
    }

    QString required_text(const ordered_json& object, const char* key, const QString& field) const
    {
        const ordered_json* value = member(object, key);
        if (!value)
            missing(field);
        return text(*value, field);
    }

    // A JSON number, or a text that reads as one (a hand-edited file may quote numbers).
    double number(const ordered_json& value, const QString& field) const
    {
        if (value.is_number()) {
            const double d = value.get<double>();
            // A non-finite number is reported as out of range rather than as the wrong type.
            if (!std::isfinite(d))
                out_of_range(field);
            return d;
        }
        if (value.is_string()) {
            // A quoted number such as "12.5" reads as 12.5; a text that does not parse falls
            // through to the wrong-type error.
            if (auto d = parse_number(value.get<std::string>()))
                return *d;
        }
        wrong(field, "un número");
    }

    double number_or(const ordered_json& object, const char* key, const QString& field, double fallback) const
    {
        const ordered_json* value = member(object, key);
        // Only absence gives the fallback; a present but malformed member still throws.
        return value ? number(*value, field) : fallback;
    }

    std::optional<double> optional_number(const ordered_json& object, const char* key, const QString& field) const
    {
        const ordered_json* value = member(object, key);
        if (!value)
            return std::nullopt;
        return number(*value, field);
    }

    // Whole pixels: fractions are cut off toward zero, as the crop does with them.
    std::optional<int> optional_integer(const ordered_json& object, const char* key, const QString& field) const
    {
        const ordered_json* value = member(object, key);
        if (!value)
            return std::nullopt;
        // Integers are range-checked without passing through double, e.g. 3000000000 is out of
        // range for int.
        if (value->is_number_integer()) {
            if (value->is_number_unsigned()) {
                // Unsigned values are checked on their own because reading one above the int64
                // range as signed would wrap.
                if (value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
                    out_of_range(field);
                return static_cast<int>(value->get<std::uint64_t>());
            }
            const auto i = value->get<std::int64_t>();
            if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
                out_of_range(field);
            return static_cast<int>(i);
        }
        // Booleans, lists and objects are rejected here, so the message asks for an integer.
        if (!value->is_number() && !value->is_string())
            wrong(field, "un número entero");
        // Cut toward zero: 12.9 gives 12, -3.7 gives -3, and the text "7.5" gives 7.
        const double whole = std::trunc(number(*value, field));
        // The range is checked after cutting, so 2147483647.9 becomes 2147483647 and is accepted.
        if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
            out_of_range(field);
        return static_cast<int>(whole);
    }

    bool flag_or(const ordered_json& object, const char* key, const QString& field, bool fallback) const
    {
        const ordered_json* value = member(object, key);
        if (!value)
            return fallback;
        // Strict: the text "true" or the number 1 is rejected.
        if (!value->is_boolean())
            wrong(field, "true o false");
        return value->get<bool>();
    }

    const ordered_json* object_member(const ordered_json& object, const char* key, const QString& field) const
    {
        const ordered_json* value = member(object, key);
        // An absent member returns nullptr and the caller applies its default.
        if (value && !value->is_object())
            wrong(field, "un objeto");
        return value;
    }

    const ordered_json* array_member(const ordered_json& object, const char* key, const QString& field) const
    {
        const ordered_json* value = member(object, key);
        if (value && !value->is_array())
            wrong(field, "una lista");
        return value;
    }

    const QString& file() const { return m_file; }

private:
    static std::optional<double> parse_number(const std::string& raw)
    {
        // number_text decides which texts count as numbers; nullopt from it means this one does
        // not.
        const std::optional<std::string> trimmed = number_text(raw);
        if (!trimmed)
            return std::nullopt;
        const std::string& text = *trimmed;
        double value = 0.0;
        const char* end = text.data() + text.size();
        // from_chars ignores the locale and accepts fixed and exponent forms; requiring ptr == end
        // rejects trailing text such as "12px".
        auto [ptr, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
        // Also rejects overflow, which from_chars reports as an error, and any non-finite result.
        if (error != std::errc() || ptr != end || !std::isfinite(value))
            return std::nullopt;
        return value;
    }

    QString m_file;
};

// A member "present and not empty" in the loose sense of a hand-written file: null, false, 0,
// "" and empty lists or objects all count as absent.
bool is_empty_value(const ordered_json& value)
{
    // For example "edit_graph": {}, false or 0 all count as absent, and the project then gets a
    // default graph.
    if (value.is_null())
        return true;
    if (value.is_boolean())
        return !value.get<bool>();
    if (value.is_number())
        return value.get<double>() == 0.0;
    if (value.is_string() || value.is_array() || value.is_object())
        return value.empty();
    // Reached only by types not tested above, which count as present.
    return false;
}

} // namespace

ordered_json ProjectSerializer::project_metadata_to_json(const ProjectMetadata& block)
{
    ordered_json json = ordered_json::object();
    // Both languages are always written, empty or not, so the object's shape never varies.
    json["title"] = {{"es", utf8(block.title.es)}, {"en", utf8(block.title.en)}};
    json["description"] = {{"es", utf8(block.description.es)}, {"en", utf8(block.description.en)}};
    json["source_file"] = utf8(block.source_file);
    json["created_at"] = utf8(block.created_at);
    json["updated_at"] = utf8(block.updated_at);
    return json;
}

ordered_json ProjectSerializer::edit_graph_to_json(const EditGraph& graph)
{
    ordered_json json = ordered_json::object();
    json["input_path"] = utf8(graph.input_path);
    json["in_time"] = graph.in_time;
    // Absent ends are written as null, never as 0.
    json["out_time"] = optional_number(graph.out_time);
    json["cut_start"] = optional_number(graph.cut_start);
    json["cut_end"] = optional_number(graph.cut_end);
    ordered_json segments = ordered_json::array();
    for (const Clip& clip : graph.cut_segments)
        segments.push_back(ordered_json::array({clip.first, clip.second}));
    json["cut_segments"] = std::move(segments);
    ordered_json crop = ordered_json::object();
    // Stored as crop_preset_value's text; crop_preset_from_value reads it back, and an unknown
    // text fails the load.
    crop["preset"] = utf8(crop_preset_value(graph.crop.preset));
    crop["x"] = graph.crop.x;
    crop["y"] = graph.crop.y;
    crop["width"] = optional_integer(graph.crop.width);
    crop["height"] = optional_integer(graph.crop.height);
    crop["maintain_aspect"] = graph.crop.maintain_aspect;
    json["crop"] = std::move(crop);
    ordered_json effects = ordered_json::array();
    for (const EffectSettings& effect : graph.effects) {
        ordered_json entry = ordered_json::object();
        entry["name"] = utf8(effect.name);
        entry["enabled"] = effect.enabled;
        // Params that are not an object are written as {}, since the reader rejects any other type
        // for params.
        entry["params"] = effect.params.is_object() ? effect.params : ordered_json::object();
        effects.push_back(std::move(entry));
    }
    json["effects"] = std::move(effects);
    return json;
}

ordered_json ProjectSerializer::video_metadata_to_json(const VideoMetadata& metadata)
{
    ordered_json json = ordered_json::object();
    json["duration"] = metadata.duration;
    json["fps"] = metadata.fps;
    json["width"] = metadata.width;
    json["height"] = metadata.height;
    json["codec_video"] = utf8(metadata.codec_video);
    // Null when the stream has no audio codec; the same holds for bitrate below.
    json["codec_audio"] = metadata.codec_audio ? ordered_json(utf8(*metadata.codec_audio)) : ordered_json(nullptr);
    json["bitrate"] = metadata.bitrate ? ordered_json(*metadata.bitrate) : ordered_json(nullptr);
    json["size"] = metadata.size;
    json["format_name"] = utf8(metadata.format_name);
    return json;
}

ordered_json ProjectSerializer::to_json(const Project& project)
{
    ordered_json json = ordered_json::object();
    json["name"] = utf8(project.name);
    json["input_path"] = utf8(project.input_path);
    json["project_metadata"] = project_metadata_to_json(project.project_metadata);
    json["edit_graph"] = edit_graph_to_json(project.edit_graph);
    // With no probed metadata the member is left out entirely rather than written as null.
    if (project.metadata)
        json["metadata"] = video_metadata_to_json(*project.metadata);
    return json;
}

QByteArray ProjectSerializer::to_text(const Project& project)
{
    // Texts from QString are always valid UTF-8; the replacement only guards params that code
    // filled with raw bytes. Doubles are written as on command lines (NumberFormat.h).
    return QByteArray::fromStdString(json_text(to_json(project), 2));
}

ProjectMetadata ProjectSerializer::project_metadata_from_json(const ordered_json& data)
{
    ProjectMetadata block;
    // Lenient: a non-object gives an empty block instead of an error.
    if (!data.is_object())
        return block;
    auto text_of = [](const ordered_json& object, const char* key) {
        auto it = object.find(key);
        // A missing or non-text member becomes an empty string, never an error.
        return it != object.end() && it->is_string() ? qtext(*it) : QString();
    };
    auto pair_of = [&](const char* key) {
        ProjectMetadata::Text text;
        auto it = data.find(key);
        if (it != data.end() && it->is_object()) {
            text.es = text_of(*it, "es");
            text.en = text_of(*it, "en");
        }
        return text;
    };
    block.title = pair_of("title");
    block.description = pair_of("description");
    block.source_file = text_of(data, "source_file");
    block.created_at = text_of(data, "created_at");
    block.updated_at = text_of(data, "updated_at");
    return block;
}

EditGraph ProjectSerializer::edit_graph_from_json(const ordered_json& data, const QString& default_input,
    const QString& file)
{
    const FieldReader read(file);
    // Unlike the descriptive block, a non-object edit graph is a ValueError.
    if (!data.is_object())
        read.wrong(QStringLiteral("edit_graph"), "un objeto");

    EditGraph graph;
    const ordered_json* input = FieldReader::member(data, "input_path");
    // An absent path falls back to default_input, the project's own input_path.
    graph.input_path = input ? read.text(*input, QStringLiteral("edit_graph.input_path")) : default_input;
    // An absent start defaults to 0 seconds.
    graph.in_time = read.number_or(data, "in_time", QStringLiteral("edit_graph.in_time"), 0.0);
    graph.out_time = read.optional_number(data, "out_time", QStringLiteral("edit_graph.out_time"));
    graph.cut_start = read.optional_number(data, "cut_start", QStringLiteral("edit_graph.cut_start"));
    graph.cut_end = read.optional_number(data, "cut_end", QStringLiteral("edit_graph.cut_end"));

    if (const ordered_json* segments = read.array_member(data, "cut_segments", QStringLiteral("edit_graph.cut_segments"))) {
        for (const ordered_json& entry : *segments) {
            // Only [start, end] pairs are clips; anything else is dropped.
            if (!entry.is_array() || entry.size() != 2)
                continue;
            // Both ends are reported under the same field name, without an index.
            const QString field = QStringLiteral("edit_graph.cut_segments");
            // Wrongly shaped entries are dropped but a pair with a non-number throws: [1,2,3] is
            // skipped, ["a",2] fails the load.
            graph.cut_segments.emplace_back(read.number(entry[0], field), read.number(entry[1], field));
        }
    }

    // A shared empty object, so a missing crop makes every crop member read as absent and take its
    // default.
    static const ordered_json no_crop = ordered_json::object();
    const ordered_json* crop_json = read.object_member(data, "crop", QStringLiteral("edit_graph.crop"));
    const ordered_json& crop = crop_json ? *crop_json : no_crop;
    const ordered_json* preset = FieldReader::member(crop, "preset");
    if (!preset) {
        // A missing preset means the original frame.
        graph.crop.preset = CropPreset::ORIGINAL;
    } else {
        const QString value = read.text(*preset, QStringLiteral("edit_graph.crop.preset"));
        const std::optional<CropPreset> parsed = crop_preset_from_value(value);
        if (!parsed)
            throw ValueError(QStringLiteral("Valor de recorte no válido \"%1\" en %2").arg(value, file));
        graph.crop.preset = *parsed;
    }
    // x and y default to 0; width and height stay empty when absent.
    graph.crop.x = read.optional_integer(crop, "x", QStringLiteral("edit_graph.crop.x")).value_or(0);
    graph.crop.y = read.optional_integer(crop, "y", QStringLiteral("edit_graph.crop.y")).value_or(0);
    graph.crop.width = read.optional_integer(crop, "width", QStringLiteral("edit_graph.crop.width"));
    graph.crop.height = read.optional_integer(crop, "height", QStringLiteral("edit_graph.crop.height"));
    graph.crop.maintain_aspect =
        read.flag_or(crop, "maintain_aspect", QStringLiteral("edit_graph.crop.maintain_aspect"), true);

    if (const ordered_json* effects = read.array_member(data, "effects", QStringLiteral("edit_graph.effects"))) {
        for (const ordered_json& entry : *effects) {
            // The index equals the entry's position, since any bad entry throws first; the third
            // entry is reported as effects[2].
            const QString field = QStringLiteral("edit_graph.effects[%1]").arg(graph.effects.size());
            if (!entry.is_object())
                read.wrong(field, "un objeto");
            EffectSettings effect;
            effect.name = read.required_text(entry, "name", field + QStringLiteral(".name"));
            // An effect without "enabled" is off.
            effect.enabled = read.flag_or(entry, "enabled", field + QStringLiteral(".enabled"), false);
            // Absent params leave the value EffectSettings starts with.
            if (const ordered_json* params = read.object_member(entry, "params", field + QStringLiteral(".params")))
                effect.params = *params;
            graph.effects.push_back(std::move(effect));
        }
    }
    return graph;
}

Project ProjectSerializer::project_from_json(const ordered_json& root, const QString& project_path, const QString& file)
{
    const FieldReader read(file);
    if (!root.is_object())
        throw ValueError(QStringLiteral("El archivo %1 no contiene un proyecto (se esperaba un objeto JSON)").arg(file));
    Project project;
    // Read in this order, so with both missing the error names "name".
    project.name = read.required_text(root, "name", QStringLiteral("name"));
    project.input_path = read.required_text(root, "input_path", QStringLiteral("input_path"));
    project.project_path = project_path;
    // Any type is accepted here; project_metadata_from_json turns wrong types into empty texts.
    if (auto it = root.find("project_metadata"); it != root.end())
        project.project_metadata = project_metadata_from_json(*it);
    auto graph = root.find("edit_graph");
    // For example "edit_graph": null or {} gives a default graph whose input path is the
    // project's.
    if (graph != root.end() && !is_empty_value(*graph)) {
        project.edit_graph = edit_graph_from_json(*graph, project.input_path, file);
    } else {
        project.edit_graph.input_path = project.input_path;
    }
    // `metadata` is never read back: the file is probed again after a load.
    return project;
}

ordered_json ProjectSerializer::parse(const QByteArray& text, const QString& file)
{
    // Parsing is delegated to json_file::parse, which receives the file name for its messages.
    return json_file::parse(text, file);
}

ordered_json ProjectSerializer::read_file(const QString& file)
{
    // The bytes come from json_file::read_regular_file and are parsed with the same file name.
    return parse(json_file::read_regular_file(file), file);
}

void ProjectSerializer::write_file(const QString& file, const QByteArray& text)
{
    QString reason;
    // write_file_atomically fills `reason`, which the RuntimeError carries.
    if (!write_file_atomically(file, text, &reason))
        throw RuntimeError(QStringLiteral("No se pudo guardar %1: %2").arg(file, reason));
}
