/*
 * Bounds window sizes and positions by a screen's available geometry less frame_allowance.
 * room_for picks the widget's screen and computes the room, bounded clamps a size to it, and fit
 * applies both to a window's minimum and current size. placed_within moves and shrinks a rectangle
 * to lie inside a given area.
 */
#include "ui/shell/ScreenFit.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace screen_fit {

QSize room_for(const QWidget* widget)
{
    const QScreen* screen = nullptr;
    if (widget) {
        // A hidden top-level window with a parent may not be on its final screen yet, so the
        // parent's screen stands in.
        const QWidget* shown = widget->isWindow() && widget->parentWidget() && !widget->isVisible()
            ? widget->parentWidget()
            : widget;
        screen = shown->screen();
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize available = screen->availableGeometry().size();
    // A 1366x728 available area gives 1350x680. The floor of 1 keeps the size positive on tiny
    // areas.
    return QSize(std::max(1, available.width() - frame_allowance.width()),
        std::max(1, available.height() - frame_allowance.height()));
}

QSize bounded(QSize size, QSize room)
{
    return QSize(std::min(size.width(), room.width()), std::min(size.height(), room.height()));
}

void fit(QWidget& window, QSize preferred, QSize minimum)
{
    const QSize room = room_for(&window);
    window.setMinimumSize(bounded(minimum, room));
    window.resize(bounded(preferred, room));
}

QRect placed_within(QRect window, QRect available)
{
    // The frame lies around the window: its title bar above, borders at the sides and below.
    const int side = frame_allowance.width() / 2;
    // With the allowance 16x48, side is 8 and top is 40: a 40-pixel title bar above, 8 pixels at
    // the sides and below.
    const int top = frame_allowance.height() - side;
    const QRect inner = available.adjusted(side, top, -side, -side);
    if (inner.width() < 1 || inner.height() < 1)
        return QRect(available.topLeft(), QSize(1, 1));
    const QSize size = bounded(window.size(), inner.size());
    // The size was bounded to inner first, so the clamp's upper end is never below its lower end.
    // A 1400-wide window in a 1350-wide inner area becomes 1350 wide at inner.left().
    const int x = std::clamp(window.x(), inner.left(), inner.left() + inner.width() - size.width());
    const int y = std::clamp(window.y(), inner.top(), inner.top() + inner.height() - size.height());
    return QRect(QPoint(x, y), size);
}

} // namespace screen_fit
