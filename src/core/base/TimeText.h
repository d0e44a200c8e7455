#pragma once

#include <QString>

// Times as the interface shows them. Every shown time is first rounded to the nearest millisecond
// and only then cut to what its text shows: a clip edge stored as 1.2 s lies a hair below it in
// binary and must still read 1.200, never 1.199.
namespace time_text {

// |seconds| in whole milliseconds, rounded to the nearest; 0 for a value that is not finite or
// too large to count.
long long nearest_ms(double seconds);

// "MM:SS.mmm", or "HH:MM:SS.mmm" from one hour on; the sign is dropped.
QString clock_ms(double seconds);

// "MM:SS", the minutes growing past 59 ("100:00"); a negative time reads "00:00".
QString clock_seconds(double seconds);

} // namespace time_text
