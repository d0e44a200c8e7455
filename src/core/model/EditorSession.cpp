#include "core/model/EditorSession.h"

namespace {

const std::optional<VideoMetadata>& no_metadata()
{
    static const std::optional<VideoMetadata> none;
    return none;
}

} // namespace

EditorSession::EditorSession(const QString& language, QObject* parent)
    : QObject(parent), m_language(normalized_language(language))
{
}

QString EditorSession::normalized_language(const QString& language)
{
    return language == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("es");
}

const std::optional<VideoMetadata>& EditorSession::current_metadata() const
{
    return m_project ? m_project->metadata : no_metadata();
}

void EditorSession::set_project(std::shared_ptr<Project> project)
{
    if (project == m_project)
        return;
    const bool had_metadata = current_metadata().has_value();
    m_project = std::move(project);
    emit project_changed();
    if (had_metadata || current_metadata())
        emit metadata_changed();
}

void EditorSession::set_metadata(std::optional<VideoMetadata> metadata)
{
    if (!m_project)
        return;
    m_project->metadata = std::move(metadata);
    emit metadata_changed();
}

void EditorSession::set_app_state(AppState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit state_changed(state);
}

void EditorSession::set_language(const QString& language)
{
    const QString normalized = normalized_language(language);
    if (normalized == m_language)
        return;
    m_language = normalized;
    emit language_changed(m_language);
}
