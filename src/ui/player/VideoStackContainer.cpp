#include "ui/player/VideoStackContainer.h"

#include <QResizeEvent>
#include <QStackedLayout>

#include "core/base/Logger.h"

VideoStackContainer::VideoStackContainer(QWidget* parent)
    : QWidget(parent)
    , m_stack(new QStackedLayout(this))
    , m_placeholder(new QWidget(this))
{
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);

    m_placeholder->setObjectName(QStringLiteral("videoPlaceholder"));
    m_placeholder->setAttribute(Qt::WA_StyledBackground, true);
    m_placeholder->setStyleSheet(QStringLiteral("background-color: #1e1e1e;"));
    m_stack->addWidget(m_placeholder);
}

std::unique_ptr<QWidget> VideoStackContainer::set_video_widget(QWidget* widget)
{
    std::unique_ptr<QWidget> previous;
    if (m_video_widget) {
        m_stack->removeWidget(m_video_widget);
        m_video_widget->setParent(nullptr);
        previous.reset(m_video_widget);
        m_video_widget = nullptr;
    }
    if (m_placeholder) {
        m_stack->removeWidget(m_placeholder);
        delete m_placeholder;
        m_placeholder = nullptr;
    }
    if (!widget)
        return previous;

    m_video_widget = widget;
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    const int index = m_stack->insertWidget(0, widget);
    m_stack->setCurrentIndex(index);
    get_logger().info(QStringLiteral("Video widget establecido en stack index %1").arg(index));
    return previous;
}

void VideoStackContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_video_widget && !event->size().isEmpty())
        m_video_widget->setGeometry(rect());
}
