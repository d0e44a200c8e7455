/*
 * Drives the main window through whole project flows (new project, failed video, import, open,
 * delete, save notice) and checks the session, widgets, project folders, background jobs and log
 * that result. Each test uses the WindowFixture's window and its prompts record. Tests queue
 * file-dialog answers in open_file_answers, or script the modal open dialog through
 * dialog_handler, before triggering an action. Then they wait_idle and inspect the recorded
 * message boxes, the footer notice and the disk. Tests that create several projects call
 * stop_thumbnails between them, so no thumbnail job is still writing into a folder the next step
 * replaces or deletes.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMediaPlayer>
#include <QPointer>
#include <QPushButton>
#include <QCheckBox>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include "ProjectTestWindow.h"
#include "core/jobs/ThumbnailGenerator.h"
#include "ui/effects/EffectsPanel.h"
#include "ui/projects/OpenProjectDialog.h"
#include "ui/timeline/TimelineWidget.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/controllers/ProjectController.h"

using projecttest::WindowFixture;
using testsupport::ClipOptions;
using testsupport::LogCapture;

namespace {

// Adds nothing to the fixture; all state (window, prompts, work folder, log helpers) comes from
// WindowFixture, fresh for each test.
class ProjectFlowTest : public ::testing::Test, public WindowFixture {};

// Resolves symlinks and relative parts so differently spelled paths compare equal.
// canonicalFilePath yields an empty string for a missing path, so both sides must exist when
// compared.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Inside the open-project dialog: deletes the row of `folder` through its confirmation panel.
void delete_in_dialog(OpenProjectDialog& dialog, const QString& folder)
{
    // A negative row means the folder is not listed; ASSERT_GE then returns from this void helper
    // before any click.
    const int row = projecttest::row_of(dialog.project_list(), folder);
    ASSERT_GE(row, 0);
    dialog.project_list()->setCurrentRow(row);
    // The order matters: the row must be current before Delete opens the confirmation panel, and
    // the consent box must be ticked before the confirm button deletes.
    QTest::mouseClick(dialog.delete_button(), Qt::LeftButton);
    QTest::mouseClick(dialog.delete_project_consent_check(), Qt::LeftButton);
    QTest::mouseClick(dialog.delete_project_confirm_button(), Qt::LeftButton);
}

} // namespace

TEST_F(ProjectFlowTest, NewProjectCopiesTheVideoAndLoadsItIntoTheWindow)
{
    const QString clip = testsupport::clip();
    new_project(clip);

    // value(0) gives a default entry when the list is empty, so the failure message can be built
    // without indexing past the end.
    ASSERT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();
    ASSERT_EQ(prompts.file_dialogs.size(), 1);
    EXPECT_EQ(prompts.file_dialogs[0].caption, QStringLiteral("Nuevo Proyecto - Seleccionar Video"));
    EXPECT_EQ(prompts.file_dialogs[0].filter,
        QStringLiteral("Videos (*.mp4 *.mkv *.mov *.avi *.flv *.webm);;Todos los archivos (*)"));

    // Exactly one folder under work/projects means the new project is the only one created, so its
    // name locates the folder on disk.
    ASSERT_EQ(project_folders().size(), 1);
    ASSERT_TRUE(window.session().current_project());
    const Project& project = *window.session().current_project();
    const QString folder = work.file(QStringLiteral("work/projects/") + project_folders()[0]);
    EXPECT_EQ(canonical(project.project_path), canonical(folder));
    const QString copy = folder + QStringLiteral("/input/") + QFileInfo(clip).fileName();
    EXPECT_EQ(canonical(project.input_path), canonical(copy));
    // The copy is checked by size only, which is enough to show the whole file was copied rather
    // than a truncated part.
    EXPECT_EQ(QFileInfo(copy).size(), QFileInfo(clip).size());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/project.json")));
    // The project manager and the session hold the same shared project, not two loads of it.
    EXPECT_EQ(window.project_manager().current_project, window.session().current_project());

    ASSERT_TRUE(window.session().current_metadata());
    EXPECT_NEAR(window.timeline()->duration(), testsupport::probe_duration(clip), 1e-3);
    EXPECT_EQ(window.session().app_state(), AppState::PROYECTO_CARGADO);
    EXPECT_TRUE(window.export_action()->isEnabled());
    EXPECT_TRUE(window.timeline()->isEnabled());
    EXPECT_TRUE(window.effects_panel()->isEnabled());
    EXPECT_TRUE(window.timeline_sync_timer()->isActive());
    EXPECT_EQ(canonical(window.player()->player()->source().toLocalFile()), canonical(copy));
    EXPECT_EQ(notice(),
        QStringLiteral("Proyecto '") + project.name + QStringLiteral("' creado exitosamente"));
    EXPECT_TRUE(window.clip_info_label()->text().contains(QStringLiteral("<b>Archivo:</b> ") + QFileInfo(clip).fileName()));
    EXPECT_TRUE(window.clip_info_label()->text().contains(QStringLiteral("<b>Resolución:</b> 320x240")));

    // Thumbnails were started and land in the project's cache.
    ASSERT_TRUE(wait_for_thumbnails());
    // Twenty stills are expected once the job has ended, all under the project's own cache folder.
    EXPECT_EQ(QDir(folder + QStringLiteral("/cache/thumbs")).entryList({QStringLiteral("thumb_*.jpg")}).size(), 20);
    // A finished job is no longer tracked by the host.
    EXPECT_TRUE(window.job_host().jobs().isEmpty());

    // Saving says so in the footer.
    window.save_action()->trigger();
    EXPECT_EQ(notice(), QStringLiteral("Proyecto guardado"));
}

TEST_F(ProjectFlowTest, AFileThatIsNotAVideoGetsTheErrorBoxAndNoProjectFolder)
{
    const QString fake = work.file(QStringLiteral("not_a_video.mp4"));
    {
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is text, not video");
    }
    LogCapture log;
    new_project(fake);

    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("critical"));
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(prompts.boxes[0].text.startsWith(QStringLiteral("No se pudo procesar el video:\n")));
    // The box carries a reason after the fixed prefix, not just the prefix.
    EXPECT_GT(prompts.boxes[0].text.size(), QStringLiteral("No se pudo procesar el video:\n").size());
    EXPECT_TRUE(log.contains(QStringLiteral("Error procesando proyecto/video: ")));
    // A failed probe leaves no half-made folder behind, and the session stays without a project.
    EXPECT_TRUE(project_folders().isEmpty());
    EXPECT_EQ(window.session().app_state(), AppState::SIN_PROYECTO);
    EXPECT_FALSE(window.session().current_project());

    // A cancelled file dialog does nothing at all.
    window.import_action()->trigger();
    wait_idle();
    EXPECT_EQ(prompts.file_dialogs.last().caption, QStringLiteral("Importar Video"));
    // Still the one box from the failed video: a cancel reports nothing.
    EXPECT_EQ(prompts.boxes.size(), 1);
}

TEST_F(ProjectFlowTest, ImportReplacesTheLoadedProjectAndStopsItsThumbnailsFirst)
{
    // A longer, larger clip keeps the first project's thumbnail job busy for a while.
    const QString first_clip = testsupport::clip(ClipOptions{640, 480, 30.0, 25, false, QStringLiteral("slow_thumbs")});
    const QString second_clip = testsupport::clip(ClipOptions{320, 240, 6.0, 25, true, {}});
    new_project(first_clip);
    ASSERT_TRUE(window.session().current_project());
    const QString first_folder = window.session().current_project()->project_path;
    // QPointer turns null if the job object is deleted during the import, so later checks never
    // touch a dangling pointer.
    QPointer<ThumbnailGenerator> first_job = window.job_host().job_as<ThumbnailGenerator>(JobHost::Role::thumbnails);
    ASSERT_FALSE(first_job.isNull());

    std::atomic<bool> ended{false};
    ThumbnailGenerator* raw_first = first_job.data();
    // DirectConnection runs the lambda in the job's own thread as it finishes, even if the object
    // is deleted later; the flag is atomic because it is written there and read here.
    QObject::connect(raw_first, &QThread::finished, raw_first, [&ended] { ended = true; }, Qt::DirectConnection);
    LogCapture log;
    // Sampled before the import because a small job may already have finished on its own; the
    // checks for an interrupted run apply only if it was still running.
    const bool running_at_import = first_job->isRunning();

    // Answers the import's file dialog with the second clip.
    prompts.open_file_answers << second_clip;
    window.import_action()->trigger();
    wait_idle();

    ASSERT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();
    EXPECT_EQ(prompts.file_dialogs.last().caption, QStringLiteral("Importar Video"));
    EXPECT_EQ(project_folders().size(), 2);
    ASSERT_TRUE(window.session().current_project());
    EXPECT_NE(canonical(window.session().current_project()->project_path), canonical(first_folder));
    EXPECT_NEAR(window.timeline()->duration(), testsupport::probe_duration(second_clip), 1e-3);
    EXPECT_EQ(notice(), QStringLiteral("Video importado exitosamente"));

    // The first project's job ended before the import returned, stopped rather than completed.
    EXPECT_TRUE(first_job.isNull() || first_job->isFinished());
    EXPECT_TRUE(ended);
    if (running_at_import) {
        EXPECT_TRUE(log.contains(QStringLiteral("Generación de thumbnails interrumpida"))) << "asked to stop";
        // Fewer than twenty stills in the first folder show the run was cut short, not completed.
        EXPECT_LT(QDir(first_folder + QStringLiteral("/cache/thumbs")).entryList({QStringLiteral("thumb_*.jpg")}).size(), 20);
    }
    Job* thumbnails = window.job_host().job(JobHost::Role::thumbnails);
    ASSERT_NE(thumbnails, nullptr);
    EXPECT_NE(thumbnails, raw_first);
    // Only the new project's thumbnail job is left in the host.
    EXPECT_EQ(window.job_host().jobs(), QList<Job*>{thumbnails});
    // Stops the new job so its thread is not running when the fixture tears down.
    stop_thumbnails();
}

TEST_F(ProjectFlowTest, DeletingTheLoadedProjectAndCancellingLeavesNoProject)
{
    const QString clip = testsupport::clip();
    new_project(clip);
    const QString other = window.session().current_project()->project_path;
    // Stopping thumbnails between projects keeps a running job from writing into a folder about to
    // be replaced or deleted.
    stop_thumbnails();
    new_project(clip);
    const QString loaded = window.session().current_project()->project_path;
    stop_thumbnails();
    LogCapture log;

    // The handler runs while the window's open dialog is modal; dynamic_cast to a reference throws
    // if a different dialog type shows up.
    prompts.dialog_handler = [&](QDialog& dialog) {
        auto& open = dynamic_cast<OpenProjectDialog&>(dialog);
        EXPECT_EQ(open.windowTitle(), QStringLiteral("Abrir Proyecto"));
        EXPECT_EQ(open.project_list()->count(), 2);
        delete_in_dialog(open, loaded);
        // Deleting a project keeps the dialog open, so the user can still pick or cancel.
        EXPECT_TRUE(open.isVisible());
        // Cancel after deleting the loaded project: the window must still drop the deleted
        // project.
        QTest::mouseClick(open.cancel_button(), Qt::LeftButton);
    };
    window.open_action()->trigger();
    wait_idle();

    EXPECT_EQ(prompts.dialogs_run, 1);
    EXPECT_FALSE(QFileInfo::exists(loaded));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(log.contains(QStringLiteral("Proyecto actual fue eliminado, limpiando UI")));
    EXPECT_EQ(window.session().app_state(), AppState::SIN_PROYECTO);
    EXPECT_FALSE(window.session().current_project());
    EXPECT_FALSE(window.session().current_metadata());
    EXPECT_FALSE(window.timeline()->isEnabled());
    EXPECT_FALSE(window.export_action()->isEnabled());
    // A cleared timeline reports zero duration, matching its disabled state.
    EXPECT_EQ(window.timeline()->duration(), 0.0);
    EXPECT_FALSE(window.timeline_sync_timer()->isActive());
    EXPECT_TRUE(window.player()->player()->source().isEmpty()) << "the deleted video is no longer played";
    EXPECT_EQ(notice(), QStringLiteral("Proyecto eliminado"));
    EXPECT_EQ(window.clip_info_label()->text(), QStringLiteral("Importa un video para ver información"));
}

TEST_F(ProjectFlowTest, DeletingTheLoadedProjectThenOpeningAnotherClearsFirstThenLoads)
{
    const QString short_clip = testsupport::clip();
    const QString long_clip = testsupport::clip(ClipOptions{320, 240, 6.0, 25, true, {}});
    new_project(long_clip);
    const QString other = window.session().current_project()->project_path;
    const QString other_input = window.session().current_project()->input_path;
    stop_thumbnails();
    new_project(short_clip);
    const QString loaded = window.session().current_project()->project_path;
    stop_thumbnails();
    LogCapture log;

    prompts.dialog_handler = [&](QDialog& dialog) {
        auto& open = dynamic_cast<OpenProjectDialog&>(dialog);
        delete_in_dialog(open, loaded);
        // Selects the other project after the deletion, so the dialog's OK opens it.
        open.project_list()->setCurrentRow(projecttest::row_of(open.project_list(), other));
        QTest::mouseClick(open.ok_button(), Qt::LeftButton);
    };
    window.open_action()->trigger();
    wait_idle();

    const QStringList lines = log.lines();
    // Returns the index of the first log line containing the text, or -1 if none does.
    const auto index_of = [&](const QString& text) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return -1;
    };
    const int cleared = index_of(QStringLiteral("Proyecto actual fue eliminado, limpiando UI"));
    const int loaded_video = index_of(QStringLiteral("Video cargado: ") + other_input);
    ASSERT_GE(cleared, 0);
    ASSERT_GE(loaded_video, 0);
    // The window must clear the deleted project before loading the other; a later clear would
    // empty the window again after the load.
    EXPECT_LT(cleared, loaded_video);

    ASSERT_TRUE(window.session().current_project());
    EXPECT_EQ(canonical(window.session().current_project()->project_path), canonical(other));
    EXPECT_EQ(window.session().app_state(), AppState::PROYECTO_CARGADO);
    EXPECT_NEAR(window.timeline()->duration(), testsupport::probe_duration(long_clip), 1e-3);
    EXPECT_TRUE(window.export_action()->isEnabled());
    stop_thumbnails();
}

TEST_F(ProjectFlowTest, OpeningAProjectWhoseVideoIsGoneLoadsItWithoutMetadata)
{
    new_project(testsupport::clip());
    const QString broken = window.session().current_project()->project_path;
    const QString broken_input = window.session().current_project()->input_path;
    stop_thumbnails();
    new_project(testsupport::clip(ClipOptions{320, 240, 6.0, 25, true, {}}));
    ASSERT_TRUE(window.session().current_metadata());
    stop_thumbnails();
    // Removes the first project's input video, so reopening that project finds no video.
    ASSERT_TRUE(QFile::remove(broken_input));

    prompts.dialog_handler = [&](QDialog& dialog) {
        auto& open = dynamic_cast<OpenProjectDialog&>(dialog);
        open.project_list()->setCurrentRow(projecttest::row_of(open.project_list(), broken));
        QTest::mouseClick(open.ok_button(), Qt::LeftButton);
    };
    window.open_action()->trigger();
    wait_idle();

    ASSERT_TRUE(prompts.boxes.isEmpty()) << prompts.boxes.value(0).text.toStdString();
    ASSERT_TRUE(window.session().current_project());
    EXPECT_EQ(canonical(window.session().current_project()->project_path), canonical(broken));
    EXPECT_EQ(window.session().app_state(), AppState::PROYECTO_CARGADO);
    // Metadata is dropped rather than carried over from the project loaded before.
    EXPECT_FALSE(window.session().current_metadata()) << "the previous project's metadata is not kept";
    EXPECT_EQ(window.timeline()->duration(), 0.0);
    // With no video, no thumbnail job is started for the project.
    EXPECT_EQ(window.job_host().job(JobHost::Role::thumbnails), nullptr);
    EXPECT_TRUE(window.job_host().jobs().isEmpty());
    EXPECT_FALSE(window.timeline_sync_timer()->isActive());
    // The export action stays enabled even though the loaded project has no metadata.
    EXPECT_TRUE(window.export_action()->isEnabled());
    // The previous project's video does not play on behind the placeholder.
    EXPECT_TRUE(window.player()->player()->source().isEmpty());
    EXPECT_EQ(window.player()->player()->playbackState(), QMediaPlayer::StoppedState);
}

// A job of the loaded project that is running when the project is deleted in the open dialog is
// stopped before the folder goes: it never goes on working on files that are gone.
TEST_F(ProjectFlowTest, DeletingTheLoadedProjectStopsItsJobsFirst)
{
    new_project(testsupport::clip());
    const QString loaded = window.session().current_project()->project_path;
    stop_thumbnails();

    // A test job that only waits for an interruption request, polling every 10 ms, then records
    // whether its project folder still exists at that moment.
    class ProjectJob final : public Job {
    public:
        explicit ProjectJob(QString folder) : m_folder(std::move(folder)) {}
        std::atomic<bool> folder_there_at_stop{false};

    protected:
        void run() override
        {
            while (!isInterruptionRequested())
                msleep(10);
            // Read right after the stop request: true means the folder was still there when the
            // job was told to stop.
            folder_there_at_stop = QFileInfo::exists(m_folder);
        }

    private:
        QString m_folder;
    };
    auto* job = new ProjectJob(loaded);
    const QPointer<QThread> tracked(job);
    // Started under Role::other so it does not take the thumbnails slot.
    window.job_host().start(job, JobHost::Role::other);

    prompts.dialog_handler = [&](QDialog& dialog) {
        auto& open = dynamic_cast<OpenProjectDialog&>(dialog);
        // No OK or Cancel click: the handler only deletes.
        delete_in_dialog(open, loaded);
    };
    window.open_action()->trigger();
    wait_idle();

    EXPECT_FALSE(QFileInfo::exists(loaded));
    // Finished, not merely asked to stop, by the time the open action returns.
    ASSERT_TRUE(job->isFinished()) << "the job still runs after its project was deleted";
    EXPECT_TRUE(job->folder_there_at_stop) << "the job was stopped only after its folder was gone";
    EXPECT_FALSE(window.job_host().tracks(job));
    // Runs pending deferred deletions now, while the window still exists, instead of at fixture
    // teardown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ProjectFlowTest, OpenFailuresAreReportedAndKeepTheLoadedProject)
{
    // No projects at all.
    window.open_action()->trigger();
    wait_idle();
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Sin proyectos"));
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("No hay proyectos guardados.\n\nUsa 'Nuevo Proyecto' para crear uno."));
    EXPECT_EQ(prompts.dialogs_run, 0);

    new_project(testsupport::clip());
    const QString vanishing = window.session().current_project()->project_path;
    stop_thumbnails();
    new_project(testsupport::clip());
    const QString loaded = window.session().current_project()->project_path;
    stop_thumbnails();
    // Clears earlier boxes so the next checks count from zero.
    prompts.boxes.clear();

    // The selected folder disappears before the dialog is accepted.
    prompts.dialog_handler = [&](QDialog& dialog) {
        auto& open = dynamic_cast<OpenProjectDialog&>(dialog);
        open.project_list()->setCurrentRow(projecttest::row_of(open.project_list(), vanishing));
        // The folder goes after it was selected but before OK, so the dialog accepts a path that
        // no longer exists.
        QDir(vanishing).removeRecursively();
        QTest::mouseClick(open.ok_button(), Qt::LeftButton);
    };
    window.open_action()->trigger();
    wait_idle();
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Proyecto no encontrado"));
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("El proyecto seleccionado ya no existe."));
    // The warning leaves the loaded project in place.
    EXPECT_EQ(canonical(window.session().current_project()->project_path), canonical(loaded));

    // A damaged project file.
    new_project(testsupport::clip());
    const QString damaged = window.session().current_project()->project_path;
    stop_thumbnails();
    {
        // Truncate replaces the project file with text that cannot be parsed.
        QFile file(damaged + QStringLiteral("/project.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{ broken");
    }
    // Reloads the earlier project through the controller, so the damaged one is no longer current
    // when the dialog picks it.
    window.project_controller()->load_project_into_ui(window.project_manager().load_project(loaded));
    wait_idle();
    stop_thumbnails();
    prompts.dialog_handler = [&](QDialog& dialog) {
        auto& open = dynamic_cast<OpenProjectDialog&>(dialog);
        open.project_list()->setCurrentRow(projecttest::row_of(open.project_list(), damaged));
        QTest::mouseClick(open.ok_button(), Qt::LeftButton);
    };
    // Switching to English checks that the load error follows the interface language.
    window.set_language(QStringLiteral("en"));
    window.open_action()->trigger();
    wait_idle();
    // The warning box from the vanished-folder step is still in the list, so the new box is the
    // second.
    ASSERT_EQ(prompts.boxes.size(), 2);
    EXPECT_EQ(prompts.boxes[1].kind, QStringLiteral("critical"));
    EXPECT_EQ(prompts.boxes[1].title, QStringLiteral("Error"));
    EXPECT_TRUE(prompts.boxes[1].text.startsWith(QStringLiteral("Could not load the project:\n")));
    // A load failure keeps the loaded project, still in the loaded state.
    EXPECT_EQ(canonical(window.session().current_project()->project_path), canonical(loaded));
    EXPECT_EQ(window.session().app_state(), AppState::PROYECTO_CARGADO);
}

// A confirmation the user should see goes to the footer line
// for a few seconds, in the interface language, and the footer's own text comes back afterwards.
TEST_F(ProjectFlowTest, SavingShowsAShortConfirmationInTheFooter)
{
    // The window must be exposed, because visibility checks on the notice and footer labels are
    // false for unshown widgets.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    new_project(testsupport::clip());
    ASSERT_TRUE(window.session().current_project());
    stop_thumbnails();
    auto* notice = window.findChild<QLabel*>(QStringLiteral("footerNoticeLabel"));
    ASSERT_NE(notice, nullptr);
    // Each language is saved once; the loop waits for each notice to end so the next save starts
    // from the plain footer.
    for (const auto& [language, text] : {std::pair{"es", "Proyecto guardado"}, std::pair{"en", "Project saved"}}) {
        SCOPED_TRACE(language);
        window.set_language(QLatin1String(language));
        window.save_action()->trigger();
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(), QString::fromUtf8(text));
        // The notice takes the footer's place instead of showing beside it.
        EXPECT_FALSE(window.footer_label()->isVisible());
        // Waits the notice's own lifetime plus a two-second margin before the footer text must be
        // back.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !notice->isVisible(); }, MainWindow::NOTICE_MS + 2000));
        EXPECT_TRUE(window.footer_label()->isVisible());
    }
}
