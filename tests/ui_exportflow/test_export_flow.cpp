#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "core/store/AppConfig.h"
#include "core/jobs/ExportWorker.h"
#include "core/base/Logger.h"
#include "core/platform/Platform.h"
#include "ui/export/ExportDialog.h"
#include "ui/export/ExportPreviewWindow.h"
#include "ui/export/PreviewLabel.h"
#include "ui/shell/MainWindow.h"
#include "ui/controllers/ExportController.h"

using testsupport::ClipOptions;
using testsupport::LogCapture;

namespace {

// What the test answers in the export dialog.
struct DialogAnswer {
    bool accept = true;
    QString output_name = QStringLiteral("exported_video");
    QString container = QStringLiteral("mp4");
    // The preset list's item: "original" (the copy), "lossless", "high_quality" or "light".
    QString preset = QStringLiteral("lossless");
    // Upscale to this frame size when set.
    std::optional<QSize> upscale_target;
};

// An export that keeps ffmpeg busy for a long while (a 4K upscale at the slow preset), so that it
// is surely still running when the test cancels it or closes the window.
DialogAnswer long_export()
{
    DialogAnswer answer;
    answer.output_name = QStringLiteral("long_export");
    answer.upscale_target = QSize(3840, 2160);
    return answer;
}

// The row of the open-project dialog's list that shows `folder`, or -1.
int row_showing(QListWidget* list, const QString& folder)
{
    const QString wanted = QFileInfo(folder).canonicalFilePath();
    for (int i = 0; i < list->count(); ++i)
        if (QFileInfo(list->item(i)->data(Qt::UserRole).toString()).canonicalFilePath() == wanted)
            return i;
    return -1;
}

const QStringList video_patterns{QStringLiteral("*.mp4"), QStringLiteral("*.mkv"), QStringLiteral("*.mov")};

class ExportFlowTest : public ::testing::Test {
protected:
    ExportFlowTest()
    {
        platform::set_folder_opener([this](const QString& folder, QString*) {
            opened_folders << folder;
            return true;
        });
        window.export_controller()->set_preview_close_delay(PREVIEW_CLOSE_DELAY_MS);
    }
    // Short, yet long enough to tell the delayed close from an immediate one.
    static constexpr int PREVIEW_CLOSE_DELAY_MS = 1000;
    ~ExportFlowTest() override { platform::set_folder_opener({}); }

    struct DebugLogging {
        DebugLogging() { Logger::instance().setup(QString(), Log::Level::Debug); }
    } logging;
    testsupport::ScopedWorkDir work;
    testsupport::ScriptedPrompter prompts;
    QStringList opened_folders;
    AppConfig config;
    MainWindow window{config};

    // File -> New Project with `video`. Its thumbnails are stopped, so that the only job left is
    // the export under test.
    void new_project(const QString& video)
    {
        prompts.open_file_answers << video;
        window.new_action()->trigger();
        ASSERT_TRUE(testsupport::wait_for_idle(window.session()));
        ASSERT_TRUE(window.session().current_project()) << (prompts.boxes.isEmpty() ? std::string() : prompts.boxes.last().text.toStdString());
        window.stop_thumbnail_thread();
        ASSERT_TRUE(window.job_host().jobs().isEmpty());
    }

    QString exports_dir() const { return window.session().current_project()->exports_dir(); }

    QStringList exported_videos() const { return QDir(exports_dir()).entryList(video_patterns, QDir::Files); }

    // Every later export dialog is answered with `answer`.
    void answer_dialog(const DialogAnswer& answer)
    {
        prompts.dialog_handler = [answer](QDialog& shown) {
            auto* dialog = qobject_cast<ExportDialog*>(&shown);
            ASSERT_NE(dialog, nullptr);
            if (!answer.accept) {
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancel_button")), Qt::LeftButton);
                return;
            }
            dialog->findChild<QLineEdit*>(QStringLiteral("output_name_edit"))->setText(answer.output_name);
            dialog->findChild<QComboBox*>(QStringLiteral("container_combo"))->setCurrentText(answer.container);
            auto* upscale = dialog->findChild<QCheckBox*>(QStringLiteral("upscale_check"));
            // Earlier choices may have been remembered: the box is set either way.
            if (upscale->isChecked() != answer.upscale_target.has_value())
                upscale->click();
            if (answer.upscale_target) {
                dialog->findChild<QRadioButton*>(QStringLiteral("upscale_to_size_radio"))->click();
                dialog->findChild<QSpinBox*>(QStringLiteral("target_width_spin"))->setValue(answer.upscale_target->width());
                dialog->findChild<QSpinBox*>(QStringLiteral("target_height_spin"))->setValue(answer.upscale_target->height());
            }
            // Last: the upscale decides whether the copy is on the list.
            auto* presets = dialog->findChild<QComboBox*>(QStringLiteral("preset_combo"));
            ASSERT_GE(presets->findData(answer.preset), 0) << answer.preset.toStdString();
            presets->setCurrentIndex(presets->findData(answer.preset));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("primaryButton")), Qt::LeftButton);
        };
    }

    // Starts `answer`'s export through the menu action; returns its job once ffmpeg has begun to
    // write the output file.
    QPointer<QThread> start_running_export(const DialogAnswer& answer)
    {
        answer_dialog(answer);
        window.export_action()->trigger();
        QPointer<QThread> job = window.job_host().job(JobHost::Role::export_video);
        EXPECT_FALSE(job.isNull());
        EXPECT_TRUE(QTest::qWaitFor([this] { return !exported_videos().isEmpty(); }, 60000));
        EXPECT_TRUE(job && job->isRunning()) << "the export ended before the test could act on it";
        return job;
    }

    // Waits for the final handler of the running export.
    bool wait_for_export_end(int timeout_ms = 120000)
    {
        return QTest::qWaitFor([this] { return (window.job_host().job(JobHost::Role::export_video) == nullptr); }, timeout_ms);
    }

    // What the footer says after a command.
    QString status() { return window.footer_notice_label()->text(); }
};

TEST_F(ExportFlowTest, WithoutAProjectNothingStartsAndTheFooterSaysWhy)
{
    EXPECT_FALSE(window.export_action()->isEnabled());
    window.export_controller()->start_export();

    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_EQ(status(), QStringLiteral("Abre o crea un proyecto primero."));
    EXPECT_EQ(prompts.dialogs_run, 0);
    EXPECT_TRUE((window.job_host().job(JobHost::Role::export_video) == nullptr));
    EXPECT_TRUE((window.export_preview_window() == nullptr));
}

TEST_F(ExportFlowTest, ACancelledDialogStartsNothing)
{
    new_project(testsupport::clip());
    const QString project_exports = exports_dir();
    DialogAnswer answer;
    answer.accept = false;
    answer_dialog(answer);

    // The dialog is the real one, made for this project in the window's language.
    std::optional<QString> dialog_exports;
    std::optional<int> dialog_width;
    QString dialog_title;
    const auto drive = prompts.dialog_handler;
    prompts.dialog_handler = [&](QDialog& shown) {
        if (auto* dialog = qobject_cast<ExportDialog*>(&shown)) {
            dialog_exports = dialog->exports_dir();
            dialog_width = dialog->metadata() ? std::optional<int>(dialog->metadata()->width) : std::nullopt;
            dialog_title = dialog->windowTitle();
            EXPECT_EQ(dialog->parentWidget(), &window);
        }
        drive(shown);
    };
    window.export_action()->trigger();

    EXPECT_EQ(prompts.dialogs_run, 1);
    EXPECT_EQ(dialog_exports, project_exports);
    EXPECT_EQ(dialog_width, 320);
    EXPECT_EQ(dialog_title, QStringLiteral("Exportar Video"));
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_TRUE((window.job_host().job(JobHost::Role::export_video) == nullptr));
    EXPECT_TRUE((window.export_preview_window() == nullptr));
    EXPECT_TRUE(window.findChildren<ExportPreviewWindow*>().isEmpty());
    EXPECT_TRUE(window.job_host().jobs().isEmpty());
    EXPECT_TRUE(window.export_action()->isEnabled());
    QTest::qWait(300);
    EXPECT_TRUE(!QFileInfo::exists(project_exports) || QDir(project_exports).isEmpty());
    EXPECT_TRUE(opened_folders.isEmpty());
}

TEST_F(ExportFlowTest, ASuccessfulExportReportsOpensTheFolderAndClosesThePreviewLater)
{
    new_project(testsupport::clip());
    // A crop in the project's edit graph: the job must export through the project's own chain.
    window.session().current_project()->edit_graph.crop = CropSettings{CropPreset::CUSTOM, 0, 0, 160, 120, false};
    DialogAnswer answer;
    answer.output_name = QStringLiteral("mi_video");
    answer.container = QStringLiteral("mkv");
    answer.preset = QStringLiteral("light");
    answer_dialog(answer);

    window.export_action()->trigger();
    QPointer<QThread> job = window.job_host().job(JobHost::Role::export_video);
    ASSERT_FALSE(job.isNull());
    QPointer<ExportPreviewWindow> preview = window.export_preview_window();
    ASSERT_FALSE(preview.isNull());
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->parentWidget(), &window);
    EXPECT_FALSE(window.export_action()->isEnabled());
    EXPECT_TRUE(window.job_host().tracks(qobject_cast<Job*>(job.data())));
    EXPECT_EQ(window.session().operation(), Operation::exporting);

    ASSERT_TRUE(wait_for_export_end());
    // The final handler has just run; the preview shows the completion and closes itself a moment on.
    QElapsedTimer since_end;
    since_end.start();
    ASSERT_FALSE(preview.isNull());
    EXPECT_TRUE(preview->isVisible());
    const QStringList files = exported_videos();
    ASSERT_EQ(files.size(), 1);
    const QString name = files[0];
    EXPECT_EQ(preview->findChild<QLabel*>(QStringLiteral("status_label"))->text(),
        QStringLiteral("Exportación completada: ") + name);
    EXPECT_EQ(preview->findChild<QPushButton*>(QStringLiteral("cancel_btn"))->text(), QStringLiteral("Cerrar"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview.isNull() || !preview->isVisible(); }, 8000));
    // Timers never fire early, so anything much below the delay means a close that was not the delayed one.
    EXPECT_GE(since_end.elapsed(), PREVIEW_CLOSE_DELAY_MS - 100);

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^mi_video_\\d{13}\\.mkv$")).match(name).hasMatch()) << name.toStdString();
    const QString file = QDir(exports_dir()).filePath(name);
    EXPECT_EQ(testsupport::probe_value(file, QStringLiteral("stream=width,height")).simplified(), QStringLiteral("160 120"));
    EXPECT_NEAR(testsupport::probe_duration(file), testsupport::probe_duration(testsupport::clip()), 0.2);

    EXPECT_EQ(status(), QStringLiteral("Exportado: ") + name);
    // The file manager is handed the absolute path (it does not share our working folder).
    EXPECT_EQ(opened_folders, QStringList{QDir(exports_dir()).absolutePath()});
    EXPECT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();
    EXPECT_TRUE(window.export_action()->isEnabled());
    EXPECT_TRUE(window.job_host().jobs().isEmpty());

    // The job is deleted once its thread has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return job.isNull(); }, 10000));
}

// The preview shows the export's own frames as it goes: the first early in the export, then a
// new one about every second, each a different picture; its folder goes with the window.
TEST_F(ExportFlowTest, ThePreviewFollowsTheExportsOwnFrames)
{
    new_project(testsupport::clip({320, 240, 10.0, 25, true, QString()}));
    // Slow enough to last a few seconds: the slowest preset, upscaled.
    DialogAnswer answer;
    answer.upscale_target = QSize(960, 720);
    answer_dialog(answer);

    window.export_action()->trigger();
    QPointer<ExportPreviewWindow> preview = window.export_preview_window();
    ASSERT_FALSE(preview.isNull());
    const QString folder = preview->temp_frame_dir_path();
    ASSERT_TRUE(QFileInfo(folder).isDir());
    auto* worker = window.job_host().job_as<ExportWorker>(JobHost::Role::export_video);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(worker->preview_folder(), folder);

    // What the export had done when each picture came, and what the pictures were.
    double export_time = 0.0;
    QObject::connect(worker, &ExportWorker::progress, preview.data(), [&](double current, double, int) { export_time = current; });
    std::optional<double> first_at;
    QSet<QByteArray> pictures;
    bool export_running = true;
    int shown_while_running = 0;
    QObject::connect(preview.data(), &ExportPreviewWindow::frame_shown, preview.data(), [&] {
        if (!first_at)
            first_at = export_time;
        const QImage image = preview->findChild<AspectRatioPreviewLabel*>()->source_pixmap().toImage();
        pictures.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
        if (export_running)
            ++shown_while_running;
    });
    ASSERT_TRUE(wait_for_export_end(240000));
    export_running = false;
    ASSERT_EQ(exported_videos().size(), 1);

    ASSERT_TRUE(first_at.has_value()) << "no picture was shown";
    EXPECT_LT(*first_at, 5.0) << "the first picture came only when the export was at " << *first_at << " s of 10";
    EXPECT_GE(shown_while_running, 3);
    EXPECT_EQ(pictures.size(), static_cast<qsizetype>(shown_while_running));
    // No picture is enlarged beyond the source (320x240), whatever the export's upscale.
    EXPECT_EQ(preview->findChild<AspectRatioPreviewLabel*>()->source_pixmap().size(), QSize(320, 240));

    // The window closes itself a moment after the end, and its folder goes with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview.isNull() || !preview->isVisible(); }, 8000));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ExportFlowTest, WhileAnExportRunsASecondOneIsRefused)
{
    new_project(testsupport::clip());
    const QPointer<QThread> job = start_running_export(long_export());
    ASSERT_TRUE(job && job->isRunning());
    EXPECT_FALSE(window.export_action()->isEnabled());
    EXPECT_EQ(window.job_host().job(JobHost::Role::export_video), job.data());
    EXPECT_TRUE(window.job_host().tracks(qobject_cast<Job*>(job.data())));
    ASSERT_FALSE((window.export_preview_window() == nullptr));
    EXPECT_TRUE(window.export_preview_window()->isVisible());

    // The action is disabled and says why; reached all the same, the footer says it.
    EXPECT_EQ(window.export_action()->toolTip(), QStringLiteral("Hay una exportación en curso."));
    window.export_action()->trigger();
    window.export_controller()->start_export();
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_EQ(status(), QStringLiteral("Hay una exportación en curso."));
    EXPECT_EQ(prompts.dialogs_run, 1);
    EXPECT_EQ(window.job_host().job(JobHost::Role::export_video), job.data());
    EXPECT_EQ(window.findChildren<ExportPreviewWindow*>().size(), 1);

    // Closing the preview through its title bar hides it and leaves the export running: the
    // export keeps the picture folder it writes into until it ends.
    QPointer<ExportPreviewWindow> preview = window.export_preview_window();
    const QString preview_folder = preview->temp_frame_dir_path();
    preview->close();
    EXPECT_FALSE(preview->isVisible());
    QTest::qWait(1500);
    EXPECT_TRUE(job && job->isRunning());
    EXPECT_TRUE(QFileInfo(preview_folder).isDir());
    EXPECT_FALSE(window.export_action()->isEnabled());

    window.export_controller()->cancel_export();
    ASSERT_TRUE(wait_for_export_end(30000));
    EXPECT_EQ(status(), QStringLiteral("Exportación cancelada"));
    EXPECT_TRUE(window.export_action()->isEnabled());
    EXPECT_TRUE(exported_videos().isEmpty());
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(preview_folder); }, 10000));
}

TEST_F(ExportFlowTest, CancelInThePreviewWindowEndsTheExportWithoutAPartialFile)
{
    new_project(testsupport::clip());
    LogCapture log;
    const QPointer<QThread> job = start_running_export(long_export());
    ASSERT_TRUE(job && job->isRunning());
    QPointer<ExportPreviewWindow> preview = window.export_preview_window();
    ASSERT_FALSE(preview.isNull());
    const QString preview_folder = preview->temp_frame_dir_path();
    ASSERT_TRUE(QFileInfo(preview_folder).isDir());

    QTest::mouseClick(preview->findChild<QPushButton*>(QStringLiteral("cancel_btn")), Qt::LeftButton);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_TRUE(log.contains(QStringLiteral("Cancelación de exportación solicitada por el usuario")));
    EXPECT_FALSE(window.export_action()->isEnabled());  // until the job has reported

    ASSERT_TRUE(wait_for_export_end(30000));
    EXPECT_EQ(status(), QStringLiteral("Exportación cancelada"));
    EXPECT_TRUE(log.contains(QStringLiteral("Exportación cancelada por el usuario")));
    EXPECT_TRUE(window.export_action()->isEnabled());
    EXPECT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();
    EXPECT_TRUE(opened_folders.isEmpty());
    EXPECT_TRUE(exported_videos().isEmpty()) << exported_videos().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(window.job_host().jobs().isEmpty());
    EXPECT_TRUE((window.export_preview_window() == nullptr));
    EXPECT_TRUE(QTest::qWaitFor([&] { return job.isNull() && preview.isNull(); }, 10000));
    // The pictures went with the window and the export.
    EXPECT_FALSE(QFileInfo::exists(preview_folder));

    // The next export starts afresh; its report follows the interface language.
    window.set_language(QStringLiteral("en"));
    answer_dialog(DialogAnswer{});
    window.export_action()->trigger();
    ASSERT_TRUE(wait_for_export_end());
    ASSERT_EQ(exported_videos().size(), 1);
    EXPECT_EQ(status(), QStringLiteral("Exported: ") + exported_videos()[0]);
}

// Opening another project while an export runs asks first, naming the export; keeping it leaves
// the export to finish whole, stopping it opens the other project with no partial file left.
TEST_F(ExportFlowTest, OpenProjectDuringAnExportAsksAndKeepingItLetsItFinishWhole)
{
    const QString other_clip = testsupport::clip(ClipOptions{320, 240, 4.0, 25, true, QStringLiteral("other")});
    new_project(other_clip);
    const QString other_folder = window.session().current_project()->project_path;
    const QString clip = testsupport::clip(ClipOptions{320, 240, 8.0, 25, true, QStringLiteral("exported")});
    new_project(clip);
    const std::shared_ptr<Project> exporting_project = window.session().current_project();
    const QString exports = exports_dir();
    // Chooses the other project in the open-project dialog.
    const auto choose_other = [&other_folder](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        const int row = row_showing(list, other_folder);
        ASSERT_GE(row, 0);
        list->setCurrentRow(row);
        dialog.accept();
    };

    DialogAnswer medium;
    medium.output_name = QStringLiteral("kept");
    medium.upscale_target = QSize(1280, 720);
    const QPointer<QThread> job = start_running_export(medium);
    ASSERT_TRUE(job && job->isRunning());
    prompts.dialog_handler = choose_other;
    prompts.question_answer = QMessageBox::No;
    window.open_action()->trigger();

    const auto questions = prompts.boxes_of(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0].title, QStringLiteral("Exportación en curso"));
    EXPECT_TRUE(questions[0].text.startsWith(QStringLiteral("Se está exportando kept.mp4 (")))
        << questions[0].text.toStdString();
    EXPECT_TRUE(questions[0].text.contains(QStringLiteral("¿Detener la exportación y abrir el proyecto ")
                                           + QFileInfo(other_folder).fileName()))
        << questions[0].text.toStdString();
    EXPECT_EQ(window.session().current_project(), exporting_project);
    EXPECT_TRUE(job && job->isRunning());
    ASSERT_TRUE(wait_for_export_end());
    ASSERT_EQ(exported_videos().size(), 1);
    const QString kept = QDir(exports).filePath(exported_videos()[0]);
    // Upscaled within 1280x720, the 4:3 picture keeps its shape.
    EXPECT_EQ(testsupport::probe_value(kept, QStringLiteral("stream=width,height")), QStringLiteral("960\n720"));
    EXPECT_NEAR(testsupport::probe_value(kept, QStringLiteral("stream=duration")).toDouble(), 8.0, 0.1);
    EXPECT_EQ(status(), QStringLiteral("Exportado: ") + exported_videos()[0]);

    // Stopped on the user's word: the other project opens and the export leaves nothing behind.
    const QPointer<QThread> second = start_running_export(long_export());
    ASSERT_TRUE(second && second->isRunning());
    prompts.dialog_handler = choose_other;
    prompts.question_answer = QMessageBox::Yes;
    window.open_action()->trigger();
    ASSERT_TRUE(testsupport::wait_for_idle(window.session()));
    EXPECT_EQ(prompts.boxes_of(QStringLiteral("question")).size(), 2);
    ASSERT_TRUE(window.session().current_project());
    EXPECT_EQ(QFileInfo(window.session().current_project()->project_path).canonicalFilePath(),
        QFileInfo(other_folder).canonicalFilePath());
    ASSERT_TRUE(wait_for_export_end(30000));
    EXPECT_TRUE(second.isNull() || second->isFinished());
    EXPECT_EQ(QDir(exports).entryList(QDir::Files), QStringList{QFileInfo(kept).fileName()});
    EXPECT_TRUE(prompts.boxes_of(QStringLiteral("critical")).isEmpty());
}

TEST_F(ExportFlowTest, AToolFailureShowsTheErrorBox)
{
    new_project(testsupport::clip());
    LogCapture log;
    // A 3D LUT file the filter cannot read (odd sizes no longer fail: they are made even).
    const QString lut = QDir(window.session().current_project()->project_path).filePath(QStringLiteral("bad.cube"));
    {
        QFile file(lut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("LUT_3D_SIZE 2\n1 2\n");
    }
    window.session().current_project()->edit_graph.effects.push_back(
        {QStringLiteral("lut3d"), true, nlohmann::ordered_json{{"lut_path", lut.toStdString()}}});
    answer_dialog(DialogAnswer{});

    window.export_action()->trigger();
    QPointer<ExportPreviewWindow> preview = window.export_preview_window();
    ASSERT_FALSE(preview.isNull());
    ASSERT_TRUE(wait_for_export_end());

    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("critical"));
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(prompts.boxes[0].text.startsWith(QStringLiteral("Error al exportar:\nError ejecutando FFmpeg: ")))
        << prompts.boxes[0].text.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Error exportando: Error ejecutando FFmpeg: ")));
    // The cause in the text, the tool's whole output in the details.
    EXPECT_TRUE(prompts.boxes[0].text.contains(QStringLiteral("Invalid data found when processing input")))
        << prompts.boxes[0].text.toStdString();
    EXPECT_FALSE(prompts.boxes[0].text.contains(QStringLiteral("ffmpeg version")));
    EXPECT_TRUE(prompts.boxes[0].details.contains(QStringLiteral("ffmpeg version")));
    EXPECT_EQ(status(), QStringLiteral("Error al exportar"));
    EXPECT_TRUE(window.export_action()->isEnabled());
    EXPECT_TRUE(opened_folders.isEmpty());
    EXPECT_TRUE(preview.isNull() || !preview->isVisible());
    EXPECT_TRUE((window.export_preview_window() == nullptr));
    EXPECT_TRUE(window.job_host().jobs().isEmpty());

    // What the tool wrote is kept only under a partial name, and the next export dialog does not
    // offer it as a previous export.
    const QStringList left = QDir(exports_dir()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.first().endsWith(QStringLiteral(".partial.mp4"))) << left.first().toStdString();
    int listed = -1;
    prompts.dialog_handler = [&listed](QDialog& shown) {
        auto* dialog = qobject_cast<ExportDialog*>(&shown);
        ASSERT_NE(dialog, nullptr);
        listed = dialog->findChild<QListWidget*>(QStringLiteral("exports_list"))->count();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancel_button")), Qt::LeftButton);
    };
    window.export_action()->trigger();
    EXPECT_EQ(listed, 0);
}

TEST_F(ExportFlowTest, AFilterChainThatCannotBeBuiltIsReportedWithoutStartingAJob)
{
    new_project(testsupport::clip());
    // A ratio crop cannot be placed on a frame without height.
    window.session().current_project()->edit_graph.crop = CropSettings{CropPreset::WIDE_16_9, 0, 0, std::nullopt, std::nullopt, true};
    VideoMetadata frameless = *window.session().current_metadata();
    frameless.height = 0;
    window.session().set_metadata(frameless);
    answer_dialog(DialogAnswer{});

    window.export_action()->trigger();

    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("critical"));
    EXPECT_TRUE(prompts.boxes[0].text.startsWith(QStringLiteral("Error al exportar:\n")));
    EXPECT_EQ(status(), QStringLiteral("Error al exportar"));
    EXPECT_TRUE((window.job_host().job(JobHost::Role::export_video) == nullptr));
    EXPECT_TRUE((window.export_preview_window() == nullptr));
    EXPECT_TRUE(window.job_host().jobs().isEmpty());
    EXPECT_TRUE(window.export_action()->isEnabled());
}

TEST_F(ExportFlowTest, AReportOfAnExportReplacedByANewerOneLeavesTheNewerAlone)
{
    const QString video = testsupport::clip();
    new_project(video);
    const QPointer<QThread> first = start_running_export(long_export());
    ASSERT_TRUE(first && first->isRunning());
    // Connected after the controller: runs right after the controller has handled the report.
    std::optional<QThread*> current_at_report;
    QObject::connect(qobject_cast<ExportWorker*>(first.data()), &ExportWorker::cancelled, &window,
        [&] { current_at_report = window.job_host().job(JobHost::Role::export_video); });

    // Stopped on the user's word (as before another project replaces this one): the export ends
    // (its report is still on its way) and the editor is free at once, so a new export may start
    // before that report has been handled.
    window.export_controller()->stop_for_other_work();
    EXPECT_FALSE(first.isNull() || first->isRunning());
    answer_dialog(long_export());
    window.export_controller()->start_export();
    const QPointer<QThread> second = window.job_host().job(JobHost::Role::export_video);
    ASSERT_FALSE(second.isNull());
    ASSERT_NE(second.data(), first.data());
    QPointer<ExportPreviewWindow> preview = window.export_preview_window();
    ASSERT_FALSE(preview.isNull());

    // The first job's report arrives now and releases only that job.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 10000));
    ASSERT_EQ(current_at_report, std::optional<QThread*>(second.data()))
        << "the window's export job, right after the first job's report was handled";
    ASSERT_TRUE(second && second->isRunning());
    EXPECT_EQ(window.job_host().job(JobHost::Role::export_video), second.data());
    EXPECT_TRUE(window.job_host().tracks(qobject_cast<Job*>(second.data())));
    EXPECT_FALSE(window.export_action()->isEnabled());
    EXPECT_EQ(window.export_preview_window(), preview.data());
    EXPECT_TRUE(preview->isVisible());

    window.export_controller()->cancel_export();
    ASSERT_TRUE(wait_for_export_end(30000));
    EXPECT_EQ(status(), QStringLiteral("Exportación cancelada"));
    EXPECT_TRUE(window.export_action()->isEnabled());
}

TEST_F(ExportFlowTest, ClosingTheWindowDuringAnExportWaitsForTheJob)
{
    new_project(testsupport::clip());
    LogCapture log;
    const QPointer<QThread> job = start_running_export(long_export());
    ASSERT_TRUE(job && job->isRunning());
    QPointer<ExportPreviewWindow> preview = window.export_preview_window();

    window.show();
    EXPECT_TRUE(window.close());

    // The close itself waited for the job.
    EXPECT_TRUE(log.contains(QStringLiteral("Deteniendo exportación activa...")));
    EXPECT_FALSE(log.contains(QStringLiteral("La exportación sigue activa durante el cierre")));
    EXPECT_TRUE(job.isNull() || job->isFinished());
    // Nothing but the export is left, and that one only until its own final handler.
    EXPECT_TRUE(window.job_host().jobs().isEmpty()
        || window.job_host().jobs() == QList<Job*>{window.job_host().job(JobHost::Role::export_video)});

    // Its report still arrives: the preview closes, the job is released, nothing is left.
    ASSERT_TRUE(wait_for_export_end(10000));
    EXPECT_TRUE(window.job_host().jobs().isEmpty());
    EXPECT_TRUE(preview.isNull() || !preview->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return job.isNull(); }, 10000));
    EXPECT_TRUE(exported_videos().isEmpty());
    EXPECT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();
}

} // namespace

// The preview window keeps the language it opened in when the user switches languages during the
// export; the main window's own confirmation follows the new language and shows in the footer.
TEST_F(ExportFlowTest, ThePreviewKeepsItsLanguageWhenTheLanguageChangesMeanwhile)
{
    new_project(testsupport::clip());
    DialogAnswer answer;
    answer.output_name = QStringLiteral("idioma");
    answer_dialog(answer);
    window.export_action()->trigger();
    QPointer<ExportPreviewWindow> preview = window.export_preview_window();
    ASSERT_FALSE(preview.isNull());
    window.set_language(QStringLiteral("en"));
    ASSERT_TRUE(wait_for_export_end());
    ASSERT_FALSE(preview.isNull());
    const QStringList files = exported_videos();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Exportando video..."));
    EXPECT_EQ(preview->findChild<QLabel*>(QStringLiteral("status_label"))->text(),
        QStringLiteral("Exportación completada: ") + files[0]);
    EXPECT_EQ(preview->findChild<QPushButton*>(QStringLiteral("cancel_btn"))->text(), QStringLiteral("Cerrar"));
    auto* notice = window.findChild<QLabel*>(QStringLiteral("footerNoticeLabel"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("Exported: ") + files[0]);
    EXPECT_FALSE(notice->isHidden());
}

// --- what the dialog offers and what the export then does ------------------------------------

namespace {

// The "Comando: ..." line of the export's ffmpeg run.
QString logged_export_command(const LogCapture& log)
{
    const QString marker = QStringLiteral(" - INFO - Comando: ");
    for (const QString& line : log.lines()) {
        if (const qsizetype at = line.indexOf(marker); at >= 0)
            return line.mid(at + marker.size());
    }
    return QString();
}

// What the export dialog showed when it opened, before the test answered it.
struct DialogSeen {
    QStringList presets;  // item data, in order
    QString chosen_preset;
    QString output_name;
    QString container;
    bool upscale = false;
    QString output_size;
    QString estimate;
};

} // namespace

// On an untouched project the dialog offers the copy first and chooses it; every choice puts its
// own encoder settings on the command line, and the copy alone writes the streams unchanged.
TEST_F(ExportFlowTest, TheCommandLineCarriesTheChosenPreset)
{
    new_project(testsupport::clip());
    struct Case {
        const char* preset;
        const char* expected;
    };
    const Case cases[] = {
        {"original", " -map 0:v:0 -map 0:a? -c copy "},
        {"lossless", " -c:v libx264 -crf 15 -preset slow -pix_fmt yuv420p -c:a aac -b:a 192k "},
        {"high_quality", " -c:v libx264 -crf 18 -preset medium -pix_fmt yuv420p -c:a aac -b:a 192k "},
        {"light", " -c:v libx264 -crf 23 -preset fast -pix_fmt yuv420p -c:a aac -b:a 192k "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        DialogAnswer answer;
        answer.output_name = QString::fromLatin1(c.preset);
        answer.preset = QString::fromLatin1(c.preset);
        answer_dialog(answer);
        DialogSeen seen;
        const auto drive = prompts.dialog_handler;
        prompts.dialog_handler = [&](QDialog& shown) {
            auto* presets = shown.findChild<QComboBox*>(QStringLiteral("preset_combo"));
            for (int i = 0; i < presets->count(); ++i)
                seen.presets << presets->itemData(i).toString();
            seen.chosen_preset = presets->currentData().toString();
            drive(shown);
        };
        LogCapture log;
        window.export_action()->trigger();
        ASSERT_TRUE(wait_for_export_end());
        EXPECT_EQ(seen.presets, (QStringList{QStringLiteral("original"), QStringLiteral("lossless"),
                                    QStringLiteral("high_quality"), QStringLiteral("light")}));
        const QString command = logged_export_command(log);
        EXPECT_TRUE(command.contains(QString::fromLatin1(c.expected))) << command.toStdString();
        const bool copy = QLatin1String(c.preset) == QLatin1String("original");
        EXPECT_EQ(command.contains(QStringLiteral("libx264")), !copy) << command.toStdString();
        const QStringList written = QDir(exports_dir()).entryList({QString::fromLatin1(c.preset) + QStringLiteral("_*")});
        ASSERT_EQ(written.size(), 1);
        const QString file = QDir(exports_dir()).filePath(written.first());
        EXPECT_EQ(testsupport::probe_value(file, QStringLiteral("stream=width,height")).simplified(), QStringLiteral("320 240"));
        // A copy keeps the source's encoding; an encode has the preset's.
        EXPECT_EQ(testsupport::probe_value(file, QStringLiteral("stream=bit_rate")) == testsupport::probe_value(testsupport::clip(), QStringLiteral("stream=bit_rate")), copy);
    }
    EXPECT_EQ(exported_videos().size(), 4);
}

// A project with a crop, effects or a range cannot be copied: the dialog does not offer it, and a
// copy remembered from an earlier export falls back to the first quality preset.
TEST_F(ExportFlowTest, TheCopyIsOfferedOnlyWhenTheProjectIsUntouched)
{
    new_project(testsupport::clip());
    // The copy is remembered from a first export of the untouched project.
    DialogAnswer copy;
    copy.preset = QStringLiteral("original");
    answer_dialog(copy);
    window.export_action()->trigger();
    ASSERT_TRUE(wait_for_export_end());

    struct Case {
        const char* what;
        std::function<void(EditGraph&)> change;
    };
    const Case cases[] = {
        {"a crop", [](EditGraph& g) { g.crop = CropSettings{CropPreset::CUSTOM, 0, 0, 160, 120, false}; }},
        {"an effect",
            [](EditGraph& g) { g.effects.push_back({QStringLiteral("sharpen"), true, nlohmann::ordered_json::object()}); }},
        {"a range", [](EditGraph& g) { g.in_time = 1.0; }},
    };
    EditGraph& graph = window.session().current_project()->edit_graph;
    const EditGraph untouched = graph;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        graph = untouched;
        c.change(graph);
        DialogSeen seen;
        prompts.dialog_handler = [&](QDialog& shown) {
            auto* presets = shown.findChild<QComboBox*>(QStringLiteral("preset_combo"));
            for (int i = 0; i < presets->count(); ++i)
                seen.presets << presets->itemData(i).toString();
            seen.chosen_preset = presets->currentData().toString();
            QTest::mouseClick(shown.findChild<QPushButton*>(QStringLiteral("cancel_button")), Qt::LeftButton);
        };
        window.export_action()->trigger();
        EXPECT_EQ(seen.presets,
            (QStringList{QStringLiteral("lossless"), QStringLiteral("high_quality"), QStringLiteral("light")}));
        EXPECT_EQ(seen.chosen_preset, QStringLiteral("lossless"));
    }
    // Untouched again: the remembered copy is offered and chosen.
    graph = untouched;
    DialogSeen seen;
    prompts.dialog_handler = [&](QDialog& shown) {
        seen.chosen_preset = shown.findChild<QComboBox*>(QStringLiteral("preset_combo"))->currentData().toString();
        QTest::mouseClick(shown.findChild<QPushButton*>(QStringLiteral("cancel_button")), Qt::LeftButton);
    };
    window.export_action()->trigger();
    EXPECT_EQ(seen.chosen_preset, QStringLiteral("original"));
}

// The name, container, preset and upscale of an export are stored in the settings file and fill
// the next dialog, also after a restart; other settings stay as they were.
TEST_F(ExportFlowTest, TheDialogRemembersTheLastChoices)
{
    config.set_language(QStringLiteral("es"));  // a settings file with a value of its own
    new_project(testsupport::clip());
    DialogAnswer answer;
    answer.output_name = QStringLiteral("vacaciones");
    answer.container = QStringLiteral("mkv");
    answer.preset = QStringLiteral("light");
    answer.upscale_target = QSize(640, 480);
    answer_dialog(answer);
    window.export_action()->trigger();
    ASSERT_TRUE(wait_for_export_end());
    ASSERT_EQ(exported_videos().size(), 1);

    QFile settings_file(QStringLiteral("work/config/app_config.json"));
    ASSERT_TRUE(settings_file.open(QIODevice::ReadOnly));
    const auto stored = nlohmann::json::parse(settings_file.readAll().toStdString());
    EXPECT_EQ(stored["export"], nlohmann::json::parse(R"({"output_name": "vacaciones", "container": "mkv",
        "preset": "light", "upscale": true, "upscale_width": 640, "upscale_height": 480})"));
    EXPECT_EQ(stored["language"], "es");

    // A dialog that is cancelled remembers nothing.
    const auto read_dialog = [](QDialog& shown) {
        DialogSeen seen;
        seen.output_name = shown.findChild<QLineEdit*>(QStringLiteral("output_name_edit"))->text();
        seen.container = shown.findChild<QComboBox*>(QStringLiteral("container_combo"))->currentText();
        seen.chosen_preset = shown.findChild<QComboBox*>(QStringLiteral("preset_combo"))->currentData().toString();
        seen.upscale = shown.findChild<QCheckBox*>(QStringLiteral("upscale_check"))->isChecked();
        seen.output_size = shown.findChild<QLabel*>(QStringLiteral("output_size_label"))->text();
        return seen;
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "same window" : "after a restart");
        std::optional<DialogSeen> seen;
        prompts.dialog_handler = [&](QDialog& shown) {
            seen = read_dialog(shown);
            shown.findChild<QLineEdit*>(QStringLiteral("output_name_edit"))->setText(QStringLiteral("not kept"));
            QTest::mouseClick(shown.findChild<QPushButton*>(QStringLiteral("cancel_button")), Qt::LeftButton);
        };
        if (run == 0) {
            window.export_action()->trigger();
        } else {
            AppConfig restarted;
            MainWindow again(restarted);
            prompts.open_file_answers << testsupport::clip();
            again.new_action()->trigger();
            ASSERT_TRUE(testsupport::wait_for_idle(again.session()));
            ASSERT_TRUE(again.session().current_project());
            again.stop_thumbnail_thread();
            again.export_action()->trigger();
        }
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->output_name, QStringLiteral("vacaciones"));
        EXPECT_EQ(seen->container, QStringLiteral("mkv"));
        EXPECT_EQ(seen->chosen_preset, QStringLiteral("light"));
        EXPECT_TRUE(seen->upscale);
        EXPECT_EQ(seen->output_size, QStringLiteral("Resolución de salida: 640x480"));
    }
}
