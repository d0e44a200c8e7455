#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

#include "ui/shell/Prompter.h"

namespace testsupport {

// Installs itself as the prompter while alive. Records every box and file dialog; answers file
// dialogs from a queue (an empty answer when the queue is empty, i.e. "cancelled") and runs
// dialogs through a handler that drives the real dialog and closes it (rejected when it does not).
class ScriptedPrompter : public Prompter {
public:
    struct Box {
        QString kind;  // "information", "warning", "critical", "question", "message_box"
        QString title;
        QString text;
        QString informative_text;
        QString details;  // the box's detailed text, if it has one
    };
    struct FileDialog {
        QString caption;
        QString filter;
    };

    ScriptedPrompter();
    ~ScriptedPrompter() override;
    ScriptedPrompter(const ScriptedPrompter&) = delete;
    ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

    QList<Box> boxes;
    QList<FileDialog> file_dialogs;
    QStringList open_file_answers;
    QMessageBox::StandardButton question_answer = QMessageBox::No;
    // Runs inside exec_dialog with the dialog shown; it should accept or reject it.
    std::function<void(QDialog&)> dialog_handler;
    int dialogs_run = 0;

    QList<Box> boxes_of(const QString& kind) const;

    QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text) override;
    QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text) override;
    QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text) override;
    QMessageBox::StandardButton critical_with_details(
        QWidget* parent, const QString& title, const QString& text, const QString& details) override;
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) override;
    int exec_message_box(QMessageBox& box) override;
    QString get_open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString get_existing_directory(QWidget* parent, const QString& caption, const QString& dir) override;
    int exec_dialog(QDialog& dialog) override;
};

} // namespace testsupport
