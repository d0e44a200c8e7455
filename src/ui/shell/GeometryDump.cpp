/*
 * Prints a one-line JSON description of each visible top-level window and the widgets inside it,
 * and prints it again only when that description changes. start installs an application-wide event
 * filter and a poll timer. A window's Show event schedules a description for the next turn of the
 * event loop, and each timer tick describes every visible window again. emit_if_changed compares
 * the compact JSON with the last text kept for that window in m_last, adds a rising seq and hands
 * the line to the sink. poll rebuilds m_last from the windows still visible, so a window that is
 * hidden and shown again is printed anew.
 */
#include "ui/shell/GeometryDump.h"

#include <cstdio>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QAction>
#include <QJsonArray>
#include <QMenu>
#include <QMenuBar>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>

namespace {

QString shortened(QString text)
{
    // Cuts text to MAX_TEXT_LENGTH characters: a label of 1000 characters is printed as its first
    // 400. Shorter text passes unchanged.
    if (text.size() > GeometryDump::MAX_TEXT_LENGTH)
        text = text.left(GeometryDump::MAX_TEXT_LENGTH);
    return text;
}

QString plain_label_text(const QLabel* label)
{
    const QString text = label->text();
    // Markup is reduced to the text the user actually reads, so a driver can match on visible
    // words. With Qt::AutoText, the label counts as rich only when mightBeRichText guesses that it
    // is.
    if (label->textFormat() == Qt::PlainText)
        return text;
    if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(text))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

QJsonArray item_texts(const QAbstractItemModel* model, const QModelIndex& root = {})
{
    QJsonArray items;
    if (!model)
        return items;
    // Takes at most MAX_ITEMS rows, first column only, under the given root. A combo box with 120
    // entries lists just 50 of them.
    const int rows = std::min(model->rowCount(root), GeometryDump::MAX_ITEMS);
    for (int row = 0; row < rows; ++row)
        items.append(shortened(model->index(row, 0, root).data(Qt::DisplayRole).toString()));
    return items;
}

// Widgets worth naming: anything the program named, anything a user types into or clicks, and
// the program's own widget classes.
bool worth_describing(const QWidget* widget)
{
    // A widget with an object name is listed whatever its kind, including an empty label or a
    // plain container.
    if (!widget->objectName().isEmpty())
        return true;
    if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) || qobject_cast<const QMenuBar*>(widget)
        || qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractItemView*>(widget)
        || qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QProgressBar*>(widget))
        return true;
    // An unnamed label is listed only when it shows text.
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty();
    // Any other widget is listed when its class name does not start with 'Q'. This takes in the
    // program's own classes and leaves out unnamed Qt containers.
    const QString class_name = QString::fromLatin1(widget->metaObject()->className());
    return !class_name.startsWith(QLatin1Char('Q'));
}

// The entries of a menu bar or an open menu, where they lie on the screen, so that a driver can
// click them as a user does.
QJsonArray action_entries(const QWidget* owner)
{
    QJsonArray entries;
    const auto* bar = qobject_cast<const QMenuBar*>(owner);
    const auto* menu = qobject_cast<const QMenu*>(owner);
    for (QAction* action : owner->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        // Menu and menu-bar rectangles come in the owner's coordinates and are mapped to the
        // screen below. An action with an empty rectangle has no place to click, so it is skipped.
        const QRect area = bar ? bar->actionGeometry(action) : menu->actionGeometry(action);
        if (area.isEmpty())
            continue;
        const QPoint origin = owner->mapToGlobal(area.topLeft());
        entries.append(QJsonObject{{QStringLiteral("text"), shortened(action->text())}, {QStringLiteral("x"), origin.x()},
            {QStringLiteral("y"), origin.y()}, {QStringLiteral("w"), area.width()}, {QStringLiteral("h"), area.height()},
            {QStringLiteral("enabled"), action->isEnabled()}});
    }
    return entries;
}

QJsonObject describe_widget(const QWidget* widget)
{
    // The screen position of the top-left corner. A driver can click at x+w/2, y+h/2 without
    // knowing how large the window frame is.
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    QJsonObject entry{
        {QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className())},
        {QStringLiteral("name"), widget->objectName()},
        {QStringLiteral("x"), origin.x()},
        {QStringLiteral("y"), origin.y()},
        {QStringLiteral("w"), widget->width()},
        {QStringLiteral("h"), widget->height()},
        {QStringLiteral("enabled"), widget->isEnabled()},
    };
    // Only the first matching kind adds fields. A combo box is tested before the general item-view
    // branch, so it gets "text", "index" and "items" rather than "current". A button that is not
    // checkable has no "checked" key.
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        entry.insert(QStringLiteral("text"), shortened(button->text()));
        if (button->isCheckable())
            entry.insert(QStringLiteral("checked"), button->isChecked());
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        entry.insert(QStringLiteral("text"), shortened(plain_label_text(label)));
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        entry.insert(QStringLiteral("text"), shortened(edit->text()));
    } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        entry.insert(QStringLiteral("text"), shortened(combo->currentText()));
        entry.insert(QStringLiteral("index"), combo->currentIndex());
        entry.insert(QStringLiteral("items"), item_texts(combo->model(), combo->rootModelIndex()));
    } else if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
        entry.insert(QStringLiteral("items"), item_texts(view->model(), view->rootIndex()));
        // "current" appears only when the view has a valid current index. The row it gives is
        // relative to that index's parent.
        if (view->currentIndex().isValid())
            entry.insert(QStringLiteral("current"), view->currentIndex().row());
    } else if (const auto* slider = qobject_cast<const QAbstractSlider*>(widget)) {
        entry.insert(QStringLiteral("value"), slider->value());
        entry.insert(QStringLiteral("maximum"), slider->maximum());
    } else if (const auto* bar = qobject_cast<const QProgressBar*>(widget)) {
        entry.insert(QStringLiteral("value"), bar->value());
    } else if (qobject_cast<const QMenuBar*>(widget)) {
        entry.insert(QStringLiteral("actions"), action_entries(widget));
    }
    return entry;
}

void collect(const QWidget* widget, QJsonArray& widgets)
{
    // Depth-first in child order: each widget's entry comes before the entries of its descendants.
    for (QObject* child : widget->children()) {
        auto* child_widget = qobject_cast<QWidget*>(child);
        // Child windows such as dialogs and menus are skipped because they get a line of their
        // own. A hidden widget is not descended into, since none of its children can be visible
        // either.
        if (!child_widget || child_widget->isWindow() || !child_widget->isVisible())
            continue;
        // A widget of zero width or height is left out of the list, but its children are still
        // walked through by the call below.
        if (child_widget->width() > 0 && child_widget->height() > 0 && worth_describing(child_widget))
            widgets.append(describe_widget(child_widget));
        collect(child_widget, widgets);
    }
}

void write_to_stdout(const QByteArray& line)
{
    const QByteArray bytes = line + '\n';
    // One write per line, so that log lines from other threads never land inside it.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // Flushed at once, so a process reading a pipe, where standard output is fully buffered, sees
    // each line as soon as it is printed.
    std::fflush(stdout);
}

} // namespace

// An empty sink falls back to write_to_stdout. A caller can pass its own sink to collect the lines
// instead.
GeometryDump::GeometryDump(Sink sink, QObject* parent)
    : QObject(parent), m_sink(sink ? std::move(sink) : Sink(write_to_stdout))
{
}

bool GeometryDump::requested()
{
    // Unset, empty or exactly "0" means off. Any other value, including "false" or "00", turns the
    // dump on.
    const QByteArray value = qgetenv("TAVELLO_DUMP_GEOMETRY");
    return !value.isEmpty() && value != "0";
}

bool GeometryDump::install_if_requested(QApplication& app)
{
    if (!requested())
        return false;
    // Owned by the application object, so it lives as long as the application does. The pointer is
    // not kept anywhere.
    auto* dump = new GeometryDump({}, &app);
    dump->start();
    return true;
}

void GeometryDump::start()
{
    // The timer doubles as the started flag: a second call returns here, so the filter and timer
    // are set up only once.
    if (m_timer)
        return;
    // An event filter on the application object sees events for every object, which is how each
    // window's Show event reaches eventFilter.
    qApp->installEventFilter(this);
    m_timer = new QTimer(this);
    m_timer->setInterval(POLL_INTERVAL_MS);
    connect(m_timer, &QTimer::timeout, this, &GeometryDump::poll);
    m_timer->start();
}

QJsonObject GeometryDump::describe_window(QWidget* window)
{
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    QJsonArray widgets;
    collect(window, widgets);
    return QJsonObject{
        {QStringLiteral("window"), QStringLiteral("0x%1").arg(static_cast<qulonglong>(window->winId()), 0, 16)},
        {QStringLiteral("class"), QString::fromLatin1(window->metaObject()->className())},
        {QStringLiteral("name"), window->objectName()},
        {QStringLiteral("title"), window->windowTitle()},
        {QStringLiteral("x"), origin.x()},
        {QStringLiteral("y"), origin.y()},
        {QStringLiteral("w"), window->width()},
        {QStringLiteral("h"), window->height()},
        {QStringLiteral("enabled"), window->isEnabled()},
        {QStringLiteral("active"), window->isActiveWindow()},
        {QStringLiteral("widgets"), widgets},
        {QStringLiteral("actions"), qobject_cast<const QMenu*>(window) ? action_entries(window) : QJsonArray()},
    };
}

bool GeometryDump::eventFilter(QObject* watched, QEvent* event)
{
    // Only the Show event of a window is acted on; child widgets appearing are picked up by the
    // next poll.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow()) {
            // Described once the show has been handled, so that the layout is in place.
            QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(widget)] {
                if (window && window->isVisible())
                    emit_if_changed(window);
            });
        }
    }
    // The base filter returns false, so the event is never consumed and the window still handles
    // its own Show.
    return QObject::eventFilter(watched, event);
}

void GeometryDump::poll()
{
    // Built fresh on each poll, so it ends up holding only the windows that are visible now.
    QHash<QWidget*, QByteArray> seen;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        emit_if_changed(window);
        // Carries over the text emit_if_changed has just stored, or the unchanged one. After the
        // swap below, only visible windows keep an entry.
        seen.insert(window, m_last.value(window));
    }
    m_last = seen;  // hidden and destroyed windows are forgotten; shown again, they are printed again
}

void GeometryDump::emit_if_changed(QWidget* window)
{
    // Compared as compact text. QJsonObject keeps its keys sorted, so equal content always gives
    // equal bytes, and a poll where nothing moved prints nothing.
    const QByteArray description = QJsonDocument(describe_window(window)).toJson(QJsonDocument::Compact);
    if (m_last.value(window) == description)
        return;
    m_last.insert(window, description);
    // seq is added to a copy parsed back from the stored text. The stored text therefore never
    // contains the counter, which would otherwise make every comparison differ.
    QJsonObject line = QJsonDocument::fromJson(description).object();
    // Pre-incremented, so the first line printed carries seq 1. The count runs across all windows,
    // not per window.
    line.insert(QStringLiteral("seq"), ++m_seq);
    m_sink("TAVELLO_GEOMETRY " + QJsonDocument(line).toJson(QJsonDocument::Compact));
}
