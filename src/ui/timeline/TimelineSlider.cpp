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
    emit seekRequested(value);
    event->accept();
}
