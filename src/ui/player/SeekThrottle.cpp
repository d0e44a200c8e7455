#include "ui/player/SeekThrottle.h"

#include <algorithm>

#include <QTimer>

SeekThrottle::SeekThrottle(Seek seek, QObject* parent) : QObject(parent), m_seek(std::move(seek))
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // A coarse timer may end up to 5 % early; the interval is a minimum spacing between seeks.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(DEFAULT_INTERVAL_MS);
    connect(m_timer, &QTimer::timeout, this, &SeekThrottle::on_interval_ended);
}

int SeekThrottle::interval() const
{
    return m_timer->interval();
}

void SeekThrottle::set_interval(int ms)
{
    m_timer->setInterval(std::max(0, ms));
}

void SeekThrottle::request(qint64 position_ms)
{
    if (m_timer->isActive()) {
        m_pending = position_ms;
        return;
    }
    m_pending.reset();
    m_timer->start();
    m_seek(position_ms);
}

void SeekThrottle::cancel()
{
    m_pending.reset();
}

void SeekThrottle::on_interval_ended()
{
    if (!m_pending)
        return;
    const qint64 position = *m_pending;
    m_pending.reset();
    // The next interval starts with this seek, so seeks stay spaced while the drag goes on.
    m_timer->start();
    m_seek(position);
}
