#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMediaPlayer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "IdleJob.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "core/store/AppConfig.h"
#include "core/store/FileReplace.h"
#include "core/base/Logger.h"
#include "core/jobs/CropWorker.h"
#include "core/jobs/CutWorker.h"
#include "core/jobs/ThumbnailGenerator.h"
#include "ui/crop/CropDialog.h"
#include "ui/timeline/CutConfirmDialog.h"
#include "ui/shell/MainWindow.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/controllers/EditController.h"
#include "ui/controllers/KeyController.h"
#include "ui/projects/OpenProjectDialog.h"
#include "core/store/KeptVersion.h"
#include "ui/controllers/DetectController.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include "ui/export/ClipExportDialog.h"
#include <QLineEdit>
#include "ui/shell/BackgroundCall.h"

using testsupport::LogCapture;

namespace {

constexpr int kJobTimeoutMs = 120000;

// The scripted prompter that also answers prepared boxes: it clicks the button with
// `message_box_role`, or none (like closing the box) when that is unset.
class EditFlowPrompter final : public testsupport::ScriptedPrompter {
public:
    std::optional<QMessageBox::ButtonRole> message_box_role;
    // The answer to the question asked when the previous version cannot be kept, when it differs.
    std::optional<QMessageBox::ButtonRole> keep_box_role;

    int exec_message_box(QMessageBox& box) override
    {
        ScriptedPrompter::exec_message_box(box);
        const auto role = box.objectName() == QLatin1String("keepPreviousQuestion") && keep_box_role ? keep_box_role : message_box_role;
        for (QAbstractButton* button : box.buttons()) {
            if (role && box.buttonRole(button) == *role) {
                button->click();
                break;
            }
        }
        return 0;
    }

    // The cut confirmation is recorded like a box: its text, then the summary, the clips and the
    // warning as the informative text. `message_box_role` picks its button the same way;
    // `lossless` chooses the lossless cut first.
    bool lossless = false;
    std::function<void(CutConfirmDialog&)> confirm_inspector;

    int exec_dialog(QDialog& dialog) override
    {
        auto* confirm = qobject_cast<CutConfirmDialog*>(&dialog);
        if (!confirm)
            return ScriptedPrompter::exec_dialog(dialog);
        ++dialogs_run;
        confirm->show();
        if (lossless)
            confirm->set_lossless(true);
        QStringList lines;
        for (int i = 0; i < confirm->clip_list()->count(); ++i)
            lines << confirm->clip_list()->item(i)->text();
        const auto* text = confirm->findChild<QLabel*>(QStringLiteral("cutConfirmText"));
        const auto* undo = confirm->findChild<QLabel*>(QStringLiteral("cutConfirmUndo"));
        boxes.append({QStringLiteral("cut_confirm"), confirm->windowTitle(), text ? text->text() : QString(),
            confirm->summary_label()->text() + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'))
                + QStringLiteral("\n\n") + (undo ? undo->text() : QString()),
            QString()});
        if (confirm_inspector)
            confirm_inspector(*confirm);
        if (message_box_role == QMessageBox::AcceptRole)
            confirm->accept_button()->click();
        else if (message_box_role == QMessageBox::RejectRole)
            confirm->cancel_button()->click();
        if (confirm->isVisible())
            confirm->reject();
        return confirm->result();
    }
};

class EditFlowTest : public ::testing::Test {
protected:
    static testsupport::ClipOptions eight_seconds()
    {
        testsupport::ClipOptions options;
        options.seconds = 8.0;
        return options;
    }

    // 30 seconds at 640x480: a cut of most of it runs long enough to be watched and stopped.
    static testsupport::ClipOptions long_clip()
    {
        testsupport::ClipOptions options;
        options.width = 640;
        options.height = 480;
        options.seconds = 30.0;
        options.extra_name = QStringLiteral("long");
        return options;
    }

    struct DebugLogging {
        DebugLogging() { Logger::instance().setup(QString(), Log::Level::Debug); }
    } logging;
    testsupport::ScopedWorkDir work;
    EditFlowPrompter prompts;
    AppConfig config;
    MainWindow window{config};

    // An 8-second 320x240 clip with sound, loaded through File -> New Project.
    void load_project() { load_project(eight_seconds()); }

    // A clip made with `options`, loaded the same way.
    void load_project(const testsupport::ClipOptions& options)
    {
        prompts.open_file_answers << testsupport::clip(options);
        window.new_action()->trigger();
        ASSERT_TRUE(testsupport::wait_for_idle(window.session()));
        ASSERT_TRUE(window.session().current_project());
        ASSERT_TRUE(window.session().current_metadata());
        prompts.boxes.clear();
    }

    QString input_path() const { return window.session().current_project()->input_path; }

    nlohmann::json project_file() const
    {
        std::ifstream in(window.session().current_project()->project_file().toStdString());
        return nlohmann::json::parse(in);
    }

    QByteArray project_file_bytes() const
    {
        QFile file(window.session().current_project()->project_file());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Until the work a flow waits for in the background (the key frames, the reload's probe)
    // has been handed back to it.
    static void settle() { ASSERT_TRUE(QTest::qWaitFor([] { return background::running_count() == 0; }, kJobTimeoutMs)); }

    // Until the running cut or crop has ended, reload and final box included.
    void wait_edit_done(int timeout_ms = kJobTimeoutMs)
    {
        ASSERT_TRUE(testsupport::wait_for_idle(window.session(), timeout_ms));
    }

    QString notice() const { return window.footer_notice_label()->text(); }

    QProgressDialog* progress_dialog() const
    {
        return window.findChild<QProgressDialog*>(QStringLiteral("destructiveEditProgress"));
    }

    // Puts the timeline into cut mode with these clips, as if the user had made them.
    void make_clips(const std::vector<Clip>& clips)
    {
        window.timeline()->set_cut_times(std::nullopt, std::nullopt, clips);
        window.timeline()->enter_cut_mode();
        window.timeline()->cut_controls()->show();
    }
};

// --- cut ----------------------------------------------------------------------------------

TEST_F(EditFlowTest, DeclinedCutKeepsTheNormalisedClipsInTheProjectFile)
{
    load_project();
    // (2.5, 4.0) starts too close to the end of (1, 3): the normalisation drops it.
    for (const auto role : {std::optional<QMessageBox::ButtonRole>{QMessageBox::RejectRole},
             std::optional<QMessageBox::ButtonRole>{}}) {
        prompts.boxes.clear();
        prompts.message_box_role = role;
        window.edit_controller()->on_apply_destructive_cut({{5.0, 7.0}, {1.0, 3.0}, {2.5, 4.0}});
        settle();

        ASSERT_EQ(prompts.boxes.size(), 1);
        const auto& box = prompts.boxes[0];
        EXPECT_EQ(box.title, QStringLiteral("Confirmar corte"));
        EXPECT_EQ(box.text, QStringLiteral("El corte reemplazará el video de entrada del proyecto."));
        EXPECT_EQ(box.informative_text,
            QStringLiteral("Se conservarán 2 clips con una duración total de 00:04.000.\n\n"
                           "1. 00:01.000 -> 00:03.000\n2. 00:05.000 -> 00:07.000\n\n"
                           "Se podrá deshacer: el video actual queda guardado en el proyecto (Edición › Deshacer corte)."));

        EXPECT_EQ(project_file()["edit_graph"]["cut_segments"], nlohmann::json::parse("[[1.0, 3.0], [5.0, 7.0]]"));
        EXPECT_TRUE(window.isEnabled());
        EXPECT_TRUE(!window.job_host().job(JobHost::Role::cut));
        EXPECT_EQ(progress_dialog(), nullptr);
        EXPECT_FALSE(window.player()->player()->source().isEmpty());
    }
}

TEST_F(EditFlowTest, AcceptedCutReplacesTheVideoAndReloadsTheProject)
{
    load_project();
    make_clips({{1.0, 3.0}, {5.0, 7.0}});
    prompts.message_box_role = QMessageBox::AcceptRole;
    const QString temp = EditController::temp_path_for(input_path(), QStringLiteral("_cut_tmp"));
    {
        QFile stale(temp);  // left over from an earlier run
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("old");
    }

    QTest::mouseClick(window.timeline()->apply_cut_btn(), Qt::LeftButton);
    settle();

    // Running: the window is disabled behind the progress dialog, the player let go of the file.
    // Tracked by the window's host as its cut job, the only job left (the thumbnails stopped).
    ASSERT_NE(window.job_host().job_as<CutWorker>(JobHost::Role::cut), nullptr);
    EXPECT_EQ(window.job_host().jobs(), QList<Job*>{window.job_host().job(JobHost::Role::cut)});
    EXPECT_FALSE(window.isEnabled());
    QProgressDialog* dialog = progress_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Cortando video"));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    ASSERT_NE(dialog->findChild<QPushButton*>(), nullptr);  // the cancel button
    EXPECT_EQ(dialog->findChild<QPushButton*>()->text(), QStringLiteral("Cancelar"));
    EXPECT_TRUE(window.player()->player()->source().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temp) && QFileInfo(temp).size() == 3);  // the stale file was removed

    wait_edit_done();
    ASSERT_EQ(prompts.boxes_of(QStringLiteral("information")).size(), 1) << prompts.boxes.last().text.toStdString();
    EXPECT_EQ(prompts.boxes.last().title, QStringLiteral("Corte completado"));
    EXPECT_EQ(prompts.boxes.last().text,
        QStringLiteral("El corte se aplicó correctamente.\n\nEl video ha sido reemplazado con los clips seleccionados."));

    // Reloaded: a 4-second video, the timeline out of cut mode and empty, playhead at 0. The
    // timeline spans the picture (the video stream), which the encoded sound may outlast a little.
    const double duration = testsupport::probe_value(input_path(), QStringLiteral("stream=duration")).toDouble();
    EXPECT_NEAR(duration, 4.0, 0.15);
    EXPECT_LE(duration, testsupport::probe_duration(input_path()));
    EXPECT_TRUE(window.isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress_dialog() == nullptr; }, 2000));
    EXPECT_FALSE(window.timeline()->cut_mode());
    EXPECT_TRUE(window.timeline()->cut_controls()->isHidden());
    EXPECT_TRUE(window.timeline()->cut_segments().empty());
    EXPECT_EQ(window.timeline()->current_position(), 0.0);
    EXPECT_NEAR(window.timeline()->duration(), duration, 1e-3);
    ASSERT_TRUE(window.session().current_metadata());
    EXPECT_NEAR(window.session().current_metadata()->duration, duration, 1e-3);
    EXPECT_EQ(window.session().current_project()->metadata, window.session().current_metadata());
    EXPECT_TRUE(window.timeline_sync_timer()->isActive());
    EXPECT_EQ(QFileInfo(window.player()->player()->source().toLocalFile()).canonicalFilePath(),
        QFileInfo(input_path()).canonicalFilePath());
    EXPECT_TRUE(notice().startsWith(QStringLiteral("Corte aplicado correctamente Versión anterior guardada ("))) << notice().toStdString();
    EXPECT_TRUE(notice().endsWith(QStringLiteral("): Ctrl+Z la recupera."))) << notice().toStdString();
    EXPECT_FALSE(QFileInfo::exists(temp));

    const nlohmann::json graph = project_file()["edit_graph"];
    EXPECT_TRUE(graph["cut_start"].is_null());
    EXPECT_TRUE(graph["cut_end"].is_null());
    EXPECT_EQ(graph["cut_segments"], nlohmann::json::array());
}

// Stills must not be read from the video while a destructive job replaces it: a running
// thumbnail job is stopped before the job starts, and new stills of the new file follow the reload.
TEST_F(EditFlowTest, ThumbnailsStopBeforeTheCutAndFollowTheReload)
{
    load_project();
    const QString thumbs = window.session().current_project()->thumbs_dir();
    window.generate_thumbnails();
    const QPointer<ThumbnailGenerator> running = window.job_host().job_as<ThumbnailGenerator>(JobHost::Role::thumbnails);
    ASSERT_FALSE(running.isNull());
    ASSERT_TRUE(running->isRunning());
    prompts.message_box_role = QMessageBox::AcceptRole;

    window.edit_controller()->on_apply_destructive_cut({{1.0, 3.0}});
    settle();

    ASSERT_NE(window.job_host().job(JobHost::Role::cut), nullptr);
    // Stopped (and released) before the job was created; nothing replaced it meanwhile.
    EXPECT_TRUE(running.isNull() || !running->isRunning());
    EXPECT_TRUE(!window.job_host().job(JobHost::Role::thumbnails));
    EXPECT_FALSE(window.job_host().tracks(running.data()));

    wait_edit_done();
    ASSERT_EQ(prompts.boxes_of(QStringLiteral("information")).size(), 1);
    // The reload started stills of the new, 2-second file.
    ASSERT_NE(window.job_host().job(JobHost::Role::thumbnails), nullptr);
    EXPECT_EQ(window.job_host().job_as<ThumbnailGenerator>(JobHost::Role::thumbnails)->video_path(), input_path());
    const QDateTime replaced = QFileInfo(input_path()).lastModified();
    const QString first = QDir(thumbs).filePath(QStringLiteral("thumb_0000.jpg"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.job_host().job(JobHost::Role::thumbnails); }, kJobTimeoutMs));
    EXPECT_GE(QFileInfo(first).lastModified(), replaced);
}

TEST_F(EditFlowTest, AWebmProjectFollowsItsCutVideoToAnMp4)
{
    // A browser recording: VP9 and Opus in WebM, which cannot hold H.264 and AAC.
    const QString webm = work.file(QStringLiteral("screen recording.webm"));
    ASSERT_EQ(testsupport::run_tool(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=160x120:rate=25"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine"),
                      QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"),
                      QStringLiteral("-deadline"), QStringLiteral("realtime"), QStringLiteral("-cpu-used"),
                      QStringLiteral("8"), QStringLiteral("-c:a"), QStringLiteral("libopus"), webm}),
        0);
    prompts.open_file_answers << webm;
    window.new_action()->trigger();
    ASSERT_TRUE(testsupport::wait_for_idle(window.session()));
    ASSERT_TRUE(window.session().current_project());
    const QString old_input = input_path();
    ASSERT_TRUE(old_input.endsWith(QStringLiteral(".webm")));
    prompts.boxes.clear();

    prompts.message_box_role = QMessageBox::AcceptRole;
    window.edit_controller()->on_apply_destructive_cut({{0.5, 1.5}, {2.0, 3.5}});
    settle();
    wait_edit_done();
    ASSERT_EQ(prompts.boxes_of(QStringLiteral("information")).size(), 1)
        << (prompts.boxes.isEmpty() ? std::string() : prompts.boxes.last().text.toStdString());

    // The video now is an MP4 beside where the WebM was; the project names it and is saved.
    const QString new_input = input_path();
    EXPECT_EQ(QFileInfo(new_input).fileName(), QStringLiteral("screen recording.mp4"));
    EXPECT_EQ(QFileInfo(new_input).absolutePath(), QFileInfo(old_input).absolutePath());
    EXPECT_TRUE(QFileInfo::exists(new_input));
    EXPECT_FALSE(QFileInfo::exists(old_input));
    EXPECT_EQ(window.session().current_project()->edit_graph.input_path, new_input);
    const nlohmann::json saved = project_file();
    EXPECT_EQ(QString::fromStdString(saved["input_path"].get<std::string>()), new_input);
    EXPECT_EQ(QString::fromStdString(saved["edit_graph"]["input_path"].get<std::string>()), new_input);
    EXPECT_EQ(QString::fromStdString(saved["project_metadata"]["title"]["es"].get<std::string>()),
        QStringLiteral("screen recording"));
    ASSERT_TRUE(window.session().current_metadata());
    EXPECT_EQ(window.session().current_metadata()->codec_video, QStringLiteral("h264"));
    EXPECT_NEAR(window.session().current_metadata()->duration, 2.5, 0.1);
    EXPECT_EQ(QFileInfo(window.player()->player()->source().toLocalFile()).canonicalFilePath(),
        QFileInfo(new_input).canonicalFilePath());
}

TEST_F(EditFlowTest, AFailedCutReportsAndDoesNotReload)
{
    load_project();
    // The video is no video any more: the tool cannot render the clips. (A missing video is
    // refused before any tool runs.)
    window.player()->player()->stop();
    window.player()->player()->setSource(QUrl());
    {
        QFile broken(input_path());
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(QByteArray(4096, 'x'));
    }
    prompts.message_box_role = QMessageBox::AcceptRole;
    LogCapture log;

    window.edit_controller()->on_apply_destructive_cut({{1.0, 3.0}});
    settle();
    const Job* job = window.job_host().job(JobHost::Role::cut);
    ASSERT_NE(job, nullptr);
    wait_edit_done();

    const auto criticals = prompts.boxes_of(QStringLiteral("critical"));
    ASSERT_EQ(criticals.size(), 1);
    EXPECT_EQ(criticals[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(criticals[0].text.startsWith(QStringLiteral("Error al aplicar el corte:\n\nError durante el corte: ")))
        << criticals[0].text.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Error en corte: Error durante el corte: ")));
    // The box names the cause, never the tool's banner.
    EXPECT_FALSE(criticals[0].text.contains(QStringLiteral("ffmpeg version"))) << criticals[0].text.toStdString();
    EXPECT_TRUE(criticals[0].text.contains(QStringLiteral("Invalid data found"))) << criticals[0].text.toStdString();
    EXPECT_TRUE(criticals[0].details.contains(QStringLiteral("ffmpeg version")));
    EXPECT_EQ(notice(), QStringLiteral("Error al aplicar corte"));
    EXPECT_TRUE(window.isEnabled());
    EXPECT_FALSE(window.job_host().tracks(job));
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress_dialog() == nullptr; }, 2000));
    // No reload after a failure: the player stays without a source, the clips stay stored.
    EXPECT_TRUE(window.player()->player()->source().isEmpty());
    EXPECT_EQ(project_file()["edit_graph"]["cut_segments"], nlohmann::json::parse("[[1.0, 3.0]]"));
}

TEST_F(EditFlowTest, CutIsRefusedWhileAnExportRuns)
{
    load_project();
    testsupport::RunningIdleJob export_job(window.job_host(), JobHost::Role::export_video);
    const quint64 exporting = window.session().begin_operation(Operation::exporting, QStringLiteral("clip.mp4"));
    prompts.message_box_role = QMessageBox::AcceptRole;
    const QString before = QFileInfo(input_path()).lastModified().toString(Qt::ISODateWithMs);

    window.edit_controller()->on_apply_destructive_cut({{1.0, 3.0}});
    settle();

    // Refused with its reason where the user looks, and the button says so beforehand.
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_EQ(notice(), QStringLiteral("Hay una exportación en curso."));
    EXPECT_FALSE(window.timeline()->apply_cut_btn()->isEnabled());
    EXPECT_EQ(window.timeline()->apply_cut_btn()->toolTip(), QStringLiteral("Hay una exportación en curso."));
    EXPECT_TRUE(!window.job_host().job(JobHost::Role::cut));
    EXPECT_TRUE(window.isEnabled());
    EXPECT_FALSE(window.player()->player()->source().isEmpty());
    EXPECT_EQ(QFileInfo(input_path()).lastModified().toString(Qt::ISODateWithMs), before);
    // The clips are kept, as for a declined cut.
    EXPECT_EQ(project_file()["edit_graph"]["cut_segments"], nlohmann::json::parse("[[1.0, 3.0]]"));
    window.session().end_operation(exporting);
}

TEST(EditControllerPaths, TemporaryFilesLieBesideTheInputWithItsExtension)
{
    EXPECT_EQ(EditController::temp_path_for(QStringLiteral("/p/input/movie.mkv"), QStringLiteral("_cut_tmp")),
        QStringLiteral("/p/input/_cut_tmp.mkv"));
    EXPECT_EQ(EditController::temp_path_for(QStringLiteral("/p/input/clip.mp4"), QStringLiteral("_crop_tmp")),
        QStringLiteral("/p/input/_crop_tmp.mp4"));
    EXPECT_EQ(EditController::temp_path_for(QStringLiteral("/p/input/clip.v2.mov"), QStringLiteral("_crop_tmp")),
        QStringLiteral("/p/input/_crop_tmp.mov"));
    EXPECT_EQ(EditController::temp_path_for(QStringLiteral("/p/input/raw"), QStringLiteral("_cut_tmp")),
        QStringLiteral("/p/input/_cut_tmp"));
}

// --- crop ---------------------------------------------------------------------------------

TEST_F(EditFlowTest, CropGuardsComeBeforeTheDialog)
{
    // No project: the button is off and says why; asked all the same, the crop is refused.
    EXPECT_FALSE(window.timeline()->crop_btn()->isEnabled());
    EXPECT_EQ(window.timeline()->crop_btn()->toolTip(), QStringLiteral("Abre o crea un proyecto primero."));
    window.edit_controller()->on_open_crop_dialog();
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_EQ(notice(), QStringLiteral("Abre o crea un proyecto primero."));

    load_project();
    EXPECT_TRUE(window.timeline()->crop_btn()->isEnabled());
    {
        // During an export.
        testsupport::RunningIdleJob export_job(window.job_host(), JobHost::Role::export_video);
        const quint64 exporting = window.session().begin_operation(Operation::exporting, QStringLiteral("clip.mp4"));
        EXPECT_FALSE(window.timeline()->crop_btn()->isEnabled());
        window.edit_controller()->on_open_crop_dialog();
        EXPECT_TRUE(prompts.boxes.isEmpty());
        EXPECT_EQ(notice(), QStringLiteral("Hay una exportación en curso."));
        window.session().end_operation(exporting);
    }

    // The input video is missing.
    window.player()->player()->stop();
    window.player()->player()->setSource(QUrl());
    ASSERT_TRUE(QFile::remove(input_path()));
    prompts.boxes.clear();
    window.edit_controller()->on_open_crop_dialog();
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Video no encontrado"));
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("El video de entrada no se encuentra:\n") + input_path());

    EXPECT_EQ(prompts.dialogs_run, 0);
}

TEST_F(EditFlowTest, CancelledCropDialogChangesNothing)
{
    load_project();
    const QByteArray before = project_file_bytes();
    const CropSettings crop_before = window.session().current_project()->edit_graph.crop;
    bool saw_dialog = false;
    prompts.dialog_handler = [&](QDialog& dialog) {
        auto* crop = qobject_cast<CropDialog*>(&dialog);
        ASSERT_NE(crop, nullptr);
        saw_dialog = true;
        EXPECT_EQ(crop->windowTitle(), QStringLiteral("Editor de Crop"));
        crop->aspect_combo()->setCurrentIndex(2);
        QTest::mouseClick(crop->findChild<QPushButton*>(QStringLiteral("cropCancelButton")), Qt::LeftButton);
    };

    QTest::mouseClick(window.timeline()->crop_btn(), Qt::LeftButton);

    EXPECT_TRUE(saw_dialog);
    EXPECT_EQ(prompts.dialogs_run, 1);
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_EQ(project_file_bytes(), before);
    EXPECT_EQ(window.session().current_project()->edit_graph.crop, crop_before);
    EXPECT_TRUE(!window.job_host().job(JobHost::Role::crop));
    EXPECT_TRUE(window.isEnabled());
    EXPECT_FALSE(window.player()->player()->source().isEmpty());
}

TEST_F(EditFlowTest, AcceptedCropCropsTheVideoAndResetsTheStoredCrop)
{
    load_project();
    // Clips made before the crop survive it.
    const std::vector<Clip> clips{{1.0, 2.0}, {4.0, 6.0}};
    window.timeline()->set_cut_times(std::nullopt, std::nullopt, clips);
    window.edit_controller()->on_cut_changed(-1.0, -1.0);

    std::optional<CropSettings> chosen;
    QPointer<QMediaPlayer> dialog_player;
    QPointer<ThumbnailGenerator> thumbnails;
    prompts.dialog_handler = [&](QDialog& dialog) {
        auto* crop = qobject_cast<CropDialog*>(&dialog);
        ASSERT_NE(crop, nullptr);
        dialog_player = crop->player();
        QTest::qWait(400);  // the dialog's fits
        crop->aspect_combo()->setCurrentIndex(3);  // 1:1
        prompts.message_box_role = QMessageBox::AcceptRole;
        window.generate_thumbnails();  // still at work when the crop starts
        thumbnails = window.job_host().job_as<ThumbnailGenerator>(JobHost::Role::thumbnails);
        QTest::mouseClick(crop->findChild<QPushButton*>(QStringLiteral("cropApplyButton")), Qt::LeftButton);
        chosen = crop->get_crop_settings();
        // Closed by the confirmed apply, with its player stopped and the file let go.
        EXPECT_FALSE(crop->isVisible());
        EXPECT_TRUE(crop->player()->source().isEmpty());
    };

    // The progress dialog's times come from this clock: 65 s pass as soon as the crop starts.
    qint64 now = 0;
    window.edit_controller()->set_progress_clock([&] { return now; });
    QTest::mouseClick(window.timeline()->crop_btn(), Qt::LeftButton);
    now = 65'000;

    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->preset, CropPreset::SQUARE_1_1);
    EXPECT_EQ(chosen->width, 240);
    EXPECT_EQ(chosen->height, 240);
    EXPECT_TRUE(dialog_player.isNull());  // the dialog is gone before the job starts
    ASSERT_NE(window.job_host().job_as<CropWorker>(JobHost::Role::crop), nullptr);
    EXPECT_TRUE(thumbnails.isNull() || !thumbnails->isRunning());
    EXPECT_EQ(window.job_host().job(JobHost::Role::thumbnails), nullptr);
    EXPECT_EQ(window.job_host().jobs(), QList<Job*>{window.job_host().job(JobHost::Role::crop)});
    EXPECT_FALSE(window.isEnabled());
    ASSERT_NE(progress_dialog(), nullptr);
    EXPECT_EQ(progress_dialog()->windowTitle(), QStringLiteral("Aplicando Crop"));
    EXPECT_TRUE(window.player()->player()->source().isEmpty());

    QStringList progress_texts;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (QProgressDialog* dialog = progress_dialog())
                progress_texts << dialog->labelText();
            return !window.job_host().job(JobHost::Role::crop);
        },
        kJobTimeoutMs));
    wait_edit_done();
    // The dialog showed the time taken beside the time left.
    EXPECT_TRUE(std::any_of(progress_texts.begin(), progress_texts.end(), [](const QString& text) {
        return text.contains(QStringLiteral("\nTiempo transcurrido: 1:05 · Tiempo restante: "));
    })) << progress_texts.join(QStringLiteral(" | ")).toStdString();
    ASSERT_FALSE(prompts.boxes.isEmpty());
    EXPECT_EQ(prompts.boxes.last().title, QStringLiteral("Crop completado")) << prompts.boxes.last().text.toStdString();
    EXPECT_EQ(prompts.boxes.last().text,
        QStringLiteral("El crop se aplicó correctamente.\n\nEl video ha sido recortado permanentemente."));
    EXPECT_TRUE(notice().startsWith(QStringLiteral("Crop aplicado correctamente Versión anterior guardada ("))) << notice().toStdString();

    // The file has the chosen size, the project knows it, the stored crop is back to ORIGINAL.
    EXPECT_EQ(testsupport::probe_value(input_path(), QStringLiteral("stream=width,height")), QStringLiteral("240\n240"));
    ASSERT_TRUE(window.session().current_metadata());
    EXPECT_EQ(window.session().current_metadata()->width, 240);
    EXPECT_EQ(window.session().current_metadata()->height, 240);
    EXPECT_EQ(window.session().current_project()->edit_graph.crop, (CropSettings{CropPreset::ORIGINAL, 0, 0, std::nullopt, std::nullopt, true}));
    const nlohmann::json crop = project_file()["edit_graph"]["crop"];
    EXPECT_EQ(crop["preset"], "original");
    EXPECT_TRUE(crop["width"].is_null());
    EXPECT_EQ(project_file()["edit_graph"]["cut_segments"], nlohmann::json::parse("[[1.0, 2.0], [4.0, 6.0]]"));
    EXPECT_EQ(window.timeline()->cut_segments(), clips);
    EXPECT_EQ(window.timeline()->current_position(), 0.0);
    EXPECT_TRUE(window.isEnabled());

    // The player plays the cropped file from the start.
    EXPECT_EQ(QFileInfo(window.player()->player()->source().toLocalFile()).canonicalFilePath(),
        QFileInfo(input_path()).canonicalFilePath());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.player()->player()->playbackState() == QMediaPlayer::PlayingState; },
        kJobTimeoutMs));
}

} // namespace

// --- cut confirmation, lossless choice, cancel ---------------------------------------------

TEST(CutConfirmDialogLayout, ThreeHundredClipsFitOnTheScreenWithTheButtonsInView)
{
    std::vector<Clip> clips;
    for (int i = 0; i < 300; ++i)
        clips.emplace_back(i * 10.0, i * 10.0 + 1.0);
    const QMap<QString, QString> english{{QStringLiteral("timeline_cut_confirm_summary"),
        QStringLiteral("A total of {count} clips will be preserved with a total duration of {duration}.")}};
    CutConfirmDialog dialog(clips, {}, [&](const QString& key, const QVariantMap& values) {
        QString text = english.value(key, key);
        for (auto it = values.begin(); it != values.end(); ++it)
            text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value().toString());
        return text;
    });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    const QRect available = dialog.screen()->availableGeometry();
    // The offscreen screen is smaller than a 1366x768 laptop's, so this holds there as well.
    EXPECT_LE(dialog.frameGeometry().height(), std::min(available.height(), 768));
    EXPECT_LE(dialog.frameGeometry().width(), std::min(available.width(), 1366));
    EXPECT_EQ(dialog.summary_label()->text(),
        QStringLiteral("A total of 300 clips will be preserved with a total duration of 05:00.000."));
    // Every clip is listed; the list scrolls instead of growing.
    ASSERT_EQ(dialog.clip_list()->count(), 300);
    EXPECT_EQ(dialog.clip_list()->item(299)->text(), QStringLiteral("300. 49:50.000 -> 49:51.000"));
    EXPECT_GT(dialog.clip_list()->verticalScrollBar()->maximum(), 0);
    for (QPushButton* button : {dialog.accept_button(), dialog.cancel_button()}) {
        EXPECT_TRUE(button->isVisible());
        const QRect inside(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        EXPECT_TRUE(dialog.rect().contains(inside)) << button->text().toStdString();
    }
    // Without key frames the lossless cut is not offered.
    EXPECT_FALSE(dialog.findChild<QRadioButton*>(QStringLiteral("cutModeLossless"))->isEnabled());
    dialog.set_lossless(true);
    EXPECT_FALSE(dialog.lossless());
    EXPECT_EQ(dialog.chosen_segments(), clips);
}

TEST_F(EditFlowTest, LosslessChoiceShowsTheKeyFrameTimesAndCopiesTheStreams)
{
    load_project();  // 8 s whose only key frame is the first picture
    prompts.lossless = true;
    prompts.message_box_role = QMessageBox::AcceptRole;
    const QString english = window.tr(QStringLiteral("timeline_cut_mode_lossless"));
    EXPECT_NE(english, QStringLiteral("timeline_cut_mode_lossless"));
    const QString codec_before = testsupport::probe_value(input_path(), QStringLiteral("stream=profile"));

    window.edit_controller()->on_apply_destructive_cut({{1.0, 3.0}, {5.0, 7.0}});
    settle();

    ASSERT_EQ(prompts.boxes.size(), 1);
    // Both clips grow to the key frames around them: one clip of the whole video.
    EXPECT_EQ(prompts.boxes[0].informative_text,
        QStringLiteral("Se conservarán 1 clips con una duración total de 00:08.000.\n\n"
                       "1. 00:00.000 -> 00:08.000\n\nSe podrá deshacer: el video actual queda guardado en el proyecto (Edición › Deshacer corte)."));
    wait_edit_done();
    ASSERT_EQ(prompts.boxes_of(QStringLiteral("information")).size(), 1) << prompts.boxes.last().text.toStdString();
    EXPECT_NEAR(testsupport::probe_duration(input_path()), 8.0, 0.1);
    // Copied, not re-encoded: the source's encoder settings are still there.
    EXPECT_EQ(testsupport::probe_value(input_path(), QStringLiteral("stream=profile")), codec_before);
}

TEST_F(EditFlowTest, CancelStopsTheCutAndKeepsTheVideoAndTheClips)
{
    load_project(long_clip());
    make_clips({{1.0, 29.0}});
    prompts.message_box_role = QMessageBox::AcceptRole;
    QFile input(input_path());
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    const QByteArray before = input.readAll();
    input.close();

    window.edit_controller()->on_apply_destructive_cut({{1.0, 29.0}});
    settle();
    QProgressDialog* dialog = progress_dialog();
    ASSERT_NE(dialog, nullptr);
    auto* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    // Once the job has run for a while the dialog shows the time left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->labelText().contains(QStringLiteral("Tiempo restante: ")); },
        kJobTimeoutMs))
        << dialog->labelText().toStdString();
    ASSERT_NE(window.job_host().job(JobHost::Role::cut), nullptr);

    QElapsedTimer stopping;
    stopping.start();
    cancel->click();
    wait_edit_done(10000);
    // Within the runner's bounded waits: terminate, a grace period, then kill.
    EXPECT_LT(stopping.elapsed(), 5000);

    ASSERT_EQ(prompts.boxes_of(QStringLiteral("critical")).size(), 0);
    const auto infos = prompts.boxes_of(QStringLiteral("information"));
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].title, QStringLiteral("Corte cancelado"));
    EXPECT_TRUE(window.isEnabled());
    // The old video, whole and playing again; the clips still marked and stored.
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    EXPECT_TRUE(input.readAll() == before);
    EXPECT_EQ(QFileInfo(window.player()->player()->source().toLocalFile()).canonicalFilePath(),
        QFileInfo(input_path()).canonicalFilePath());
    EXPECT_EQ(window.timeline()->cut_segments(), (std::vector<Clip>{{1.0, 29.0}}));
    EXPECT_TRUE(window.timeline()->cut_mode());
    EXPECT_EQ(project_file()["edit_graph"]["cut_segments"], nlohmann::json::parse("[[1.0, 29.0]]"));
    EXPECT_TRUE(QDir(QFileInfo(input_path()).dir()).entryList({QStringLiteral("_cut_*")}).isEmpty());
}

// The cut's progress dialog shows the time the cut has taken beside the time it still needs.
TEST_F(EditFlowTest, TheCutProgressShowsTheElapsedAndRemainingTimes)
{
    load_project(long_clip());
    make_clips({{1.0, 29.0}});
    prompts.message_box_role = QMessageBox::AcceptRole;
    qint64 now = 0;
    window.edit_controller()->set_progress_clock([&] { return now; });

    window.edit_controller()->on_apply_destructive_cut({{1.0, 29.0}});
    settle();
    now = 65'000;
    QProgressDialog* dialog = progress_dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog->labelText().contains(QStringLiteral("\nTiempo transcurrido: 1:05 · Tiempo restante: ")); },
        kJobTimeoutMs))
        << dialog->labelText().toStdString();
    // English after a language change: the same line in the other language.
    window.set_language(QStringLiteral("en"));
    now = 3'725'000;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog->labelText().contains(QStringLiteral("\nElapsed time: 1:02:05 · Time left: ")); }, kJobTimeoutMs))
        << dialog->labelText().toStdString();
    dialog->findChild<QPushButton*>()->click();
    wait_edit_done(10000);
}

// --- what the user owns ---------------------------------------------------------------------

TEST(EditControllerPaths, ATemporaryIsNeverTheVideoItself)
{
    EXPECT_EQ(EditController::temp_path_for(QStringLiteral("/p/input/_cut_tmp.mp4"), QStringLiteral("_cut_tmp")),
        QStringLiteral("/p/input/_cut_tmp_1.mp4"));
    EXPECT_EQ(EditController::temp_path_for(QStringLiteral("/p/input/_crop_tmp.mkv"), QStringLiteral("_crop_tmp")),
        QStringLiteral("/p/input/_crop_tmp_1.mkv"));
}

// A clip edit whose save fails (a full disk) shows why in a warning box, once for a whole streak
// of failing saves (a drag sends many); a save that works again ends the streak.
TEST_F(EditFlowTest, AFailingSaveIsShownOncePerStreak)
{
    load_project();
    const QByteArray before = project_file_bytes();
    const auto warnings = [this] { return prompts.boxes_of(QStringLiteral("warning")); };
    {
        set_write_limit_hook([](const QString&) { return qint64(0); });
        for (double end : {2.0, 2.5, 3.0})
            window.edit_controller()->on_cut_changed(1.0, end);
        set_write_limit_hook({});
    }
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_EQ(warnings()[0].title, QStringLiteral("Cambios sin guardar"));
    EXPECT_TRUE(warnings()[0].text.startsWith(QStringLiteral("No se pudieron guardar los cambios del proyecto:\nNo se pudo guardar ")))
        << warnings()[0].text.toStdString();
    EXPECT_EQ(project_file_bytes(), before);

    window.edit_controller()->on_cut_changed(1.0, 3.5);
    EXPECT_EQ(warnings().size(), 1);
    EXPECT_EQ(project_file()["edit_graph"]["cut_end"], 3.5);

    set_write_limit_hook([](const QString&) { return qint64(0); });
    window.edit_controller()->on_cut_changed(1.0, 4.0);
    set_write_limit_hook({});
    EXPECT_EQ(warnings().size(), 2);
}

// A project whose video lies outside its own input folder (set in memory here; a stored one is
// refused at load) is never cut: a clear refusal, and the file stays as it was.
TEST_F(EditFlowTest, ACutOfAVideoOutsideTheProjectIsRefused)
{
    load_project();
    const QString outside = work.file(QStringLiteral("precious.mp4"));
    ASSERT_TRUE(QFile::copy(input_path(), outside));
    const QByteArray outside_bytes = [&] {
        QFile file(outside);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    window.session().current_project()->input_path = outside;
    prompts.message_box_role = QMessageBox::AcceptRole;
    window.edit_controller()->on_apply_destructive_cut({{1.0, 3.0}});
    settle();

    const auto refusals = prompts.boxes_of(QStringLiteral("critical"));
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals[0].title, QStringLiteral("Video fuera del proyecto"));
    EXPECT_TRUE(refusals[0].text.contains(outside));
    EXPECT_EQ(window.job_host().job(JobHost::Role::cut), nullptr);
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), outside_bytes);
}

// Opening the crop editor while the video plays: the main player holds still, and the editor
// opens paused on the frame the main player shows (not black until Play).
TEST_F(EditFlowTest, TheCropEditorOpensOnThePlayersFrameWithThePlayerPaused)
{
    load_project();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.player()->position_ms() > 1000; }, kJobTimeoutMs));
    bool checked = false;
    prompts.dialog_handler = [&](QDialog& dialog) {
        auto* crop = qobject_cast<CropDialog*>(&dialog);
        ASSERT_NE(crop, nullptr);
        EXPECT_FALSE(window.player()->is_playing());
        const qint64 main_position = window.player()->position_ms();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return crop->player()->playbackState() == QMediaPlayer::PausedState
                    && std::abs(crop->player()->position() - main_position) < 100;
            },
            kJobTimeoutMs))
            << "editor at " << crop->player()->position() << " ms, player at " << main_position << " ms";
        checked = true;
        dialog.reject();
    };
    QTest::mouseClick(window.timeline()->crop_btn(), Qt::LeftButton);
    EXPECT_TRUE(checked);
}

// --- export clips -------------------------------------------------------------------------

// The button beside "Apply clips" writes each clip as a file of its own, named from the pattern,
// and leaves the video, the clips and the project file as they were.
TEST_F(EditFlowTest, ExportClipsWritesNewFilesAndLeavesTheProjectAsItWas)
{
    load_project();
    make_clips({{1.0, 3.0}, {5.0, 7.0}});
    window.save_action()->trigger();
    const auto bytes_of = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray video_before = bytes_of(input_path());
    const QByteArray project_before = project_file_bytes();
    QStringList shown;
    prompts.dialog_handler = [&](QDialog& dialog) {
        auto* clips = qobject_cast<ClipExportDialog*>(&dialog);
        ASSERT_NE(clips, nullptr);
        dialog.findChild<QLineEdit*>(QStringLiteral("clipsPattern"))->setText(QStringLiteral("{project}-{n}-{start}"));
        shown = clips->file_names();
        EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("clipsPreview"))->text().contains(shown.front()));
        dialog.accept();
    };

    QTest::mouseClick(window.timeline()->export_clips_btn(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::wait_for_idle(window.session(), kJobTimeoutMs));

    // Named after the project's title in the interface's language.
    const QString project_name = window.session().current_project()->project_metadata.title.es;
    ASSERT_FALSE(project_name.isEmpty());
    EXPECT_EQ(shown, (QStringList{project_name + QStringLiteral("-1-1s.mp4"), project_name + QStringLiteral("-2-5s.mp4")}));
    const QDir exports(window.session().current_project()->exports_dir());
    EXPECT_EQ(exports.entryList(QDir::Files), shown);
    for (const QString& name : shown)
        EXPECT_NEAR(testsupport::probe_duration(exports.filePath(name)), 2.0, 0.05) << name.toStdString();
    EXPECT_EQ(notice(), QStringLiteral("Clips exportados: 2 archivo(s) en ") + QDir::toNativeSeparators(exports.absolutePath()));
    EXPECT_TRUE(prompts.boxes_of(QStringLiteral("critical")).isEmpty());
    EXPECT_TRUE(bytes_of(input_path()) == video_before);
    EXPECT_EQ(project_file_bytes(), project_before);
    EXPECT_EQ(window.timeline()->cut_segments(), (std::vector<Clip>{{1.0, 3.0}, {5.0, 7.0}}));
    EXPECT_EQ(window.session().operation(), Operation::none);
}

// --- undoing a cut or crop ------------------------------------------------------------------

namespace {

QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The video files in the kept version's folder.
QStringList kept_videos(const Project& project)
{
    return QDir(kept_version::folder(project)).entryList({QStringLiteral("*.mp4"), QStringLiteral("*.webm")}, QDir::Files);
}

} // namespace

TEST_F(EditFlowTest, CtrlZAfterACutBringsBackTheVideoAndItsClipsAndRedoCutsAgain)
{
    load_project();
    const QByteArray original = bytes_of(input_path());
    const std::vector<Clip> clips{{1.0, 3.0}, {5.0, 7.0}};
    make_clips(clips);
    prompts.message_box_role = QMessageBox::AcceptRole;
    QTest::mouseClick(window.timeline()->apply_cut_btn(), Qt::LeftButton);
    wait_edit_done();
    const QByteArray cut = bytes_of(input_path());
    ASSERT_NE(cut, original);
    const Project& project = *window.session().current_project();

    // The version before is kept, its cost shown in the Edit menu, and the project's size counts it.
    const auto& kept = window.edit_controller()->kept_version();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->restores, kept_version::Restores::undo);
    EXPECT_EQ(window.edit_controller()->kept_version_size(), original.size());
    EXPECT_TRUE(window.undo_edit_action()->isEnabled());
    EXPECT_EQ(window.undo_edit_action()->text(), QStringLiteral("Deshacer corte"));
    EXPECT_FALSE(window.redo_edit_action()->isEnabled());
    EXPECT_TRUE(window.discard_kept_action()->text().startsWith(QStringLiteral("Descartar la versión anterior (")));
    EXPECT_TRUE(window.clip_info_label()->text().contains(QStringLiteral("<b>Versión anterior:</b> ")))
        << window.clip_info_label()->text().toStdString();
    const OpenProjectDialog::RowInfo row = OpenProjectDialog::read_row_info(project.project_path, QStringLiteral("es"), window.translator());
    EXPECT_EQ(row.kept_size, original.size());
    EXPECT_GE(row.size, original.size() + cut.size());

    // Ctrl+Z: the clip history was emptied by the cut, so the key reaches the cut itself.
    QAction* undo = window.key_controller()->action(KeyController::Key::undo);
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    wait_edit_done();
    EXPECT_TRUE(bytes_of(input_path()) == original);
    EXPECT_EQ(window.timeline()->cut_segments(), clips);
    EXPECT_TRUE(window.timeline()->cut_mode());  // shown, ready to apply again
    EXPECT_EQ(project_file()["edit_graph"]["cut_segments"], nlohmann::json::parse("[[1.0, 3.0], [5.0, 7.0]]"));
    EXPECT_NEAR(window.session().current_metadata()->duration, 8.0, 0.1);
    EXPECT_EQ(notice(), QStringLiteral("Corte deshecho: vuelven el video y los clips de antes."));
    EXPECT_FALSE(window.undo_edit_action()->isEnabled());
    EXPECT_EQ(window.redo_edit_action()->text(), QStringLiteral("Rehacer corte"));
    EXPECT_TRUE(prompts.boxes_of(QStringLiteral("critical")).isEmpty());

    // Redo: the cut result again, without clips.
    window.key_controller()->action(KeyController::Key::redo)->trigger();
    wait_edit_done();
    EXPECT_TRUE(bytes_of(input_path()) == cut);
    EXPECT_TRUE(window.timeline()->cut_segments().empty());
    EXPECT_FALSE(window.timeline()->cut_mode());
    EXPECT_NEAR(window.session().current_metadata()->duration, 4.0, 0.15);

    // A second cut replaces the kept version: the first cut's result is kept, the original is gone.
    make_clips({{0.5, 2.5}});
    QTest::mouseClick(window.timeline()->apply_cut_btn(), Qt::LeftButton);
    wait_edit_done();
    ASSERT_EQ(kept_videos(project).size(), 1);
    EXPECT_TRUE(bytes_of(QDir(kept_version::folder(project)).filePath(kept_videos(project).front())) == cut);

    // Discarding it asks first, then frees it.
    prompts.question_answer = QMessageBox::Yes;
    window.discard_kept_action()->trigger();
    EXPECT_FALSE(window.edit_controller()->kept_version());
    EXPECT_FALSE(QFileInfo::exists(kept_version::folder(project)));
    EXPECT_FALSE(window.undo_edit_action()->isEnabled());
    EXPECT_FALSE(undo->isEnabled());
}

TEST_F(EditFlowTest, WhenTheVideoCannotBeKeptTheUserChoosesBeforeAnythingIsCut)
{
    struct Case {
        const char* name;
        bool no_room;                                   // the free space is short
        bool disk_full;                                 // the kept version's record cannot be written
        std::optional<QMessageBox::ButtonRole> answer;  // to the question asked after the confirmation
        bool cut;
    };
    const Case cases[] = {
        {"no room: the confirmation says so, the cut goes on without a way back", true, false, std::nullopt, true},
        {"full disk at keeping time, cancelled", false, true, QMessageBox::RejectRole, false},
        {"full disk at keeping time, cut without a way back", false, true, QMessageBox::AcceptRole, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load_project();
        const QByteArray original = bytes_of(input_path());
        kept_version::set_free_space_probe([&c](const QString&) { return c.no_room ? qint64(1024) : qint64(-1); });
        set_write_limit_hook([&c](const QString& temporary) {
            return c.disk_full && temporary.contains(QStringLiteral("kept.json")) ? 0 : -1;
        });
        make_clips({{1.0, 3.0}});
        prompts.message_box_role = QMessageBox::AcceptRole;
        prompts.keep_box_role = c.answer;
        QTest::mouseClick(window.timeline()->apply_cut_btn(), Qt::LeftButton);
        wait_edit_done();
        kept_version::set_free_space_probe({});
        set_write_limit_hook({});

        const auto confirms = prompts.boxes_of(QStringLiteral("cut_confirm"));
        ASSERT_EQ(confirms.size(), 1);
        EXPECT_EQ(confirms[0].informative_text.contains(QStringLiteral("No hay espacio para guardar también el video actual")), c.no_room);
        const auto questions = prompts.boxes_of(QStringLiteral("message_box"));
        ASSERT_EQ(questions.size(), c.disk_full ? 1 : 0);
        if (c.disk_full) {
            EXPECT_EQ(questions[0].title, QStringLiteral("No se puede guardar la versión anterior"));
        }

        const Project& project = *window.session().current_project();
        EXPECT_EQ(bytes_of(input_path()) != original, c.cut);
        EXPECT_FALSE(window.edit_controller()->kept_version());
        EXPECT_FALSE(QFileInfo::exists(kept_version::folder(project)));
        EXPECT_FALSE(QFileInfo::exists(kept_version::staging_folder(project)));
        if (!c.cut) {
            EXPECT_EQ(project_file()["edit_graph"]["cut_segments"], nlohmann::json::parse("[[1.0, 3.0]]"));
        }
        EXPECT_TRUE(prompts.boxes_of(QStringLiteral("critical")).isEmpty());
        EXPECT_EQ(window.session().operation(), Operation::none);
    }
}

TEST_F(EditFlowTest, ACropIsUndoneLikeACutAndTheSettingTurnsKeepingOff)
{
    load_project();
    const QByteArray original = bytes_of(input_path());
    const auto crop = [this] {
        const quint64 ticket = window.session().begin_operation(Operation::cropping, QStringLiteral("crop"));
        window.edit_controller()->_start_destructive_crop(CropSettings{CropPreset::CUSTOM, 0, 0, 160, 120, false}, ticket);
        wait_edit_done();
    };
    crop();
    EXPECT_EQ(testsupport::probe_value(input_path(), QStringLiteral("stream=width")), QStringLiteral("160"));
    ASSERT_TRUE(window.edit_controller()->kept_version());
    EXPECT_EQ(window.undo_edit_action()->text(), QStringLiteral("Deshacer recorte"));
    window.undo_edit_action()->trigger();
    wait_edit_done();
    EXPECT_TRUE(bytes_of(input_path()) == original);
    EXPECT_EQ(notice(), QStringLiteral("Recorte deshecho: vuelve el video de antes."));

    // Keeping turned off: the setting is stored, a crop keeps nothing and the version kept
    // before (no longer the one before this crop) goes.
    window.keep_previous_action()->setChecked(false);
    EXPECT_FALSE(config.get_keep_previous_version());
    EXPECT_FALSE(AppConfig(config.config_path()).get_keep_previous_version());
    crop();
    EXPECT_EQ(testsupport::probe_value(input_path(), QStringLiteral("stream=width")), QStringLiteral("160"));
    EXPECT_FALSE(window.edit_controller()->kept_version());
    EXPECT_FALSE(QFileInfo::exists(kept_version::folder(*window.session().current_project())));
    EXPECT_FALSE(window.undo_edit_action()->isEnabled());
    EXPECT_EQ(notice(), QStringLiteral("Crop aplicado correctamente"));
}

// --- finding cut points ---------------------------------------------------------------------

namespace {

constexpr double kFrame = 1.0 / 25.0;

// Ten seconds at 25 fps, a key frame every 2 s, PCM sound silent over 2-3 s and 6.5-7.5 s: a
// talk with two pauses.
QString talk_source(const QString& folder, double seconds = 10.0)
{
    const QString path = QDir(folder).filePath(QStringLiteral("talk_%1.mkv").arg(int(seconds)));
    if (QFileInfo::exists(path))
        return path;
    EXPECT_EQ(testsupport::run_tool(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("testsrc2=size=160x120:rate=25:duration=%1").arg(seconds),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("sine=f=300:sample_rate=48000:duration=%1,volume=0:enable='between(t,2,3)+between(t,6.5,7.5)'").arg(seconds),
                      QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                      QStringLiteral("-g"), QStringLiteral("50"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), path}),
        0);
    return path;
}

void expect_clips_near(const std::vector<Clip>& found, const std::vector<Clip>& expected)
{
    ASSERT_EQ(found.size(), expected.size()) << "clips found: " << found.size();
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_NEAR(found[i].first, expected[i].first, kFrame) << "clip " << i;
        EXPECT_NEAR(found[i].second, expected[i].second, kFrame) << "clip " << i;
    }
}

} // namespace

TEST_F(EditFlowTest, DetectedSilencesBecomeClipsInOneUndoStepAndACancelChangesNothing)
{
    prompts.open_file_answers << talk_source(work.path());
    window.new_action()->trigger();
    ASSERT_TRUE(testsupport::wait_for_idle(window.session()));
    ASSERT_TRUE(window.session().current_project());
    const std::vector<Clip> before{{0.4, 1.0}};
    make_clips(before);
    window.timeline()->replace_clips(before);

    struct Case {
        const char* name;
        bool between;
        std::optional<Clip> active;  // the clip being edited, which is looked through instead of the video
        std::vector<Clip> expected;
    };
    const Case cases[] = {
        {"the parts between the silences", true, std::nullopt, {{0.0, 2.0}, {3.0, 6.5}, {7.5, 10.0}}},
        {"the silences themselves", false, std::nullopt, {{2.0, 3.0}, {6.5, 7.5}}},
        {"between, inside the clip being edited", true, Clip{1.0, 9.0}, {{1.0, 2.0}, {3.0, 6.5}, {7.5, 9.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.timeline()->replace_clips(before);
        const std::vector<Clip> start_clips = c.active ? std::vector<Clip>{*c.active} : before;
        if (c.active) {
            window.timeline()->replace_clips(start_clips);
            window.timeline()->_set_active_segment(0);
        }
        prompts.dialog_handler = [&](QDialog& dialog) {
            ASSERT_EQ(dialog.objectName(), QStringLiteral("detectDialog"));
            dialog.findChild<QRadioButton*>(c.between ? QStringLiteral("detectMarkBetween") : QStringLiteral("detectMarkFound"))->setChecked(true);
            dialog.accept();
        };
        window.detect_action(DetectKind::silence)->trigger();
        ASSERT_TRUE(testsupport::wait_for_idle(window.session(), kJobTimeoutMs));
        expect_clips_near(window.timeline()->cut_segments(), c.expected);
        EXPECT_EQ(project_file()["edit_graph"]["cut_segments"].size(), c.expected.size());
        EXPECT_EQ(notice(), QStringLiteral("Detección terminada: %1 clip(s) marcados.").arg(c.expected.size()));
        // The choice is remembered for the next time.
        EXPECT_EQ(config.get_detect_choices(QStringLiteral("silence"))->between, c.between);

        // One undo puts the clips back as they were.
        window.key_controller()->action(KeyController::Key::undo)->trigger();
        EXPECT_EQ(window.timeline()->cut_segments(), start_clips);
    }

    // Cancelled while it runs: nothing changes. A long video keeps the run going meanwhile.
    prompts.open_file_answers << talk_source(work.path(), 240.0);
    window.new_action()->trigger();
    ASSERT_TRUE(testsupport::wait_for_idle(window.session()));
    make_clips(before);
    window.timeline()->replace_clips(before);
    prompts.dialog_handler = [](QDialog& dialog) { dialog.accept(); };
    // Once the run has begun (and its progress window shows), the user presses Cancel.
    const auto cancel_when_running = QObject::connect(&window.session(), &EditorSession::operation_changed, &window, [this](Operation now) {
        if (now != Operation::detecting)
            return;
        QTimer::singleShot(0, &window, [this] {
            // The shown one: those of the runs before may wait for their deletion.
            QProgressDialog* shown = nullptr;
            for (auto* progress : window.findChildren<QProgressDialog*>(QStringLiteral("detectProgress")))
                if (progress->isVisible())
                    shown = progress;
            ASSERT_NE(shown, nullptr);
            ASSERT_NE(shown->findChild<QPushButton*>(), nullptr);
            shown->findChild<QPushButton*>()->click();
        });
    });
    window.detect_action(DetectKind::scene)->trigger();
    ASSERT_TRUE(testsupport::wait_for_idle(window.session(), kJobTimeoutMs));
    EXPECT_EQ(window.timeline()->cut_segments(), before);
    QObject::disconnect(cancel_when_running);
    EXPECT_EQ(notice(), QStringLiteral("Detección cancelada: los clips no cambian."));
    EXPECT_TRUE(prompts.boxes_of(QStringLiteral("critical")).isEmpty());
}

TEST_F(EditFlowTest, JumpKeysReachClipEdgesKeyFramesAndDetectedPoints)
{
    prompts.open_file_answers << talk_source(work.path());
    window.new_action()->trigger();
    ASSERT_TRUE(testsupport::wait_for_idle(window.session()));
    KeyController& keys = *window.key_controller();
    // The first key-frame jump waits for the key frames to be read: it moves once they are.
    const auto press = [&](KeyController::Key key, bool moves = true) {
        const double before = window.timeline()->current_position();
        keys.action(key)->trigger();
        EXPECT_TRUE(QTest::qWaitFor([] { return background::running_count() == 0; }, kJobTimeoutMs));
        if (moves) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return window.timeline()->current_position() != before; }, kJobTimeoutMs));
        }
        return window.timeline()->current_position();
    };
    using K = KeyController::Key;
    window.timeline()->replace_clips({{1.0, 3.0}, {5.0, 7.0}});
    window.timeline()->set_position(0.0);
    EXPECT_NEAR(press(K::next_edge), 1.0, 1e-9);
    EXPECT_NEAR(press(K::next_edge), 3.0, 1e-9);
    EXPECT_NEAR(press(K::next_edge), 5.0, 1e-9);
    EXPECT_NEAR(press(K::prev_edge), 3.0, 1e-9);

    // Key frames as ffprobe lists them: every 2 s.
    QString listed;
    ASSERT_EQ(testsupport::run_tool(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                      QStringLiteral("-skip_frame"), QStringLiteral("nokey"), QStringLiteral("-show_entries"),
                      QStringLiteral("frame=pts_time"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), input_path()},
                  &listed),
        0);
    std::vector<double> key_times;
    for (const QString& line : listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        key_times.push_back(line.trimmed().toDouble());
    ASSERT_EQ(key_times.size(), 5u);
    window.timeline()->set_position(0.0);
    for (std::size_t i = 1; i < key_times.size(); ++i)
        EXPECT_NEAR(press(K::next_keyframe), key_times[i], 0.002);
    EXPECT_NEAR(press(K::prev_keyframe), key_times[key_times.size() - 2], 0.002);

    // Nothing detected yet: the detected-point keys stay where they are; then they follow the
    // silences' edges.
    window.timeline()->set_position(0.0);
    EXPECT_NEAR(press(K::next_detected, false), 0.0, 1e-9);
    prompts.dialog_handler = [](QDialog& dialog) { dialog.accept(); };
    window.detect_action(DetectKind::silence)->trigger();
    ASSERT_TRUE(testsupport::wait_for_idle(window.session(), kJobTimeoutMs));
    window.timeline()->set_position(0.0);
    EXPECT_NEAR(press(K::next_detected), 2.0, kFrame);
    EXPECT_NEAR(press(K::next_detected), 3.0, kFrame);
    EXPECT_NEAR(press(K::prev_detected), 2.0, kFrame);
}

TEST_F(EditFlowTest, ASnapshotIsThePictureUnderThePlayheadUprightWithSquarePixels)
{
    struct Case {
        const char* name;
        QStringList encode;  // how the source is made from the plain clip
        QString size;        // what the snapshot must measure
        double playhead;
        int frame;           // the picture shown there, by its number
        QString named;       // how the file's name ends
    };
    const QStringList later_picture{QStringLiteral("-itsoffset"), QStringLiteral("0.1"), QStringLiteral("-i"), testsupport::clip(eight_seconds()),
        QStringLiteral("-map"), QStringLiteral("1:v"), QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-c"), QStringLiteral("copy")};
    const Case cases[] = {
        // Frame 38 starts at 1.52 s; the playhead part-way into it shows it.
        {"plain", {}, QStringLiteral("320x240"), 1.54, 38, QStringLiteral("_1.54s.png")},
        {"a phone clip turned on its side", {QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90")},
            QStringLiteral("240x320"), 1.54, 38, QStringLiteral("_1.54s.png")},
        {"wide pixels", {QStringLiteral("-vf"), QStringLiteral("setsar=2/1"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"), QStringLiteral("copy")},
            QStringLiteral("640x240"), 1.54, 38, QStringLiteral("_1.54s.png")},
        // The picture starts 0.1 s after the sound: frame 35 shows from 1.5 s to 1.54 s, not
        // frame 36 as a grid from the file's start would say; before the first picture, that one.
        {"a picture that starts after the sound", later_picture, QStringLiteral("320x240"), 1.53, 35, QStringLiteral("_1.53s.png")},
        {"the playhead before the first picture", later_picture, QStringLiteral("320x240"), 0.05, 0, QStringLiteral("_0.05s.png")},
    };
    const QString plain = testsupport::clip(eight_seconds());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString source = plain;
        if (!c.encode.isEmpty()) {
            source = work.file(QStringLiteral("%1.mp4").arg(QString::fromLatin1(c.name).left(12)));
            ASSERT_EQ(testsupport::run_tool(QStringLiteral("ffmpeg"),
                          QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), plain} + c.encode
                              + QStringList{source}),
                0);
        }
        prompts.open_file_answers << source;
        window.new_action()->trigger();
        ASSERT_TRUE(testsupport::wait_for_idle(window.session()));
        const Project& project = *window.session().current_project();

        window.timeline()->set_position(c.playhead);
        window.key_controller()->action(KeyController::Key::snapshot)->trigger();
        ASSERT_TRUE(QTest::qWaitFor([] { return background::running_count() == 0; }, kJobTimeoutMs));
        ASSERT_TRUE(notice().startsWith(QStringLiteral("Instantánea guardada en "))) << notice().toStdString();
        const QStringList pictures = QDir(project.exports_dir()).entryList({QStringLiteral("*.png")}, QDir::Files);
        ASSERT_EQ(pictures.size(), 1);
        EXPECT_TRUE(pictures.front().endsWith(c.named)) << pictures.front().toStdString();
        const QImage snapshot(QDir(project.exports_dir()).filePath(pictures.front()));
        EXPECT_EQ(QStringLiteral("%1x%2").arg(snapshot.width()).arg(snapshot.height()), c.size);

        // The same frame, picked by its number from the decoded stream, upright and square.
        const auto frame = [&](int number) {
            const QString path = work.file(QStringLiteral("frame_%1.png").arg(number));
            EXPECT_EQ(testsupport::run_tool(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), project.input_path,
                              QStringLiteral("-vf"), QStringLiteral("select=eq(n\\,%1),scale=round(iw*sar):ih,setsar=1").arg(number),
                              QStringLiteral("-frames:v"), QStringLiteral("1"), path}),
                0);
            return QImage(path).convertToFormat(QImage::Format_RGB32);
        };
        const auto difference = [&](const QImage& other) {
            const QImage mine = snapshot.convertToFormat(QImage::Format_RGB32);
            if (mine.size() != other.size())
                return 255.0;
            double total = 0.0;
            for (int y = 0; y < mine.height(); ++y)
                for (int x = 0; x < mine.width(); ++x)
                    total += std::abs(qGray(mine.pixel(x, y)) - qGray(other.pixel(x, y)));
            return total / (mine.width() * mine.height());
        };
        EXPECT_LT(difference(frame(c.frame)), 0.5);
        EXPECT_GT(difference(frame(c.frame + 1)), difference(frame(c.frame)) + 0.5);
        if (c.frame > 0) {
            EXPECT_GT(difference(frame(c.frame - 1)), difference(frame(c.frame)) + 0.5);
        }
        // On the clipboard too.
        EXPECT_EQ(QGuiApplication::clipboard()->image().size(), snapshot.size());
    }
}
