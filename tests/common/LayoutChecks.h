#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// Checks that a shown window is laid out so that a person can read and reach all of it.
namespace layoutcheck {

// The screen these checks have in mind: the commonest laptop screen.
inline constexpr QSize laptop_screen{1366, 768};

struct Options {
    // The window (its frame excluded) must fit in this size.
    QSize screen = laptop_screen;
    // Object names of widgets that are meant to lie over their siblings (an overlay, a message
    // over a picture); they are left out of the overlap check only.
    QStringList overlays;
};

// Every fault found in `window` and its visible descendants, one readable line each; empty when
// none:
// - the window is larger than the screen;
// - a visible child lies (partly) outside its parent or outside the window;
// - two visible siblings overlap (unless one is an overlay or they share a stacked layout);
// - a label's text does not fit its label (a word-wrapped label needs the height for its width,
//   another label its full text width), or a button's or check box's text does not fit it.
// Call it after the window was shown and its layouts settled.
QStringList problems(const QWidget& window, const Options& options = {});

// Shows `window`, waits until it is laid out, and returns problems(): at `size` when given.
QStringList show_and_check(QWidget& window, QSize size = {}, const Options& options = {});

// A readable name of a widget for messages: class, object name, text.
QString describe(const QWidget& widget);

} // namespace layoutcheck
