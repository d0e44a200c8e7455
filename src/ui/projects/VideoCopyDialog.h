#pragma once

#include <QDialog>
#include <QString>

#include "ui/shell/Translator.h"

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;

// The window a long video copy into a new project shows: the file's name, the percentage and a
// Cancel button. Cancel, Escape and the title bar's close button all ask for the copy to stop
// (`cancel_requested`, once); the window then waits for the copier to end it with finish().
// Ctrl+Q asks for the program to end (`quit_requested`), which stops the copy as well.
class VideoCopyDialog final : public QDialog {
    Q_OBJECT

public:
    VideoCopyDialog(const QString& file_name, QWidget* parent = nullptr, Translator translator = identity_translator());

    // Bytes copied so far of `total`.
    void set_progress(qint64 done, qint64 total);
    // The copy has ended, whichever way: the window closes without asking for a cancel.
    void finish();

    bool cancel_was_requested() const { return m_cancel_requested; }
    int percent() const { return m_percent; }

    void reject() override;

signals:
    void cancel_requested();
    void quit_requested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _request_cancel();
    QString _tr(const QString& key, const QVariantMap& values = {}) const;

    Translator m_translator;
    QLabel* m_status_label = nullptr;
    QProgressBar* m_progress_bar = nullptr;
    QPushButton* m_cancel_button = nullptr;
    int m_percent = 0;
    bool m_cancel_requested = false;
    bool m_finished = false;
};
