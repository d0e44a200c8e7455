/*
 * Turns left-button presses and drags into direct jumps of the slider value. A press sets the
 * value under the pointer, emits seekRequested and starts a scrub. While m_scrubbing is set, moves
 * follow the pointer, and the release ends the scrub with the final value. Other buttons, and
 * moves outside a scrub, go to QSlider.
 */
#include "ui/timeline/TimelineSlider.h"

#include <algorithm>

#include <QMouseEvent>
#include <QStyle>

TimelineSlider::TimelineSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
}

int TimelineSlider::value_for_x(int x) const
{
    // The span never drops below 1 px, even before the slider has a real width.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x, std::max(1, width()));
}

void TimelineSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    const int value = value_for_x(qRound(event->position().x()));
    setValue(value);
    m_scrubbing = true;
    emit seekRequested(value);
    event->accept();
}

void TimelineSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_scrubbing) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    // Past either end the handle stays at that end.
    const int value = value_for_x(std::clamp(qRound(event->position().x()), 0, width()));
    if (value != this->value()) {
        setValue(value);
        emit scrubMoved(value);
    }
    event->accept();
}

void TimelineSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_scrubbing || event->button() != Qt::LeftButton) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    m_scrubbing = false;
    emit scrubFinished(value());
    event->accept();
}
