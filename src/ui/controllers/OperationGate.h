#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/model/Operation.h"
#include "ui/shell/Translator.h"

class EditorSession;
class QAbstractButton;
class QAction;
class QWidget;

// Where every command that can start something asks whether it may: menus, keys, buttons, drops,
// the Recent list, the command line and a later start of the program. The answer comes from the
// session's running operation (operation_policy::decide); the gate shows it: a refusal as a footer
// notice with its reason, a running export as a question that names what would be lost, and the
// controls it is given as enabled or disabled with the reason as their tooltip.
class OperationGate final : public QObject {
    Q_OBJECT

public:
    using Notice = std::function<void(const QString& text)>;
    // Stops the running user work (the export) at once; the operation has ended when it returns.
    using StopWork = std::function<void()>;

    OperationGate(EditorSession& session, Translator translator, QWidget* window, Notice notice, QObject* parent = nullptr);

    void set_stop_work(StopWork stop) { m_stop_work = std::move(stop); }

    // Whether `entry` may go ahead now. A refusal is logged and shown in the footer with its
    // reason. Something that would replace the project is refused as well while a box or dialog
    // of a flow waits for the user: no flow starts inside another.
    bool admit(Entry entry);
    // Right before `entry` replaces the loaded project (with `target`: the file or project it
    // opens): when an export runs, asks whether to stop it, with keeping it as the default, and
    // stops it on the user's word. True when nothing runs any more.
    bool clear_for(Entry entry, const QString& target);

    // While a flow waits for the user outside the gate's sight (a file dialog, the open-project
    // dialog), nothing may replace the project: one hold per waiting flow.
    class Hold {
    public:
        explicit Hold(OperationGate& gate) : m_gate(&gate) { ++m_gate->m_holds; }
        ~Hold() { if (m_gate) --m_gate->m_holds; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        QPointer<OperationGate> m_gate;
    };

    // Keeps `control` enabled exactly while `entry` may be asked for, with the reason of a
    // refusal as its tooltip. `own_tooltip`: the tooltip it shows otherwise.
    void bind(QAction* control, Entry entry, const QString& own_tooltip_key = {});
    void bind(QAbstractButton* control, Entry entry, const QString& own_tooltip_key = {});
    // Applies the current answers to every bound control.
    void refresh();

    // The footer text of a refusal of `entry`, empty when it is not refused.
    QString refusal_text(Entry entry) const;

private:
    struct Bound {
        QPointer<QAction> action;
        QPointer<QAbstractButton> button;
        Entry entry;
        QString own_tooltip_key;
    };
    bool _waiting_for_user() const;
    void _refuse(Entry entry, const QString& reason_key);
    QString _tr(const QString& key, const QVariantMap& values = {}) const;

    EditorSession& m_session;
    Translator m_translator;
    QPointer<QWidget> m_window;
    Notice m_notice;
    StopWork m_stop_work;
    std::vector<Bound> m_bound;
    int m_holds = 0;
};
