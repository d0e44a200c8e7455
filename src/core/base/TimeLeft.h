#pragma once

#include <functional>
#include <optional>

#include <QString>

// Estimates how long a job still runs from how far its percentage has come since it started.
// Nothing is estimated before the job has run for `min_elapsed_ms` and reached `min_percent`:
// the first moments (a tool starting, a probe) say little about the rest.
class TimeLeft final {
public:
    using Clock = std::function<qint64()>;  // milliseconds, steadily increasing

    explicit TimeLeft(Clock clock = {});

    void restart();
    // Seconds left after reaching `percent` (0 ... 100), once it can be estimated.
    std::optional<double> update(int percent);
    // Seconds since the start (or the last restart).
    double elapsed_seconds() const;

    // A time left as "m:ss", or "h:mm:ss" from an hour on; rounded up to whole seconds.
    static QString format(double seconds);

    static constexpr qint64 min_elapsed_ms = 2000;
    static constexpr int min_percent = 2;

private:
    Clock m_clock;
    qint64 m_start = 0;
};
