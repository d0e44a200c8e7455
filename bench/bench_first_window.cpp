// Time to the first window: the real program started in a folder whose projects folder holds a
// thousand projects and one project file of 200 MB, from the process's start until its first
// window (the splash) is on screen, and until the main window is. Nothing in the projects folder
// may hold the first window back: the clean-up of earlier runs' leftovers runs after it.
// Target: the first window within 1 s on the reference machine, whatever the folder holds.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

constexpr double TARGET_FIRST_WINDOW_MS = 1000.0;
constexpr int PROJECTS = 1000;
constexpr qint64 LARGE_PROJECT_FILE_BYTES = 200LL * 1024 * 1024;
constexpr int RUNS = 3;
constexpr int START_TIMEOUT_MS = 120000;

bool write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The crowded projects folder.
bool fill_projects_folder(const QString& root)
{
    const QDir base(root);
    for (int i = 0; i < PROJECTS; ++i) {
        const QString name = QStringLiteral("project_20240101_%1").arg(i, 6, 10, QLatin1Char('0'));
        const QString folder = base.filePath(QStringLiteral("work/projects/") + name);
        if (!write_file(folder + QStringLiteral("/project.json"),
                QStringLiteral(R"({"name": "%1", "input_path": "work/projects/%1/input/video.mp4"})").arg(name).toUtf8())
            || !write_file(folder + QStringLiteral("/input/video.mp4"), "a video"))
            return false;
    }
    const QString large = base.filePath(QStringLiteral("work/projects/project_20231231_235959"));
    QDir().mkpath(large + QStringLiteral("/input"));
    QFile file(large + QStringLiteral("/project.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(R"({"name": "project_20231231_235959", "input_path": "work/projects/project_20231231_235959/input/video.mp4", "edit_graph": {"cut_segments": [)");
    QByteArray chunk;
    while (chunk.size() < 1024 * 1024)
        chunk += "[1.25, 2.5], ";
    while (file.size() < LARGE_PROJECT_FILE_BYTES)
        file.write(chunk);
    file.write("[1.25, 2.5]]}}");
    file.close();
    return write_file(large + QStringLiteral("/input/video.mp4"), "a video");
}

// Before every start: what a killed crop left beside the large project's video, so that each
// start's clean-up has that project's file to look into.
bool leave_a_killed_crop(const QString& root)
{
    return write_file(
        QDir(root).filePath(QStringLiteral("work/projects/project_20231231_235959/input/_crop_tmp.mp4")), "left by a killed crop");
}

struct Start {
    qint64 first_window_ms = -1;
    qint64 main_window_ms = -1;
};

// One start of the program in `folder`: the times of its first window and of its main window, as
// its geometry lines report them.
std::optional<Start> time_one_start(const QString& folder)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TAVELLO_DUMP_GEOMETRY"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(folder);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    Start start;
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(TAVELLO_BINARY_PATH), QStringList());
    if (!program.waitForStarted())
        return std::nullopt;
    QByteArray pending;
    while (start.main_window_ms < 0 && clock.elapsed() < START_TIMEOUT_MS && program.state() == QProcess::Running) {
        program.waitForReadyRead(50);
        pending += program.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (!line.startsWith("TAVELLO_GEOMETRY "))
                continue;
            if (start.first_window_ms < 0)
                start.first_window_ms = clock.elapsed();
            const QJsonObject window = QJsonDocument::fromJson(line.mid(17)).object();
            if (window.value(QStringLiteral("class")).toString() == QLatin1String("MainWindow"))
                start.main_window_ms = clock.elapsed();
        }
    }
    program.terminate();
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
    }
    if (start.first_window_ms < 0 || start.main_window_ms < 0)
        return std::nullopt;
    return start;
}

double median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : static_cast<double>(values[values.size() / 2]);
}

// Starts the program RUNS times in a folder made by `fill` and prints the medians.
bool report(const char* what, bool (*fill)(const QString&), bool with_target)
{
    QTemporaryDir folder;
    if (!folder.isValid() || (fill && !fill(folder.path()))) {
        std::fprintf(stderr, "Cannot prepare the folder for %s\n", what);
        return false;
    }
    std::vector<qint64> first;
    std::vector<qint64> main_window;
    for (int run = 0; run < RUNS; ++run) {
        if (fill && !leave_a_killed_crop(folder.path()))
            return false;
        const std::optional<Start> start = time_one_start(folder.path());
        if (!start) {
            std::fprintf(stderr, "The program did not show its windows (%s)\n", what);
            return false;
        }
        first.push_back(start->first_window_ms);
        main_window.push_back(start->main_window_ms);
    }
    if (with_target)
        std::printf("First window, %s, median of %d: %.0f ms, target <= %.0f ms\n", what, RUNS, median(first),
            TARGET_FIRST_WINDOW_MS);
    else
        std::printf("First window, %s, median of %d: %.0f ms\n", what, RUNS, median(first));
    std::printf("  main window (after the splash's 1 s minimum), median: %.0f ms\n", median(main_window));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool empty = report("empty work folder", nullptr, false);
    const bool crowded = report("1000 projects and a 200 MB project.json", &fill_projects_folder, true);
    return empty && crowded ? 0 : 1;
}
