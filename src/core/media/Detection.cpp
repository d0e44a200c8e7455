/*
 * Turns detection-filter log lines into stretches and points, then into clips of the scanned
 * range. Reader keeps state across lines: an open silence or black start waits for its end, and
 * found() closes, prunes and sorts a copy, so it can be called more than once. The free functions
 * work on that sorted result.
 */
#include "core/media/Detection.h"

#include <algorithm>

#include <QRegularExpression>

namespace detection {

namespace {

std::optional<double> number_after(const QString& line, const QRegularExpression& pattern)
{
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

Reader::Reader(DetectKind kind, double start, double end) : m_kind(kind), m_start(start), m_end(end) {}

void Reader::read_line(const QString& line)
{
    static const QRegularExpression silence_start(QStringLiteral("silence_start: *(-?[0-9.]+)"));
    static const QRegularExpression silence_end(QStringLiteral("silence_end: *(-?[0-9.]+)"));
    static const QRegularExpression black_start(QStringLiteral("black_start: *(-?[0-9.]+)"));
    static const QRegularExpression black_end(QStringLiteral("black_end: *(-?[0-9.]+)"));
    static const QRegularExpression scene_time(QStringLiteral("lavfi\\.scd\\.time: *(-?[0-9.]+)"));
    // Example: with start 10 and end 20, a reported 3.5 becomes 13.5, while -1 and 15 clamp to 10
    // and 20.
    const auto clamp = [this](double relative) { return std::clamp(m_start + relative, m_start, m_end); };
    switch (m_kind) {
    case DetectKind::silence:
        if (const auto start = number_after(line, silence_start))
            m_open = clamp(*start);
        if (const auto end = number_after(line, silence_end)) {
            // An end with no start seen opens at the range's start.
            m_found.stretches.push_back({m_open.value_or(m_start), clamp(*end)});
            m_open.reset();
        }
        break;
    case DetectKind::black: {
        // One line holds both edges.
        const auto start = number_after(line, black_start);
        const auto end = number_after(line, black_end);
        // A line with only black_end adds nothing; a lone black_start stays open until found()
        // closes it at the range's end.
        if (start && end)
            m_found.stretches.push_back({clamp(*start), clamp(*end)});
        else if (start)
            m_open = clamp(*start);
        break;
    }
    case DetectKind::scene:
        if (const auto time = number_after(line, scene_time))
            m_found.points.push_back(clamp(*time));
        break;
    }
}

Found Reader::found() const
{
    Found found = m_found;
    if (m_open && *m_open < m_end)
        found.stretches.push_back({*m_open, m_end});
    // Drops empty or reversed stretches, such as two edges clamped to the same bound.
    std::erase_if(found.stretches, [](const Clip& stretch) { return stretch.second <= stretch.first; });
    std::sort(found.stretches.begin(), found.stretches.end());
    std::sort(found.points.begin(), found.points.end());
    return found;
}

std::vector<double> thinned(const std::vector<double>& points, double start, double min_length)
{
    std::vector<double> kept;
    double last = start;
    for (const double point : points) {
        // Example: start 0, min_length 2, points 1, 2.5, 3, 5 keep 2.5 and 5: 1 lies too near the
        // start, and 3 too near 2.5.
        if (point - last >= min_length) {
            kept.push_back(point);
            last = point;
        }
    }
    return kept;
}

std::vector<Clip> stretches_of(DetectKind kind, const Found& found, double start, double end)
{
    if (kind != DetectKind::scene)
        return found.stretches;
    std::vector<Clip> scenes;
    double from = start;
    for (const double point : found.points) {
        // Points outside (start, end) or not after the last cut are skipped, so the scenes follow
        // each other without gaps.
        if (point > from && point < end) {
            scenes.push_back({from, point});
            from = point;
        }
    }
    if (end > from)
        scenes.push_back({from, end});
    return scenes;
}

std::vector<Clip> between(const std::vector<Clip>& stretches, double start, double end)
{
    std::vector<Clip> parts;
    double from = start;
    for (const Clip& stretch : stretches) {
        // Example: range 0 to 10 with stretches (2,3) and (5,12) gives (0,2) and (3,5); the second
        // stretch ends past 10, so nothing follows.
        if (stretch.first > from)
            parts.push_back({from, std::min(stretch.first, end)});
        // max keeps an overlapping stretch from moving the cursor back.
        from = std::max(from, stretch.second);
    }
    if (end > from)
        parts.push_back({from, end});
    std::erase_if(parts, [](const Clip& part) { return part.second <= part.first; });
    return parts;
}

std::vector<double> points_of(const Found& found)
{
    std::vector<double> points = found.points;
    for (const Clip& stretch : found.stretches) {
        points.push_back(stretch.first);
        points.push_back(stretch.second);
    }
    std::sort(points.begin(), points.end());
    // Drops exact duplicates, such as a shared edge of two stretches or a scene point equal to an
    // edge.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

} // namespace detection
