#pragma once

#include <functional>
#include <optional>

#include <QObject>

class QTimer;

// Spaces out the seeks of a drag: a seek goes out at once when none went out within the
// interval; otherwise only the latest position is kept and goes out when the interval ends. So a
// drag seeks at most once per interval, and the position where it stops (or pauses) is always
// sent, at most one interval later.
class SeekThrottle final : public QObject {
    Q_OBJECT

public:
    // Fast enough for the picture to follow the hand, slow enough for the back end to keep up.
    static constexpr int DEFAULT_INTERVAL_MS = 60;

    using Seek = std::function<void(qint64 position_ms)>;

    explicit SeekThrottle(Seek seek, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SeekThrottle)

    int interval() const;
    // Tests shorten or lengthen it.
    void set_interval(int ms);

    // Seeks now, or keeps the position for the end of the interval (see the class comment).
    void request(qint64 position_ms);
    // Drops a kept position: a final seek made directly supersedes it.
    void cancel();
    bool pending() const { return m_pending.has_value(); }

private:
    void on_interval_ended();

    Seek m_seek;
    QTimer* m_timer = nullptr;
    std::optional<qint64> m_pending;
};
