/*
 * Holds the editor's shared session state: the current project and its metadata, the app state,
 * the language and one ticketed operation. Each setter compares before assigning and emits its
 * signal only on a change, except set_metadata, which always emits. begin_operation issues a fresh
 * ticket, and percent updates and end_operation take effect only while that ticket is current.
 */
#include "core/model/EditorSession.h"

#include "core/base/Logger.h"

namespace {

// A static empty optional, so current_metadata can return a reference even with no project loaded.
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
    // Read before the swap: metadata_changed fires when either the old or the new project has
    // metadata, and is skipped only when neither has any.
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

quint64 EditorSession::begin_operation(Operation operation, const QString& subject)
{
    if (m_operation != Operation::none)
        get_logger().warning(QStringLiteral("Operación %1 reemplaza a %2")
                                 .arg(operation_policy::name(operation), operation_policy::name(m_operation)));
    m_operation = operation;
    m_subject = subject;
    m_percent = -1;
    // Tickets count up from 1 and are never reissued, so the ticket of an ended or replaced
    // operation no longer holds.
    m_ticket = ++m_last_ticket;
    get_logger().debug(QStringLiteral("Operación iniciada: ") + operation_policy::name(operation));
    emit operation_changed(m_operation);
    return m_ticket;
}

void EditorSession::set_operation_percent(quint64 ticket, int percent)
{
    // Stored unchecked and without a signal; a stale ticket is ignored.
    if (holds(ticket))
        m_percent = percent;
}

void EditorSession::end_operation(quint64 ticket)
{
    if (!holds(ticket))
        return;
    get_logger().debug(QStringLiteral("Operación terminada: ") + operation_policy::name(m_operation));
    m_operation = Operation::none;
    m_subject.clear();
    m_percent = -1;
    m_ticket = 0;
    emit operation_changed(m_operation);
}

operation_policy::Decision EditorSession::decide(Entry entry) const
{
    // A project counts as loaded only when the state says so and a project is actually set.
    return operation_policy::decide(m_operation, entry, m_state == AppState::PROYECTO_CARGADO && m_project);
}
