#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "core/media/VideoMetadata.h"
#include "core/model/AppState.h"
#include "core/model/Operation.h"
#include "core/model/Project.h"

// What the editor is working on: the loaded project (with its video's metadata), whether one is
// loaded, and the interface language. The window and the controllers read it here and change it
// only through its setters, each of which reports a real change once.
//
// The metadata is the project's own (`Project::metadata`): there is no second copy to keep in
// step. Without a project there is no metadata.
//
// It also holds the one operation that runs (see Operation): a flow begins it, gets a ticket, and
// ends it with that ticket. A flow that waited for work in the background goes on only while its
// ticket still holds, so a result that comes back after its flow was given up is dropped.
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

    // --- The running operation ---
    Operation operation() const { return m_operation; }
    // What it works on, for the user (an export's file name); empty when nothing is named.
    const QString& operation_subject() const { return m_subject; }
    // How far it is, 0..100; -1 while unknown.
    int operation_percent() const { return m_percent; }
    // Starts `operation` and returns its ticket (never 0). Whatever ran before is ended: flows
    // begin only through a decision that allowed them.
    quint64 begin_operation(Operation operation, const QString& subject = {});
    // Whether `ticket` stands for the running operation.
    bool holds(quint64 ticket) const { return ticket != 0 && ticket == m_ticket; }
    void set_operation_percent(quint64 ticket, int percent);
    // Ends the operation `ticket` stands for; an old ticket changes nothing.
    void end_operation(quint64 ticket);
    // The one answer for `entry` now (see operation_policy::decide).
    operation_policy::Decision decide(Entry entry) const;

signals:
    void project_changed();
    void metadata_changed();
    void state_changed(AppState state);
    void language_changed(const QString& language);
    void operation_changed(Operation operation);

private:
    std::shared_ptr<Project> m_project;
    AppState m_state = AppState::SIN_PROYECTO;
    QString m_language;
    Operation m_operation = Operation::none;
    QString m_subject;
    int m_percent = -1;
    quint64 m_ticket = 0;
    quint64 m_last_ticket = 0;
};
