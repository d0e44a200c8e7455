#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include "core/model/EditGraph.h"
#include "core/base/JsonFile.h"
#include "core/model/Project.h"
#include "core/model/ProjectMetadata.h"
#include "core/media/VideoMetadata.h"

// Converts projects to and from the text of `project.json`, and reads and writes that file.
// Writing: two-space indent, members in their fixed order, raw UTF-8, no line break after the
// last brace. Reading checks every member's type; any fault in a file raises ValueError (or
// Error for an unreadable file) whose message names the file.
class ProjectSerializer final {
public:
    ProjectSerializer() = delete;

    static constexpr int max_depth = json_file::max_depth;

    static nlohmann::ordered_json to_json(const Project& project);
    static nlohmann::ordered_json edit_graph_to_json(const EditGraph& graph);
    static nlohmann::ordered_json project_metadata_to_json(const ProjectMetadata& block);
    static nlohmann::ordered_json video_metadata_to_json(const VideoMetadata& metadata);
    // The file's text.
    static QByteArray to_text(const Project& project);

    // A project as stored in `file` (its folder given apart). The descriptive block comes back
    // as stored: texts that are missing or not texts are empty, for the store to complete.
    static Project project_from_json(const nlohmann::ordered_json& root, const QString& project_path,
        const QString& file);
    // The edit description; `default_input` stands in for a missing `input_path`.
    static EditGraph edit_graph_from_json(const nlohmann::ordered_json& data, const QString& default_input,
        const QString& file);
    static ProjectMetadata project_metadata_from_json(const nlohmann::ordered_json& data);

    // Parses JSON text; `file` names the source in error messages. Nesting deeper than
    // max_depth is refused.
    static nlohmann::ordered_json parse(const QByteArray& text, const QString& file);
    static nlohmann::ordered_json read_file(const QString& file);
    // Replaces `file` atomically (see write_file_atomically): the old file stays whole when
    // anything fails, and a link in its place is replaced, never written through.
    static void write_file(const QString& file, const QByteArray& text);
};
