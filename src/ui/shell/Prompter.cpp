/*
 * The default Prompter runs real Qt message boxes, file dialogs and dialogs. Every message box it
 * shows passes through prepare_box, which hides a visible splash screen and shortens plain texts
 * longer than max_box_lines. The full texts move into the scrolling details, and the box's height
 * is capped by the room on its screen. prompter() returns whatever g_prompter points at, and
 * set_prompter swaps it.
 */
#include "ui/shell/Prompter.h"

#include <algorithm>
#include <optional>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QSplashScreen>
#include <QTextDocument>

#include "ui/shell/ScreenFit.h"

namespace {

// Lines a text takes in a box, a long line counted as the lines it wraps into.
int box_lines(const QString& line)
{
    // Ceiling division with a floor of 1, so an empty line still counts as one. A 181-character
    // line takes (181 + 89) / 90 = 3 lines.
    return std::max<int>(1, static_cast<int>((line.size() + Prompter::box_line_chars - 1) / Prompter::box_line_chars));
}

// The first lines of `text` that fit in a box, or nullopt when the whole text fits.
std::optional<QString> shortened(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    int used = 0;
    for (const QString& line : lines)
        used += box_lines(line);
    // With 16 as the limit, ten lines of 90 characters (10) fit. Ten lines of 181 characters (30)
    // do not.
    if (used <= Prompter::max_box_lines)
        return std::nullopt;
    QStringList kept;
    used = 0;
    // Room for the closing ellipsis line.
    for (const QString& line : lines) {
        const int needed = box_lines(line);
        // The limit is one less than max_box_lines so the ellipsis line still fits. Lines are only
        // kept whole, in order, until the next one would overflow.
        if (used + needed > Prompter::max_box_lines - 1)
            break;
        kept << line;
        used += needed;
    }
    if (kept.isEmpty())
        kept << lines.first().left(Prompter::box_line_chars * (Prompter::max_box_lines - 1));
    kept << QStringLiteral("…");
    return kept.join(QLatin1Char('\n'));
}

QMessageBox::StandardButton show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
    const QString& text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton default_button = QMessageBox::NoButton, const QString& details = QString())
{
    QMessageBox box(icon, title, text, buttons, parent);
    if (default_button != QMessageBox::NoButton)
        box.setDefaultButton(default_button);
    if (!details.isEmpty())
        box.setDetailedText(details);
    Prompter::prepare_box(box);
    const int result = box.exec();
    // With standard buttons only, exec() returns the clicked button's StandardButton value.
    return static_cast<QMessageBox::StandardButton>(result);
}

} // namespace

void Prompter::prepare_box(QMessageBox& box)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* splash = qobject_cast<QSplashScreen*>(top); splash && splash->isVisible())
            splash->hide();
    }

    QStringList moved;
    const auto shorten = [&moved](const QString& text, const auto& set) {
        // Rich text is left alone, since cutting it at line breaks could split its markup.
        if (text.isEmpty() || Qt::mightBeRichText(text))
            return;
        if (const auto shorter = shortened(text)) {
            moved << text;
            set(*shorter);
        }
    };
    shorten(box.text(), [&box](const QString& text) { box.setText(text); });
    shorten(box.informativeText(), [&box](const QString& text) { box.setInformativeText(text); });
    if (!moved.isEmpty()) {
        // Details the box already had follow the moved texts, each part separated by a blank line.
        if (!box.detailedText().isEmpty())
            moved << box.detailedText();
        box.setDetailedText(moved.join(QStringLiteral("\n\n")));
    }
    // Measured against the box's own screen, or its parent's while it is still hidden.
    box.setMaximumHeight(screen_fit::room_for(&box).height());
}

QMessageBox::StandardButton Prompter::information(QWidget* parent, const QString& title, const QString& text)
{
    return show_box(QMessageBox::Information, parent, title, text, QMessageBox::Ok);
}

QMessageBox::StandardButton Prompter::warning(QWidget* parent, const QString& title, const QString& text)
{
    return show_box(QMessageBox::Warning, parent, title, text, QMessageBox::Ok);
}

QMessageBox::StandardButton Prompter::critical(QWidget* parent, const QString& title, const QString& text)
{
    return show_box(QMessageBox::Critical, parent, title, text, QMessageBox::Ok);
}

QMessageBox::StandardButton Prompter::critical_with_details(
    QWidget* parent, const QString& title, const QString& text, const QString& details)
{
    // Details of only whitespace count as none.
    if (details.trimmed().isEmpty())
        return critical(parent, title, text);
    show_box(QMessageBox::Critical, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton, details);
    // The box offers only Ok, so Ok is returned without reading the result.
    return QMessageBox::Ok;
}

QMessageBox::StandardButton Prompter::question(QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
    return show_box(QMessageBox::Question, parent, title, text, buttons, default_button);
}

int Prompter::exec_message_box(QMessageBox& box)
{
    prepare_box(box);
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
// Starts at the static default, so prompter() never dereferences null.
Prompter* g_prompter = &g_default_prompter;
}

Prompter& prompter()
{
    return *g_prompter;
}

void set_prompter(Prompter* replacement)
{
    // Null falls back to the default. A replacement is only pointed at, so it must outlive its
    // use.
    g_prompter = replacement ? replacement : &g_default_prompter;
}
