#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/platform/Platform.h"
#include "ui/export/ExportDialog.h"
#include "TestSupport.h"
#include "UiExportSupport.h"

using uiexport::RecordingPrompter;

namespace {

template <typename T>
T* child(const QWidget& parent, const char* name)
{
    T* widget = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

VideoMetadata metadata_1280x720()
{
    VideoMetadata metadata;
    metadata.width = 1280;
    metadata.height = 720;
    metadata.duration = 10.0;
    return metadata;
}

void touch(const QString& path, const QDateTime& modified)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
    file.flush();  // a write at close would move the time again
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Clicks a check box on its indicator (a box without text has nothing else to hit).
void click_check(QCheckBox* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

QStringList item_texts(const QListWidget& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

// Replaces the desktop's file manager for the lifetime of the object.
struct FakeOpener {
    explicit FakeOpener(bool succeed = true, QString failure = QString())
    {
        platform::set_folder_opener([this, succeed, failure](const QString& folder, QString* error) {
            opened << folder;
            if (!succeed && error)
                *error = failure;
            return succeed;
        });
    }
    ~FakeOpener() { platform::set_folder_opener({}); }
    QStringList opened;
};

} // namespace

TEST(ExportDialog, DefaultsGiveALosslessMp4OfTheSameSize)
{
    ExportDialog dialog(nullptr, metadata_1280x720(), std::nullopt, QString(), uiexport::spanish_translator());

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Exportar Video"));
    EXPECT_EQ(child<QLineEdit>(dialog, "output_name_edit")->text(), QStringLiteral("exported_video"));
    auto* container = child<QComboBox>(dialog, "container_combo");
    EXPECT_EQ(container->count(), 3);
    EXPECT_EQ(container->itemText(2), QStringLiteral("mov"));
    auto* preset = child<QComboBox>(dialog, "preset_combo");
    EXPECT_EQ(preset->currentText(), QStringLiteral("Sin pérdida visual (CRF bajo)"));
    EXPECT_EQ(preset->itemText(2), QStringLiteral("Ligero"));
    EXPECT_TRUE(child<QCheckBox>(dialog, "maintain_res_check")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(dialog, "upscale_check")->isChecked());
    for (const char* name : {"upscale_factor_combo", "target_width_spin", "target_height_spin"})
        EXPECT_FALSE(child<QWidget>(dialog, name)->isEnabled()) << name;
    EXPECT_EQ(child<QLabel>(dialog, "current_resolution_label")->text(), QStringLiteral("Resolución actual: 1280x720"));

    QTest::mouseClick(child<QPushButton>(dialog, "primaryButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ExportSettings expected;
    expected.output_name = QStringLiteral("exported_video");
    expected.container = QStringLiteral("mp4");
    expected.preset = ExportPreset::LOSSLESS;
    EXPECT_EQ(dialog.get_settings(), expected);
}

TEST(ExportDialog, WithoutMetadataThereIsNoResolutionLineAndCancelRejects)
{
    ExportDialog dialog;
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("current_resolution_label")), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("export_video"));  // no translator: the key
    dialog.show();
    QTest::mouseClick(child<QPushButton>(dialog, "cancel_button"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ExportDialog, SettingsFollowTheFormAndTheUserChoosesFactorOrTargetSize)
{
    ExportDialog dialog(nullptr, metadata_1280x720(), std::nullopt, QString(), uiexport::spanish_translator());
    dialog.show();
    auto* upscale = child<QCheckBox>(dialog, "upscale_check");
    auto* factor = child<QComboBox>(dialog, "upscale_factor_combo");
    auto* width = child<QSpinBox>(dialog, "target_width_spin");
    auto* height = child<QSpinBox>(dialog, "target_height_spin");

    auto* name = child<QLineEdit>(dialog, "output_name_edit");
    name->clear();
    QTest::keyClicks(name, QStringLiteral(" mi clip.mkv "));
    child<QComboBox>(dialog, "container_combo")->setCurrentIndex(1);
    child<QComboBox>(dialog, "preset_combo")->setCurrentIndex(2);
    click_check(child<QCheckBox>(dialog, "maintain_res_check"));
    click_check(upscale);
    ASSERT_TRUE(upscale->isChecked());
    EXPECT_TRUE(factor->isEnabled());
    EXPECT_TRUE(width->isEnabled());
    EXPECT_TRUE(height->isEnabled());

    ExportSettings settings = dialog.get_settings();
    EXPECT_EQ(settings.output_name, QStringLiteral(" mi clip.mkv "));  // exactly as typed
    EXPECT_EQ(settings.container, QStringLiteral("mkv"));
    EXPECT_EQ(settings.preset, ExportPreset::LIGHT);
    EXPECT_FALSE(settings.maintain_resolution);
    EXPECT_TRUE(settings.upscale);
    // The initial target values win.
    EXPECT_EQ(settings.upscale_target, (std::pair{3840, 2160}));
    EXPECT_EQ(settings.upscale_factor, std::nullopt);

    // A target box at its lowest reads "Auto": the factor applies.
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("0"));
    width->interpretText();
    EXPECT_EQ(width->value(), 0);
    EXPECT_EQ(width->text(), QStringLiteral("Auto"));
    factor->setCurrentIndex(1);
    settings = dialog.get_settings();
    EXPECT_EQ(settings.upscale_factor, 4);
    EXPECT_EQ(settings.upscale_target, std::nullopt);

    // Both targets above 0 win again.
    width->setValue(1920);
    height->setValue(1080);
    settings = dialog.get_settings();
    EXPECT_EQ(settings.upscale_target, (std::pair{1920, 1080}));
    EXPECT_EQ(settings.upscale_factor, std::nullopt);
    height->setValue(0);
    EXPECT_EQ(dialog.get_settings().upscale_factor, 4);

    click_check(upscale);
    EXPECT_FALSE(factor->isEnabled());
    EXPECT_FALSE(width->isEnabled());
    settings = dialog.get_settings();
    EXPECT_FALSE(settings.upscale);
    EXPECT_EQ(settings.upscale_factor, std::nullopt);
    EXPECT_EQ(settings.upscale_target, std::nullopt);
}

TEST(ExportDialog, PreviousExportsListsVideosOnlyNewestFirst)
{
    QTemporaryDir dir;
    const QString exports = dir.filePath(QStringLiteral("exports"));
    ASSERT_TRUE(QDir().mkpath(exports));
    const QDateTime older = QDateTime(QDate(2025, 1, 31), QTime(9, 5, 0));
    const QDateTime newer = QDateTime(QDate(2025, 2, 1), QTime(18, 30, 7));
    touch(QDir(exports).filePath(QStringLiteral("a.MP4")), older);
    touch(QDir(exports).filePath(QStringLiteral("b.txt")), newer.addDays(1));
    touch(QDir(exports).filePath(QStringLiteral("c.webm")), newer);
    touch(QDir(exports).filePath(QStringLiteral(".mp4")), newer);  // no extension at all
    // What a failed export leaves behind is no previous export.
    touch(QDir(exports).filePath(QStringLiteral("exported_video_1738332309123.partial.mp4")), newer.addDays(2));
    touch(QDir(exports).filePath(QStringLiteral("exported_video_1738332309124.PARTIAL.MKV")), newer.addDays(2));
    ASSERT_TRUE(QDir().mkpath(QDir(exports).filePath(QStringLiteral("folder.mp4"))));

    ExportDialog dialog(nullptr, std::nullopt, std::nullopt, exports, uiexport::spanish_translator());
    auto* list = child<QListWidget>(dialog, "exports_list");
    EXPECT_EQ(item_texts(*list),
        (QStringList{QStringLiteral("c.webm\n2025-02-01 18:30:07"), QStringLiteral("a.MP4\n2025-01-31 09:05:00")}));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), QDir(exports).filePath(QStringLiteral("c.webm")));

    // A new export shows at the top after a refresh.
    touch(QDir(exports).filePath(QStringLiteral("d.mov")), newer.addSecs(60));
    EXPECT_EQ(list->count(), 2);
    QTest::mouseClick(child<QPushButton>(dialog, "refresh_list_button"), Qt::LeftButton);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("d.mov\n2025-02-01 18:31:07"));
}

TEST(ExportDialog, WithoutAFolderTheListIsEmptyAndOpeningWarns)
{
    RecordingPrompter prompts;
    FakeOpener opener;
    ExportDialog dialog(nullptr, std::nullopt, std::nullopt, QString(), uiexport::spanish_translator());
    EXPECT_EQ(child<QListWidget>(dialog, "exports_list")->count(), 0);
    QTest::mouseClick(child<QPushButton>(dialog, "open_folder_button"), Qt::LeftButton);
    EXPECT_EQ(prompts.warnings, (QList<QPair<QString, QString>>{{QStringLiteral("Sin carpeta"),
                                    QStringLiteral("No se ha especificado una carpeta de exportación.")}}));
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST(ExportDialog, MissingFolderIsCreatedByTheOpenButtonOnly)
{
    QTemporaryDir dir;
    const QString exports = dir.filePath(QStringLiteral("project/exports"));
    RecordingPrompter prompts;
    FakeOpener opener;
    ExportDialog dialog(nullptr, std::nullopt, std::nullopt, exports, uiexport::spanish_translator());
    QTest::mouseClick(child<QPushButton>(dialog, "refresh_list_button"), Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(exports));
    EXPECT_EQ(child<QListWidget>(dialog, "exports_list")->count(), 0);

    QTest::mouseClick(child<QPushButton>(dialog, "open_folder_button"), Qt::LeftButton);
    EXPECT_TRUE(QFileInfo(exports).isDir());
    EXPECT_EQ(opener.opened, QStringList{exports});
    EXPECT_TRUE(prompts.warnings.isEmpty());
}

TEST(ExportDialog, OpenFailureIsLoggedAndShown)
{
    QTemporaryDir dir;
    RecordingPrompter prompts;
    FakeOpener opener(false, QStringLiteral("xdg-open no disponible"));
    testsupport::LogCapture log;
    ExportDialog dialog(nullptr, std::nullopt, std::nullopt, dir.path(), uiexport::spanish_translator());
    dialog.open_export_folder();
    EXPECT_EQ(prompts.warnings, (QList<QPair<QString, QString>>{{QStringLiteral("Error"),
                                    QStringLiteral("No se pudo abrir la carpeta de exportación:\nxdg-open no disponible")}}));
    EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error abriendo carpeta de exportación: xdg-open no disponible")));
}

// The project's exports folder is stored relative to the working folder; the file manager runs
// elsewhere and must be given the whole path.
TEST(ExportDialog, OpensARelativeExportsFolderByItsAbsolutePath)
{
    testsupport::ScopedWorkDir work;
    RecordingPrompter prompts;
    FakeOpener opener;
    const QString relative = QStringLiteral("projects/one/exports");
    ExportDialog dialog(nullptr, std::nullopt, std::nullopt, relative, uiexport::spanish_translator());
    dialog.open_export_folder();
    const QString absolute = QDir::current().absoluteFilePath(relative);
    EXPECT_EQ(opener.opened, QStringList{absolute});
    EXPECT_TRUE(QFileInfo(opener.opened.value(0)).isAbsolute());
    EXPECT_TRUE(QFileInfo(absolute).isDir());
    EXPECT_TRUE(prompts.warnings.isEmpty());
}
