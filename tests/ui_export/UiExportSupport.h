#pragma once

#include <ostream>

#include <QList>
#include <QPair>
#include <QString>

#include "ui/shell/Prompter.h"
#include "ui/shell/Translator.h"

namespace uiexport {

// The Spanish texts of the keys these windows use, with placeholders filled like the program's
// translation table does.
Translator spanish_translator();

// Answers every box at once and remembers what it was asked.
class RecordingPrompter : public Prompter {
public:
    RecordingPrompter();
    ~RecordingPrompter() override;
    QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text) override;
    QList<QPair<QString, QString>> warnings;
};

} // namespace uiexport

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
