#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Window sizes bounded by the screen a window shows on, so that no window or box reaches past
// the screen's edge on a small laptop screen (1366x768 is the commonest).
namespace screen_fit {

// Room a window manager usually takes around a window (title bar and borders), which the
// window's own size does not count.
inline constexpr QSize frame_allowance{16, 48};

// The largest size a window of `widget` may take: the available geometry of the screen it
// shows on (or will show on: its parent's, else the primary screen) less the frame allowance.
QSize room_for(const QWidget* widget);

// `size` bounded by `room`, side by side.
QSize bounded(QSize size, QSize room);

// Gives `window` the minimum `minimum` and the size `preferred`, each bounded by the room on its
// screen.
void fit(QWidget& window, QSize preferred, QSize minimum);

// `window` (a window's own geometry, without the frame) moved and shrunk as little as needed to lie
// whole inside `available` with the frame allowance around it: a window larger than the room
// takes the room's size, one that reaches past an edge (or lies off the screen) is moved back.
QRect placed_within(QRect window, QRect available);

} // namespace screen_fit
