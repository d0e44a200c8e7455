/*
 * Formats seconds as clock text. The value is converted once to rounded whole milliseconds, and
 * the fields are then sliced out by integer division.
 */
#include "core/base/TimeText.h"

#include <cmath>

namespace time_text {

namespace {

QString two_digits(long long value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

long long nearest_ms(double seconds)
{
    const double value = std::isfinite(seconds) ? std::fabs(seconds) : 0.0;
    // Whole milliseconds first, so that no fraction is truncated on the way.
    return value < 9.0e15 ? std::llround(value * 1000.0) : 0;
}

QString clock_ms(double seconds)
{
    const long long total = nearest_ms(seconds);
    const long long hours = total / 3'600'000;
    const QString tail = two_digits(total / 60'000 % 60) + QLatin1Char(':') + two_digits(total / 1000 % 60)
        + QLatin1Char('.') + QStringLiteral("%1").arg(total % 1000, 3, 10, QLatin1Char('0'));
    return hours > 0 ? two_digits(hours) + QLatin1Char(':') + tail : tail;
}

QString clock_seconds(double seconds)
{
    // Example: 59.9996 rounds to 60000 ms, so it reads 01:00, not 00:59.
    const long long whole = seconds > 0.0 ? nearest_ms(seconds) / 1000 : 0;
    return two_digits(whole / 60) + QLatin1Char(':') + two_digits(whole % 60);
}

} // namespace time_text
