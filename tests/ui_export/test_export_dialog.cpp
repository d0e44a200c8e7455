/*
 * Drives the export dialog through its named child widgets with simulated clicks and typing, then
 * checks the ExportSettings it builds, its summary labels, its list of earlier exports and its
 * folder actions. Each test builds its own dialog from metadata, an optional edit graph, an
 * exports folder and a translator; Spanish texts make the labels comparable as whole strings.
 * RecordingPrompter and FakeOpener replace process-wide hooks and are declared before the dialog,
 * so they are in place while it acts and are removed only after it is destroyed. Helpers at the
 * top find widgets by name, click indicators where the style draws them, and create files with
 * chosen times.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/platform/Platform.h"
#include "core/store/AppConfig.h"
#include "ui/export/ExportDialog.h"
#include "ui/shell/Translations.h"
#include "TestSupport.h"
#include "UiExportSupport.h"

using uiexport::RecordingPrompter;

namespace {

// Looks a widget up by object name among all descendants. A missing one is recorded as a failure
// naming it, and the null pointer is still returned. EXPECT is used because gtest's ASSERT macros
// only work in functions returning void.
template <typename T>
T* child(const QWidget& parent, const char* name)
{
    T* widget = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Only size and a 10 s duration are set; every other field keeps VideoMetadata's defaults.
VideoMetadata metadata_1280x720()
{
    VideoMetadata metadata;
    metadata.width = 1280;
    metadata.height = 720;
    metadata.duration = 10.0;
    return metadata;
}

// Creates or truncates the file with one byte, then sets its modification time while it is still
// open, as QFile requires. An ASSERT failure here returns from touch only; the calling test goes
// on.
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
    // The indicator's rectangle comes from the box's own style, so the click lands on it whatever
    // the platform style draws.
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// Clicks a radio button on its indicator: a button that spans a row has nothing to hit at its
// middle.
void click_radio(QRadioButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    // Same approach as click_check, with the radio button's indicator element.
    const QRect indicator = button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// Display texts of the rows in order; for the exports list each is the file name and its time on
// two lines.
QStringList item_texts(const QListWidget& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

// Replaces the desktop's file manager for the lifetime of the object.
struct FakeOpener {
    // Installs an opener that records each folder it is asked to open and answers with succeed. On
    // failure it writes failure into the error out-parameter when one is given. The lambda holds
    // this, so the object must stay where it was built while installed.
    explicit FakeOpener(bool succeed = true, QString failure = QString())
    {
        platform::set_folder_opener([this, succeed, failure](const QString& folder, QString* error) {
            opened << folder;
            if (!succeed && error)
                *error = failure;
            return succeed;
        });
    }
    // Installing an empty function removes the replacement, so later tests never call into a
    // destroyed object.
    ~FakeOpener() { platform::set_folder_opener({}); }
    QStringList opened;
};

} // namespace

// With a source but no edit graph, the dialog starts on mp4, lossless, kept resolution and upscale
// off. Accepting yields a default ExportSettings with only name, container and preset set.
TEST(ExportDialog, DefaultsGiveALosslessMp4OfTheSameSize)
{
    ExportDialog dialog(nullptr, metadata_1280x720(), std::nullopt, QString(), uiexport::spanish_translator());

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Exportar Video"));
    EXPECT_EQ(child<QLineEdit>(dialog, "output_name_edit")->text(), QStringLiteral("exported_video"));
    auto* container = child<QComboBox>(dialog, "container_combo");
    // mp4 is item 0 (the accepted default below), mkv item 1 and mov item 2.
    EXPECT_EQ(container->count(), 3);
    EXPECT_EQ(container->itemText(2), QStringLiteral("mov"));
    auto* preset = child<QComboBox>(dialog, "preset_combo");
    EXPECT_EQ(preset->currentText(), QStringLiteral("Sin pérdida visual (CRF bajo)"));
    EXPECT_EQ(preset->itemText(2), QStringLiteral("Ligero"));
    EXPECT_TRUE(child<QCheckBox>(dialog, "maintain_res_check")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(dialog, "upscale_check")->isChecked());
    for (const char* name : {"upscale_by_factor_radio", "upscale_to_size_radio", "upscale_factor_combo", "target_width_spin",
             "target_height_spin"})
        EXPECT_FALSE(child<QWidget>(dialog, name)->isEnabled()) << name;
    EXPECT_EQ(child<QLabel>(dialog, "current_resolution_label")->text(), QStringLiteral("Resolución actual: 1280x720"));
    // Without the project's edit graph nothing says the video is untouched: no copy.
    EXPECT_FALSE(dialog.copy_offered());
    // Only the three quality presets are listed when no copy is offered.
    EXPECT_EQ(preset->count(), 3);

    // primaryButton is the export button; clicking it accepts the dialog.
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
    // Default construction gives no metadata and no translator, so the resolution label is never
    // created and texts fall back to their keys.
    ExportDialog dialog;
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("current_resolution_label")), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("export_video"));  // no translator: the key
    // Shown first so that the visibility check after cancel has meaning: rejecting hides the
    // dialog.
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
    // keyClicks types character by character; the leading and trailing spaces reach get_settings
    // untrimmed.
    QTest::keyClicks(name, QStringLiteral(" mi clip.mkv "));
    child<QComboBox>(dialog, "container_combo")->setCurrentIndex(1);
    child<QComboBox>(dialog, "preset_combo")->setCurrentIndex(2);
    // Turning the upscale on clears keep-resolution and starts in the to-a-size way, with the
    // width and height fields active.
    click_check(upscale);
    ASSERT_TRUE(upscale->isChecked());
    EXPECT_FALSE(child<QCheckBox>(dialog, "maintain_res_check")->isChecked());
    // To a size unless the factor is chosen.
    EXPECT_FALSE(factor->isEnabled());
    EXPECT_TRUE(width->isEnabled());
    EXPECT_TRUE(height->isEnabled());

    ExportSettings settings = dialog.get_settings();
    EXPECT_EQ(settings.output_name, QStringLiteral(" mi clip.mkv "));  // exactly as typed
    EXPECT_EQ(settings.container, QStringLiteral("mkv"));
    EXPECT_EQ(settings.preset, ExportPreset::LIGHT);
    EXPECT_FALSE(settings.maintain_resolution);
    EXPECT_TRUE(settings.upscale);
    // The size fields start at 3840x2160, so that is the target until the user changes it.
    EXPECT_EQ(settings.upscale_target, (std::pair{3840, 2160}));
    EXPECT_EQ(settings.upscale_factor, std::nullopt);

    // By the factor: it applies whatever the size fields hold.
    click_radio(child<QRadioButton>(dialog, "upscale_by_factor_radio"));
    // Index 1 of the factor list is 4; once the factor way is chosen the target reads as unset.
    factor->setCurrentIndex(1);
    settings = dialog.get_settings();
    EXPECT_EQ(settings.upscale_factor, 4);
    EXPECT_EQ(settings.upscale_target, std::nullopt);

    // Back to a size.
    click_radio(child<QRadioButton>(dialog, "upscale_to_size_radio"));
    width->setValue(1920);
    height->setValue(1080);
    settings = dialog.get_settings();
    EXPECT_EQ(settings.upscale_target, (std::pair{1920, 1080}));
    EXPECT_EQ(settings.upscale_factor, std::nullopt);

    // With the upscale off, factor and target both read as unset, whichever way was chosen.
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
    // Only video files with a name before the extension are listed, newest modification time
    // first, each row showing name and time to the second.
    QTemporaryDir dir;
    const QString exports = dir.filePath(QStringLiteral("exports"));
    ASSERT_TRUE(QDir().mkpath(exports));
    const QDateTime older = QDateTime(QDate(2025, 1, 31), QTime(9, 5, 0));
    const QDateTime newer = QDateTime(QDate(2025, 2, 1), QTime(18, 30, 7));
    touch(QDir(exports).filePath(QStringLiteral("a.MP4")), older);
    // b.txt is the newest real file, but its extension is not a video one, so its time must not
    // put it first.
    touch(QDir(exports).filePath(QStringLiteral("b.txt")), newer.addDays(1));
    touch(QDir(exports).filePath(QStringLiteral("c.webm")), newer);
    touch(QDir(exports).filePath(QStringLiteral(".mp4")), newer);  // no extension at all
    // What a failed export leaves behind is no previous export.
    touch(QDir(exports).filePath(QStringLiteral("exported_video_1738332309123.partial.mp4")), newer.addDays(2));
    // The partial marker and the extension are matched regardless of case, as the listed a.MP4
    // also shows.
    touch(QDir(exports).filePath(QStringLiteral("exported_video_1738332309124.PARTIAL.MKV")), newer.addDays(2));
    // A directory named like a video is skipped; only files count.
    ASSERT_TRUE(QDir().mkpath(QDir(exports).filePath(QStringLiteral("folder.mp4"))));

    ExportDialog dialog(nullptr, std::nullopt, std::nullopt, exports, uiexport::spanish_translator());
    auto* list = child<QListWidget>(dialog, "exports_list");
    EXPECT_EQ(item_texts(*list),
        (QStringList{QStringLiteral("c.webm\n2025-02-01 18:30:07"), QStringLiteral("a.MP4\n2025-01-31 09:05:00")}));
    ASSERT_EQ(list->count(), 2);
    // Each row keeps its file's full path in the UserRole data.
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), QDir(exports).filePath(QStringLiteral("c.webm")));

    // A new export shows at the top after a refresh.
    touch(QDir(exports).filePath(QStringLiteral("d.mov")), newer.addSecs(60));
    // The list is read at construction and on refresh only, so the new file does not show yet.
    EXPECT_EQ(list->count(), 2);
    QTest::mouseClick(child<QPushButton>(dialog, "refresh_list_button"), Qt::LeftButton);
    ASSERT_EQ(list->count(), 3);
    // d.mov is sixty seconds after c.webm, so it sorts above it.
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("d.mov\n2025-02-01 18:31:07"));
}

TEST(ExportDialog, WithoutAFolderTheListIsEmptyAndOpeningWarns)
{
    RecordingPrompter prompts;
    FakeOpener opener;
    // An empty folder path leaves the list empty; the open button then warns in Spanish and never
    // calls the opener.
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
    // Refreshing a missing folder neither creates it nor lists anything.
    QTest::mouseClick(child<QPushButton>(dialog, "refresh_list_button"), Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(exports));
    EXPECT_EQ(child<QListWidget>(dialog, "exports_list")->count(), 0);

    // Only the open button creates the folder, including its missing parent project, before
    // handing the path to the opener.
    QTest::mouseClick(child<QPushButton>(dialog, "open_folder_button"), Qt::LeftButton);
    EXPECT_TRUE(QFileInfo(exports).isDir());
    EXPECT_EQ(opener.opened, QStringList{exports});
    EXPECT_TRUE(prompts.warnings.isEmpty());
}

TEST(ExportDialog, OpenFailureIsLoggedAndShown)
{
    QTemporaryDir dir;
    RecordingPrompter prompts;
    // A failing opener whose error text should reach both a warning box and the log.
    FakeOpener opener(false, QStringLiteral("xdg-open no disponible"));
    testsupport::LogCapture log;
    ExportDialog dialog(nullptr, std::nullopt, std::nullopt, dir.path(), uiexport::spanish_translator());
    dialog.open_export_folder();
    EXPECT_EQ(prompts.warnings, (QList<QPair<QString, QString>>{{QStringLiteral("Error"),
                                    QStringLiteral("No se pudo abrir la carpeta de exportación:\nxdg-open no disponible")}}));
    // The log line carries the ERROR level and the opener's own error text.
    EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error abriendo carpeta de exportación: xdg-open no disponible")));
}

// The project's exports folder is stored relative to the working folder; the file manager runs
// elsewhere and must be given the whole path.
TEST(ExportDialog, OpensARelativeExportsFolderByItsAbsolutePath)
{
    // The expected absolute path is built against QDir::current() while work is alive.
    testsupport::ScopedWorkDir work;
    RecordingPrompter prompts;
    FakeOpener opener;
    const QString relative = QStringLiteral("projects/one/exports");
    ExportDialog dialog(nullptr, std::nullopt, std::nullopt, relative, uiexport::spanish_translator());
    dialog.open_export_folder();
    const QString absolute = QDir::current().absoluteFilePath(relative);
    EXPECT_EQ(opener.opened, QStringList{absolute});
    EXPECT_TRUE(QFileInfo(opener.opened.value(0)).isAbsolute());
    // Opening also creates the missing relative folder, as in the missing-folder test.
    EXPECT_TRUE(QFileInfo(absolute).isDir());
    EXPECT_TRUE(prompts.warnings.isEmpty());
}

// --- the copy, the mutual exclusion, the output summary and remembered choices ----------------

namespace {

// An ordinary H.264/AAC MP4 as the probe reports it: 1280x720, 25 fps, 10 s, 4 MB.
VideoMetadata camera_720p()
{
    // Adds frame rate, codecs, pixel format and byte size to the 1280x720, 10 s source; the
    // 4,000,000 bytes become the 4.0 MB copy estimate below.
    VideoMetadata metadata = metadata_1280x720();
    metadata.fps = 25.0;
    metadata.codec_video = QStringLiteral("h264");
    metadata.codec_audio = QStringLiteral("aac");
    metadata.audio_codecs = {QStringLiteral("aac")};
    metadata.pix_fmt = QStringLiteral("yuv420p");
    metadata.size = 4'000'000;
    return metadata;
}

// Reads each item's data value, not its translated text, so the checks do not depend on the
// language.
QStringList preset_values(const QComboBox& presets)
{
    QStringList values;
    for (int i = 0; i < presets.count(); ++i)
        values << presets.itemData(i).toString();
    return values;
}

// The values behind the preset list in order; when the copy is offered, original comes first.
const QStringList quality_presets{QStringLiteral("lossless"), QStringLiteral("high_quality"), QStringLiteral("light")};
const QStringList with_copy = QStringList{QStringLiteral("original")} + quality_presets;

// Picks an item as the user does, through the list's own activation.
void pick(QComboBox* combo, const QString& value)
{
    // Fails the calling test, not just pick, only through ASSERT's early return; a missing value
    // stops the pick before any index is set.
    const int index = combo->findData(value);
    ASSERT_GE(index, 0) << value.toStdString();
    combo->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt sends only on user interaction;
    // emitting it by hand runs what the dialog does for a user's own pick.
    emit combo->activated(index);
}

} // namespace

TEST(ExportDialog, TheCopyIsOfferedAndChosenOnlyWhenTheExportCanCopy)
{
    struct Case {
        const char* what;
        std::function<void(VideoMetadata&, EditGraph&)> change;
        bool offered;
    };
    const Case cases[] = {
        {"untouched", [](VideoMetadata&, EditGraph&) {}, true},
        {"a crop", [](VideoMetadata&, EditGraph& g) { g.crop = CropSettings{CropPreset::CUSTOM, 0, 0, 640, 360, false}; },
            false},
        {"an effect",
            [](VideoMetadata&, EditGraph& g) { g.effects.push_back({QStringLiteral("denoise"), true, nlohmann::ordered_json::object()}); },
            false},
        {"a disabled effect",
            [](VideoMetadata&, EditGraph& g) { g.effects.push_back({QStringLiteral("denoise"), false, nlohmann::ordered_json::object()}); },
            true},
        {"a range", [](VideoMetadata&, EditGraph& g) { g.out_time = 5.0; }, false},
        {"sound an MP4 cannot hold",
            [](VideoMetadata& m, EditGraph&) {
                m.codec_audio = QStringLiteral("pcm_s16le");
                m.audio_codecs = {QStringLiteral("pcm_s16le")};
            },
            false},
    };
    // Every case starts from the same camera source and an empty graph and changes one thing; a
    // disabled effect leaves the picture as it is, so the copy stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoMetadata metadata = camera_720p();
        EditGraph graph;
        c.change(metadata, graph);
        ExportDialog dialog(nullptr, metadata, graph, QString(), uiexport::spanish_translator());
        auto* presets = child<QComboBox>(dialog, "preset_combo");
        EXPECT_EQ(dialog.copy_offered(), c.offered);
        EXPECT_EQ(preset_values(*presets), c.offered ? with_copy : quality_presets);
        // When offered, the copy is preselected; otherwise lossless is.
        EXPECT_EQ(presets->currentData().toString(), c.offered ? QStringLiteral("original") : QStringLiteral("lossless"));
        if (c.offered) {
            EXPECT_EQ(presets->currentText(), QStringLiteral("Original, sin recodificar"));
        }
        const ExportSettings settings = dialog.get_settings();
        EXPECT_EQ(settings.stream_copy, c.offered);
        // With the copy chosen the preset field still reads HIGH_QUALITY; without it, the lossless
        // default.
        EXPECT_EQ(settings.preset, c.offered ? ExportPreset::HIGH_QUALITY : ExportPreset::LOSSLESS);
    }
}

TEST(ExportDialog, PickingAQualityPresetEncodes)
{
    ExportDialog dialog(nullptr, camera_720p(), EditGraph{}, QString(), uiexport::spanish_translator());
    auto* presets = child<QComboBox>(dialog, "preset_combo");
    const struct {
        const char* value;
        ExportPreset preset;
    } cases[] = {{"lossless", ExportPreset::LOSSLESS}, {"high_quality", ExportPreset::HIGH_QUALITY},
        {"light", ExportPreset::LIGHT}};
    // Each quality pick turns stream_copy off and sets its own preset; picking original again
    // turns the copy back on.
    for (const auto& c : cases) {
        pick(presets, QString::fromLatin1(c.value));
        const ExportSettings settings = dialog.get_settings();
        EXPECT_FALSE(settings.stream_copy) << c.value;
        EXPECT_EQ(settings.preset, c.preset) << c.value;
    }
    pick(presets, QStringLiteral("original"));
    EXPECT_TRUE(dialog.get_settings().stream_copy);
}

// Turning the upscale on withdraws the copy (a scaled picture is encoded); turning it off offers
// it again, chosen again only when it was the user's choice.
TEST(ExportDialog, TheUpscaleWithdrawsTheCopyAndAContainerCanBringItBack)
{
    ExportDialog dialog(nullptr, camera_720p(), EditGraph{}, QString(), uiexport::spanish_translator());
    dialog.show();
    auto* presets = child<QComboBox>(dialog, "preset_combo");
    auto* upscale = child<QCheckBox>(dialog, "upscale_check");
    ASSERT_EQ(presets->currentData().toString(), QStringLiteral("original"));

    // A scaled picture cannot be copied, so original leaves the list and the selection falls to
    // lossless.
    click_check(upscale);
    EXPECT_EQ(preset_values(*presets), quality_presets);
    EXPECT_EQ(presets->currentData().toString(), QStringLiteral("lossless"));
    EXPECT_FALSE(dialog.get_settings().stream_copy);
    // Original comes back and is chosen again because the user had picked nothing else.
    click_check(upscale);
    EXPECT_EQ(preset_values(*presets), with_copy);
    EXPECT_EQ(presets->currentData().toString(), QStringLiteral("original"));

    // The user's own quality pick stays through the same round trip.
    pick(presets, QStringLiteral("light"));
    click_check(upscale);
    click_check(upscale);
    EXPECT_EQ(preset_values(*presets), with_copy);
    EXPECT_EQ(presets->currentData().toString(), QStringLiteral("light"));

    // PCM sound fits a MOV or an MKV, not an MP4: the container decides.
    VideoMetadata pcm = camera_720p();
    pcm.codec_audio = QStringLiteral("pcm_s16le");
    pcm.audio_codecs = {QStringLiteral("pcm_s16le")};
    // The container starts on mp4, where the PCM sound rules the copy out.
    ExportDialog camera(nullptr, pcm, EditGraph{}, QString(), uiexport::spanish_translator());
    auto* camera_presets = child<QComboBox>(camera, "preset_combo");
    auto* container = child<QComboBox>(camera, "container_combo");
    EXPECT_FALSE(camera.copy_offered());
    // The container change makes the dialog re-check the copy against mov, which can hold PCM;
    // with no preset picked by the user, original is selected.
    container->setCurrentText(QStringLiteral("mov"));
    EXPECT_TRUE(camera.copy_offered());
    EXPECT_EQ(camera_presets->currentData().toString(), QStringLiteral("original"));
    EXPECT_TRUE(camera.get_settings().stream_copy);
    // Back on mp4 the copy is withdrawn again and stream_copy reads false.
    container->setCurrentText(QStringLiteral("mp4"));
    EXPECT_FALSE(camera.copy_offered());
    EXPECT_FALSE(camera.get_settings().stream_copy);
}

TEST(ExportDialog, KeepResolutionAndUpscaleAreNeverBothOn)
{
    ExportDialog dialog(nullptr, camera_720p(), EditGraph{}, QString(), uiexport::spanish_translator());
    dialog.show();
    auto* keep = child<QCheckBox>(dialog, "maintain_res_check");
    auto* upscale = child<QCheckBox>(dialog, "upscale_check");
    struct Step {
        QCheckBox* clicked;
        bool keep;
        bool upscale;
    };
    // Each click flips the clicked box and the other takes the opposite state; unchecking keep
    // therefore turns the upscale on.
    const Step steps[] = {
        {upscale, false, true},
        {upscale, true, false},
        {keep, false, true},
        {keep, true, false},
        {upscale, false, true},
        {keep, true, false},
    };
    for (const Step& step : steps) {
        click_check(step.clicked);
        EXPECT_EQ(keep->isChecked(), step.keep);
        EXPECT_EQ(upscale->isChecked(), step.upscale);
        const ExportSettings settings = dialog.get_settings();
        // The settings never carry both flags equal, whichever box was clicked.
        EXPECT_NE(settings.maintain_resolution, settings.upscale);
        // The upscale's own controls follow it.
        EXPECT_EQ(child<QRadioButton>(dialog, "upscale_to_size_radio")->isEnabled(), step.upscale);
        EXPECT_EQ(child<QSpinBox>(dialog, "target_width_spin")->isEnabled(), step.upscale);
    }
}

// The upscale goes by a factor or to a size, chosen by one button of two; the fields of the way
// not chosen, and all of them while the upscale is off, take no input, and the factor always has
// its effect once chosen, whatever the size fields hold.
TEST(ExportDialog, TheUpscaleGoesByAFactorOrToASizeAndOnlyTheChosenFieldsTakeInput)
{
    // Uses the program's own Spanish table rather than the test one, so the radio labels come from
    // the real translations.
    ExportDialog dialog(nullptr, camera_720p(), EditGraph{}, QString(), translator_for_language(QStringLiteral("es")));
    dialog.show();
    auto* upscale = child<QCheckBox>(dialog, "upscale_check");
    auto* by_factor = child<QRadioButton>(dialog, "upscale_by_factor_radio");
    auto* to_size = child<QRadioButton>(dialog, "upscale_to_size_radio");
    auto* factor = child<QComboBox>(dialog, "upscale_factor_combo");
    auto* width = child<QSpinBox>(dialog, "target_width_spin");
    auto* height = child<QSpinBox>(dialog, "target_height_spin");
    EXPECT_EQ(by_factor->text(), QStringLiteral("Factor de upscale:"));
    EXPECT_EQ(to_size->text(), QStringLiteral("Tamaño target:"));

    struct Step {
        const char* what;
        std::function<void()> act;
        bool ways_enabled;
        bool factor_enabled;
        bool size_enabled;
        std::optional<int> factor;
        std::optional<std::pair<int, int>> target;
        const char* output;
    };
    // Traced sizes: factor 2 gives 1280x720 x 2 = 2560x1440 and factor 4 gives 5120x2880. A
    // 1920x1920 box keeps the source's 16:9 shape, so width limits it: 720 x 1920 / 1280 = 1080,
    // while the reported target stays the typed 1920x1920.
    const Step steps[] = {
        {"upscale off", [] {}, false, false, false, {}, {}, "1280x720"},
        {"upscale on: to the size shown", [&] { click_check(upscale); }, true, false, true, {}, std::pair{3840, 2160}, "3840x2160"},
        {"by the factor, the size fields untouched", [&] { click_radio(by_factor); }, true, true, false, 2, {}, "2560x1440"},
        {"factor 4", [&] { factor->setCurrentText(QStringLiteral("4x")); }, true, true, false, 4, {}, "5120x2880"},
        {"back to a size", [&] { click_radio(to_size); }, true, false, true, {}, std::pair{3840, 2160}, "3840x2160"},
        {"another size", [&] { width->setValue(1920); height->setValue(1920); }, true, false, true, {}, std::pair{1920, 1920}, "1920x1080"},
        {"upscale off again", [&] { click_check(upscale); }, false, false, false, {}, {}, "1280x720"},
        {"on again: the chosen way stays", [&] { click_check(upscale); }, true, false, true, {}, std::pair{1920, 1920}, "1920x1080"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(by_factor->isEnabled(), step.ways_enabled);
        EXPECT_EQ(to_size->isEnabled(), step.ways_enabled);
        EXPECT_EQ(factor->isEnabled(), step.factor_enabled);
        EXPECT_EQ(width->isEnabled(), step.size_enabled);
        EXPECT_EQ(height->isEnabled(), step.size_enabled);
        // Exactly one way is checked in every step, even while both are disabled.
        EXPECT_NE(by_factor->isChecked(), to_size->isChecked());
        const ExportSettings settings = dialog.get_settings();
        EXPECT_EQ(settings.upscale_factor, step.factor);
        EXPECT_EQ(settings.upscale_target, step.target);
        // output_size_text is the translated summary line, compared whole.
        EXPECT_EQ(dialog.output_size_text(), QStringLiteral("Resolución de salida: ") + QLatin1String(step.output));
    }
}

// Choices saved by earlier versions (a factor alone, written while the target boxes read "Auto";
// a target size) load into the way they were made.
TEST(ExportDialog, SavedUpscaleChoicesComeBackAsTheirWay)
{
    // With width and height stored, the to-a-size way wins over the stored factor 2; with the
    // upscale off, the factor way is restored but the output stays the source's 1280x720.
    const struct {
        const char* what;
        const char* stored;
        bool by_factor;
        const char* output;
    } cases[] = {
        {"a factor alone", R"({"output_name": "v", "container": "mp4", "preset": "light", "upscale": true, "upscale_factor": 4})", true, "5120x2880"},
        {"a target size", R"({"output_name": "v", "container": "mp4", "preset": "light", "upscale": true, "upscale_factor": 2, "upscale_width": 1920, "upscale_height": 1080})", false, "1920x1080"},
        {"no upscale", R"({"output_name": "v", "container": "mp4", "preset": "light", "upscale": false, "upscale_factor": 4})", true, "1280x720"},
    };
    // Each case writes a fresh app_config.json with the choices under export and reads them back
    // through AppConfig, so the dialog receives what the config reader makes of those keys.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedWorkDir work;
        const QString path = work.file(QStringLiteral("app_config.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(R"({"language": "es", "export": )") + c.stored + "}");
        file.close();
        const AppConfig config(path);
        const std::optional<ExportSettings> choices = config.get_export_choices();
        ASSERT_TRUE(choices);
        ExportDialog dialog(nullptr, camera_720p(), EditGraph{}, QString(), translator_for_language(QStringLiteral("es")));
        dialog.restore_choices(*choices);
        EXPECT_EQ(child<QRadioButton>(dialog, "upscale_by_factor_radio")->isChecked(), c.by_factor);
        // The factor and size fields take input only while the upscale is on and their own way is
        // chosen.
        EXPECT_EQ(child<QComboBox>(dialog, "upscale_factor_combo")->isEnabled(), choices->upscale && c.by_factor);
        EXPECT_EQ(child<QSpinBox>(dialog, "target_width_spin")->isEnabled(), choices->upscale && !c.by_factor);
        EXPECT_EQ(dialog.output_size_text(), QStringLiteral("Resolución de salida: ") + QLatin1String(c.output));
    }
}

TEST(ExportDialog, TheOutputSizeAndTheEstimateFollowTheChoices)
{
    EditGraph cropped;
    // Both sides are odd; the expected 640x360 shows each rounded down to even.
    cropped.crop = CropSettings{CropPreset::CUSTOM, 0, 0, 641, 361, false};
    struct Case {
        const char* what;
        EditGraph graph;
        const char* preset;
        std::optional<int> factor;  // by a factor
        std::optional<std::pair<int, int>> target;
        const char* size;
        const char* estimate;
    };
    // 10 s at 25 fps; an encode adds 192 kbit/s of sound and 2 % for the container.
    const Case cases[] = {
        {"copy", EditGraph{}, "original", {}, {}, "1280x720", "4.0 MB"},
        // 0.20 x 1280 x 720 x 250 / 8 = 5.76 MB, + 0.24 MB of sound, x 1.02
        {"lossless", EditGraph{}, "lossless", {}, {}, "1280x720", "6.1 MB"},
        // 0.05 x 1280 x 720 x 250 / 8 = 1.44 MB, + 0.24 MB, x 1.02
        {"light", EditGraph{}, "light", {}, {}, "1280x720", "1.7 MB"},
        {"crop, cut down to even", cropped, "high_quality", {}, {}, "640x360", "1.1 MB"},
        // The crop's frame is already even (640x360) when it is scaled.
        {"factor 2 of the crop", cropped, "light", 2, {}, "1280x720", "1.7 MB"},
        {"target", EditGraph{}, "light", {}, std::pair{1920, 1920}, "1920x1080", "3.5 MB"},
    };
    // The sound term is 192,000 bit/s x 10 s / 8 = 240,000 bytes, the 0.24 MB in the notes above.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExportDialog dialog(nullptr, camera_720p(), c.graph, QString(), uiexport::spanish_translator());
        dialog.show();
        // The upscale is turned on only for cases that need it; sizes are typed first, then the
        // factor way is chosen and its item set by text such as 2x.
        if (c.factor || c.target) {
            click_check(child<QCheckBox>(dialog, "upscale_check"));
            if (c.target) {
                // Light at the fitted 1920x1080: 0.05 x 1920 x 1080 x 250 / 8 = 3.24 MB, + 0.24
                // MB, x 1.02 = 3.55, shown as 3.5 MB.
                child<QSpinBox>(dialog, "target_width_spin")->setValue(c.target->first);
                child<QSpinBox>(dialog, "target_height_spin")->setValue(c.target->second);
            }
            if (c.factor) {
                click_radio(child<QRadioButton>(dialog, "upscale_by_factor_radio"));
                child<QComboBox>(dialog, "upscale_factor_combo")->setCurrentText(QString::number(*c.factor) + QLatin1Char('x'));
            }
        }
        // The preset is picked last, through activated; the copy case reports the source's
        // 4,000,000 bytes as 4.0 MB with nothing added.
        pick(child<QComboBox>(dialog, "preset_combo"), QString::fromLatin1(c.preset));
        EXPECT_EQ(dialog.output_size_text(), QStringLiteral("Resolución de salida: ") + QLatin1String(c.size));
        EXPECT_EQ(child<QLabel>(dialog, "size_estimate_label")->text(), QStringLiteral("Tamaño estimado: ~") + QLatin1String(c.estimate));
    }

    // A source of unknown length gives no estimate.
    VideoMetadata no_length = camera_720p();
    // A zero duration counts as unknown length, so the label shows its own text instead of a size.
    no_length.duration = 0.0;
    ExportDialog unknown(nullptr, no_length, EditGraph{}, QString(), uiexport::spanish_translator());
    EXPECT_EQ(unknown.size_estimate_text(), QStringLiteral("Tamaño estimado: desconocido"));
}

TEST(ExportDialog, RememberedChoicesFillTheFormAndACopyOnlyWhenPossible)
{
    ExportSettings light;
    light.output_name = QStringLiteral("vacaciones");
    light.container = QStringLiteral("mkv");
    light.preset = ExportPreset::LIGHT;
    light.upscale = true;
    light.maintain_resolution = false;
    light.upscale_factor = 4;
    ExportSettings target = light;
    target.upscale_factor.reset();
    target.upscale_target = std::pair{1920, 1080};
    target.preset = ExportPreset::HIGH_QUALITY;
    ExportSettings copy;
    copy.output_name = QStringLiteral("tal cual");
    copy.container = QStringLiteral("mov");
    copy.stream_copy = true;
    ExportSettings unknown_container = copy;
    unknown_container.container = QStringLiteral("avi");
    EditGraph cropped;
    cropped.crop = CropSettings{CropPreset::CUSTOM, 0, 0, 640, 360, false};

    struct Case {
        const char* what;
        ExportSettings remembered;
        EditGraph graph;
        ExportSettings expected;
    };
    // A remembered copy over a cropped video cannot be honoured: it becomes an encode with the
    // lossless default, all other fields kept.
    ExportSettings copy_when_cropped = copy;
    copy_when_cropped.stream_copy = false;
    copy_when_cropped.preset = ExportPreset::LOSSLESS;
    // A container not in the list falls back to mp4, the list's first item.
    ExportSettings unknown_container_read = copy;
    unknown_container_read.container = QStringLiteral("mp4");
    const Case cases[] = {
        {"light, factor 4", light, EditGraph{}, light},
        {"high quality, target", target, EditGraph{}, target},
        {"copy of an untouched video", copy, EditGraph{}, copy},
        {"copy of a cropped video", copy, cropped, copy_when_cropped},
        {"a container not offered", unknown_container, EditGraph{}, unknown_container_read},
    };
    // Each remembered setting is restored into a fresh dialog and read back; choices that are
    // still possible come back unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExportDialog dialog(nullptr, camera_720p(), c.graph, QString(), uiexport::spanish_translator());
        dialog.restore_choices(c.remembered);
        EXPECT_EQ(dialog.get_settings(), c.expected);
    }
}
