/*
 * Stands in for the program's prompter in tests. It records every message box and file dialog
 * request in public lists instead of showing anything, and answers with fixed or queued values.
 * The constructor installs it through set_prompter and the destructor sets the prompter back to
 * null, so destroying a nested instance clears the prompter even while an outer one is still
 * alive. File dialogs take their answers from open_file_answers, front first. Dialogs are shown,
 * handed to dialog_handler, and rejected if they are still visible afterwards.
 */
#include "ScriptedPrompter.h"

#include <QDialog>

namespace testsupport {

ScriptedPrompter::ScriptedPrompter()
{
    set_prompter(this);
}

ScriptedPrompter::~ScriptedPrompter()
{
    set_prompter(nullptr);
}

// Returns copies in the order they were recorded; the list is empty when no box of that kind was
// seen.
QList<ScriptedPrompter::Box> ScriptedPrompter::boxes_of(const QString& kind) const
{
    QList<Box> found;
    for (const Box& box : boxes)
        if (box.kind == kind)
            found.append(box);
    return found;
}

QMessageBox::StandardButton ScriptedPrompter::information(QWidget*, const QString& title, const QString& text)
{
    boxes.append({QStringLiteral("information"), title, text, {}, {}});
    return QMessageBox::Ok;
}

QMessageBox::StandardButton ScriptedPrompter::warning(QWidget*, const QString& title, const QString& text)
{
    boxes.append({QStringLiteral("warning"), title, text, {}, {}});
    return QMessageBox::Ok;
}

QMessageBox::StandardButton ScriptedPrompter::critical_with_details(
    QWidget*, const QString& title, const QString& text, const QString& details)
{
    // Recorded under the same kind as critical(), so boxes_of("critical") returns both; only the
    // details field tells them apart.
    boxes.append({QStringLiteral("critical"), title, text, {}, details});
    return QMessageBox::Ok;
}

QMessageBox::StandardButton ScriptedPrompter::critical(QWidget*, const QString& title, const QString& text)
{
    boxes.append({QStringLiteral("critical"), title, text, {}, {}});
    return QMessageBox::Ok;
}

QMessageBox::StandardButton ScriptedPrompter::question(QWidget*, const QString& title, const QString& text,
    QMessageBox::StandardButtons, QMessageBox::StandardButton)
{
    boxes.append({QStringLiteral("question"), title, text, {}, {}});
    // The offered buttons and the default are ignored; the answer is always question_answer, which
    // is No unless a test sets it.
    return question_answer;
}

int ScriptedPrompter::exec_message_box(QMessageBox& box)
{
    boxes.append({QStringLiteral("message_box"), box.windowTitle(), box.text(), box.informativeText(), {}});
    // Cancel is returned whatever buttons the box carries, so the caller always takes its cancel
    // path.
    return QMessageBox::Cancel;
}

QString ScriptedPrompter::get_open_file_name(QWidget*, const QString& caption, const QString&, const QString& filter)
{
    file_dialogs.append({caption, filter});
    // Open-file and directory requests share one answer queue, consumed in order; once it is empty
    // the null string reads as a cancelled dialog.
    return open_file_answers.isEmpty() ? QString() : open_file_answers.takeFirst();
}

QString ScriptedPrompter::get_existing_directory(QWidget*, const QString& caption, const QString&)
{
    file_dialogs.append({caption, {}});
    return open_file_answers.isEmpty() ? QString() : open_file_answers.takeFirst();
}

int ScriptedPrompter::exec_dialog(QDialog& dialog)
{
    ++dialogs_run;
    // Preset to Rejected so that an absent handler, or one that neither accepts nor rejects, still
    // yields Rejected.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    if (dialog_handler)
        dialog_handler(dialog);
    // Closes a dialog the handler left open, so no test leaves a visible window behind; result()
    // then reports whatever the handler chose or the reject.
    if (dialog.isVisible())
        dialog.reject();
    return dialog.result();
}

} // namespace testsupport
