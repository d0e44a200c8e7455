#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QMediaPlayer>

#include "ProjectTestWindow.h"
#include "core/base/Logger.h"
#include "core/platform/Runtime.h"
#include "core/store/ProjectManager.h"
#include "ui/controllers/EditController.h"
#include "ui/controllers/ProjectController.h"
#include "ui/shell/BackgroundCall.h"
#include "ui/export/ExportPreviewWindow.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/timeline/CutConfirmDialog.h"

using projecttest::WindowFixture;

namespace {

// Every ffprobe run takes this much longer than it would.
constexpr int kProbeDelayMs = 3000;
// The longest the GUI thread may go without serving its timers while a probe runs. A wait for
// the tool in the GUI thread shows up as a gap of the whole delay.
constexpr qint64 kLongestAllowedGapMs = 1500;

// A tools folder whose ffprobe sleeps before it runs the real one, made the program's own for
// the object's lifetime; ffmpeg is the real one.
class SlowProbeTools {
public:
    SlowProbeTools()
    {
        const QString bin = QDir(m_dir.path()).filePath(QStringLiteral("tools/ffmpeg/bin"));
        QDir().mkpath(bin);
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        ready = !ffmpeg.isEmpty() && !ffprobe.isEmpty() && QFile::link(ffmpeg, bin + QStringLiteral("/ffmpeg"));
        QFile script(bin + QStringLiteral("/ffprobe"));
        ready = ready && script.open(QIODevice::WriteOnly);
        if (ready) {
            script.write(QStringLiteral("#!/bin/sh\nsleep %1\nexec '%2' \"$@\"\n")
                             .arg(static_cast<double>(kProbeDelayMs) / 1000.0)
                             .arg(ffprobe)
                             .toUtf8());
            script.close();
            script.setPermissions(script.permissions() | QFile::ExeOwner | QFile::ExeUser);
        }
        runtime::Override forced;
        forced.base_dir = m_dir.path();
        runtime::set_override(forced);
    }
    ~SlowProbeTools() { runtime::clear_override(); }
    SlowProbeTools(const SlowProbeTools&) = delete;
    SlowProbeTools& operator=(const SlowProbeTools&) = delete;

    bool ready = false;

private:
    QTemporaryDir m_dir;
};

// Watches the GUI thread's event loop through a 10-ms timer: the longest stretch without a tick,
// and whether the busy cursor was up at some tick.
class LoopWatch {
public:
    LoopWatch()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            note_gap();
            ++ticks;
            if (const QCursor* cursor = QGuiApplication::overrideCursor(); cursor && cursor->shape() == Qt::BusyCursor)
                saw_busy_cursor = true;
        });
        m_clock.start();
        m_timer.start();
        // What the program logged, and when: a long gap is told by the lines logged around it.
        m_listener = get_logger().add_listener([this](Log::Level, const QString& line) {
            std::lock_guard lock(m_lines_mutex);
            m_lines.emplace_back(m_clock.elapsed(), line);
        });
    }
    ~LoopWatch() { get_logger().remove_listener(m_listener); }
    LoopWatch(const LoopWatch&) = delete;
    LoopWatch& operator=(const LoopWatch&) = delete;

    // Ends the watch: the stretch since the last tick counts too.
    void stop()
    {
        note_gap();
        m_timer.stop();
        elapsed_ms = m_clock.elapsed();
        get_logger().remove_listener(m_listener);
    }

    // The lines logged from just before the longest gap to its end.
    std::string lines_around_longest_gap() const
    {
        std::lock_guard lock(m_lines_mutex);
        std::string text;
        for (const auto& [at, line] : m_lines) {
            if (at >= m_longest_gap_start - 20 && at <= m_longest_gap_start + longest_gap_ms + 20)
                text += std::to_string(at) + " ms: " + line.toStdString() + "\n";
        }
        return text;
    }

    int ticks = 0;
    qint64 longest_gap_ms = 0;
    qint64 elapsed_ms = 0;
    bool saw_busy_cursor = false;

private:
    void note_gap()
    {
        const qint64 now = m_clock.elapsed();
        if (now - m_last > longest_gap_ms) {
            longest_gap_ms = now - m_last;
            m_longest_gap_start = m_last;
        }
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest_gap_start = 0;
    int m_listener = 0;
    mutable std::mutex m_lines_mutex;
    std::vector<std::pair<qint64, QString>> m_lines;
};

class GuiThreadWaitTest : public ::testing::Test, public WindowFixture { };

struct WaitCase {
    const char* name;
    // Runs before the watch starts: the state the flow meets in the program.
    std::function<void(GuiThreadWaitTest&)> prepare;
    // Runs with the slowed tools; returns a failure text, empty when the flow ended as it should.
    std::function<QString(GuiThreadWaitTest&)> act;
};

} // namespace

// The flows that need an answer from ffprobe before they go on: none waits for it in place. The
// GUI thread keeps serving its events (the media backend starts its picture through them) while
// the tool runs, the cursor says the program is busy, and each flow goes on once the answer is
// there and ends as it did.
TEST_F(GuiThreadWaitTest, TheEventLoopTurnsWhileFfprobeRuns)
{
    const QString clip = testsupport::clip();
    new_project(clip);
    ASSERT_TRUE(window.session().current_project());
    stop_thumbnails();
    const QString folder = window.session().current_project()->project_path;

    const WaitCase cases[] = {
        {"new project (the picked file is probed)", nullptr,
            [&clip](GuiThreadWaitTest& test) {
                const int before = test.project_folders().size();
                test.new_project(clip);
                return test.project_folders().size() == before + 1 && test.window.session().current_metadata()
                    ? QString()
                    : QStringLiteral("no new project with metadata");
            }},
        {"opening a stored project (its video is probed)", nullptr,
            [&folder](GuiThreadWaitTest& test) {
                test.window.project_controller()->load_project_into_ui(
                    test.window.project_manager().load_project(folder));
                test.wait_idle();
                return test.window.session().current_metadata() ? QString()
                                                                : QStringLiteral("no metadata after the load");
            }},
        // The edit let go of the video before it replaced it: the player holds nothing.
        {"reload after an edit (the new video is probed)",
            [](GuiThreadWaitTest& test) {
                test.window.player()->player()->stop();
                test.window.player()->player()->setSource(QUrl());
                test.window.session().set_metadata(std::nullopt);
            },
            [](GuiThreadWaitTest& test) {
                test.window.edit_controller()->reload_project_after_crop();
                test.wait_idle();
                return test.window.session().current_metadata() ? QString()
                                                                : QStringLiteral("no metadata after the reload");
            }},
        {"export preview window (the video's length is probed)", nullptr,
            [](GuiThreadWaitTest& test) {
                ExportPreviewWindow preview(test.window.session().current_project()->input_path, &test.window);
                test.wait_idle();
                preview.update_progress(1.0);
                const QString times = preview.findChild<QLabel*>(QStringLiteral("time_label"))->text();
                return times == QStringLiteral("00:01 / 00:04") ? QString()
                                                               : QStringLiteral("the length was not known: ") + times;
            }},
        {"cut confirmation (the key frames are read first)", nullptr,
            [](GuiThreadWaitTest& test) {
                bool offered = false;
                test.prompts.dialog_handler = [&offered](QDialog& dialog) {
                    if (auto* confirm = qobject_cast<CutConfirmDialog*>(&dialog)) {
                        // The lossless choice exists only once the key frames are known.
                        confirm->set_lossless(true);
                        offered = confirm->lossless();
                    }
                    dialog.reject();
                };
                const int before = test.prompts.dialogs_run;
                test.window.edit_controller()->on_apply_destructive_cut({{0.5, 1.5}, {2.2, 3.2}});
                test.wait_idle();
                test.prompts.dialog_handler = nullptr;
                if (test.prompts.dialogs_run != before + 1)
                    return QStringLiteral("the confirmation was not shown");
                return offered ? QString() : QStringLiteral("the lossless cut was not offered");
            }},
    };

    for (const WaitCase& wait_case : cases) {
        SCOPED_TRACE(wait_case.name);
        SlowProbeTools tools;
        ASSERT_TRUE(tools.ready);
        if (wait_case.prepare)
            wait_case.prepare(*this);
        LoopWatch watch;
        const QString failure = wait_case.act(*this);
        watch.stop();
        stop_thumbnails();

        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_TRUE(prompts.boxes_of(QStringLiteral("critical")).isEmpty())
            << prompts.boxes_of(QStringLiteral("critical")).value(0).text.toStdString();
        // The slowed tool was on the path: the flow lasted at least as long as its delay.
        EXPECT_GE(watch.elapsed_ms, kProbeDelayMs);
        EXPECT_LT(watch.longest_gap_ms, kLongestAllowedGapMs) << "ticks: " << watch.ticks << "; logged meanwhile:\n"
                                                              << watch.lines_around_longest_gap();
        EXPECT_TRUE(watch.saw_busy_cursor);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

// A probe that fails off the GUI thread reaches the user as before: the error box, no project.
TEST_F(GuiThreadWaitTest, AProbeFailureStillShowsItsBox)
{
    const QString fake = work.file(QStringLiteral("not_a_video.mp4"));
    {
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is text, not video");
    }
    SlowProbeTools tools;
    ASSERT_TRUE(tools.ready);
    new_project(fake);
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("critical"));
    EXPECT_TRUE(prompts.boxes[0].text.startsWith(QStringLiteral("No se pudo procesar el video:\n")));
    EXPECT_TRUE(project_folders().isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// While a cut waits for its key frames, a dropped video, the command line's video and one handed
// over by a later start are all refused with the reason; the cut then runs on the video it began
// with, and no other project appears.
TEST_F(GuiThreadWaitTest, NothingStartsWhileACutWaitsForItsKeyFrames)
{
    const QString clip = testsupport::clip();
    const QString other = testsupport::clip(testsupport::ClipOptions{320, 240, 6.0, 25, true, QStringLiteral("other")});
    new_project(clip);
    stop_thumbnails();
    window.show();
    const std::shared_ptr<Project> project = window.session().current_project();
    ASSERT_TRUE(project);
    bool confirmed = false;
    prompts.dialog_handler = [&confirmed](QDialog& dialog) {
        confirmed = qobject_cast<CutConfirmDialog*>(&dialog) != nullptr;
        dialog.accept();
    };

    {
        SlowProbeTools tools;
        ASSERT_TRUE(tools.ready);
        window.edit_controller()->on_apply_destructive_cut({{0.5, 1.5}});
        ASSERT_EQ(window.session().operation(), Operation::cutting);
        ASSERT_GT(background::running_count(), 0);

        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(other)});
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        window.open_video_when_shown(other);
        window.receive_launch(other);
        QTest::qWait(300);
        EXPECT_GT(background::running_count(), 0) << "the key frames are still being read";
        EXPECT_EQ(window.footer_notice_label()->text(), QStringLiteral("Se está cortando el video: espera a que termine."));
        EXPECT_EQ(window.session().current_project(), project);
        EXPECT_FALSE(confirmed);
        // The key-frame read has its tool already: the rest of the cut may use the quick one.
    }
    wait_idle();
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(prompts.boxes_of(QStringLiteral("critical")).isEmpty())
        << prompts.boxes_of(QStringLiteral("critical")).value(0).text.toStdString();
    EXPECT_EQ(project_folders().size(), 1);
    EXPECT_EQ(window.session().current_project(), project);
    EXPECT_NEAR(testsupport::probe_value(project->input_path, QStringLiteral("stream=duration")).toDouble(), 1.0, 0.1);
}
