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
    QStringList opened;
    bool opener_fails = false;

    void SetUp() override
    {
        platform::set_folder_opener([this](const QString& folder, QString* error) {
            opened << folder;
            if (opener_fails && error)
                *error = QStringLiteral("xdg-open no está instalado");
            return !opener_fails;
        });
    }
    void TearDown() override { platform::set_folder_opener({}); }
};

} // namespace

TEST_F(ExportFolderTest, OpensTheProjectsExportsFolderByItsAbsolutePathAndReportsAFailure)
{
    window.open_export_folder();
    EXPECT_TRUE(opened.isEmpty()) << "nothing without a project";

    window.session().set_project(window.project_manager().create_project_from_video(testsupport::clip(), true));
    const QString exports = QDir(window.session().current_project()->exports_dir()).absolutePath();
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
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("No se pudo abrir la carpeta de exportación:\nxdg-open no está instalado"));
    EXPECT_TRUE(log.contains(QStringLiteral("Error abriendo carpeta de exportación: xdg-open no está instalado")));
}
