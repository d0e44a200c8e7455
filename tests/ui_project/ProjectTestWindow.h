#pragma once

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTest>

#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "core/store/AppConfig.h"
#include "core/base/Logger.h"
#include "ui/shell/MainWindow.h"

namespace projecttest {

// A main window working inside a temporary folder, with scripted boxes and file dialogs.
class WindowFixture {
public:
    // First: every record reaches the log captures (the logger is configured once per process).
    struct DebugLogging {
        DebugLogging() { Logger::instance().setup(QString(), Log::Level::Debug); }
    } logging;
    testsupport::ScopedWorkDir work;
    testsupport::ScriptedPrompter prompts;
    AppConfig config;
    MainWindow window{config};

    // Project folders under work/projects.
    QStringList project_folders() const
    {
        return QDir(work.file(QStringLiteral("work/projects"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // File -> New Project with `video` chosen in the file dialog, until the flow has ended.
    void new_project(const QString& video)
    {
        prompts.open_file_answers << video;
        window.new_action()->trigger();
        wait_idle();
    }

    // Until the running flow (a load, a cut, ...) has ended.
    void wait_idle(int timeout_ms = 60000) { ASSERT_TRUE(testsupport::wait_for_idle(window.session(), timeout_ms)); }

    // The footer's notice, what the user reads after a command.
    QString notice() const { return window.footer_notice_label()->text(); }

    // Jobs end before the folders they write into are removed.
    ~WindowFixture() { window.stop_all_threads(); }

    // Stops the thumbnail job (tests that do not need the stills).
    void stop_thumbnails() { window.stop_thumbnail_thread(); }

    // Waits until the thumbnail job has ended.
    bool wait_for_thumbnails(int timeout_ms = 60000)
    {
        return QTest::qWaitFor([this] { return !window.job_host().job(JobHost::Role::thumbnails); }, timeout_ms);
    }
};

// The row of the open-project dialog whose folder is `folder`, or -1.
inline int row_of(QListWidget* list, const QString& folder)
{
    const QString wanted = QDir::cleanPath(QDir(folder).absolutePath());
    for (int i = 0; i < list->count(); ++i)
        if (QDir::cleanPath(QDir(list->item(i)->data(Qt::UserRole).toString()).absolutePath()) == wanted)
            return i;
    return -1;
}

} // namespace projecttest
