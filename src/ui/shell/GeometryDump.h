#pragma once

#include <functional>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>

class QApplication;
class QTimer;
class QWidget;

// An opt-in aid for driving the real program from outside (end-to-end tests, scripted
// screenshots). Child widgets are not windows of their own for the display server, so a script
// that wants to click a button cannot find it; with TAVELLO_DUMP_GEOMETRY=1 in the environment the
// program prints, for every visible window, one line
//
//     TAVELLO_GEOMETRY {"seq":12,"window":"0x400007","title":"Tavello","widgets":[...]}
//
// whenever the window shows or anything in the description changes. Each widget entry holds its
// class, object name, screen rectangle ("x","y","w","h"), enabled flag and, where the widget has
// one, its text (buttons, labels, line edits, the current text of a combo box, the rows of a list).
// "window" is the native window id in hex, as the display server's tools print it.
//
// Nothing of this runs unless the variable is set.
class GeometryDump final : public QObject {
    Q_OBJECT

public:
    using Sink = std::function<void(const QByteArray& line)>;

    static constexpr int POLL_INTERVAL_MS = 150;
    static constexpr int MAX_TEXT_LENGTH = 400;
    static constexpr int MAX_ITEMS = 50;

    // `sink` receives each line without its line break; the default writes to standard output.
    explicit GeometryDump(Sink sink = {}, QObject* parent = nullptr);

    // True when TAVELLO_DUMP_GEOMETRY is set to a non-empty value other than "0".
    static bool requested();
    // Creates a dump owned by `app` and starts it when requested(); returns whether it did.
    static bool install_if_requested(QApplication& app);

    // Starts watching: windows that show are described at once, and every visible window is
    // looked at again every POLL_INTERVAL_MS and printed when its description changed.
    void start();

    // The description of one window (without "seq").
    static QJsonObject describe_window(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void poll();
    void emit_if_changed(QWidget* window);

    Sink m_sink;
    QTimer* m_timer = nullptr;
    qint64 m_seq = 0;
    QHash<QWidget*, QByteArray> m_last;
};
