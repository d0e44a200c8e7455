/*
 * Estimates the remaining time by assuming the rest of the job runs at its average pace so far.
 * Elapsed time comes from an injectable millisecond clock.
 */
#include "core/base/TimeLeft.h"

#include <cmath>
#include <memory>

#include <QElapsedTimer>

TimeLeft::TimeLeft(Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock) {
        // The timer is shared with the lambda, so the default clock stays alive as long as m_clock
        // or any copy of it.
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
    restart();
}

void TimeLeft::restart()
{
    m_start = m_clock();
}

std::optional<double> TimeLeft::update(int percent)
{
    const qint64 elapsed = m_clock() - m_start;
    if (elapsed < min_elapsed_ms || percent < min_percent)
        return std::nullopt;
    if (percent >= 100)
        return 0.0;
    // Example: 30 percent done after 6000 ms gives 6 * 70 / 30 = 14 seconds left.
    return static_cast<double>(elapsed) / 1000.0 * (100 - percent) / percent;
}

double TimeLeft::elapsed_seconds() const
{
    return static_cast<double>(m_clock() - m_start) / 1000.0;
}

QString TimeLeft::format(double seconds)
{
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? static_cast<qint64>(std::ceil(seconds)) : 0;
    const qint64 hours = whole / 3600;
    const qint64 minutes = whole / 60 % 60;
    const qint64 secs = whole % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
}
