#pragma once

#include <optional>

#include <QString>

class QProgressDialog;
class QWidget;

#include "ui/shell/Translator.h"

// The times a progress window shows: "Tiempo transcurrido: 0:05 · Tiempo restante: 0:12" (in the
// translator's language, each time as TimeLeft::format writes it). The time left is left out
// while it cannot be estimated yet.
QString progress_times_text(const Translator& translator, double elapsed_seconds, std::optional<double> left_seconds);

// A job's progress window: window-modal, 0..100, shown at once with `text` and kept open until
// closed, with a Cancel button reading `cancel_text` (none when empty); without a close button in
// its frame when not `closable`.
QProgressDialog* show_job_progress(QWidget* parent, const QString& object_name, const QString& title,
    const QString& cancel_text, const QString& text = QString(), bool closable = true);
// The window once its Cancel was pressed: the label says the job is stopping, the button rests.
void show_cancelling(QProgressDialog* dialog, const QString& text);
