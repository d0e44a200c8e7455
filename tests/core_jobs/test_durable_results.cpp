#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include "core/jobs/CropWorker.h"
#include "core/jobs/CutWorker.h"
#include "JobRecorder.h"
#include "JobsTestSupport.h"
#include "TestSupport.h"

using jobstest::FakeTools;
using jobstest::JobRecorder;
using jobstest::ProjectFolder;

// What a destructive job leaves when it cannot finish: the input as it was, an error, and no
// full-size temporary, removed before the job reports.

namespace {

// A 20-s source at 50 pictures a second: its re-encoded result carries an index (the MP4's moov,
// written last) of some 30 kB, large enough to let a disk run out exactly while it is written.
QString dense_clip()
{
    return testsupport::clip({320, 240, 20.0, 50, true, QStringLiteral("dense")});
}

qint64 free_bytes(const QString& folder)
{
    const QStorageInfo disk(folder);
    return disk.isValid() ? disk.bytesAvailable() : -1;
}

// The size of the top-level "moov" box of an MP4, 0 when there is none.
qint64 index_size(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 at = 0;
    while (at + 8 <= file.size()) {
        file.seek(at);
        const QByteArray head = file.read(8);
        qint64 size = (static_cast<qint64>(static_cast<unsigned char>(head[0])) << 24)
            | (static_cast<unsigned char>(head[1]) << 16) | (static_cast<unsigned char>(head[2]) << 8)
            | static_cast<unsigned char>(head[3]);
        if (size == 1) {
            const QByteArray large = file.read(8);
            size = 0;
            for (const char byte : large)
                size = (size << 8) | static_cast<unsigned char>(byte);
        }
        if (head.mid(4, 4) == "moov")
            return size;
        if (size < 8)
            return 0;
        at += size;
    }
    return 0;
}

// Samples a folder's free space every millisecond while alive; the least seen.
class FreeSpaceWatch {
public:
    explicit FreeSpaceWatch(QString folder) : m_folder(std::move(folder)), m_thread([this] { watch(); }) {}
    ~FreeSpaceWatch() { stop(); }
    FreeSpaceWatch(const FreeSpaceWatch&) = delete;
    FreeSpaceWatch& operator=(const FreeSpaceWatch&) = delete;

    qint64 stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_least;
    }

private:
    void watch()
    {
        while (!m_stop) {
            const qint64 now = free_bytes(m_folder);
            if (now >= 0)
                m_least = std::min(m_least.load(), now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    QString m_folder;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_least = std::numeric_limits<qint64>::max();
    std::thread m_thread;
};

// Leaves `bytes` free on the small disk at `folder` by writing a filler file; false when it cannot.
bool leave_free(const QString& folder, qint64 bytes)
{
    const qint64 page = 4096;
    const qint64 filler = (free_bytes(folder) - bytes) / page * page;
    if (filler < 0)
        return false;
    QFile file(QDir(folder).filePath(QStringLiteral("filler")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(page, 'x');
    for (qint64 written = 0; written < filler; written += page) {
        if (file.write(block) != page)
            return false;
    }
    return file.flush();
}

// A project's input folder on a small disk of its own, holding a copy of `source`.
struct ProjectOnSmallDisk {
    ProjectOnSmallDisk(const QString& source, qint64 disk_bytes)
        : disk(dir.filePath(QStringLiteral("disk")), disk_bytes),
          input_dir(QDir(dir.filePath(QStringLiteral("disk"))).filePath(QStringLiteral("project/input")))
    {
        if (disk.mounted())
            copied = QDir().mkpath(input_dir) && QFile::copy(source, input());
    }
    QString input() const { return QDir(input_dir).filePath(QStringLiteral("video.mp4")); }
    QString temp(const QString& stem) const { return QDir(input_dir).filePath(stem + QStringLiteral(".mp4")); }
    QString root() const { return dir.filePath(QStringLiteral("disk")); }
    QStringList job_files() const
    {
        return QDir(input_dir).entryList({QStringLiteral("_cut_*"), QStringLiteral("_crop_*")}, QDir::AllEntries | QDir::Hidden);
    }

    QTemporaryDir dir;
    testsupport::SmallDisk disk;
    QString input_dir;
    bool copied = false;
};

// One destructive job on a project: how to make it and what it reports.
struct JobRun {
    bool success = false;
    QString report;        // the finished message or the error
    QString tool_output;   // what the failing tool wrote
    bool temp_at_report = true;  // whether temp_path existed when the final report came
};

template <typename Job>
JobRun run_job(Job& job)
{
    JobRun run;
    const QString temp = job.temp_path();
    // Looked at on the job's thread, at the very moment of the report.
    QObject::connect(&job, &Job::finished, &job, [&run, temp](bool, const QString&) {
        run.temp_at_report = QFileInfo::exists(temp);
    }, Qt::DirectConnection);
    QObject::connect(&job, &Job::error, &job, [&run, temp](const QString&) {
        run.temp_at_report = QFileInfo::exists(temp);
    }, Qt::DirectConnection);
    JobRecorder<Job> recorder(job);
    EXPECT_TRUE(recorder.run());
    EXPECT_TRUE(recorder.ended_once());
    if (const auto finished = recorder.finished()) {
        run.success = finished->first;
        run.report = finished->second;
    } else {
        run.report = recorder.error().value_or(QString());
    }
    run.tool_output = job.tool_output();
    return run;
}

using JobStarter = std::function<JobRun(const QString& input, const QString& temp)>;

JobRun run_crop(const QString& input, const QString& temp)
{
    CropWorker job(input, temp, 80, 60, 160, 120);
    return run_job(job);
}

JobRun run_exact_cut(const QString& input, const QString& temp)
{
    CutWorker job(input, temp, std::vector<Clip>{{2.0, 8.0}, {11.0, 17.0}}, CutWorker::Mode::exact);
    return run_job(job);
}

}  // namespace

// The disk runs out while the result's index is written: ffmpeg 5.1 may exit with 0 then. The job
// must report an error naming the full disk, keep the input byte for byte and leave no temporary.
TEST(DiskFullWhileTheIndexIsWritten, TheJobFailsAndTheVideoStaysAsItWas)
{
    const QString source = dense_clip();
    ASSERT_FALSE(source.isEmpty());
    const qint64 disk_bytes = 3 * QFileInfo(source).size() + 16 * 1024 * 1024;

    struct Case {
        const char* name;
        QString stem;
        JobStarter start;
    };
    const Case cases[] = {
        {"crop", QStringLiteral("_crop_tmp"), run_crop},
        {"exact cut", QStringLiteral("_cut_tmp"), run_exact_cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A first run on a roomy disk of the same kind shows how much room the job takes at most
        // and how large the result's index is.
        qint64 peak = 0;
        qint64 index = 0;
        {
            ProjectOnSmallDisk roomy(source, disk_bytes);
            if (!roomy.disk.mounted())
                GTEST_SKIP() << roomy.disk.skip_reason().toStdString();
            ASSERT_TRUE(roomy.copied);
            const qint64 before = free_bytes(roomy.root());
            FreeSpaceWatch watch(roomy.root());
            const JobRun measured = c.start(roomy.input(), roomy.temp(c.stem));
            const qint64 least = watch.stop();
            ASSERT_TRUE(measured.success) << measured.report.toStdString();
            peak = before - least;
            index = index_size(roomy.input());
        }
        ASSERT_GT(index, 8 * 1024) << "the result's index is too small to run out of room inside it";

        // The same job with room for all but half of the index.
        ProjectOnSmallDisk project(source, disk_bytes);
        ASSERT_TRUE(project.copied);
        ASSERT_TRUE(leave_free(project.root(), peak - index / 2));
        const QByteArray before = jobstest::file_hash(project.input());
        testsupport::LogCapture log;
        const JobRun run = c.start(project.input(), project.temp(c.stem));

        EXPECT_FALSE(run.success);
        EXPECT_TRUE(run.report.contains(QStringLiteral("No queda espacio en el disco"))) << run.report.toStdString();
        // The room ran out while the index was written, not before.
        EXPECT_TRUE(run.tool_output.contains(QStringLiteral("Error writing trailer"))
            || run.tool_output.contains(QStringLiteral("Error closing file")))
            << run.tool_output.toStdString();
        EXPECT_EQ(jobstest::file_hash(project.input()), before);
        EXPECT_FALSE(run.temp_at_report);
        EXPECT_EQ(project.job_files(), QStringList());
        EXPECT_FALSE(log.contains(QStringLiteral("Archivo reemplazado")));
    }
}

// A tool that writes something unreadable and exits with 0: the check of the result refuses it.
// A tool stopped midway: the run is cancelled. Either way the temporary is gone when the job reports.
TEST(JobLeftovers, ACancelledCropAndAFailedCutLeaveNoTemporary)
{
    const QString source = testsupport::clip({320, 240, 12.0, 25, true, {}});
    ASSERT_FALSE(source.isEmpty());

    {
        SCOPED_TRACE("failed cut: the tool exits with 0 but writes no video");
        ProjectFolder project(source);
        ASSERT_TRUE(project.ok());
        const QByteArray before = jobstest::file_hash(project.input());
        FakeTools tools("for last; do :; done\nhead -c 200000 /dev/zero > \"$last\"\nexit 0\n", FakeTools::real());
        CutWorker job(project.input(), project.temp(QStringLiteral("_cut_tmp")), std::vector<Clip>{{1.0, 5.0}},
            CutWorker::Mode::exact);
        const JobRun run = run_job(job);
        EXPECT_FALSE(run.success);
        EXPECT_TRUE(run.report.contains(QStringLiteral("El archivo final no es válido"))) << run.report.toStdString();
        EXPECT_FALSE(run.temp_at_report);
        EXPECT_FALSE(QFileInfo::exists(job.temp_path()));
        EXPECT_EQ(jobstest::file_hash(project.input()), before);
    }
    {
        SCOPED_TRACE("cancelled crop: the tool has written part of the result");
        ProjectFolder project(source);
        ASSERT_TRUE(project.ok());
        const QByteArray before = jobstest::file_hash(project.input());
        FakeTools tools("for last; do :; done\nhead -c 500000 /dev/zero > \"$last\"\n"
                        "printf 'frame=1 time=00:00:01.00 bitrate=1\\r' >&2\nwhile :; do sleep 0.05; done\n",
            FakeTools::real());
        CropWorker job(project.input(), project.temp(QStringLiteral("_crop_tmp")), 0, 0, 160, 120);
        std::atomic<bool> written = false;
        QObject::connect(&job, &CropWorker::progress, &job, [&](int, const QString& message) {
            if (message.startsWith(QStringLiteral("Cropeando video")))
                written = true;
        }, Qt::DirectConnection);
        bool temp_at_report = true;
        QObject::connect(&job, &CropWorker::finished, &job, [&](bool, const QString&) {
            temp_at_report = QFileInfo::exists(job.temp_path());
        }, Qt::DirectConnection);
        JobRecorder<CropWorker> recorder(job);
        job.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return written.load() || job.isFinished(); }, 60000));
        ASSERT_TRUE(QFileInfo::exists(job.temp_path()));
        job.stop();
        ASSERT_TRUE(recorder.wait());
        EXPECT_EQ(recorder.finished(), std::pair(false, QStringLiteral("Crop cancelado por el usuario")));
        EXPECT_FALSE(temp_at_report);
        EXPECT_FALSE(QFileInfo::exists(job.temp_path()));
        EXPECT_EQ(jobstest::file_hash(project.input()), before);
    }
}
