/*
 * Collects layout problems of a shown window as readable messages. problems first checks the
 * window and its minimum size against the screen in the options, then check_children walks the
 * widget tree depth-first. For each visible child it checks that the child lies within its parent
 * and the window, and that label or button text fits. It then tests every pair of visible siblings
 * for overlap. show_and_check resizes and shows the window and lets the event loop settle before
 * calling problems. describe names each widget in a message by class, object name and shown text.
 */
#include "LayoutChecks.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeGrip>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

namespace layoutcheck {

namespace {

QString rect_text(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

bool shown(const QWidget* widget, const QWidget& window)
{
    // Separate windows such as dialogs are not laid out inside this one, so they are left out.
    return widget->isVisibleTo(&window) && !widget->isWindow();
}

// Children of a scroll area's viewport may be larger than it and scroll; that is their purpose.
bool scrolls_its_children(const QWidget* parent)
{
    // A viewport is a child of its scroll area, so the parent's parent is the scroll area to ask.
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent ? parent->parentWidget() : nullptr);
    return area && area->viewport() == parent;
}

bool is_overlay(const QWidget* widget, const Options& options)
{
    // A dialog's size grip sits in its corner over whatever is there; that is where it belongs.
    return qobject_cast<const QSizeGrip*>(widget) || options.overlays.contains(widget->objectName());
}

// The direct children of `parent` that are widgets.
QList<QWidget*> child_widgets(const QWidget* parent)
{
    // Only direct children are taken here; check_children recurses for deeper levels.
    return parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

void check_label(const QLabel& label, QStringList& found)
{
    // Labels without text, and labels showing a pixmap, have nothing to measure.
    if (label.text().isEmpty() || !label.pixmap().isNull())
        return;
    // A label that is told to ignore its text's size shows a picture; its text is a stand-in.
    if (label.sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
        return;
    if (label.wordWrap()) {
        // Measures the height the text needs at the label's current width.
        const int needed = label.heightForWidth(label.width());
        if (needed > label.height())
            found << QStringLiteral("%1: wrapped text needs %2 px of height, has %3")
                         .arg(describe(label))
                         .arg(needed)
                         .arg(label.height());
        return;
    }
    // An unwrapped label needs its full size hint in both directions.
    const QSize needed = label.sizeHint();
    if (needed.width() > label.width() || needed.height() > label.height())
        found << QStringLiteral("%1: text needs %2x%3, has %4x%5")
                     .arg(describe(label))
                     .arg(needed.width())
                     .arg(needed.height())
                     .arg(label.width())
                     .arg(label.height());
}

void check_button(const QAbstractButton& button, QStringList& found)
{
    if (button.text().isEmpty())
        return;
    int needed = 0;
    int available = 0;
    if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
        // The text and icon must fit inside the part of the button the style leaves for them.
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        option.features = push->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
        const QRect contents = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        // Mnemonic ampersands are not drawn, so they are removed before measuring; text() returns
        // a copy, so the button's own text is left unchanged.
        needed = push->fontMetrics().horizontalAdvance(push->text().remove(QLatin1Char('&')));
        if (!push->icon().isNull())
            needed += push->iconSize().width() + 4;
        available = contents.width();
    } else {
        // Check boxes, radio buttons and tool buttons: their size hint is exactly what they draw.
        needed = button.sizeHint().width();
        available = button.width();
    }
    if (needed > available)
        found << QStringLiteral("%1: text needs %2 px, has %3").arg(describe(button)).arg(needed).arg(available);
}

void check_children(const QWidget& window, const QWidget* parent, const Options& options, QStringList& found)
{
    const QList<QWidget*> children = child_widgets(parent);
    QList<QWidget*> visible;
    for (QWidget* child : children) {
        if (shown(child, window))
            visible << child;
    }
    // Pages of a stacked layout share one geometry, so their overlap is not reported.
    const bool stacked = qobject_cast<QStackedLayout*>(parent->layout()) != nullptr;
    const bool scrolling = scrolls_its_children(parent);

    for (QWidget* child : visible) {
        const QRect geometry = child->geometry();
        if (!scrolling && !parent->rect().contains(geometry))
            found << QStringLiteral("%1 at %2 lies outside its parent %3 (%4)")
                         .arg(describe(*child), rect_text(geometry), describe(*parent), rect_text(parent->rect()));
        // The child's rectangle is mapped into window coordinates.
        const QRect in_window(child->mapTo(&window, QPoint(0, 0)), child->size());
        if (parent != &window && !scrolling && !window.rect().contains(in_window)) {
            // Reported once, on the outermost child that leaves the window.
            const QWidget* p = child->parentWidget();
            // A child is reported only when its parent is still inside the window, so a subtree
            // that leaves the window produces one message instead of one per descendant.
            const bool parent_inside = p == &window || window.rect().contains(QRect(p->mapTo(&window, QPoint(0, 0)), p->size()));
            if (parent_inside)
                found << QStringLiteral("%1 at %2 lies outside the window (%3)")
                             .arg(describe(*child), rect_text(in_window), rect_text(window.rect()));
        }
        if (auto* label = qobject_cast<QLabel*>(child))
            check_label(*label, found);
        else if (auto* button = qobject_cast<QAbstractButton*>(child))
            check_button(*button, found);
    }

    if (!stacked) {
        // Each unordered pair is tested once.
        for (int i = 0; i < visible.size(); ++i) {
            for (int j = i + 1; j < visible.size(); ++j) {
                QWidget* a = visible[i];
                QWidget* b = visible[j];
                if (is_overlay(a, options) || is_overlay(b, options))
                    continue;
                const QRect overlap = a->geometry() & b->geometry();
                // Widgets that only touch at an edge intersect in an empty rectangle and are not
                // reported.
                if (overlap.isValid() && !overlap.isEmpty())
                    found << QStringLiteral("%1 at %2 overlaps %3 at %4")
                                 .arg(describe(*a), rect_text(a->geometry()), describe(*b), rect_text(b->geometry()));
            }
        }
    }

    // Recursion comes after this level's checks, so a parent's messages come before its
    // descendants'.
    for (QWidget* child : visible)
        check_children(window, child, options, found);
}

} // namespace

QString describe(const QWidget& widget)
{
    QString text = QString::fromLatin1(widget.metaObject()->className());
    if (!widget.objectName().isEmpty())
        text += QLatin1Char('#') + widget.objectName();
    QString shown_text;
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        shown_text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        shown_text = button->text();
    if (!shown_text.isEmpty()) {
        shown_text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Longer text is cut to 47 characters plus "...", which makes 50 in all.
        if (shown_text.size() > 50)
            shown_text = shown_text.left(47) + QStringLiteral("...");
        text += QStringLiteral(" \"") + shown_text + QLatin1Char('"');
    }
    return text;
}

QStringList problems(const QWidget& window, const Options& options)
{
    QStringList found;
    if (window.width() > options.screen.width() || window.height() > options.screen.height())
        found << QStringLiteral("%1 is %2x%3, larger than the %4x%5 screen")
                     .arg(describe(window))
                     .arg(window.width())
                     .arg(window.height())
                     .arg(options.screen.width())
                     .arg(options.screen.height());
    const QSize minimum = window.minimumSize();
    if (minimum.width() > options.screen.width() || minimum.height() > options.screen.height())
        found << QStringLiteral("%1 cannot shrink below %2x%3").arg(describe(window)).arg(minimum.width()).arg(minimum.height());
    check_children(window, &window, options, found);
    return found;
}

QStringList show_and_check(QWidget& window, QSize size, const Options& options)
{
    // An invalid size keeps the window's current size.
    if (size.isValid())
        window.resize(size);
    window.show();
    // If the window never appears, this single message is returned and no other checks run.
    if (!QTest::qWaitForWindowExposed(&window))
        return {QStringLiteral("%1 was never shown").arg(describe(window))};
    // Layouts settle over a few passes of the event loop (word-wrapped labels ask twice).
    for (int i = 0; i < 5; ++i) {
        // Five passes, each waiting 10 ms, give about 50 ms for layouts to settle before
        // measuring.
        QApplication::processEvents();
        QTest::qWait(10);
    }
    return problems(window, options);
}

} // namespace layoutcheck
