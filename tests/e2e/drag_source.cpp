// A tiny drag source for the end-to-end tests: xdotool cannot start a drag-and-drop between
// windows by itself, so this window starts one carrying the file URL given on its command line
// as soon as the mouse is pressed on it. It prints the drop's outcome and ends a few seconds later.
//
// Usage: tavello_drag_source FILE [X Y]   (the window's top-left corner, default 0 0)
#include <cstdio>

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int kLingerMs = 5000;

class DragSource final : public QLabel {
public:
    explicit DragSource(QString file) : m_file(std::move(file))
    {
        setText(QStringLiteral("drag me"));
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("tavello-drag-source"));
        setFixedSize(160, 120);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(m_file)});
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drop result: %s\n", action == Qt::CopyAction ? "copied" : "ignored");
        std::fflush(stdout);
        // The drop's target fetches the URL from this process after the drag has ended here: it
        // stays a while to answer.
        const int code = action == Qt::CopyAction ? 0 : 1;
        QTimer::singleShot(kLingerMs, qApp, [code] { QApplication::exit(code); });
    }

private:
    QString m_file;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: tavello_drag_source FILE [X Y]\n");
        return 2;
    }
    DragSource source(arguments[1]);
    if (arguments.size() >= 4)
        source.move(arguments[2].toInt(), arguments[3].toInt());
    source.show();
    std::printf("drag source ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}
