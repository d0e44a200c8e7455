/*
 * Tests FrameExtractor, which runs a command to write one still image from a video at a given time
 * and reports the result through frame_ready or frame_failed. Most tests swap the real tool for a
 * shell line through set_command_builder, so exit codes, hangs and slow runs can be staged without
 * a video, while one test drives the real tool on a generated clip. They cover the argument list,
 * the cache keyed by source_key, the rule that only one run lives at a time and a newer request
 * ends the older one without a report, the deadline, errors at start, the nice value of the child
 * and ending the run on destruction.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"
#include "core/base/Errors.h"
#include "core/base/NumberFormat.h"
#include "core/media/FFmpeg.h"
#include "core/media/FrameExtractor.h"
#include "core/platform/Platform.h"

namespace {

using Request = FrameExtractor::Request;

// A short silent 160x120 clip; the cache test checks that the still it gets back has exactly this
// size, and callers treat an empty path as a failure to make the clip.
QString small_clip()
{
    testsupport::ClipOptions options;
    options.width = 160;
    options.height = 120;
    options.seconds = 3.0;
    options.audio = false;
    return testsupport::clip(options);
}

// The command that runs in place of ffmpeg: a shell line.
FrameExtractor::CommandBuilder shell(const QString& line)
{
    // The lambda ignores the request and holds its own copy of the line, so the builder stays
    // usable after the caller's string is gone; "-c" makes the shell run the line as a script.
    return [line](const Request&) { return QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), line}; };
}

// The nice value of a running process (Linux /proc); nullopt when it cannot be read.
std::optional<int> niceness_of(qint64 pid)
{
    // Only a Linux-style /proc gives this file; anywhere else the open fails and the caller skips
    // its check.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The name is located by the last ')' in the line, and the "+2" skips that parenthesis and the
    // space after it, so the split starts at the field just after the name.
    const QByteArray text = stat.readAll();
    // The fields after the command name, which sits in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Field 19 of the whole line is the nice value; the list starts at field 3.
    if (fields.size() < 17)
        return std::nullopt;
    bool ok = false;
    // Index 16 is field 19 when counting starts at field 3 (19 - 3 = 16); text that does not parse
    // gives nullopt rather than a nice value of 0.
    const int nice = fields[16].toInt(&ok);
    return ok ? std::optional<int>(nice) : std::nullopt;
}

// Truncate makes the file hold exactly the given bytes, so its size is the text's length (3 bytes
// for "one", 6 for "longer"); a failed ASSERT here only leaves this helper, not the calling test.
void write_text(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Each test gets its own temporary directory, removed with its contents when the fixture is
// destroyed; out() joins a file name onto it.
class FrameExtractorTest : public ::testing::Test {
protected:
    QString out(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    QTemporaryDir m_dir;
};

} // namespace

TEST(FrameExtractorCommand, ArgumentListsForEachKindOfRequest)
{
    const QString ffmpeg = FFmpeg::get_ffmpeg_path();
    struct Case {
        Request request;
        QStringList tail;  // what follows "-q:v" "2"
    };
    // The cases cover a zero time with no graph, a fractional time with a graph that adds "-vf"
    // before the output, an empty graph that must behave like none, and a path with a space that
    // stays one argument because the command is a list, not a shell line.
    const Case cases[] = {
        {{QStringLiteral("/v/a.mp4"), 0.0, std::nullopt, QStringLiteral("/t/frame_0.jpg")}, {QStringLiteral("/t/frame_0.jpg")}},
        {{QStringLiteral("/v/a.mp4"), 12.34, QStringLiteral("hflip,eq=brightness=0.1"), QStringLiteral("/t/f.jpg")},
            {QStringLiteral("-vf"), QStringLiteral("hflip,eq=brightness=0.1"), QStringLiteral("/t/f.jpg")}},
        // An empty graph is no graph.
        {{QStringLiteral("/v/b c.mkv"), 3.0, QString(), QStringLiteral("/t/p.jpg")}, {QStringLiteral("/t/p.jpg")}},
    };
    for (const Case& c : cases) {
        // The prefix every request shares: the seek is placed before the input, exactly one frame
        // is taken, and the time is formatted by format_number, the same function the extractor is
        // expected to use.
        const QStringList head{ffmpeg, QStringLiteral("-y"), QStringLiteral("-ss"), format_number(c.request.time),
            QStringLiteral("-i"), c.request.video_path, QStringLiteral("-vframes"), QStringLiteral("1"),
            QStringLiteral("-q:v"), QStringLiteral("2")};
        // The output path is printed on failure so a broken case can be told apart.
        EXPECT_EQ(FrameExtractor::frame_command(c.request), head + c.tail) << c.request.output_path.toStdString();
    }
    // The time goes through the one number format: 3.0 keeps its ".0".
    EXPECT_EQ(FrameExtractor::frame_command(cases[2].request).at(3), QStringLiteral("3.0"));
}

TEST_F(FrameExtractorTest, AStillIsReportedOnceAndThenServedFromTheCache)
{
    const QString video = small_clip();
    ASSERT_FALSE(video.isEmpty());
    FrameExtractor extractor;
    QSignalSpy ready(&extractor, &FrameExtractor::frame_ready);
    QSignalSpy failed(&extractor, &FrameExtractor::frame_failed);
    // Request fields in order: video path, time in seconds, optional filter graph, output path.
    const Request request{video, 1.5, std::nullopt, out(QStringLiteral("f15.jpg"))};

    // request() returns as soon as the process has started, so busy() is already true on the next
    // line.
    EXPECT_EQ(extractor.request(request), FrameExtractor::Outcome::started);
    EXPECT_TRUE(extractor.busy());
    // Asked again while it runs: nothing new.
    EXPECT_EQ(extractor.request(request), FrameExtractor::Outcome::in_progress);
    // qWaitFor runs the event loop, which is what delivers the process's finish to the extractor;
    // without it busy() would never change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !extractor.busy(); }, 20000));
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(failed.count(), 0);
    // frame_ready carries the output path first and the requested time second.
    EXPECT_EQ(ready.at(0).at(0).toString(), request.output_path);
    EXPECT_EQ(ready.at(0).at(1).toDouble(), 1.5);
    // Loading the still at the clip's size shows the real tool wrote a readable frame of the right
    // picture, not just some file.
    EXPECT_EQ(QImage(request.output_path).size(), QSize(160, 120));

    // Same file, same source: reported at once, no run.
    EXPECT_EQ(extractor.request(request), FrameExtractor::Outcome::cached);
    // The cached answer emits frame_ready at once, inside request(), so the count rises without
    // any waiting.
    EXPECT_EQ(ready.count(), 2);
    EXPECT_FALSE(extractor.busy());

    // Another graph for the same file: made afresh.
    Request flipped = request;
    flipped.filtergraph = QStringLiteral("hflip");
    // The graph is part of the cache key, so the same output path with "hflip" starts a new run.
    EXPECT_EQ(extractor.request(flipped), FrameExtractor::Outcome::started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !extractor.busy(); }, 20000));
    EXPECT_EQ(ready.count(), 3);

    // A cached still asked for while another one is being made: the older run is ended, so it
    // can never report after the newer still.
    const Request other{video, 2.5, std::nullopt, out(QStringLiteral("f25.jpg"))};
    EXPECT_EQ(extractor.request(other), FrameExtractor::Outcome::started);
    const qint64 stale = extractor.running_pid();
    // Asking for a cached still while another run is going ends that run inside request(): the
    // checks just after it need no waiting.
    EXPECT_EQ(extractor.request(flipped), FrameExtractor::Outcome::cached);
    EXPECT_FALSE(extractor.busy());
    EXPECT_FALSE(platform::is_process_alive(stale));
    const int reports = ready.count();
    // Event-loop time in which a late report from the killed run would surface; the count must not
    // move.
    QTest::qWait(300);
    EXPECT_EQ(ready.count(), reports);

    // A cached still whose file was removed is made again.
    ASSERT_TRUE(QFile::remove(request.output_path));
    // The cache holds only while its file exists; with the file gone the same request starts a run
    // again.
    EXPECT_EQ(extractor.request(flipped), FrameExtractor::Outcome::started);
    // Ending the run keeps the tool from writing into the temporary directory while it is removed.
    extractor.cancel();
}

TEST_F(FrameExtractorTest, TheSourceKeyFollowsTheFileAndTheGraph)
{
    // Any bytes will do: source_key is computed from the file on disk and the graph, and this file
    // is never decoded.
    const QString video = out(QStringLiteral("v.bin"));
    write_text(video, "one");
    const QString plain = FrameExtractor::source_key(video, std::nullopt);
    // No graph and an empty graph must give one key, or a cached still would be made twice.
    EXPECT_EQ(plain, FrameExtractor::source_key(video, QString()));
    EXPECT_NE(plain, FrameExtractor::source_key(video, QStringLiteral("hflip")));
    // Replaced under the same name, as a cut does: the size tells.
    write_text(video, "longer");
    // Same path, new content of another length (3 bytes, then 6): the key changes, so a still of
    // the old file is not served.
    EXPECT_NE(plain, FrameExtractor::source_key(video, std::nullopt));
}

TEST_F(FrameExtractorTest, OnlyAZeroExitCountsEvenWhenAFileWasWritten)
{
    const QString frame = out(QStringLiteral("f.jpg"));
    struct Case {
        const char* name;
        QString line;
        bool ready;
    };
    // Each case writes, or fails to write, the output: a file with exit 1 fails; exit 0 with no
    // file or an empty file fails; and "kill -9 $$" kills the shell itself after it wrote a byte,
    // so it ends by a signal rather than with a code.
    const Case cases[] = {
        {"file and code 0", QStringLiteral("printf x > '%1'").arg(frame), true},
        {"file but code 1", QStringLiteral("printf x > '%1'; exit 1").arg(frame), false},
        {"code 0, no file", QStringLiteral("rm -f '%1'; exit 0").arg(frame), false},
        {"code 0, empty file", QStringLiteral(": > '%1'").arg(frame), false},
        {"killed by a signal", QStringLiteral("printf x > '%1'; kill -9 $$").arg(frame), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by the previous case would otherwise let a later one pass.
        QFile::remove(frame);
        // A fresh extractor per case keeps the cache and the spies from carrying over.
        FrameExtractor extractor;
        extractor.set_command_builder(shell(c.line));
        QSignalSpy ready(&extractor, &FrameExtractor::frame_ready);
        QSignalSpy failed(&extractor, &FrameExtractor::frame_failed);
        ASSERT_EQ(extractor.request({QStringLiteral("/v.mp4"), 1.0, std::nullopt, frame}), FrameExtractor::Outcome::started);
        // Waits for either report, since each case expects exactly one of them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, 10000));
        EXPECT_EQ(ready.count(), c.ready ? 1 : 0);
        EXPECT_EQ(failed.count(), c.ready ? 0 : 1);
        if (!c.ready) {
            // The third argument of frame_failed tells an ordinary failure from a timeout.
            EXPECT_EQ(failed.at(0).at(2).value<FrameExtractor::Failure>(), FrameExtractor::Failure::failed);
        }
    }
}

TEST_F(FrameExtractorTest, ANewerRequestEndsTheRunningOneWithoutAReport)
{
    FrameExtractor extractor;
    QList<qint64> pids;
    // pids fills inside request(), as the next line checks, so started is emitted synchronously
    // with the child's process id.
    QObject::connect(&extractor, &FrameExtractor::started, &extractor, [&](qint64 pid) { pids << pid; });
    QSignalSpy ready(&extractor, &FrameExtractor::frame_ready);
    QSignalSpy failed(&extractor, &FrameExtractor::frame_failed);

    // The first run sleeps far longer than the test, so it only ends if the extractor ends it.
    extractor.set_command_builder(shell(QStringLiteral("sleep 60")));
    extractor.request({QStringLiteral("/v.mp4"), 1.0, std::nullopt, out(QStringLiteral("a.jpg"))});
    ASSERT_EQ(pids.size(), 1);
    ASSERT_TRUE(platform::is_process_alive(pids[0]));

    const QString second = out(QStringLiteral("b.jpg"));
    // The builder is read when a request is made, so changing it here only affects the second run.
    extractor.set_command_builder(shell(QStringLiteral("printf x > '%1'").arg(second)));
    extractor.request({QStringLiteral("/v.mp4"), 2.0, std::nullopt, second});
    // The stale run has ended by the time the new one starts: one still at a time.
    EXPECT_FALSE(platform::is_process_alive(pids[0]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !extractor.busy(); }, 10000));
    // One report in total, for the second path: the run that was ended sends neither frame_ready
    // nor frame_failed.
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toString(), second);
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(FrameExtractorTest, AHungRunIsKilledAtTheDeadline)
{
    // Only the deadline is set; the other options keep their defaults.
    FrameExtractor extractor(FrameExtractor::Options{.timeout_ms = 300});
    extractor.set_command_builder(shell(QStringLiteral("sleep 60")));
    QSignalSpy failed(&extractor, &FrameExtractor::frame_failed);
    extractor.request({QStringLiteral("/v.mp4"), 4.5, std::nullopt, out(QStringLiteral("h.jpg"))});
    const qint64 pid = extractor.running_pid();
    ASSERT_GT(pid, 0);
    // wait() runs the event loop for up to 5 s, well past the 300 ms deadline.
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(failed.at(0).at(1).toDouble(), 4.5);
    // A run ended by the deadline reports timed_out, not failed, and carries the time it was asked
    // for.
    EXPECT_EQ(failed.at(0).at(2).value<FrameExtractor::Failure>(), FrameExtractor::Failure::timed_out);
    EXPECT_FALSE(extractor.busy());
    // The child is gone, not just left running in the background.
    EXPECT_FALSE(platform::is_process_alive(pid));
}

TEST_F(FrameExtractorTest, StartFailuresThrowAndLeaveNothingRunning)
{
    FrameExtractor extractor;
    // An exception from the builder comes out of request() with its own type.
    extractor.set_command_builder([](const Request&) -> QStringList { throw FileNotFoundError(QStringLiteral("sin ffmpeg")); });
    EXPECT_THROW(extractor.request({QStringLiteral("/v.mp4"), 1.0, std::nullopt, out(QStringLiteral("x.jpg"))}), FileNotFoundError);
    EXPECT_FALSE(extractor.busy());
    extractor.set_command_builder(
        [](const Request&) { return QStringList{QStringLiteral("/no/such/program-for-stills")}; });
    // A program that cannot be started raises RuntimeError from request() instead of a
    // frame_failed signal.
    EXPECT_THROW(extractor.request({QStringLiteral("/v.mp4"), 1.0, std::nullopt, out(QStringLiteral("x.jpg"))}), RuntimeError);
    EXPECT_FALSE(extractor.busy());
}

TEST_F(FrameExtractorTest, LowPriorityIsAnOptionAndDestructionEndsTheRun)
{
    // Both settings are tried, so the test shows the option changes the priority rather than a
    // priority that is always lowered.
    for (const bool low : {true, false}) {
        SCOPED_TRACE(low ? "low priority" : "normal priority");
        auto extractor = std::make_unique<FrameExtractor>(FrameExtractor::Options{.low_priority = low});
        extractor->set_command_builder(shell(QStringLiteral("sleep 60")));
        extractor->request({QStringLiteral("/v.mp4"), 1.0, std::nullopt, out(QStringLiteral("n.jpg"))});
        const qint64 pid = extractor->running_pid();
        ASSERT_GT(pid, 0);
        const std::optional<int> nice = niceness_of(pid);
        // GTEST_SKIP ends the whole test, including the second pass of the loop.
        if (!nice)
            GTEST_SKIP() << "no /proc on this system";
        const std::optional<int> own = niceness_of(QCoreApplication::applicationPid());
        ASSERT_TRUE(own);
        // Compared with this process's own nice value rather than a fixed number, since the test
        // may already run niced; low priority means strictly higher than the parent's.
        EXPECT_EQ(*nice > *own, low) << "child " << *nice << ", this process " << *own;
        // Destroying the extractor must end its child before the destructor returns.
        extractor.reset();
        EXPECT_FALSE(platform::is_process_alive(pid));
    }
}
