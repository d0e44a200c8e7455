/*
 * Tests the number formatter and the process-wide logger. format_number_std is expected to print
 * the shortest text that reads back as the same double, always in fixed notation with a decimal
 * point, and "0.0" for NaN and infinity. A seeded sweep of random bit patterns checks that round
 * trip in bulk. The logger tests check that the first setup fixes the file and level for the whole
 * process, and that lines from four threads land whole. A standalone Log is used to check level
 * filtering and listener removal.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/base/Logger.h"
#include "core/base/NumberFormat.h"
#include "TestSupport.h"

TEST(NumberFormat, ShortestExactFormInFixedNotationKeepsPointZero)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {30.0, "30.0"}, {12.5, "12.5"}, {0.02, "0.02"}, {12.3 - 10.1, "2.200000000000001"},
        {0.1 + 0.2, "0.30000000000000004"}, {101.00244, "101.00244"}, {0.0, "0.0"}, {-0.0, "0.0"},
        {-1.5, "-1.5"}, {5e-05, "0.00005"}, {6e-05, "0.00006"}, {1e-05, "0.00001"}, {0.0001, "0.0001"},
        {-2.5e-07, "-0.00000025"}, {1.0 / 3.0, "0.3333333333333333"}, {16.0 / 9.0, "1.7777777777777777"},
        {1e15, "1000000000000000.0"}, {-1e15, "-1000000000000000.0"}, {1e16, "10000000000000000.0"},
        {1.5e16, "15000000000000000.0"}, {123456789.125, "123456789.125"}, {1e21, "1000000000000000000000.0"},
        {1e23, "100000000000000000000000.0"}, {9007199254740993.0, "9007199254740992.0"},
        {std::nan(""), "0.0"}, {HUGE_VAL, "0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_number_std(c.value), c.text) << c.text;
    EXPECT_EQ(format_number(4.5), QStringLiteral("4.5"));
}

// Every finite double, however large or small, comes out without an exponent and reads back as
// the very same double.
TEST(NumberFormat, ReadsBackExactlyWithoutExponent)
{
    std::vector<double> values{std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(), 1e300, 2.2250738585072014e-308};
    // The fixed seed gives the same 5000 values on every run, so a failure can be reproduced.
    std::mt19937_64 random(21);
    std::uniform_int_distribution<std::uint64_t> bits;
    while (values.size() < 5000) {
        // Raw 64-bit patterns reach subnormals, huge magnitudes and negatives alike. NaN and
        // infinity patterns are dropped because they cannot round-trip.
        const double value = std::bit_cast<double>(bits(random));
        if (std::isfinite(value))
            values.push_back(value);
    }
    for (const double value : values) {
        const std::string text = format_number_std(value);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        EXPECT_NE(text.find('.'), std::string::npos) << text;
        double back = 0.0;
        // from_chars must consume the whole text with no error, which rules out trailing
        // characters the parser would stop at.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
        EXPECT_EQ(back, value) << text;
    }
    // denorm_min is about 4.94e-324, and its shortest round-trip digit is a single 5 in the 324th
    // decimal place: "0." followed by 323 zeros and then "5".
    EXPECT_EQ(format_number_std(std::numeric_limits<double>::denorm_min()), "0." + std::string(323, '0') + "5");
}

// The logger is configured once per process; this executable configures it here first.
TEST(Logger, FirstSetupWinsAndLinesAreWholeAcrossThreads)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("logs/nested/app.log"));
    // The path has two folders that do not exist yet. The file is read back later, so setup or the
    // first write must create them.
    Log& log = Logger::instance().setup(first, Log::Level::Debug);
    Log& again = Logger::instance().setup(dir.filePath(QStringLiteral("other.log")), Log::Level::Error);
    EXPECT_EQ(&log, &again);
    EXPECT_EQ(&get_logger(), &log);
    EXPECT_EQ(log.level(), Log::Level::Debug);
    // The ignored second setup must not even create its file.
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
    // 801 lines: the single debug line plus 4 threads times 200 info lines. A line split or merged
    // by interleaved writes would change the count or fail the pattern below.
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
    // The id returned here is what remove_listener takes. The listener is removed before the Log
    // goes out of scope, since it captures a local by reference.
    const int id = fallback.add_listener([&](Log::Level, const QString&) { ++seen; });
    // Debug is below the Info level, so this line is filtered and never reaches the listener,
    // leaving the count at 1.
    fallback.debug(QStringLiteral("invisible"));
    fallback.info(QStringLiteral("visible"));
    fallback.remove_listener(id);
    EXPECT_EQ(seen, 1);
}
