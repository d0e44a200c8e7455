#pragma once

#include <optional>

#include <QString>

#include "core/model/EditGraph.h"
#include "core/model/ProjectMetadata.h"
#include "core/media/VideoMetadata.h"

// One project folder: its video, its descriptive block and its edit description.
// Paths keep the form they were made with (relative to the current folder by default).
struct Project {
    QString name;
    QString project_path;
    QString input_path;
    // What the probe reported; absent after a load until the file is probed again.
    std::optional<VideoMetadata> metadata;
    ProjectMetadata project_metadata;
    EditGraph edit_graph;

    QString input_dir() const;
    QString cache_dir() const;
    QString thumbs_dir() const;
    QString exports_dir() const;
    // The title people see, in `language` ("es" or "en"): that language's title, else the other
    // one, else the folder's name.
    QString display_title(const QString& language) const;
    QString logs_dir() const;
    QString project_file() const;

    // Creates input, cache, cache/thumbs, exports and logs (with parents; existing ones are
    // fine). Throws RuntimeError when one cannot be made.
    void ensure_directories() const;

    // Whether `input_path` names a file directly in this project's own `input` folder, reached
    // without any link: the only file the project may play, export, cut or crop. A missing file
    // still counts when its name lies there (the user may have removed the video).
    bool input_in_own_folder() const;

    friend bool operator==(const Project&, const Project&) = default;
};
