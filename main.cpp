#include <QApplication>
#include <QMainWindow>

#include "core/Logger.h"

int main(int argc, char* argv[])
{
    Logger::instance().setup(QStringLiteral("work/logs/app.log"), Log::Level::Debug);
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavello"));
    window.show();
    return app.exec();
}
