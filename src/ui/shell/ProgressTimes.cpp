#include "ui/shell/ProgressTimes.h"

#include "core/base/TimeLeft.h"

QString progress_times_text(const Translator& translator, double elapsed_seconds, std::optional<double> left_seconds)
{
    QString text = translator(
        QStringLiteral("timeline_progress_elapsed"), {{QStringLiteral("time"), TimeLeft::format(elapsed_seconds)}});
    if (left_seconds) {
        text += QStringLiteral(" · ")
            + translator(QStringLiteral("timeline_progress_time_left"),
                {{QStringLiteral("time"), TimeLeft::format(*left_seconds)}});
    }
    return text;
}
