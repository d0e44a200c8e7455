#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/model/ExportSettings.h"

// The user's settings (the interface language, the recent projects, the main window's geometry,
// the export dialog's last choices, whether the effects panel shows) and, for the interface, the
// paths of the FFmpeg tools (found by core/media/ToolDiscovery).
//
// The settings file is `work/config/app_config.json` relative to the current directory. The
// whole JSON object is kept in memory and written back whole, so keys this program does not know
// survive. The file is read once, at construction, and written on every change of a setting; a
// missing or unreadable file means defaults and is left alone until the next save.
//
// The tool paths never come from the settings: every call searches the base folder afresh
// (see tool_discovery), so tools added or removed while the program runs are noticed.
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
    // Whether a cut or crop keeps the video it replaces so that it can be undone; on unless the
    // settings say otherwise.
    bool get_keep_previous_version() const;
    // Stores it and saves at once (throws like `save`).
    void set_keep_previous_version(bool keep);
    // How many recent projects are kept.
    static constexpr int RECENT_PROJECTS_MAX = 10;
    // The project folders opened or created last, newest first, as stored (absolute paths, no
    // duplicates, at most RECENT_PROJECTS_MAX); entries that are not texts are skipped.
    QStringList get_recent_projects() const;
    // Stores `folders` (made absolute, duplicates and the excess dropped) and saves when the stored
    // list changes. Logs and throws when the save fails.
    void set_recent_projects(const QStringList& folders);
    // Puts `folder` first, moving it up when it is listed already, and saves when that changes the
    // list.
    void add_recent_project(const QString& folder);
    // The recent projects whose folders still exist; the missing ones are dropped from the settings
    // (saved when any was dropped; a failed save is logged and the list returned all the same).
    QStringList existing_recent_projects();
    // `folders` with `folder` first: absolute, cleaned, compared without trailing separators, no
    // duplicates, at most `cap` entries.
    static QStringList with_recent_project(const QStringList& folders, const QString& folder, int cap = RECENT_PROJECTS_MAX);

    // The main window's saved geometry (QWidget::saveGeometry), empty when none or unreadable.
    QByteArray get_window_geometry() const;
    bool get_window_maximized() const;
    // Stores the geometry (as base64) and the maximised flag, and saves.
    void set_window_state(const QByteArray& geometry, bool maximized);

    // The export dialog's last choices: the name, the container, the preset (or the copy), the
    // upscale with its factor or target size. Kept under "export"; none before the first export.
    // A value that is missing, of the wrong kind or outside what the dialog offers is left at
    // ExportSettings' default.
    std::optional<ExportSettings> get_export_choices() const;
    // Stores those choices and saves at once (throws like `save`).
    void set_export_choices(const ExportSettings& choices);

    // The detection dialog's last choices for one kind ("silence", "black", "scene"), kept under
    // "detect"; none before the first detection of that kind or when unreadable.
    struct DetectChoices {
        double threshold = 0.0;
        double min_length = 0.0;
        bool between = false;  // mark the parts between the stretches found, not the stretches
        friend bool operator==(const DetectChoices&, const DetectChoices&) = default;
    };
    std::optional<DetectChoices> get_detect_choices(const QString& kind) const;
    // Stores them and saves at once (throws like `save`).
    void set_detect_choices(const QString& kind, const DetectChoices& choices);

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
