/*
 * Decides whether a command (an Entry) may go ahead now, and shows that answer to the user. Each
 * answer comes from the session's decide, which gives a refuse, ask or start verdict. admit turns
 * a refusal into a log line and a footer notice. For entries that replace the project, admit also
 * refuses while a Hold is alive or a modal widget is active. clear_for asks a Yes/No question on
 * the ask verdict and calls the stop-work callback on Yes. refresh reruns decide for every bound
 * action and button, and the session's signals trigger it, so enabling and tooltips follow each
 * change.
 */
#include "ui/controllers/OperationGate.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QWidget>

#include "core/base/Logger.h"
#include "core/model/EditorSession.h"
#include "ui/shell/Prompter.h"

namespace {

// What the user is about to do, for the question that stops an export.
QString action_key(Entry entry)
{
    // Maps the entry to the translation key for what would take the export's place. open_project
    // and open_recent share one phrase, and every other entry gets the open-video phrase.
    switch (entry) {
    case Entry::new_project:
        return QStringLiteral("dialog_stop_export_new_project");
    case Entry::import_video:
        return QStringLiteral("dialog_stop_export_import");
    case Entry::open_project:
    case Entry::open_recent:
        return QStringLiteral("dialog_stop_export_open_project");
    default:
        return QStringLiteral("dialog_stop_export_open_video");
    }
}

} // namespace

OperationGate::OperationGate(EditorSession& session, Translator translator, QWidget* window, Notice notice, QObject* parent)
    : QObject(parent), m_session(session), m_translator(std::move(translator)), m_window(window), m_notice(std::move(notice))
{
    // Each of these signals can change a verdict or the translated reason, so each one rechecks
    // the bound controls. language_changed is included because the tooltips hold translated text.
    connect(&m_session, &EditorSession::operation_changed, this, &OperationGate::refresh);
    connect(&m_session, &EditorSession::state_changed, this, &OperationGate::refresh);
    connect(&m_session, &EditorSession::project_changed, this, &OperationGate::refresh);
    connect(&m_session, &EditorSession::language_changed, this, &OperationGate::refresh);
}

QString OperationGate::_tr(const QString& key, const QVariantMap& values) const
{
    // Without a translator the key itself is returned, so the user sees raw keys rather than empty
    // text.
    return m_translator ? m_translator(key, values) : key;
}

bool OperationGate::_waiting_for_user() const
{
    // Either one blocks: a Hold taken by a flow, or any modal widget active anywhere in the
    // application.
    return m_holds > 0 || QApplication::activeModalWidget() != nullptr;
}

QString OperationGate::refusal_text(Entry entry) const
{
    const operation_policy::Decision decision = m_session.decide(entry);
    // Ask and start both count as not refused here, so a running export that only asks does not
    // disable any control.
    if (decision.verdict != operation_policy::Verdict::refuse)
        return {};
    return _tr(decision.reason);
}

void OperationGate::_refuse(Entry entry, const QString& reason_key)
{
    // The log line names the entry and the running operation. The footer gets only the translated
    // reason, and only when a notice callback was given.
    get_logger().warning(QStringLiteral("No se inicia %1 durante %2: %3")
                             .arg(operation_policy::name(entry), operation_policy::name(m_session.operation()), reason_key));
    if (m_notice)
        m_notice(_tr(reason_key));
}

bool OperationGate::admit(Entry entry)
{
    const operation_policy::Decision decision = m_session.decide(entry);
    if (decision.verdict == operation_policy::Verdict::refuse) {
        _refuse(entry, decision.reason);
        return false;
    }
    // This runs after the policy check, so a policy refusal keeps its own reason. Only a
    // project-replacing entry is stopped by a waiting dialog, and it then gets the busy reason.
    if (operation_policy::replaces_project(entry) && _waiting_for_user()) {
        _refuse(entry, QStringLiteral("status_busy_dialog"));
        return false;
    }
    return true;
}

bool OperationGate::clear_for(Entry entry, const QString& target)
{
    const operation_policy::Decision decision = m_session.decide(entry);
    if (decision.verdict == operation_policy::Verdict::refuse) {
        _refuse(entry, decision.reason);
        return false;
    }
    // A start verdict needs no question; only the ask verdict reaches the question below.
    if (decision.verdict == operation_policy::Verdict::start)
        return true;

    // An unknown progress (negative percent) is shown as 0. The action phrase is translated on its
    // own with the target name and then nested into the reason text as its action value.
    const int percent = m_session.operation_percent();
    const QString text = _tr(decision.reason,
        {{QStringLiteral("name"), m_session.operation_subject()},
            {QStringLiteral("percent"), percent < 0 ? QStringLiteral("0") : QString::number(percent)},
            {QStringLiteral("action"), _tr(action_key(entry), {{QStringLiteral("name"), target}})}});
    // No is both the starting value and the default button, so dismissing the box keeps the export
    // running.
    QMessageBox::StandardButton answer = QMessageBox::No;
    {
        // The Hold lasts only while the question is open, so project-replacing entries that arrive
        // meanwhile are refused with the busy reason.
        const Hold hold(*this);
        answer = prompter().question(m_window, _tr(QStringLiteral("dialog_stop_export_title")), text,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    }
    Log& log = get_logger();
    if (answer != QMessageBox::Yes) {
        log.info(QStringLiteral("El usuario sigue con %1; no se inicia %2")
                     .arg(operation_policy::name(m_session.operation()), operation_policy::name(entry)));
        return false;
    }
    // The question waited for the user: the work may have ended meanwhile, or something else
    // may have begun.
    if (m_session.decide(entry).verdict == operation_policy::Verdict::ask) {
        log.info(QStringLiteral("El usuario detiene %1 para %2")
                     .arg(operation_policy::name(m_session.operation()), operation_policy::name(entry)));
        // The work is stopped only if the verdict is still ask. Without a stop callback nothing is
        // stopped, and the final check then returns false while the export runs on.
        if (m_stop_work)
            m_stop_work();
    }
    // The verdict is decided again after the stop. The result is true only when it is now start;
    // if another operation began meanwhile and is refused or asked about, the result is false.
    return m_session.decide(entry).verdict == operation_policy::Verdict::start;
}

void OperationGate::bind(QAction* control, Entry entry, const QString& own_tooltip_key)
{
    // Each call appends, so binding a control twice keeps two entries. The control is refreshed at
    // once, so it shows the current answer before any signal arrives.
    m_bound.push_back({control, nullptr, entry, own_tooltip_key});
    refresh();
}

void OperationGate::bind(QAbstractButton* control, Entry entry, const QString& own_tooltip_key)
{
    m_bound.push_back({nullptr, control, entry, own_tooltip_key});
    refresh();
}

void OperationGate::refresh()
{
    // The QPointer members turn null when their control is destroyed, so a deleted control is
    // skipped while its entry stays in the list.
    for (const Bound& bound : m_bound) {
        const QString refusal = refusal_text(bound.entry);
        // A refusal reason wins over the control's own tooltip; with no own key, the tooltip is
        // cleared.
        const QString tooltip = !refusal.isEmpty() ? refusal
            : bound.own_tooltip_key.isEmpty()      ? QString()
                                                   : _tr(bound.own_tooltip_key);
        if (bound.action) {
            bound.action->setEnabled(refusal.isEmpty());
            bound.action->setToolTip(tooltip);
        }
        if (bound.button) {
            bound.button->setEnabled(refusal.isEmpty());
            bound.button->setToolTip(tooltip);
        }
    }
}
