/*
 * Keeps the user's settings as one ordered JSON object mirroring the settings file. The
 * constructor makes the file's folder and loads it. Each getter reads the in-memory object with
 * type and range checks and falls back to a default. Each setter changes the object and calls
 * save, which writes the whole object through a temporary file and throws on failure. The tool
 * path functions only forward to tool_discovery, and get_config hands out one shared instance.
 */
#include "core/store/AppConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "core/base/Errors.h"
#include "core/store/FileReplace.h"
#include "core/base/JsonFile.h"
#include "core/base/Logger.h"
#include "core/media/ToolDiscovery.h"
#include "core/platform/Runtime.h"

namespace {

const QString kLanguageSpanish = QStringLiteral("es");
const QString kLanguageEnglish = QStringLiteral("en");
// These spellings are the file format: renaming one makes the stored value unreadable and leaves
// the old key in the file.
constexpr const char* kLanguageKey = "language";
constexpr const char* kEffectsPanelKey = "effects_panel_visible";
constexpr const char* kKeepPreviousKey = "keep_previous_version";
constexpr const char* kRecentProjectsKey = "recent_projects";
constexpr const char* kWindowGeometryKey = "window_geometry";
constexpr const char* kWindowMaximizedKey = "window_maximized";

// One spelling per folder: absolute, dot segments resolved, no trailing separator.
QString folder_key(const QString& folder)
{
    // Example with the current directory /home/u: "proj/" and "./proj" both give "/home/u/proj",
    // so they count as one folder.
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

// Absolute, without duplicates (the first one kept) and empty entries, at most `cap`.
QStringList normalized_folders(const QStringList& folders, int cap)
{
    QStringList result;
    for (const QString& folder : folders) {
        // The cap counts kept entries and is checked before each one, so duplicates and blanks use
        // no room; with cap 2, ["a", "a", "b", "c"] gives the absolute forms of a and b.
        if (result.size() >= cap)
            break;
        // Only blank entries are skipped; a kept entry is not trimmed, so surrounding spaces stay
        // part of the folder name.
        if (folder.trimmed().isEmpty())
            continue;
        const QString key = folder_key(folder);
        if (!result.contains(key))
            result.append(key);
    }
    return result;
}

} // namespace

AppConfig::AppConfig(QString config_path) : m_config_path(std::move(config_path))
{
    // A folder that cannot be made shows up as the save's error, the one place that reports it.
    QDir().mkpath(QFileInfo(m_config_path).absolutePath());
    // The path member is set before this runs, so load reads the file the caller named.
    load();
}

QString AppConfig::default_config_path()
{
    return QStringLiteral("work/config/app_config.json");
}

const nlohmann::ordered_json& AppConfig::load()
{
    // Reset first so that a missing or broken file never leaves values from an earlier load.
    m_config = nlohmann::ordered_json::object();
    const QFileInfo file(m_config_path);
    // exists follows links, so the isSymLink test sends a dangling link on to the read, which
    // fails and logs an error instead of passing as a missing file.
    if (!file.exists() && !file.isSymLink()) {
        get_logger().info(QStringLiteral("Configuración no encontrada, usando valores por defecto"));
        return m_config;
    }
    try {
        // Not a regular file (a folder, a named pipe, a dangling link): unreadable, never waited on.
        auto content = json_file::parse(json_file::read_regular_file(m_config_path), m_config_path);
        // The settings are one object; any other JSON value is as good as a broken file.
        if (!content.is_object())
            throw ValueError(QStringLiteral("el contenido no es un objeto JSON"));
        m_config = std::move(content);
        get_logger().info(QStringLiteral("Configuración cargada desde ") + m_config_path);
    } catch (const std::exception& e) {
        // Whatever step threw, the map ends as an empty object, never a half-checked value.
        m_config = nlohmann::ordered_json::object();
        get_logger().error(QStringLiteral("Error cargando configuración: ") + error_text(e));
    }
    // The reference stays valid as long as this object lives, but a later load or setter changes
    // what it shows.
    return m_config;
}

void AppConfig::save()
{
    QString failure;
    try {
        // dump throws on a string that is not valid UTF-8; that is caught below like a write
        // failure.
        const std::string text = m_config.dump(2);
        QDir().mkpath(QFileInfo(m_config_path).absolutePath());
        // Temporary file + rename: the old settings stay whole until the new ones are complete.
        if (!write_file_atomically(m_config_path, QByteArray::fromStdString(text), &failure) && failure.isEmpty())
            failure = QStringLiteral("error desconocido");
    } catch (const std::exception& e) {
        failure = error_text(e);
    }
    if (!failure.isEmpty()) {
        const QString message = QStringLiteral("No se pudo escribir %1: %2").arg(m_config_path, failure);
        get_logger().error(QStringLiteral("Error guardando configuración: ") + message);
        // The map already holds the new value, so after a throw the memory and the file differ
        // until the next successful save.
        throw RuntimeError(message);
    }
    get_logger().info(QStringLiteral("Configuración guardada en ") + m_config_path);
}

QString AppConfig::get_ffmpeg_path() const
{
    return get_ffmpeg_path_const();
}

QString AppConfig::get_ffprobe_path() const
{
    return get_ffprobe_path_const();
}

bool AppConfig::is_ffmpeg_configured() const
{
    // Configured means both tools are found; the lookup's exception is swallowed here and turned
    // into false.
    try {
        get_ffmpeg_path();
        get_ffprobe_path();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

constexpr const char* kExportKey = "export";
// This preset text stands for stream copy, not for a member of the export presets.
const QString kCopyPreset = QStringLiteral("original");

std::optional<QString> string_at(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Only JSON integers pass, so 2.0 is rejected. The value is read as 64 bits before the inclusive
// range check, so a huge number falls outside the range instead of wrapping into an int.
std::optional<int> int_at(const nlohmann::ordered_json& object, const char* key, int lowest, int highest)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    const auto value = it->get<std::int64_t>();
    if (value < lowest || value > highest)
        return std::nullopt;
    return static_cast<int>(value);
}

bool bool_at(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    // Missing or non-boolean values read as false.
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

QString AppConfig::get_language() const
{
    const auto value = string_at(m_config, kLanguageKey);
    // Example: a stored "fr" or a number reads as "es".
    return value && (*value == kLanguageEnglish || *value == kLanguageSpanish) ? *value : kLanguageSpanish;
}

void AppConfig::set_language(const QString& language)
{
    // Normalised before storing, so the file only ever holds "en" or "es".
    const QString value = (language == kLanguageEnglish || language == kLanguageSpanish) ? language : kLanguageSpanish;
    m_config[kLanguageKey] = value.toStdString();
    save();
}

bool AppConfig::get_effects_panel_visible() const
{
    return bool_at(m_config, kEffectsPanelKey);
}

void AppConfig::set_effects_panel_visible(bool visible)
{
    m_config[kEffectsPanelKey] = visible;
    save();
}

bool AppConfig::get_keep_previous_version() const
{
    const auto it = m_config.find(kKeepPreviousKey);
    // The opposite default to bool_at: missing or non-boolean means true.
    return it == m_config.end() || !it->is_boolean() || it->get<bool>();
}

void AppConfig::set_keep_previous_version(bool keep)
{
    m_config[kKeepPreviousKey] = keep;
    save();
}

QStringList AppConfig::get_recent_projects() const
{
    QStringList folders;
    const auto it = m_config.find(kRecentProjectsKey);
    if (it == m_config.end() || !it->is_array())
        return folders;
    for (const auto& entry : *it)
        if (entry.is_string())
            folders.append(QString::fromStdString(entry.get<std::string>()));
    // The list is normalised on reading too, so a hand-edited file with relative paths or
    // duplicates still yields absolute, unique, capped entries.
    return normalized_folders(folders, RECENT_PROJECTS_MAX);
}

void AppConfig::set_recent_projects(const QStringList& folders)
{
    const QStringList normalized = normalized_folders(folders, RECENT_PROJECTS_MAX);
    // Nothing to change, nothing written: reading the settings never creates or rewrites the file.
    if (normalized == get_recent_projects())
        return;
    auto array = nlohmann::ordered_json::array();
    for (const QString& folder : normalized)
        array.push_back(folder.toStdString());
    m_config[kRecentProjectsKey] = std::move(array);
    save();
}

void AppConfig::add_recent_project(const QString& folder)
{
    // Example: [A, B, C] plus B gives [B, A, C]; with ten entries and a new folder, the tenth is
    // cut off.
    set_recent_projects(with_recent_project(get_recent_projects(), folder));
}

QStringList AppConfig::existing_recent_projects()
{
    QStringList existing;
    // isDir follows links, so a link to a folder stays while a plain file at that path is dropped.
    for (const QString& folder : get_recent_projects())
        if (QFileInfo(folder).isDir())
            existing.append(folder);
    try {
        // Saves only when some folder was dropped, because set_recent_projects skips an unchanged
        // list.
        set_recent_projects(existing);
    } catch (const std::exception&) {
        // Already logged; the menu still shows what exists.
    }
    return existing;
}

QStringList AppConfig::with_recent_project(const QStringList& folders, const QString& folder, int cap)
{
    // The new folder goes first so normalized_folders keeps it and drops its later duplicate.
    QStringList list{folder};
    list.append(folders);
    return normalized_folders(list, cap);
}

QByteArray AppConfig::get_window_geometry() const
{
    const auto stored = string_at(m_config, kWindowGeometryKey);
    if (!stored)
        return {};
    // With abort on errors, malformed base64 gives an empty geometry instead of partly decoded
    // bytes.
    const auto decoded = QByteArray::fromBase64Encoding(stored->toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

bool AppConfig::get_window_maximized() const
{
    return bool_at(m_config, kWindowMaximizedKey);
}

void AppConfig::set_window_state(const QByteArray& geometry, bool maximized)
{
    m_config[kWindowGeometryKey] = geometry.toBase64().toStdString();
    m_config[kWindowMaximizedKey] = maximized;
    save();
}


std::optional<ExportSettings> AppConfig::get_export_choices() const
{
    const auto it = m_config.find(kExportKey);
    if (it == m_config.end() || !it->is_object())
        return std::nullopt;
    ExportSettings choices;
    // Every other field keeps ExportSettings' own default until a valid stored value replaces it.
    choices.output_name = ExportSettings::default_output_name();
    const nlohmann::ordered_json& stored = *it;
    // A name is one line of a file name: anything with a line break is not one of ours.
    if (const auto name = string_at(stored, "output_name"); name && !name->contains(QLatin1Char('\n')))
        choices.output_name = *name;
    // Only a container the dialog offers is taken; any other text leaves the default.
    if (const auto container = string_at(stored, "container");
        container && ExportSettings::containers().contains(*container))
        choices.container = *container;
    if (const auto preset = string_at(stored, "preset")) {
        // Copy sets stream_copy and leaves the preset at its default; an unknown preset text
        // changes nothing.
        if (*preset == kCopyPreset)
            choices.stream_copy = true;
        else if (const auto member = export_preset_from_value(*preset))
            choices.preset = *member;
    }
    if (const auto upscale = stored.find("upscale"); upscale != stored.end() && upscale->is_boolean())
        choices.upscale = upscale->get<bool>();
    // This field is derived from upscale and is never stored.
    choices.maintain_resolution = !choices.upscale;
    // The range check lets 3 through, so only 2 or 4 are accepted here.
    if (const auto factor = int_at(stored, "upscale_factor", 2, 4); factor && (*factor == 2 || *factor == 4))
        choices.upscale_factor = factor;
    const auto width = int_at(stored, "upscale_width", 1, ExportSettings::target_width_max);
    const auto height = int_at(stored, "upscale_height", 1, ExportSettings::target_height_max);
    // The target needs both sizes valid; a single bad one drops the pair.
    if (width && height)
        choices.upscale_target = std::pair{*width, *height};
    return choices;
}

std::optional<AppConfig::DetectChoices> AppConfig::get_detect_choices(const QString& kind) const
{
    const auto all = m_config.find("detect");
    if (all == m_config.end() || !all->is_object())
        return std::nullopt;
    const auto it = all->find(kind.toStdString());
    if (it == all->end() || !it->is_object())
        return std::nullopt;
    const auto threshold = it->find("threshold");
    const auto min_length = it->find("min_length");
    const auto between = it->find("between");
    // All three values must be present with the right kind, or the whole entry is absent;
    // is_number accepts integers too, which get<double> converts.
    if (threshold == it->end() || !threshold->is_number() || min_length == it->end() || !min_length->is_number()
        || between == it->end() || !between->is_boolean())
        return std::nullopt;
    return DetectChoices{threshold->get<double>(), min_length->get<double>(), between->get<bool>()};
}

void AppConfig::set_detect_choices(const QString& kind, const DetectChoices& choices)
{
    // operator[] adds a null "detect" entry when there is none, and any non-object value there is
    // replaced by an empty object.
    nlohmann::ordered_json& all = m_config["detect"];
    if (!all.is_object())
        all = nlohmann::ordered_json::object();
    // Replaces only this kind's entry; other kinds stay as stored.
    all[kind.toStdString()] = {{"threshold", choices.threshold}, {"min_length", choices.min_length}, {"between", choices.between}};
    save();
}

void AppConfig::set_export_choices(const ExportSettings& choices)
{
    // Built fresh, so a factor or target from an earlier save disappears when the choices no
    // longer carry one.
    nlohmann::ordered_json stored = nlohmann::ordered_json::object();
    stored["output_name"] = choices.output_name.toStdString();
    stored["container"] = choices.container.toStdString();
    // Example: stream copy stores "original", which reads back as stream_copy with the preset at
    // its default.
    stored["preset"] = (choices.stream_copy ? kCopyPreset : export_preset_value(choices.preset)).toStdString();
    stored["upscale"] = choices.upscale;
    if (choices.upscale_factor)
        stored["upscale_factor"] = *choices.upscale_factor;
    if (choices.upscale_target) {
        stored["upscale_width"] = choices.upscale_target->first;
        stored["upscale_height"] = choices.upscale_target->second;
    }
    m_config[kExportKey] = std::move(stored);
    save();
}

AppConfig& get_config()
{
    // Built on the first call, with the default path taken relative to whatever the current
    // directory is then; C++ makes this first construction thread-safe.
    static AppConfig config;
    return config;
}

QString get_base_dir_const()
{
    return runtime::get_base_dir();
}

// The module-level lookups need no settings, so they never create the settings object.
QString get_ffmpeg_path_const()
{
    // Each call searches afresh and reads no settings, so it may run on any thread.
    return tool_discovery::ffmpeg_path();
}

QString get_ffprobe_path_const()
{
    return tool_discovery::ffprobe_path();
}

QString get_ffmpeg_bin_dir()
{
    return tool_discovery::ffmpeg_bin_dir();
}
