/*
 * Holds the stills shown along the timeline, sorted by time, and hands out scaled pixmaps of them.
 * The constructor drops stills whose image is null or whose time is not finite, then sorts;
 * nearest's binary search relies on that order. load_folder reads the files the thumbnail job
 * wrote and pairs each with its time. scaled keeps a per-index cache that is dropped whenever the
 * requested size or device pixel ratio changes.
 */
#include "ui/timeline/TrackThumbnails.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFileInfo>

#include "core/jobs/ThumbnailGenerator.h"

TrackThumbnails::TrackThumbnails(std::vector<Still> stills) : m_stills(std::move(stills))
{
    std::erase_if(m_stills, [](const Still& still) { return still.image.isNull() || !std::isfinite(still.time); });
    // A stable sort keeps stills with equal times in the order they were given.
    std::stable_sort(m_stills.begin(), m_stills.end(), [](const Still& a, const Still& b) { return a.time < b.time; });
}

std::vector<TrackThumbnails::Still> TrackThumbnails::load_folder(
    const QString& folder, double duration, int count, const std::optional<QDateTime>& not_before)
{
    std::vector<Still> stills;
    // The negated comparison also rejects a NaN duration.
    if (folder.isEmpty() || !(duration > 0.0))
        return stills;
    const QDir dir(folder);
    for (int i = 0; i < count; ++i) {
        const QFileInfo file(dir.filePath(ThumbnailGenerator::still_file_name(i)));
        if (!file.isFile() || (not_before && file.lastModified() < *not_before))
            continue;
        QImage image(file.filePath());
        if (image.isNull())
            continue;
        // Times come from the index, so a skipped file leaves no gap in the times of the others.
        stills.push_back({ThumbnailGenerator::still_time(duration, count, i), std::move(image)});
    }
    return stills;
}

double TrackThumbnails::aspect_ratio() const
{
    if (m_stills.empty() || m_stills.front().image.height() <= 0)
        return 16.0 / 9.0;
    return double(m_stills.front().image.width()) / double(m_stills.front().image.height());
}

std::size_t TrackThumbnails::nearest(double time) const
{
    // lower_bound finds the first still whose time is at least `time`; the one before it is the
    // other candidate.
    const auto after = std::lower_bound(
        m_stills.begin(), m_stills.end(), time, [](const Still& still, double t) { return still.time < t; });
    if (after == m_stills.begin())
        return 0;
    if (after == m_stills.end())
        return m_stills.size() - 1;
    const auto before = after - 1;
    // With stills at 2 s and 4 s and a time of 3 s, both distances are 1, so the one at 2 s wins.
    const bool earlier = time - before->time <= after->time - time;
    return std::size_t((earlier ? before : after) - m_stills.begin());
}

const QPixmap& TrackThumbnails::scaled(std::size_t index, QSize size, double device_pixel_ratio) const
{
    // Any change of size or ratio discards every cached copy, not only the one requested.
    if (size != m_scaled_size || device_pixel_ratio != m_scaled_ratio) {
        m_scaled.clear();
        m_scaled_size = size;
        m_scaled_ratio = device_pixel_ratio;
    }
    auto found = m_scaled.find(int(index));
    if (found == m_scaled.end()) {
        // IgnoreAspectRatio stretches the still to exactly the tile size.
        QPixmap pixmap
            = QPixmap::fromImage(m_stills[index].image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(device_pixel_ratio);
        found = m_scaled.insert(int(index), pixmap);
    }
    return found.value();
}
