/*
 * Shows a window-modal progress window for copying one file, with a percentage bar and a Cancel
 * button. Cancel, Escape and the title bar's close button all go through _request_cancel, which
 * emits cancel_requested at most once and then ignores further progress updates. The copier ends
 * the window with finish(), which sets m_finished before closing so the resulting close event does
 * not count as a cancel.
 */
#include "ui/projects/VideoCopyDialog.h"

#include <algorithm>

#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

VideoCopyDialog::VideoCopyDialog(const QString& file_name, QWidget* parent, Translator translator)
    : QDialog(parent), m_translator(translator ? std::move(translator) : identity_translator())
{
    setObjectName(QStringLiteral("videoCopyDialog"));
    setWindowTitle(_tr(QStringLiteral("file_copy_title")));
    // Window-modal blocks input only to the parent window's chain, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    auto* name_label = new QLabel(file_name, this);
    name_label->setObjectName(QStringLiteral("videoCopyFileLabel"));
    name_label->setTextFormat(Qt::PlainText);
    name_label->setWordWrap(true);
    layout->addWidget(name_label);

    m_status_label = new QLabel(this);
    m_status_label->setObjectName(QStringLiteral("videoCopyStatusLabel"));
    layout->addWidget(m_status_label);

    m_progress_bar = new QProgressBar(this);
    m_progress_bar->setObjectName(QStringLiteral("videoCopyProgressBar"));
    m_progress_bar->setRange(0, 100);
    layout->addWidget(m_progress_bar);

    m_cancel_button = new QPushButton(_tr(QStringLiteral("timeline_cancel")), this);
    m_cancel_button->setObjectName(QStringLiteral("videoCopyCancelButton"));
    // Without auto-default, Enter does not press Cancel as the dialog's default button.
    m_cancel_button->setAutoDefault(false);
    connect(m_cancel_button, &QPushButton::clicked, this, &VideoCopyDialog::_request_cancel);
    layout->addWidget(m_cancel_button, 0, Qt::AlignRight);

    // The main window's Quit does not reach it while this window holds the keyboard.
    auto* quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    connect(quit, &QShortcut::activated, this, &VideoCopyDialog::quit_requested);

    // Shows 0% and its status text before the first update arrives.
    set_progress(0, 0);
}

QString VideoCopyDialog::_tr(const QString& key, const QVariantMap& values) const
{
    return m_translator(key, values);
}

void VideoCopyDialog::set_progress(qint64 done, qint64 total)
{
    // After a cancel, progress updates are dropped so the "cancelling" status is not overwritten.
    if (m_cancel_requested)
        return;
    // 50 of 200 gives 25. A total of 0 gives 0, and done beyond total or below zero is clamped to
    // 100 or 0.
    const qint64 whole = total > 0 ? done * 100 / total : 0;
    m_percent = static_cast<int>(std::clamp<qint64>(whole, 0, 100));
    m_progress_bar->setValue(m_percent);
    m_status_label->setText(_tr(QStringLiteral("file_copy_progress"), {{QStringLiteral("percent"), m_percent}}));
}

void VideoCopyDialog::finish()
{
    // Set before close(), because closeEvent checks it to tell a finished copy from a user close.
    m_finished = true;
    close();
}

void VideoCopyDialog::reject()
{
    // Escape: the same as Cancel. The window stays until the copy has stopped.
    _request_cancel();
}

void VideoCopyDialog::closeEvent(QCloseEvent* event)
{
    // The title bar's close button cancels and the window goes at once; QDialog's own handling
    // would reject instead, which keeps the window up until the copy has stopped.
    if (!m_finished)
        _request_cancel();
    event->accept();
}

void VideoCopyDialog::_request_cancel()
{
    // A second Cancel, Escape or close is ignored, so the signal fires at most once, and never
    // after finish().
    if (m_cancel_requested || m_finished)
        return;
    m_cancel_requested = true;
    m_cancel_button->setEnabled(false);
    m_status_label->setText(_tr(QStringLiteral("timeline_progress_cancelling")));
    emit cancel_requested();
}
