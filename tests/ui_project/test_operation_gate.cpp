#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "IdleJob.h"
#include "ProjectTestWindow.h"
#include "core/model/EditorSession.h"
#include "core/model/Operation.h"
#include "ui/controllers/ClipExportController.h"
#include "ui/controllers/EditController.h"
#include "ui/controllers/ExportController.h"
#include "ui/controllers/KeyController.h"
#include "ui/controllers/OperationGate.h"
#include "ui/controllers/ProjectController.h"
#include "ui/shell/BackgroundCall.h"
#include "ui/timeline/TimelineWidget.h"

using projecttest::WindowFixture;
using operation_policy::Verdict;

namespace {

class OperationGateTest : public ::testing::Test, public WindowFixture {
protected:
    // What the user could see of one command: a file dialog, a dialog, a box, a question, the
    // footer, a new operation, a changed clip list or playhead.
    struct Trace {
        int file_dialogs = 0;
        int dialogs = 0;
        int boxes = 0;
        int questions = 0;
        QString notice;
        bool began_operation = false;
        std::vector<Clip> clips;
        double position = 0.0;
    };

    Trace trace_now() const
    {
        Trace trace;
        trace.file_dialogs = prompts.file_dialogs.size();
        trace.dialogs = prompts.dialogs_run;
        trace.boxes = prompts.boxes.size() - prompts.boxes_of(QStringLiteral("question")).size();
        trace.questions = prompts.boxes_of(QStringLiteral("question")).size();
        trace.notice = window.footer_notice_label()->text();
        trace.clips = window.timeline()->cut_segments();
        trace.position = window.timeline()->current_position();
        return trace;
    }

    // Runs `entry` through the way the user asks for it.
    void run_entry(Entry entry)
    {
        const QString missing_video = work.file(QStringLiteral("elsewhere/missing.mp4"));
        KeyController& keys = *window.key_controller();
        switch (entry) {
        case Entry::new_project:
            window.project_controller()->create_new_project();
            break;
        case Entry::import_video:
            window.project_controller()->import_video();
            break;
        case Entry::open_project:
            window.project_controller()->open_project();
            break;
        case Entry::open_recent:
            window.project_controller()->open_project_folder(not_a_project, Entry::open_recent);
            break;
        // A file from outside the window's menus: how each of them reaches the project flow.
        case Entry::drop:
        case Entry::command_line:
        case Entry::second_launch:
            window.project_controller()->create_project_from_path(missing_video, entry);
            break;
        case Entry::save_project:
            window.project_controller()->save_current_project();
            break;
        case Entry::export_video:
            window.export_controller()->start_export();
            break;
        case Entry::export_clips:
            window.clip_export_controller()->export_clips({{0.5, 1.5}});
            break;
        case Entry::cut:
            window.edit_controller()->on_apply_destructive_cut({{0.5, 1.5}});
            break;
        case Entry::crop:
            window.edit_controller()->on_open_crop_dialog();
            break;
        // Keys: the menu entry a key press triggers.
        case Entry::edit_clips:
            keys.action(KeyController::Key::mark_in)->trigger();
            break;
        case Entry::playback:
            keys.action(KeyController::Key::second_forward)->trigger();
            break;
        }
    }

    // Until the command's flow has ended: its background work handed back, and the operation
    // the case set (or none) running again.
    void settle(quint64 ticket)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return background::running_count() == 0
                    && (ticket != 0 ? window.session().holds(ticket) : window.session().operation() == Operation::none);
            },
            60000));
    }

    // Whether `entry` started, judged by its first visible step.
    static bool started(Entry entry, const Trace& before, const Trace& after, bool operation_began)
    {
        switch (entry) {
        case Entry::new_project:
        case Entry::import_video:
            return after.file_dialogs > before.file_dialogs;
        case Entry::open_project:
        case Entry::export_video:
        case Entry::export_clips:
        case Entry::crop:
        case Entry::cut:
            return after.dialogs > before.dialogs;
        case Entry::open_recent:
            // A folder that holds no project: its load error.
            return after.boxes > before.boxes;
        case Entry::drop:
        case Entry::command_line:
        case Entry::second_launch:
            return operation_began;
        case Entry::save_project:
            return after.notice == QStringLiteral("Proyecto guardado");
        case Entry::edit_clips:
            return after.clips != before.clips;
        case Entry::playback:
            return after.position != before.position;
        }
        return false;
    }

    // The controls that show whether `entry` is available, with what they show.
    std::vector<std::pair<QString, std::pair<bool, QString>>> controls_of(Entry entry) const
    {
        const auto of_action = [](QAction* action) {
            return std::make_pair(action->isEnabled(), action->toolTip());
        };
        const auto of_button = [this](QAbstractButton* button) {
            return std::make_pair(button->isEnabledTo(window.centralWidget()), button->toolTip());
        };
        KeyController& keys = *window.key_controller();
        switch (entry) {
        case Entry::new_project:
            return {{QStringLiteral("File > New"), of_action(window.new_action())}};
        case Entry::import_video:
            return {{QStringLiteral("File > Import"), of_action(window.import_action())}};
        case Entry::open_project:
            return {{QStringLiteral("File > Open"), of_action(window.open_action())}};
        case Entry::open_recent:
            return {{QStringLiteral("File > Recent"), of_action(window.recent_menu()->menuAction())}};
        case Entry::save_project:
            return {{QStringLiteral("File > Save"), of_action(window.save_action())}};
        case Entry::export_video:
            return {{QStringLiteral("File > Export"), of_action(window.export_action())}};
        case Entry::export_clips:
            return {{QStringLiteral("File > Export clips"), of_action(window.export_clips_action())},
                {QStringLiteral("export clips button"), of_button(window.timeline()->export_clips_btn())}};
        case Entry::cut:
            return {{QStringLiteral("apply clips button"), of_button(window.timeline()->apply_cut_btn())}};
        case Entry::crop:
            return {{QStringLiteral("crop button"), of_button(window.timeline()->crop_btn())}};
        case Entry::edit_clips:
            return {{QStringLiteral("clip button"), of_button(window.timeline()->cut_btn())},
                {QStringLiteral("Edit > Mark in"), of_action(keys.action(KeyController::Key::mark_in))}};
        case Entry::playback:
            return {{QStringLiteral("Playback > Play"), of_action(keys.action(KeyController::Key::play_pause))}};
        default:
            return {};
        }
    }

    QString not_a_project;
};

} // namespace

// Every command against every operation that can run: it does exactly one of start, ask or
// refuse with its reason, and the menus and buttons showed that beforehand.
TEST_F(OperationGateTest, EachCommandStartsAsksOrRefusesAsTheMenusShow)
{
    new_project(testsupport::clip());
    ASSERT_TRUE(window.session().current_project());
    stop_thumbnails();
    not_a_project = work.file(QStringLiteral("not_a_project"));
    ASSERT_TRUE(QDir().mkpath(not_a_project));
    const std::shared_ptr<Project> project = window.session().current_project();
    window.timeline()->enter_cut_mode();

    const Operation operations[] = {Operation::none, Operation::creating_project, Operation::loading_project,
        Operation::cutting, Operation::cropping, Operation::exporting, Operation::exporting_clips, Operation::detecting};
    for (const Operation operation : operations) {
        for (int e = 0; e < kEntryCount; ++e) {
            const auto entry = Entry(e);
            SCOPED_TRACE(operation_policy::name(operation).toStdString() + " x " + operation_policy::name(entry).toStdString());
            std::optional<testsupport::RunningIdleJob> export_job;
            quint64 ticket = 0;
            if (operation == Operation::exporting) {
                export_job.emplace(window.job_host(), JobHost::Role::export_video);
                ticket = window.session().begin_operation(operation, QStringLiteral("clip_20261217.mp4"));
                window.session().set_operation_percent(ticket, 63);
            } else if (operation != Operation::none) {
                ticket = window.session().begin_operation(operation);
            }
            const operation_policy::Decision decision = window.session().decide(entry);

            // What the controls show before anything is asked.
            for (const auto& [name, state] : controls_of(entry)) {
                EXPECT_EQ(state.first, decision.verdict != Verdict::refuse) << name.toStdString();
                if (decision.verdict == Verdict::refuse) {
                    EXPECT_EQ(state.second, window.tr(decision.reason)) << name.toStdString();
                }
            }

            window.footer_notice_label()->clear();
            prompts.question_answer = QMessageBox::No;  // keep exporting
            // A file or project is chosen where a dialog asks for one: the question comes once
            // the choice would replace the project.
            prompts.open_file_answers.clear();
            prompts.dialog_handler = nullptr;
            if (decision.verdict == Verdict::ask) {
                prompts.open_file_answers << work.file(QStringLiteral("elsewhere/missing.mp4"));
                prompts.dialog_handler = [](QDialog& dialog) {
                    if (auto* list = dialog.findChild<QListWidget*>(); list && list->count() > 0) {
                        list->setCurrentRow(0);
                        dialog.accept();
                    }
                };
            }
            const Trace before = trace_now();
            bool operation_began = false;
            const auto watch = QObject::connect(&window.session(), &EditorSession::operation_changed, &window,
                [&](Operation now) { operation_began = operation_began || (now != Operation::none && now != operation); });
            run_entry(entry);
            settle(ticket);
            QObject::disconnect(watch);
            const Trace after = trace_now();

            const bool did_start = started(entry, before, after, operation_began);
            const bool asked = after.questions > before.questions;
            switch (decision.verdict) {
            case Verdict::start:
                EXPECT_TRUE(did_start);
                EXPECT_FALSE(asked);
                break;
            case Verdict::ask:
                EXPECT_TRUE(asked);
                EXPECT_FALSE(operation_began);
                EXPECT_TRUE(prompts.boxes.last().text.contains(QStringLiteral("clip_20261217.mp4 (63 %)")))
                    << prompts.boxes.last().text.toStdString();
                break;
            case Verdict::refuse:
                EXPECT_FALSE(did_start);
                EXPECT_FALSE(asked);
                EXPECT_EQ(after.boxes, before.boxes);
                // A key's entry is off, its tooltip the reason; a command asked for all the same
                // says why in the footer.
                if (entry == Entry::edit_clips || entry == Entry::playback) {
                    EXPECT_TRUE(after.notice.isEmpty());
                } else {
                    EXPECT_EQ(after.notice, window.tr(decision.reason));
                }
                break;
            }
            // Whatever was asked, the project and the running operation are as they were.
            EXPECT_EQ(window.session().current_project(), project);
            EXPECT_EQ(window.session().operation(), operation);
            if (export_job) {
                EXPECT_TRUE(window.job_host().is_running(JobHost::Role::export_video)) << "the export goes on";
            }

            window.session().end_operation(ticket);
            export_job.reset();
            stop_thumbnails();
        }
    }
}

// The answers themselves, where they matter most: an export lets the user watch and save but
// asks before anything replaces the project; a flow under way refuses everything; nothing that
// needs a project starts without one.
TEST(OperationPolicy, TheAnswersThatProtectTheUsersWork)
{
    using operation_policy::decide;
    for (int e = 0; e < kEntryCount; ++e) {
        const auto entry = Entry(e);
        SCOPED_TRACE(operation_policy::name(entry).toStdString());
        const Verdict during_export = decide(Operation::exporting, entry, true).verdict;
        Verdict expected = Verdict::refuse;
        if (operation_policy::replaces_project(entry))
            expected = Verdict::ask;
        else if (entry == Entry::playback || entry == Entry::save_project)
            expected = Verdict::start;
        EXPECT_EQ(during_export, expected);
        for (const Operation busy :
            {Operation::creating_project, Operation::loading_project, Operation::cutting, Operation::cropping})
            EXPECT_EQ(decide(busy, entry, true).verdict, Verdict::refuse) << operation_policy::name(busy).toStdString();
        // Clips being written, or being looked for: watching and saving go on, nothing else starts
        // (nothing is asked).
        for (const Operation reading : {Operation::exporting_clips, Operation::detecting})
            EXPECT_EQ(decide(reading, entry, true).verdict,
                entry == Entry::playback || entry == Entry::save_project ? Verdict::start : Verdict::refuse);
        EXPECT_EQ(decide(Operation::none, entry, true).verdict, Verdict::start);
        EXPECT_EQ(decide(Operation::none, entry, false).verdict,
            operation_policy::replaces_project(entry) ? Verdict::start : Verdict::refuse);
    }
}
