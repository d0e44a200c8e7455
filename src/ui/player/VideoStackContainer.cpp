/*
 * Keeps the player's picture layer in a stacked layout that shows every layer at once, starting
 * with a dark placeholder. set_video_widget swaps the layer in, deleting the placeholder on first
 * use and handing any earlier widget back to the caller. set_display_size stores the picture shape
 * and sets the surface's aspect mode. _place_video then gives the layer the video_rect geometry,
 * and runs again on resize, layout request and show, because the layout stretches every layer over
 * the whole area.
 */
#include "ui/player/VideoStackContainer.h"

#include <QResizeEvent>
#include <QStackedLayout>
#include <QVideoWidget>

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
        // Unparenting before the unique_ptr takes it keeps the container from deleting it again;
        // the caller now owns it.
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
    // Reapplies the stored shape so the new surface gets the aspect mode and geometry.
    set_display_size(m_display_size);
    get_logger().info(QStringLiteral("Video widget establecido en stack index %1").arg(index));
    return previous;
}

void VideoStackContainer::set_display_size(QSize size)
{
    // An empty size such as 1920x0 is stored as invalid, so the layer fills the whole container.
    m_display_size = size.isValid() && !size.isEmpty() ? size : QSize();
    if (auto* surface = qobject_cast<QVideoWidget*>(m_video_widget)) {
        // The stream's frame size squeezes non-square pixels; the surface's own shape is right.
        surface->setAspectRatioMode(m_display_size.isValid() ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio);
    }
    _place_video();
}

QRect VideoStackContainer::video_rect() const
{
    const QRect whole = rect();
    if (!m_display_size.isValid() || whole.isEmpty())
        return whole;
    // E.g. 1920x1080 in an 800x600 container scales to 800x450; centring puts its top at y 75.
    const QSize fitted = m_display_size.scaled(whole.size(), Qt::KeepAspectRatio);
    QRect placed(QPoint(0, 0), fitted);
    placed.moveCenter(whole.center());
    return placed;
}

void VideoStackContainer::_place_video()
{
    if (m_video_widget && !size().isEmpty())
        m_video_widget->setGeometry(video_rect());
}

void VideoStackContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!event->size().isEmpty())
        _place_video();
}

bool VideoStackContainer::event(QEvent* event)
{
    // The base pass runs first so the layout's own placement is done before it is overridden.
    const bool handled = QWidget::event(event);
    // The stacked layout gives every layer the whole area when it lays out again.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        _place_video();
    return handled;
}
