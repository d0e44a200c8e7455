#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/jobs/CropWorker.h"
#include "core/jobs/CutWorker.h"
#include "core/store/FileReplace.h"
#include "JobRecorder.h"
#include "JobsTestSupport.h"
#include "TestSupport.h"

using jobstest::ImmutableGuard;
using jobstest::JobRecorder;
using jobstest::ProjectFolder;

// How a refused replacement is made real. Tests run as root, so permission bits stop nothing:
// - the immutable attribute (FS_IMMUTABLE_FL) on the input makes the kernel refuse to rename
//   another file over it, to root as well, while the input stays whole in its place: the
//   counterpart of a media player that still holds the file on Windows (EPERM, so it is tried
//   again);
// - a non-empty directory put at the input's name makes the rename fail for good (EISDIR).
// Both are put in place on the job's own thread from its report just before the replacement
// ("Reemplazando archivo original..." / "Crop completado, reemplazando archivo..."), so
// nothing in the program needs a test hook.

namespace {

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_all(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

bool immutable_supported(const QString& folder)
{
    const QString probe = QDir(folder).filePath(QStringLiteral("immutable_probe"));
    write_all(probe, "x");
    const bool supported = jobstest::set_immutable(probe, true);
    jobstest::set_immutable(probe, false);
    QFile::remove(probe);
    return supported;
}

enum class Fault { held_throughout, held_one_second, directory };

// What distinguishes the two jobs for these tests.
struct JobKind {
    const char* name;
    QString temp_stem;
    int replace_percent;        // the report that comes right before the replacement
    QString gave_up_line;       // the error line after the last refused try
    std::function<void(const ProjectFolder&, const QString& result)> check_result;
};

template <typename Job>
void run_with_fault(const JobKind& kind, Fault fault, std::function<std::unique_ptr<Job>(const ProjectFolder&)> make)
{
    SCOPED_TRACE(kind.name);
    ProjectFolder project(testsupport::clip({320, 240, 4.0, 25, true, {}}));
    ASSERT_TRUE(project.ok());
    if (fault != Fault::directory && !immutable_supported(project.input_dir()))
        GTEST_SKIP() << "the file system does not support the immutable attribute";
    const QByteArray before = jobstest::file_hash(project.input());
    testsupport::LogCapture log;

    std::unique_ptr<Job> job = make(project);
    JobRecorder<Job> recorder(*job);
    std::unique_ptr<ImmutableGuard> hold;
    std::thread release;
    const QString displaced = QDir(project.input()).filePath(QStringLiteral("original.mp4"));
    QObject::connect(job.get(), &Job::progress, job.get(), [&](int percent, const QString&) {
        if (percent != kind.replace_percent)
            return;
        if (fault == Fault::directory) {
            const QString aside = project.input() + QStringLiteral(".aside");
            QFile::rename(project.input(), aside);
            QDir().mkpath(project.input());
            QFile::rename(aside, displaced);
            return;
        }
        hold = std::make_unique<ImmutableGuard>(project.input());
        if (fault == Fault::held_one_second) {
            release = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                hold->release();
            });
        }
    }, Qt::DirectConnection);
    ASSERT_TRUE(recorder.run());
    if (release.joinable())
        release.join();
    if (hold) {
        EXPECT_TRUE(hold->active() || fault == Fault::held_one_second);
        hold.reset();
    }

    EXPECT_TRUE(recorder.ended_once());
    const int warnings = static_cast<int>(log.lines().filter(QStringLiteral("Archivo bloqueado, reintentando en 0.5s")).size());
    switch (fault) {
    case Fault::held_throughout:
        EXPECT_EQ(recorder.finished(), std::pair(false, QStringLiteral("Error al reemplazar el archivo original")));
        EXPECT_EQ(warnings, 4);
        for (int n = 1; n <= 4; ++n)
            EXPECT_TRUE(log.contains(QStringLiteral("(intento %1/5)...").arg(n)));
        EXPECT_TRUE(log.contains(kind.gave_up_line));
        // The project's video is still the old file, whole; the result waits under its own name.
        EXPECT_EQ(jobstest::file_hash(project.input()), before);
        EXPECT_TRUE(jobstest::decodes_cleanly(project.input()));
        kind.check_result(project, project.temp(kind.temp_stem));
        break;
    case Fault::held_one_second:
        ASSERT_TRUE(recorder.finished());
        EXPECT_TRUE(recorder.finished()->first) << recorder.finished()->second.toStdString();
        EXPECT_GE(warnings, 1);
        EXPECT_LE(warnings, 4);
        EXPECT_FALSE(QFileInfo::exists(project.temp(kind.temp_stem)));
        kind.check_result(project, project.input());
        break;
    case Fault::directory:
        EXPECT_EQ(recorder.finished(), std::pair(false, QStringLiteral("Error al reemplazar el archivo original")));
        EXPECT_EQ(warnings, 0);
        EXPECT_TRUE(log.contains(QStringLiteral("Error reemplazando archivo: ")));
        // Whatever stands at the input's name is left as it was.
        EXPECT_EQ(jobstest::file_hash(displaced), before);
        kind.check_result(project, project.temp(kind.temp_stem));
        break;
    }
}

const JobKind cut_kind{"cut", QStringLiteral("_cut_tmp"), 99, QStringLiteral("No se pudo eliminar el archivo original: "),
    [](const ProjectFolder& project, const QString& result) {
        EXPECT_NEAR(testsupport::probe_duration(result), 2.0, 0.1);
        EXPECT_TRUE(jobstest::decodes_cleanly(result));
        EXPECT_FALSE(QFileInfo::exists(QDir(project.input_dir()).filePath(QStringLiteral("_cut_segments_tmp"))));
    }};

const JobKind crop_kind{"crop", QStringLiteral("_crop_tmp"), 90,
    QStringLiteral("Error: No se pudo eliminar el archivo después de 5 intentos: "),
    [](const ProjectFolder&, const QString& result) {
        EXPECT_EQ(testsupport::probe_value(result, QStringLiteral("stream=width,height")), QStringLiteral("160\n120"));
        EXPECT_TRUE(jobstest::decodes_cleanly(result));
    }};

std::unique_ptr<CutWorker> make_cut(const ProjectFolder& project)
{
    return std::make_unique<CutWorker>(project.input(), project.temp(QStringLiteral("_cut_tmp")), std::vector<Clip>{{0.5, 1.5}, {2, 3}});
}

std::unique_ptr<CropWorker> make_crop(const ProjectFolder& project)
{
    return std::make_unique<CropWorker>(project.input(), project.temp(QStringLiteral("_crop_tmp")), 80, 60, 160, 120);
}

} // namespace

TEST(ReplaceFile, PutsTheNewFileInPlaceInOneStep)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("new"));
    const QString to = dir.filePath(QStringLiteral("old"));

    write_all(from, "new bytes");
    write_all(to, "old bytes");
    QString error;
    EXPECT_EQ(replace_file_atomically(from, to, &error), ReplaceStatus::replaced);
    EXPECT_EQ(read_all(to), QByteArray("new bytes"));
    EXPECT_FALSE(QFileInfo::exists(from));

    // A missing target is simply created.
    write_all(from, "again");
    QFile::remove(to);
    EXPECT_EQ(replace_file_atomically(from, to, &error), ReplaceStatus::replaced);
    EXPECT_EQ(read_all(to), QByteArray("again"));

    // A missing source changes nothing.
    EXPECT_EQ(replace_file_atomically(from, to, &error), ReplaceStatus::failed);
    EXPECT_TRUE(error.contains(from)) << error.toStdString();
    EXPECT_EQ(read_all(to), QByteArray("again"));
}

TEST(ReplaceFile, RefusalsLeaveBothFilesAsTheyWere)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("new"));
    const QString to = dir.filePath(QStringLiteral("old"));
    write_all(from, "new bytes");

    // A directory in the way is a lasting refusal.
    QDir().mkpath(to + QStringLiteral("/inside"));
    QString error;
    EXPECT_EQ(replace_file_atomically(from, to, &error), ReplaceStatus::failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(to + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(read_all(from), QByteArray("new bytes"));
    QDir(to).removeRecursively();

    // A target that may not change is worth another try later.
    write_all(to, "old bytes");
    ImmutableGuard hold(to);
    if (!hold.active())
        GTEST_SKIP() << "the file system does not support the immutable attribute";
    EXPECT_EQ(replace_file_atomically(from, to, &error), ReplaceStatus::locked);
    EXPECT_EQ(read_all(to), QByteArray("old bytes"));
    EXPECT_EQ(read_all(from), QByteArray("new bytes"));
    hold.release();
    EXPECT_EQ(replace_file_atomically(from, to, &error), ReplaceStatus::replaced);
    EXPECT_EQ(read_all(to), QByteArray("new bytes"));
}

// A target held for the whole retry period: five tries 0.5 s apart, then the job gives up and
// the old video stays whole under its name.
TEST(JobReplacement, HeldThroughoutKeepsTheOriginal)
{
    run_with_fault<CutWorker>(cut_kind, Fault::held_throughout, make_cut);
    run_with_fault<CropWorker>(crop_kind, Fault::held_throughout, make_crop);
}

// Held for about a second: warnings, then a later try succeeds.
TEST(JobReplacement, HeldForASecondSucceedsOnALaterTry)
{
    run_with_fault<CutWorker>(cut_kind, Fault::held_one_second, make_cut);
    run_with_fault<CropWorker>(crop_kind, Fault::held_one_second, make_crop);
}

// A lasting refusal is reported at once, without retries.
TEST(JobReplacement, DirectoryInTheWayFailsWithoutRetrying)
{
    run_with_fault<CutWorker>(cut_kind, Fault::directory, make_cut);
    run_with_fault<CropWorker>(crop_kind, Fault::directory, make_crop);
}
