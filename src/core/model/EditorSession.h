#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "core/media/VideoMetadata.h"
#include "core/model/AppState.h"
#include "core/model/Project.h"

// What the editor is working on: the loaded project (with its video's metadata), whether one is
// loaded, and the interface language. The window and the controllers read it here and change it
// only through its setters, each of which reports a real change once.
//
// The metadata is the project's own (`Project::metadata`): there is no second copy to keep in
// step. Without a project there is no metadata.
class EditorSession final : public QObject {
    Q_OBJECT

public:
    // `language` is normalised like set_language().
    explicit EditorSession(const QString& language = QStringLiteral("es"), QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(EditorSession)

    const std::shared_ptr<Project>& current_project() const { return m_project; }
    // The loaded project's video metadata; absent without a project or when it could not be read.
    const std::optional<VideoMetadata>& current_metadata() const;
    AppState app_state() const { return m_state; }
    // "es" or "en".
    const QString& language() const { return m_language; }

    // Replaces the project (null: none). Emits project_changed and, when the metadata differs,
    // metadata_changed.
    void set_project(std::shared_ptr<Project> project);
    // The loaded project's metadata; ignored without a project.
    void set_metadata(std::optional<VideoMetadata> metadata);
    void set_app_state(AppState state);
    // "en" or "es"; anything else means "es".
    void set_language(const QString& language);

    // "en" stays "en", anything else is "es".
    static QString normalized_language(const QString& language);

signals:
    void project_changed();
    void metadata_changed();
    void state_changed(AppState state);
    void language_changed(const QString& language);

private:
    std::shared_ptr<Project> m_project;
    AppState m_state = AppState::SIN_PROYECTO;
    QString m_language;
};
