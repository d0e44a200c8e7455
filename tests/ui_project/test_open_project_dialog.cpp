/*
 * Tests OpenProjectDialog on its own. One part covers how rows are read from project folders:
 * titles in the chosen language with a Spanish fallback, defaults for missing, broken or deeply
 * nested project files, and sizes that include a kept earlier video. The others cover selection
 * through OK or double-click, and the two side panels for deleting one project or all of them,
 * whose confirm buttons wait for a consent tick. A ScriptedPrompter member collects the message
 * boxes the dialog raises. The ProjectManager works on the relative work/projects folder that
 * base() resolves through the work directory. Deletions are checked both on disk and in the
 * dialog's list.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "core/base/Logger.h"
#include "core/jobs/ExportPlan.h"
#include "core/store/FileReplace.h"
#include "core/store/KeptVersion.h"
#include "core/store/ProjectManager.h"
#include "ui/projects/OpenProjectDialog.h"
#include "ui/shell/Translations.h"

using testsupport::ScriptedPrompter;
using testsupport::ScopedWorkDir;

namespace {

// A project folder with the given project.json text (none when `json` is null).
QString make_folder(const QString& base, const QString& name, const char* json)
{
    // mkpath makes any missing parents and also succeeds when the folder already exists.
    const QString folder = QDir(base).filePath(name);
    QDir().mkpath(folder);
    // A null json leaves the folder without a project file, the kind of folder the store refuses
    // to delete.
    if (json) {
        QFile file(QDir(folder).filePath(QStringLiteral("project.json")));
        // EXPECT because the helper returns a value; fatal gtest assertions need a void function.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Raw bytes are written as given, so invalid or deeply nested JSON can be staged.
        file.write(json);
    }
    return folder;
}

// Only the Spanish title and description are filled and the English title is empty, so an English
// dialog has to fall back to Spanish; the dates appear in the row as written.
const char* const SPANISH_ONLY_PROJECT = R"({
  "name": "p1",
  "input_path": "work/projects/p1/input/playa.mp4",
  "project_metadata": {
    "title": {"es": "Vacaciones en la playa", "en": ""},
    "description": {"es": "Un verano"},
    "created_at": "2025-01-31T14:05:09",
    "updated_at": "2025-02-01T09:00:00"
  }
})";

// Asserts that the widget is visible and enabled first, since a click on a hidden or disabled
// widget does nothing and the test would go on silently; a failed ASSERT here returns only from
// this helper.
void click(QWidget* widget)
{
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
    ASSERT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
    QTest::mouseClick(widget, Qt::LeftButton);
}

class OpenProjectDialogTest : public ::testing::Test {
protected:
    // Declared first, so it is built before the work dir, prompter and manager, and debug logging
    // is in place for all of them.
    struct DebugLogging {
        DebugLogging() { Logger::instance().setup(QString(), Log::Level::Debug); }
    } logging;
    ScopedWorkDir work;
    ScriptedPrompter prompts;
    ProjectManager manager{QStringLiteral("work/projects")};

    QString base() const { return work.file(QStringLiteral("work/projects")); }
};

} // namespace

TEST_F(OpenProjectDialogTest, RowsShowTitlesInTheLanguageWithSpanishFallbackAndDefaultsForFoldersWithoutProjectFile)
{
    const QString titled = make_folder(base(), QStringLiteral("p1"), SPANISH_ONLY_PROJECT);
    const QString bare = make_folder(base(), QStringLiteral("carpeta_suelta"), nullptr);
    const QString broken = make_folder(base(), QStringLiteral("roto"), "{ not json");
    const QString untitled = make_folder(base(), QStringLiteral("p2"), R"({"input_path": "x/clip final.mov", "project_metadata": null})");

    // English translator and language, to exercise the Spanish fallback of the first row.
    OpenProjectDialog dialog({titled, bare, broken, untitled}, &manager, nullptr, translator_for_language(QStringLiteral("en")),
        QStringLiteral("en"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Open Project"));
    ASSERT_EQ(dialog.project_list()->count(), 4);
    // The first row is current by default, so OK works without a prior pick.
    EXPECT_EQ(dialog.project_list()->currentRow(), 0);

    const QListWidgetItem* first = dialog.project_list()->item(0);
    // Row layout is the title, then Created, Updated and Size lines; a folder holding only a short
    // project file still reads as 1 KB.
    EXPECT_EQ(first->text(), QStringLiteral("Vacaciones en la playa\nCreated: 2025-01-31T14:05:09\nUpdated: 2025-02-01T09:00:00\nSize: 1 KB"));
    EXPECT_EQ(first->toolTip(), QStringLiteral("Un verano\nCreated: 2025-01-31T14:05:09\nUpdated: 2025-02-01T09:00:00"));
    // UserRole holds the folder path, which is what a selection returns.
    EXPECT_EQ(first->data(Qt::UserRole).toString(), titled);

    // Rows 1 and 2 are the folder without a project file and the broken one; both fall back to the
    // folder name, dashes for the dates, and the folder path as tooltip.
    for (int row : {1, 2}) {
        const QListWidgetItem* item = dialog.project_list()->item(row);
        const QString name = QFileInfo(item->data(Qt::UserRole).toString()).fileName();
        EXPECT_EQ(item->text(), name + QStringLiteral("\nCreated: -\nUpdated: -\nSize: 1 KB"));
        EXPECT_EQ(item->toolTip(), item->data(Qt::UserRole).toString());
    }

    // No titles at all: the input file's name without extension and a "created from" description.
    const QListWidgetItem* fallback = dialog.project_list()->item(3);
    // With project_metadata null, the name is the input file's name without its extension.
    EXPECT_EQ(fallback->text(), QStringLiteral("clip final\nCreated: -\nUpdated: -\nSize: 1 KB"));
    EXPECT_TRUE(fallback->toolTip().startsWith(QStringLiteral("Created from file clip final.mov\n")));

    // read_row_info is static, so a row can be read in another language without building a dialog.
    const auto spanish = OpenProjectDialog::read_row_info(untitled, QStringLiteral("es"), translator_for_language(QStringLiteral("es")));
    EXPECT_EQ(spanish.description, QStringLiteral("Creado desde el archivo clip final.mov"));
}

// A project file nested 100,000 levels deep inside its descriptive block is listed with the
// defaults: the row is read without exhausting the stack, as any other unreadable file.
TEST_F(OpenProjectDialogTest, ADeeplyNestedProjectFileIsListedWithTheDefaults)
{
    const QByteArray deep = R"({"name": "p", "input_path": "x/v.mp4", "project_metadata": {"title": )"
        + QByteArray(100000, '[') + QByteArray(100000, ']') + "}}";
    const QString folder = make_folder(base(), QStringLiteral("hondo"), deep.constData());
    const auto info = OpenProjectDialog::read_row_info(folder, QStringLiteral("es"), translator_for_language(QStringLiteral("es")));
    // Same defaults as for the broken file: the folder name, a dash, the path as tooltip.
    EXPECT_EQ(info.display_name, QStringLiteral("hondo"));
    EXPECT_EQ(info.created, QStringLiteral("-"));
    EXPECT_EQ(info.tooltip, folder);
}

TEST_F(OpenProjectDialogTest, OkOrDoubleClickSelectsTheCurrentRowAndAnEmptySelectionWarns)
{
    const QString a = make_folder(base(), QStringLiteral("a"), nullptr);
    const QString b = make_folder(base(), QStringLiteral("b"), nullptr);
    {
        OpenProjectDialog dialog({a, b}, &manager, nullptr, translator_for_language(QStringLiteral("es")));
        dialog.show();
        // The second row is chosen, so the result shows that OK takes the current row and not the
        // first.
        dialog.project_list()->setCurrentRow(1);
        click(dialog.ok_button());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.selected_project(), b);
    }
    {
        OpenProjectDialog dialog({a, b}, &manager, nullptr, translator_for_language(QStringLiteral("es")));
        dialog.show();
        QListWidget* list = dialog.project_list();
        const QRect row = list->visualItemRect(list->item(1));
        // A real double-click: press, release, then the double-click event on the same row.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.selected_project(), b);
    }
    {
        OpenProjectDialog dialog({a}, &manager, nullptr, translator_for_language(QStringLiteral("es")));
        dialog.show();
        // No current item left, so there is nothing to open or delete.
        dialog.project_list()->setCurrentItem(nullptr);
        click(dialog.ok_button());
        // The warning keeps the dialog open and nothing is selected.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.selected_project());
        ASSERT_EQ(prompts.boxes.size(), 1);
        EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Sin selección"));
        EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("Por favor selecciona un proyecto"));
        // Delete without a selection warns too and leaves its side panel closed.
        click(dialog.delete_button());
        EXPECT_EQ(prompts.boxes.last().text, QStringLiteral("Por favor selecciona un proyecto para eliminar"));
        EXPECT_FALSE(dialog.delete_project_confirm_frame()->isVisible());
    }
}

TEST_F(OpenProjectDialogTest, ConfirmButtonsStayDisabledUntilConsentAndPanelsReopenUnticked)
{
    // A real project, so a click that wrongly deleted it would show on disk.
    const QString a = manager.create_project_from_video(testsupport::clip(), true)->project_path;
    OpenProjectDialog dialog({a}, &manager, nullptr, translator_for_language(QStringLiteral("es")));
    dialog.show();

    // The five widgets of one side panel, so both panels run through the same checks.
    struct Panel {
        QPushButton* opener;
        QFrame* frame;
        QCheckBox* consent;
        QPushButton* cancel;
        QPushButton* confirm;
    };
    const Panel panels[] = {
        {dialog.delete_button(), dialog.delete_project_confirm_frame(), dialog.delete_project_consent_check(),
            dialog.delete_project_cancel_button(), dialog.delete_project_confirm_button()},
        {dialog.delete_all_button(), dialog.delete_all_confirm_frame(), dialog.delete_all_consent_check(),
            dialog.delete_all_cancel_button(), dialog.delete_all_confirm_button()},
    };
    for (const Panel& panel : panels) {
        EXPECT_EQ(panel.frame->objectName(), QStringLiteral("sidePanel"));
        EXPECT_EQ(panel.confirm->objectName(), QStringLiteral("dangerButton"));
        click(panel.opener);
        ASSERT_TRUE(panel.frame->isVisible());
        // While a panel is open, the list and both opener buttons are locked, so the target cannot
        // change under the confirmation.
        EXPECT_FALSE(dialog.project_list()->isEnabled());
        EXPECT_FALSE(dialog.delete_button()->isEnabled());
        EXPECT_FALSE(dialog.delete_all_button()->isEnabled());
        EXPECT_FALSE(panel.confirm->isEnabled());

        // A click on the disabled button does nothing.
        QTest::mouseClick(panel.confirm, Qt::LeftButton);
        EXPECT_TRUE(QFileInfo::exists(a));

        // Three clicks leave consent ticked, so the unticked box after reopening proves the panel
        // resets rather than keeping the old tick.
        click(panel.consent);
        EXPECT_TRUE(panel.confirm->isEnabled());
        click(panel.consent);
        EXPECT_FALSE(panel.confirm->isEnabled());
        click(panel.consent);

        // Cancel with consent ticked must still delete nothing and unlock the list and openers.
        click(panel.cancel);
        EXPECT_FALSE(panel.frame->isVisible());
        EXPECT_TRUE(dialog.project_list()->isEnabled());
        EXPECT_TRUE(dialog.delete_button()->isEnabled());
        EXPECT_TRUE(dialog.delete_all_button()->isEnabled());

        click(panel.opener);
        EXPECT_FALSE(panel.consent->isChecked());
        EXPECT_FALSE(panel.confirm->isEnabled());
        click(panel.cancel);
    }
    // No box at all: nothing was deleted and no warning was raised.
    EXPECT_TRUE(prompts.boxes.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(a));
}

TEST_F(OpenProjectDialogTest, DeletingTheOnlyProjectShowsTwoMessagesAndRejects)
{
    const auto project = manager.create_project_from_video(testsupport::clip(), true);
    // A cut replaced the video (by 3000 bytes here) and kept the one before for an undo: the row
    // and the deletion count both.
    const qint64 kept = QFileInfo(project->input_path).size();
    // The test stages the kept version, replaces the video, then promotes it, in that order.
    kept_version::stage(*project, {QString(), project->edit_graph, kept_version::Kind::cut, kept_version::Restores::undo});
    {
        QFile result(QDir(project->input_dir()).filePath(QStringLiteral("_cut_tmp.mp4")));
        ASSERT_TRUE(result.open(QIODevice::WriteOnly));
        result.write(QByteArray(3000, 'x'));
    }
    // The temporary file takes the input video's place.
    ASSERT_EQ(replace_file_atomically(QDir(project->input_dir()).filePath(QStringLiteral("_cut_tmp.mp4")), project->input_path),
        ReplaceStatus::replaced);
    ASSERT_TRUE(kept_version::promote(*project));
    const OpenProjectDialog::RowInfo info =
        OpenProjectDialog::read_row_info(project->project_path, QStringLiteral("es"), translator_for_language(QStringLiteral("es")));
    EXPECT_EQ(info.kept_size, kept);
    // At least the kept copy plus the new 3000-byte video, since the folder also holds the project
    // file.
    EXPECT_GE(info.size, kept + 3000);

    OpenProjectDialog dialog({project->project_path}, &manager, nullptr, translator_for_language(QStringLiteral("es")));
    dialog.show();
    // The first line of the row text is the display name, used to check the messages.
    const QString name = dialog.project_list()->item(0)->text().section(QLatin1Char('\n'), 0, 0);
    // The size line adds the kept version in parentheses.
    EXPECT_TRUE(dialog.project_list()->item(0)->text().endsWith(QStringLiteral("\nTamaño: ") + export_plan::format_bytes(info.size)
        + QStringLiteral(" (versión anterior: ") + export_plan::format_bytes(kept) + QStringLiteral(")")))
        << dialog.project_list()->item(0)->text().toStdString();

    click(dialog.delete_button());
    // The warning names the project in bold quotes.
    EXPECT_TRUE(dialog.delete_project_warning_label()->text().contains(QStringLiteral("<b>'") + name + QStringLiteral("'</b>")));
    EXPECT_TRUE(dialog.delete_project_warning_label()->text().contains(QStringLiteral("Se liberarán ") + export_plan::format_bytes(info.size)
        + QStringLiteral(" en el disco, incluida la versión anterior del video (") + export_plan::format_bytes(kept) + QStringLiteral(").")))
        << dialog.delete_project_warning_label()->text().toStdString();
    click(dialog.delete_project_consent_check());
    click(dialog.delete_project_confirm_button());

    EXPECT_FALSE(QFileInfo::exists(project->project_path));
    // Deleting the last row gives two boxes: the success message, then the one saying that no
    // projects are left.
    ASSERT_EQ(prompts.boxes.size(), 2);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("information"));
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Proyecto eliminado"));
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("El proyecto '") + name + QStringLiteral("' ha sido eliminado exitosamente."));
    EXPECT_EQ(prompts.boxes[1].title, QStringLiteral("Sin proyectos"));
    EXPECT_EQ(prompts.boxes[1].text, QStringLiteral("No quedan proyectos disponibles."));
    EXPECT_FALSE(dialog.isVisible());
    // Rejected with no selection, since nothing is left to open.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.selected_project());
    EXPECT_TRUE(dialog.projects().isEmpty());
}

TEST_F(OpenProjectDialogTest, DeletingOneOfSeveralKeepsTheDialogOpenAndAFailureKeepsTheRow)
{
    const QString a = manager.create_project_from_video(testsupport::clip(), true)->project_path;
    // A folder without a project file, which the store refuses to delete.
    const QString loose = make_folder(base(), QStringLiteral("sin_proyecto_json"), nullptr);
    OpenProjectDialog dialog({a, loose}, &manager, nullptr, translator_for_language(QStringLiteral("en")),
        QStringLiteral("en"));
    dialog.show();

    // The loose folder is not a project: the store refuses, the row stays.
    dialog.project_list()->setCurrentRow(1);
    click(dialog.delete_button());
    click(dialog.delete_project_consent_check());
    click(dialog.delete_project_confirm_button());
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("critical"));
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Error"));
    // The error names the folder and gives the usual causes.
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("Could not delete project 'sin_proyecto_json'.\n\nMake sure the project is not "
                                                    "in use and that you have permission to delete it."));
    // A failed deletion keeps the row, closes the panel and unlocks the list.
    EXPECT_EQ(dialog.project_list()->count(), 2);
    EXPECT_FALSE(dialog.delete_project_confirm_frame()->isVisible());
    EXPECT_TRUE(dialog.project_list()->isEnabled());

    dialog.project_list()->setCurrentRow(0);
    click(dialog.delete_button());
    click(dialog.delete_project_consent_check());
    click(dialog.delete_project_confirm_button());
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(prompts.boxes.size(), 2);
    EXPECT_EQ(prompts.boxes[1].title, QStringLiteral("Project deleted"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.project_list()->count(), 1);
    // Only the loose folder is left and the dialog stays open, with Delete all still usable.
    EXPECT_EQ(dialog.projects(), QStringList{loose});
    EXPECT_TRUE(dialog.delete_all_button()->isEnabled());
}

TEST_F(OpenProjectDialogTest, DeleteAllCountsTheRowsAndAFailureNamesOnlyThatFolderAndKeepsEveryRow)
{
    const QString a = manager.create_project_from_video(testsupport::clip(), true)->project_path;
    const QString loose = make_folder(base(), QStringLiteral("no_es_proyecto"), nullptr);
    const QString c = manager.create_project_from_video(testsupport::clip(), true)->project_path;
    OpenProjectDialog dialog({a, loose, c}, &manager, nullptr, translator_for_language(QStringLiteral("es")));
    dialog.show();

    click(dialog.delete_all_button());
    // The count covers every row, the loose folder included.
    EXPECT_TRUE(dialog.delete_all_warning_label()->text().contains(QStringLiteral("<b>todos los proyectos</b> (3)")));
    click(dialog.delete_all_consent_check());
    click(dialog.delete_all_confirm_button());

    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("critical"));
    // Only the folder that failed is named.
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("No se pudieron eliminar estos proyectos:\nno_es_proyecto"));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(c));
    // Both real projects are gone from disk, yet all three rows remain in the list.
    EXPECT_EQ(dialog.project_list()->count(), 3);
    EXPECT_EQ(dialog.projects().size(), 3);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.delete_all_confirm_frame()->isVisible());
}

TEST_F(OpenProjectDialogTest, DeleteAllSuccessClearsTheListAndRejects)
{
    const QString a = manager.create_project_from_video(testsupport::clip(), true)->project_path;
    const QString b = manager.create_project_from_video(testsupport::clip(), true)->project_path;
    // No store given: the dialog makes its own with the default folder.
    OpenProjectDialog dialog({a, b}, nullptr, nullptr, translator_for_language(QStringLiteral("es")));
    dialog.show();
    click(dialog.delete_all_button());
    click(dialog.delete_all_consent_check());
    click(dialog.delete_all_confirm_button());

    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    ASSERT_EQ(prompts.boxes.size(), 1);
    // One success box for the whole batch.
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Proyecto eliminado"));
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("Todos los proyectos fueron eliminados exitosamente."));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.project_list()->count(), 0);
    // An empty list leaves both delete openers disabled.
    EXPECT_FALSE(dialog.delete_button()->isEnabled());
    EXPECT_FALSE(dialog.delete_all_button()->isEnabled());
}
