#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>

#include "core/jobs/CutWorker.h"
#include "JobRecorder.h"
#include "JobsTestSupport.h"
#include "TestSupport.h"

using jobstest::JobRecorder;
using jobstest::ProjectFolder;

// The job's result signal hides QThread's end-of-thread signal by name; both stay reachable.
static_assert(std::is_same_v<decltype(&CutWorker::finished), void (CutWorker::*)(bool, const QString&)>);

namespace {

QString twelve_second_clip()
{
    return testsupport::clip({320, 240, 12.0, 25, true, {}});
}

QVariantList pair(double start, double end)
{
    return QVariantList{start, end};
}

// Files a cut may leave behind in the input's folder.
QStringList leftovers(const ProjectFolder& project)
{
    return QDir(project.input_dir()).entryList({QStringLiteral("_cut_*")}, QDir::AllEntries | QDir::Hidden);
}

// The output picture at `at` must be the source picture at `expected`, give or take two frames
// of 0.04 s (the pictures' time stamps in the joined file may sit a frame off the source's), and
// be clearly farther from the source pictures at every `other` time.
void expect_source_moment(const QString& output, double at, const QString& source, double expected,
    const QList<double>& others)
{
    SCOPED_TRACE(QStringLiteral("output at %1 s, source at %2 s").arg(at).arg(expected).toStdString());
    const QByteArray shown = jobstest::grey_frame(output, at);
    ASSERT_FALSE(shown.isEmpty());
    double match = 255.0;
    for (const double shift : {-0.08, -0.04, 0.0, 0.04, 0.08}) {
        const double difference = jobstest::mean_difference(shown, jobstest::grey_frame(source, expected + shift));
        match = std::min(match, difference);
    }
    // Re-encoding leaves a difference well below 1; the next frame already differs by 2 or more.
    EXPECT_LT(match, 1.0);
    for (const double other : others) {
        const double miss = jobstest::mean_difference(shown, jobstest::grey_frame(source, other));
        EXPECT_GT(miss, match + 2.0) << "source at " << other << " s looks as close";
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Normalising the ranges

TEST(CutWorkerRanges, AreSortedMergedAndTotalled)
{
    struct Case {
        const char* name;
        std::vector<Clip> given;
        std::vector<Clip> kept;
        double total;
    };
    const Case cases[] = {
        {"overlapping, unsorted", {{5, 10}, {0, 3}, {2, 4}}, {{0, 4}, {5, 10}}, 9.0},
        {"touching", {{0, 5}, {5, 8}}, {{0, 8}}, 8.0},
        {"empty and reversed", {{3, 3}, {4, 2}}, {}, 0.0},
        {"contained", {{1, 9}, {2, 3}}, {{1, 9}}, 8.0},
        {"equal starts", {{1, 2}, {1, 5}, {7, 7.5}}, {{1, 5}, {7, 7.5}}, 4.5},
        {"not a number", {{std::nan(""), 4}, {1, 2}}, {{1, 2}}, 1.0},
        {"fractions", {{0.1, 2.3}}, {{0.1, 2.3}}, 2.3 - 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CutWorker job(QStringLiteral("in.mp4"), QStringLiteral("_cut_tmp.mp4"), c.given);
        EXPECT_EQ(job.cut_segments(), c.kept);
        EXPECT_DOUBLE_EQ(job.total_duration(), c.total);
    }
}

TEST(CutWorkerRanges, LooseEntriesMustBePairsOfNumbers)
{
    const QVariantList given{pair(5, 10), QVariantList{1.0, 2.0, 3.0}, QVariant(4.0), QVariantList{6.0},
        QVariantList{QStringLiteral("x"), 3.0}, pair(0, 3), QVariantList{QStringLiteral("2"), QStringLiteral("4")}};
    const CutWorker job(QStringLiteral("in.mp4"), QStringLiteral("_cut_tmp.mp4"), given);
    EXPECT_EQ(job.cut_segments(), (std::vector<Clip>{{0, 4}, {5, 10}}));
    EXPECT_DOUBLE_EQ(job.total_duration(), 9.0);

    const CutWorker nothing(QStringLiteral("in.mp4"), QStringLiteral("_cut_tmp.mp4"),
        QVariantList{pair(3, 3), pair(4, 2), QVariantList{1.0, 2.0, 3.0}});
    EXPECT_TRUE(nothing.cut_segments().empty());
}

TEST(CutWorkerRanges, WorkFolderLiesBesideTheTemporaryResult)
{
    const CutWorker job(QStringLiteral("/p/input/video.mp4"), QStringLiteral("/p/input/_cut_tmp.mp4"),
        std::vector<Clip>{{0, 1}});
    EXPECT_EQ(job.work_dir(), QStringLiteral("/p/input/_cut_segments_tmp"));
}

TEST(CutWorkerConcatList, QuotesEverySingleQuote)
{
    EXPECT_EQ(CutWorker::concat_list_line(QStringLiteral("/a b/segment_001.mp4")),
        QStringLiteral("file '/a b/segment_001.mp4'"));
    EXPECT_EQ(CutWorker::concat_list_line(QStringLiteral("/it's/l'été/segment_002.mp4")),
        QStringLiteral("file '/it'\\''s/l'\\''été/segment_002.mp4'"));
}

// ---------------------------------------------------------------------------------------------
// Runs with the real tool

TEST(CutWorkerRun, KeepsTheChosenRangesInOrderAndReplacesTheInput)
{
    const QString source = twelve_second_clip();
    ProjectFolder project(source);
    ASSERT_TRUE(project.ok());
    testsupport::LogCapture log;

    CutWorker job(project.input(), project.temp(QStringLiteral("_cut_tmp")), std::vector<Clip>{{5, 10}, {0, 3}, {2, 4}});
    JobRecorder<CutWorker> recorder(job);
    ASSERT_TRUE(recorder.run());

    EXPECT_TRUE(recorder.ended_once());
    ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Corte aplicado correctamente")))
        << recorder.error().value_or(QString()).toStdString();
    EXPECT_EQ(recorder.progress().last(), std::pair(100, QStringLiteral("Corte completado")));

    // 0 ... 4 and 5 ... 10 of the source: 9 s, within a couple of frames.
    EXPECT_NEAR(testsupport::probe_duration(project.input()), 9.0, 0.1);
    EXPECT_EQ(testsupport::probe_value(project.input(), QStringLiteral("stream=codec_name"), QStringLiteral("a:0")),
        QStringLiteral("aac"));
    EXPECT_TRUE(jobstest::decodes_cleanly(project.input()));
    expect_source_moment(project.input(), 1.02, source, 1.02, {1.52, 2.02});
    expect_source_moment(project.input(), 3.82, source, 3.82, {3.32, 4.82});
    // After the gap: output 4.5 s is source 5.5 s, not 4.5 s.
    expect_source_moment(project.input(), 4.54, source, 5.54, {4.54, 6.54});
    expect_source_moment(project.input(), 8.3, source, 9.3, {8.3, 10.3});

    EXPECT_TRUE(leftovers(project).isEmpty()) << leftovers(project).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Segmentos a conservar: [(0.0, 4.0), (5.0, 10.0)]")));
    EXPECT_TRUE(log.contains(QStringLiteral("Archivo reemplazado: ") + project.input()));
}

TEST(CutWorkerRun, ProgressFillsByKeptDurationThenJoinsAndReplaces)
{
    ProjectFolder project(twelve_second_clip());
    ASSERT_TRUE(project.ok());
    CutWorker job(project.input(), project.temp(QStringLiteral("_cut_tmp")), std::vector<Clip>{{0, 4}, {5, 11}});
    JobRecorder<CutWorker> recorder(job);
    ASSERT_TRUE(recorder.run());
    ASSERT_TRUE(recorder.finished() && recorder.finished()->first) << recorder.error().value_or(QString()).toStdString();

    const QString clip1 = QStringLiteral("Generando clip 1/2...");
    const QString clip2 = QStringLiteral("Generando clip 2/2...");
    const QString join = QStringLiteral("Uniendo clips seleccionados...");
    const auto steps = recorder.progress();
    ASSERT_GE(steps.size(), 8);
    EXPECT_EQ(steps.first(), std::pair(0, clip1));

    int last = 0;
    int first_of_clip2 = -1;
    int first_of_join = -1;
    qsizetype index = 0;
    for (const auto& [percent, message] : steps) {
        SCOPED_TRACE(QStringLiteral("step %1: %2 %3").arg(index).arg(percent).arg(message).toStdString());
        EXPECT_GE(percent, last);
        last = percent;
        if (message == clip1) {
            EXPECT_LE(percent, 34);  // 4 of 10 kept seconds: floor(0.4 * 85)
        } else if (message == clip2) {
            if (first_of_clip2 < 0)
                first_of_clip2 = percent;
            EXPECT_GE(percent, 34);
            EXPECT_LE(percent, 85);
        } else if (message == join) {
            if (first_of_join < 0)
                first_of_join = percent;
            EXPECT_GE(percent, 88);
            EXPECT_LE(percent, 98);
        } else {
            EXPECT_GE(index, steps.size() - 2) << "unexpected step";
        }
        ++index;
    }
    EXPECT_EQ(first_of_clip2, 34);
    EXPECT_EQ(first_of_join, 88);
    // Each tool reported at least its final moment between its start and the next step.
    EXPECT_GE(std::count_if(steps.begin(), steps.end(), [&](const auto& s) { return s.second == clip1; }), 2);
    EXPECT_EQ(steps.at(steps.size() - 3).second, join);
    EXPECT_EQ(steps.at(steps.size() - 2), std::pair(99, QStringLiteral("Reemplazando archivo original...")));
    EXPECT_EQ(steps.last(), std::pair(100, QStringLiteral("Corte completado")));
}

// The concat list is line-based and the tool resolves names in it like URLs: no folder name,
// whatever it holds, may reach the list.
TEST(CutWorkerRun, JoinsInAFolderWhoseNameHoldsQuotesLineBreaksAndUrlSigns)
{
    const QString folders[] = {
        QStringLiteral("it's Ana's project/in put"),
        QStringLiteral("line\nbreak 'quoted'/input"),
        QStringLiteral("what?#part:two %20/input"),
    };
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        ProjectFolder project(twelve_second_clip(), folder);
        ASSERT_TRUE(project.ok());
        CutWorker job(project.input(), project.temp(QStringLiteral("_cut_tmp")), std::vector<Clip>{{1, 2.5}, {6, 7}});
        JobRecorder<CutWorker> recorder(job);
        ASSERT_TRUE(recorder.run());
        ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Corte aplicado correctamente")))
            << recorder.error().value_or(QString()).toStdString();
        EXPECT_NEAR(testsupport::probe_duration(project.input()), 2.5, 0.1);
        EXPECT_TRUE(leftovers(project).isEmpty());
    }
}

// A range may start a few hundred-thousandths of a second in (a clip dragged to the first pixel
// at high zoom); the tool refuses times written with an exponent.
TEST(CutWorkerRun, AcceptsTimesBelowATenThousandth)
{
    ProjectFolder project(testsupport::clip());
    ASSERT_TRUE(project.ok());
    testsupport::LogCapture log;
    CutWorker job(project.input(), project.temp(QStringLiteral("_cut_tmp")), std::vector<Clip>{{6e-05, 2.0}});
    JobRecorder<CutWorker> recorder(job);
    ASSERT_TRUE(recorder.run());
    ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Corte aplicado correctamente")))
        << recorder.error().value_or(QString()).toStdString();
    EXPECT_NEAR(testsupport::probe_duration(project.input()), 2.0, 0.1);
    // The range takes the first picture (a picture a millisecond after a start still counts).
    EXPECT_TRUE(log.contains(QStringLiteral(" -ss 0.0 -i ")));
    EXPECT_TRUE(log.contains(QStringLiteral(" -t 1.99994 ")));
    EXPECT_FALSE(log.contains(QStringLiteral("e-0")));
}

// Failures before the replacement end with `error` and leave the input as it was.
TEST(CutWorkerRun, FailuresReportTheirTextAndLeaveTheInputAlone)
{
    struct Case {
        const char* name;
        QVariantList ranges;
        QString expected;
        bool stop_in_first_tool = false;
        bool without_tools = false;
    };
    const Case cases[] = {
        {"no valid range", {pair(3, 3), pair(4, 2), QVariantList{1.0, 2.0, 3.0}},
            QStringLiteral("No hay clips válidos para aplicar.")},
        {"range past the end", {pair(1, 2), pair(20, 25)},
            QStringLiteral("Error durante el corte: No se pudo generar el clip temporal 2.")},
        {"stopped between two tools", {pair(1, 2), pair(3, 4)},
            QStringLiteral("Error durante el corte: Corte cancelado por el usuario"), true},
        {"no ffmpeg", {pair(1, 2)}, QStringLiteral("Error durante el corte: FFmpeg no encontrado"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder project(twelve_second_clip());
        ASSERT_TRUE(project.ok());
        const QByteArray before = jobstest::file_hash(project.input());
        testsupport::LogCapture log;
        std::optional<jobstest::FakeTools> tools;
        if (c.without_tools)
            tools.emplace(QByteArray(), QByteArray());
        // A tool that has done its work when the stop comes and ends cleanly on the runner's
        // terminate: the job notices the request only before its next tool. It reports its
        // moment once it is ready for the signal.
        if (c.stop_in_first_tool)
            tools.emplace(QByteArrayLiteral("sleep 30 &\ntrap 'kill $!; exit 0' TERM\n"
                                            "for last; do :; done\nprintf 'clip' > \"$last\"\n"
                                            "printf 'frame=1 time=00:00:01.00\\n' >&2\nwait\n"),
                QByteArray());
        CutWorker job(project.input(), project.temp(QStringLiteral("_cut_tmp")), c.ranges);
        JobRecorder<CutWorker> recorder(job);
        if (c.stop_in_first_tool) {
            QObject::connect(&job, &CutWorker::progress, &job, [&job](int percent, const QString& message) {
                if (message == QStringLiteral("Generando clip 1/2...") && percent > 0)
                    job.stop();
            }, Qt::DirectConnection);
        }
        ASSERT_TRUE(recorder.run());

        EXPECT_TRUE(recorder.ended_once());
        EXPECT_EQ(recorder.finished_count(), 0);
        ASSERT_TRUE(recorder.error());
        EXPECT_TRUE(recorder.error()->startsWith(c.expected)) << recorder.error()->toStdString();
        EXPECT_EQ(jobstest::file_hash(project.input()), before);
        EXPECT_FALSE(QFileInfo::exists(job.work_dir()));
        if (c.ranges.size() == 3) {  // nothing valid: no tool ever ran
            EXPECT_FALSE(log.contains(QStringLiteral("Ejecutando")));
        }
    }
}

TEST(CutWorkerRun, StopWhileTheSecondClipRendersEndsWithTheRunnersText)
{
    const QString source = testsupport::clip({640, 480, 30.0, 25, true, QStringLiteral("long")});
    ProjectFolder project(source);
    ASSERT_TRUE(project.ok());
    const QByteArray before = jobstest::file_hash(project.input());

    CutWorker job(project.input(), project.temp(QStringLiteral("_cut_tmp")), std::vector<Clip>{{0, 0.5}, {1, 30}});
    JobRecorder<CutWorker> recorder(job);
    // The first report of clip 2 comes before its tool starts; the second one is the tool's own
    // status line, so the tool is running when the stop arrives.
    std::atomic<int> clip2_reports = 0;
    QObject::connect(&job, &CutWorker::progress, &job, [&](int, const QString& message) {
        if (message == QStringLiteral("Generando clip 2/2...") && ++clip2_reports == 2)
            job.stop();
    }, Qt::DirectConnection);
    ASSERT_TRUE(recorder.run());

    EXPECT_GE(clip2_reports.load(), 2);
    EXPECT_TRUE(recorder.ended_once());
    ASSERT_TRUE(recorder.error());
    EXPECT_TRUE(recorder.error()->startsWith(QStringLiteral("Error durante el corte: Error ejecutando FFmpeg: ")))
        << recorder.error()->toStdString();
    EXPECT_FALSE(QFileInfo::exists(job.work_dir()));
    EXPECT_FALSE(QFileInfo::exists(job.temp_path()));
    EXPECT_EQ(jobstest::file_hash(project.input()), before);
    EXPECT_TRUE(jobstest::decodes_cleanly(project.input()));
}
