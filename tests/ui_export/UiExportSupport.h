#pragma once

#include <ostream>

#include <optional>

#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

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

// Forces the base folder in which the program looks for its tools.
class ForcedBaseDir {
public:
    explicit ForcedBaseDir(const QString& base);
    ~ForcedBaseDir();
    ForcedBaseDir(const ForcedBaseDir&) = delete;
    ForcedBaseDir& operator=(const ForcedBaseDir&) = delete;
};

// A tools folder whose "ffmpeg" waits ten minutes without writing anything.
class HangingTool {
public:
    HangingTool();
    QString base() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Processes (Linux /proc) whose command line contains `token`.
int processes_with(const QString& token);

// The scheduling niceness of the first process whose command line contains `token`; nullopt when
// there is none.
std::optional<int> niceness_of(const QString& token);

} // namespace uiexport

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
