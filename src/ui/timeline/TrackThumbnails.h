#pragma once

#include <optional>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

// The stills drawn along the timeline's track, each with the time it shows, and their copies
// scaled to the tile size at hand (made once per size, not at every paint).
class TrackThumbnails final {
public:
    struct Still {
        double time = 0.0;
        QImage image;
    };

    TrackThumbnails() = default;
    explicit TrackThumbnails(std::vector<Still> stills);

    // The stills the thumbnail job wrote for a video of `duration` s into `folder` (thumb_0000.jpg
    // ... for `count` stills), with their times. Missing or unreadable files are left out, and so
    // are files older than `not_before` when it is given (stills of a video since replaced).
    static std::vector<Still> load_folder(
        const QString& folder, double duration, int count, const std::optional<QDateTime>& not_before = std::nullopt);

    bool empty() const { return m_stills.empty(); }
    std::size_t size() const { return m_stills.size(); }
    const std::vector<Still>& stills() const { return m_stills; }

    // Width over height of the stills (of the first one); 16:9 when there is none.
    double aspect_ratio() const;
    // Index of the still whose time is nearest to `time`; the earlier one on a tie. Callers make
    // sure there is a still.
    std::size_t nearest(double time) const;
    // Still `index` scaled to `size` device pixels, for a device pixel ratio. Scaled copies are
    // kept until the size or the ratio changes.
    const QPixmap& scaled(std::size_t index, QSize size, double device_pixel_ratio = 1.0) const;

private:
    std::vector<Still> m_stills; // ascending time
    mutable QSize m_scaled_size;
    mutable double m_scaled_ratio = 1.0;
    mutable QHash<int, QPixmap> m_scaled;
};
