#include "ui/shell/Prompter.h"

#include <QDialog>
#include <QFileDialog>

QMessageBox::StandardButton Prompter::information(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::information(parent, title, text);
}

QMessageBox::StandardButton Prompter::warning(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::warning(parent, title, text);
}

QMessageBox::StandardButton Prompter::critical(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::critical(parent, title, text);
}

QMessageBox::StandardButton Prompter::critical_with_details(
    QWidget* parent, const QString& title, const QString& text, const QString& details)
{
    if (details.trimmed().isEmpty())
        return critical(parent, title, text);
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setDetailedText(details);
    box.exec();
    return QMessageBox::Ok;
}

QMessageBox::StandardButton Prompter::question(QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
    return QMessageBox::question(parent, title, text, buttons, default_button);
}

int Prompter::exec_message_box(QMessageBox& box)
{
    return box.exec();
}

QString Prompter::get_open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString Prompter::get_existing_directory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

int Prompter::exec_dialog(QDialog& dialog)
{
    return dialog.exec();
}

namespace {
Prompter g_default_prompter;
Prompter* g_prompter = &g_default_prompter;
}

Prompter& prompter()
{
    return *g_prompter;
}

void set_prompter(Prompter* replacement)
{
    g_prompter = replacement ? replacement : &g_default_prompter;
}
