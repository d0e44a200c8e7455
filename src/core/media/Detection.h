#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "core/media/Clip.h"
#include "core/media/commands/DetectCommands.h"

// Reading what ffmpeg's detection filters report, and what it means on the program's clock.
namespace detection {

// What a run found, in seconds from the file's start: stretches (silences, black) or points
// (scene cuts).
struct Found {
    std::vector<Clip> stretches;
    std::vector<double> points;
    friend bool operator==(const Found&, const Found&) = default;
};

// Reads a run's error stream line by line. Times are shifted by the stretch's start (the filters
// count from it); a silence or black stretch still open when the run ends reaches the stretch's
// end.
class Reader final {
public:
    Reader(DetectKind kind, double start, double end);

    void read_line(const QString& line);
    // What was found, once the run has ended.
    Found found() const;

private:
    DetectKind m_kind;
    double m_start;
    double m_end;
    Found m_found;
    std::optional<double> m_open;
};

// Scene cuts closer than `min_length` to the previous kept one (or to `start`) go.
std::vector<double> thinned(const std::vector<double>& points, double start, double min_length);

// The stretches a detection makes of [start, end]: silences and black stretches as found; for
// scene cuts, the scenes between them.
std::vector<Clip> stretches_of(DetectKind kind, const Found& found, double start, double end);
// The parts of [start, end] outside the stretches.
std::vector<Clip> between(const std::vector<Clip>& stretches, double start, double end);

// Every time a "next detected point" key can go to: the stretches' edges and the points, sorted.
std::vector<double> points_of(const Found& found);

} // namespace detection
