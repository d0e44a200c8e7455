/*
 * Tests the window's open-export-folder action through a folder opener that the fixture replaces.
 * The replacement records each requested folder and, while opener_fails is set, fails with an
 * error text. The first test covers the call without a project, creating a missing exports folder,
 * handing over an absolute path, and the warning and log line on failure. The second checks that
 * after an export the warning also gives the exported file's full native path, in Spanish and
 * English.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "ProjectTestWindow.h"
#include "core/platform/Platform.h"

using projecttest::WindowFixture;
using testsupport::LogCapture;

namespace {

class ExportFolderTest : public ::testing::Test, public WindowFixture {
protected:
    // Every folder handed to the opener, in call order.
    QStringList opened;
    // Switched on mid-test to make the opener report a failure.
    bool opener_fails = false;

    void SetUp() override
    {
        // The error text is written only when the caller passes a pointer; the return value is the
        // opposite of opener_fails.
        platform::set_folder_opener([this](const QString& folder, QString* error) {
            opened << folder;
            if (opener_fails && error)
                *error = QStringLiteral("xdg-open no está instalado");
            return !opener_fails;
        });
    }
    // The lambda captures this, so an empty function puts the default opener back before the
    // fixture is destroyed.
    void TearDown() override { platform::set_folder_opener({}); }
};

} // namespace

TEST_F(ExportFolderTest, OpensTheProjectsExportsFolderByItsAbsolutePathAndReportsAFailure)
{
    window.open_export_folder();
    EXPECT_TRUE(opened.isEmpty()) << "nothing without a project";

    window.session().set_project(window.project_manager().create_project_from_video(testsupport::clip(), true));
    const QString exports = QDir(window.session().current_project()->exports_dir()).absolutePath();
    // Removed so the call below has to create it.
    QDir(exports).removeRecursively();

    window.open_export_folder();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], exports);
    EXPECT_TRUE(QFileInfo(opened[0]).isAbsolute()) << "the file manager does not share our working folder";
    EXPECT_TRUE(QFileInfo(exports).isDir()) << "made when missing";
    EXPECT_TRUE(prompts.boxes.isEmpty());

    opener_fails = true;
    LogCapture log;
    window.open_export_folder();
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Error"));
    // The warning is the fixed text, a line break, then the opener's own error.
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("No se pudo abrir la carpeta de exportación:\nxdg-open no está instalado"));
    EXPECT_TRUE(log.contains(QStringLiteral("Error abriendo carpeta de exportación: xdg-open no está instalado")));
}

// After an export, a folder that cannot be opened must not leave the user guessing where the
// video went: the warning names the exported file by its full path, in the interface language.
TEST_F(ExportFolderTest, AFailureAfterAnExportNamesTheExportedFileByItsFullPath)
{
    window.session().set_project(window.project_manager().create_project_from_video(testsupport::clip(), true));
    // Only a path: the file need not exist for the warning to name it.
    const QString exported = QDir(window.session().current_project()->exports_dir()).filePath(QStringLiteral("final cut.mp4"));
    // What the warning must show: absolute, with the platform's separators.
    const QString full = QDir::toNativeSeparators(QFileInfo(exported).absoluteFilePath());
    opener_fails = true;
    const struct {
        const char* language;
        QString text;
    } cases[] = {
        {"es", QStringLiteral("No se pudo abrir la carpeta de exportación:\nxdg-open no está instalado\n\n"
                              "El video exportado está en:\n") + full},
        {"en", QStringLiteral("Could not open the export folder:\nxdg-open no está instalado\n\n"
                              "The exported video is at:\n") + full},
    };
    for (const auto& c : cases) {
        window.session().set_language(QString::fromLatin1(c.language));
        // Cleared per language so index 0 is this case's box.
        prompts.boxes.clear();
        window.open_export_folder(exported);
        ASSERT_EQ(prompts.boxes.size(), 1) << c.language;
        EXPECT_EQ(prompts.boxes[0].text, c.text);
        EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Error"));
    }
}
