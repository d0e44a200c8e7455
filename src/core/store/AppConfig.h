#pragma once

#include <nlohmann/json.hpp>

#include <QString>

// The user's settings (the interface language, whether the effects panel shows) and the
// discovery of the FFmpeg tools.
//
// The settings file is `work/config/app_config.json` relative to the current directory. The
// whole JSON object is kept in memory and written back whole, so keys this program does not know
// survive. The file is read once, at construction, and written on every change of a setting; a
// missing or unreadable file means defaults and is left alone until the next save.
//
// The tool paths never come from the settings: every call searches the base folder afresh
// (see runtime::get_base_dir), so tools added or removed while the program runs are noticed.
// The tool operations touch no member state and may be called from any thread; the settings
// map belongs to the GUI thread.
class AppConfig final {
public:
    explicit AppConfig(QString config_path = default_config_path());
    Q_DISABLE_COPY_MOVE(AppConfig)

    static QString default_config_path();

    // Reads the settings file into the map and returns it (an empty object on any failure).
    const nlohmann::ordered_json& load();
    // Writes the map to the settings file, replacing it atomically. Logs and throws on failure.
    void save();

    QString get_ffmpeg_path() const;
    QString get_ffprobe_path() const;
    bool is_ffmpeg_configured() const;

    QString get_language() const;
    // Stores "en" or "es" ("es" for anything else) and saves at once.
    void set_language(const QString& language);

    // Whether the main window shows its effects panel; hidden unless the settings say otherwise.
    bool get_effects_panel_visible() const;
    // Stores it and saves at once.
    void set_effects_panel_visible(bool visible);

    const QString& config_path() const { return m_config_path; }
    const nlohmann::ordered_json& settings() const { return m_config; }

private:
    QString m_config_path;
    nlohmann::ordered_json m_config = nlohmann::ordered_json::object();
};

// The process-wide settings object, made (and its file read) on the first call.
AppConfig& get_config();

// The base folder (runtime::get_base_dir).
QString get_base_dir_const();
// Absolute, links-resolved paths of the tools; FileNotFoundError (logged) when none is found.
QString get_ffmpeg_path_const();
QString get_ffprobe_path_const();
// The folder that holds the found ffmpeg; the same error as get_ffmpeg_path_const.
QString get_ffmpeg_bin_dir();
