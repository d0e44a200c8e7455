#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

// Every modal box, file dialog and dialog run goes through the current prompter, so tests
// can answer them without a blocking event loop. The default shows the real thing.
class Prompter {
public:
    virtual ~Prompter() = default;

    virtual QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text);
    virtual QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text);
    virtual QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text);
    // A critical box whose "Show Details..." part holds `details` (a tool's whole output, say);
    // without details it is the plain critical box.
    virtual QMessageBox::StandardButton critical_with_details(
        QWidget* parent, const QString& title, const QString& text, const QString& details);
    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton default_button = QMessageBox::NoButton);
    // A fully prepared box (icon, texts, custom buttons): returns exec()'s result. Tests read the
    // box's texts and may click one of its buttons through QMessageBox::clickedButton semantics by
    // returning the wanted button's role.
    virtual int exec_message_box(QMessageBox& box);
    virtual QString get_open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
    virtual QString get_existing_directory(QWidget* parent, const QString& caption, const QString& dir);
    // Runs a dialog modally and returns its result code (QDialog::Accepted / Rejected).
    virtual int exec_dialog(QDialog& dialog);

    // Readies a box for showing; every box the default prompter shows goes through it. The
    // start-up splash, which stays above every window, is hidden so it cannot cover the box. A
    // text too long for the screen (a tool's whole output, say) keeps its first lines in the box
    // and moves whole into the box's details, which scroll; the box is never taller than the
    // room on its screen.
    static void prepare_box(QMessageBox& box);
    // Texts longer than this many lines (long lines counted as the lines they wrap into) move
    // into the details.
    static constexpr int max_box_lines = 16;
    // Characters a box's line holds before it wraps, about.
    static constexpr int box_line_chars = 90;
};

// The prompter in use; never null.
Prompter& prompter();
// Replaces it (tests); nullptr restores the default. The caller keeps ownership.
void set_prompter(Prompter* prompter);
