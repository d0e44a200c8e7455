/*
 * Builds the elapsed / time-left line of a progress window through the translator and opens job
 * progress dialogs parented to a widget. A caller later passes the same dialog to show_cancelling,
 * which relabels it and disables its button.
 */
#include "ui/shell/ProgressTimes.h"

#include <QProgressDialog>
#include <QPushButton>

#include "core/base/TimeLeft.h"

QString progress_times_text(const Translator& translator, double elapsed_seconds, std::optional<double> left_seconds)
{
    QString text = translator(
        QStringLiteral("timeline_progress_elapsed"), {{QStringLiteral("time"), TimeLeft::format(elapsed_seconds)}});
    // Without an estimate, neither the separator nor the second part is added.
    if (left_seconds) {
        text += QStringLiteral(" · ")
            + translator(QStringLiteral("timeline_progress_time_left"),
                {{QStringLiteral("time"), TimeLeft::format(*left_seconds)}});
    }
    return text;
}

QProgressDialog* show_job_progress(QWidget* parent, const QString& object_name, const QString& title,
    const QString& cancel_text, const QString& text, bool closable)
{
    auto* dialog = new QProgressDialog(text, cancel_text, 0, 100, parent);
    dialog->setObjectName(object_name);
    dialog->setWindowTitle(title);
    // An empty cancel text gives no Cancel button.
    dialog->setWindowModality(Qt::WindowModal);
    // A duration of 0 shows the dialog at once, without QProgressDialog's usual delay. Turning off
    // auto-close and auto-reset keeps it open at 100 until the caller closes it.
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    if (!closable)
        dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    dialog->setValue(0);
    dialog->show();
    return dialog;
}

void show_cancelling(QProgressDialog* dialog, const QString& text)
{
    if (!dialog)
        return;
    dialog->setLabelText(text);
    // The first push button found is the Cancel button. When the cancel text was empty there is
    // none, and only the label changes.
    if (auto* button = dialog->findChild<QPushButton*>())
        button->setEnabled(false);
}
