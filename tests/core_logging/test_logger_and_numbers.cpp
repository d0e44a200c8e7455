#include <thread>

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/Logger.h"
#include "core/NumberFormat.h"
#include "TestSupport.h"

TEST(NumberFormat, ShortestExactFormKeepsPointZero)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {30.0, "30.0"}, {12.5, "12.5"}, {0.02, "0.02"}, {12.3 - 10.1, "2.200000000000001"},
        {0.0, "0.0"}, {-1.5, "-1.5"}, {1e-05, "1e-05"}, {0.0001, "0.0001"}, {1.0 / 3.0, "0.3333333333333333"},
        {16.0 / 9.0, "1.7777777777777777"}, {1e21, "1e+21"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_number_std(c.value), c.text) << c.text;
    EXPECT_EQ(format_number(4.5), QStringLiteral("4.5"));
}

// The logger is configured once per process; this executable configures it here first.
TEST(Logger, FirstSetupWinsAndLinesAreWholeAcrossThreads)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("logs/nested/app.log"));
    Log& log = Logger::instance().setup(first, Log::Level::Debug);
    Log& again = Logger::instance().setup(dir.filePath(QStringLiteral("other.log")), Log::Level::Error);
    EXPECT_EQ(&log, &again);
    EXPECT_EQ(&get_logger(), &log);
    EXPECT_EQ(log.level(), Log::Level::Debug);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.log"))));

    log.debug(QStringLiteral("depuración ñ"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                get_logger().info(QStringLiteral("hilo %1 línea %2 ").arg(t).arg(i) + QString(80, QLatin1Char('x')));
        });
    for (auto& thread : threads)
        thread.join();

    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 801);
    const QRegularExpression format(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - Tavello - (DEBUG|INFO|WARNING|ERROR) - (depuración ñ|hilo \d línea \d+ x{80})$)"));
    for (const QString& line : lines)
        EXPECT_TRUE(format.match(line).hasMatch()) << line.toStdString();
}

TEST(Logger, LevelFilterAndListener)
{
    testsupport::LogCapture capture;
    get_logger().warning(QStringLiteral("aviso"));
    get_logger().error(QStringLiteral("fallo"));
    EXPECT_TRUE(capture.contains(QStringLiteral(" - Tavello - WARNING - aviso")));
    EXPECT_EQ(capture.count(Log::Level::Error), 1);
}

TEST(Logger, DefaultsBeforeSetupAreInfoWithoutFile)
{
    // A separate Log object stands for the unconfigured default: info level, no file.
    Log fallback(Log::Level::Info, QString());
    EXPECT_EQ(fallback.file_path(), QString());
    int seen = 0;
    const int id = fallback.add_listener([&](Log::Level, const QString&) { ++seen; });
    fallback.debug(QStringLiteral("invisible"));
    fallback.info(QStringLiteral("visible"));
    fallback.remove_listener(id);
    EXPECT_EQ(seen, 1);
}
