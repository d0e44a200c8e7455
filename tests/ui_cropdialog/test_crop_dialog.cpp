/*
 * Exercises CropDialog through GoogleTest and Qt's test helpers. Each fixture test builds the
 * dialog on a test clip with a Spanish translator and shows it. It then clicks controls or sets
 * combo indices and checks the crop record, the dialog result, the player state or on-screen
 * pixels. A RecordingPrompter, installed as the global prompter in SetUp, captures every warning
 * and message box instead of showing it, and answers confirmations by clicking a button of a
 * chosen role. Playback checks poll with qWaitFor under one shared timeout because the media
 * player loads, seeks and decodes asynchronously.
 */
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QAudioOutput>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGraphicsVideoItem>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include "TestSupport.h"
#include "ui/crop/CropBoxGraphicsItem.h"
#include "ui/crop/CropDialog.h"
#include "ui/crop/CropPreviewOverlay.h"
#include "ui/shell/DarkTheme.h"
#include "ui/shell/PlayerIcons.h"
#include "ui/player/GraphicsVideoView.h"
#include "ui/shell/Prompter.h"
#include "ui/timeline/TimelineSlider.h"
#include "ui/shell/Translations.h"

namespace {

// Upper bound of 20 s for every poll on duration, position, state or frames; each poll returns as
// soon as its condition holds, so this only lengthens a failing run.
constexpr int kPlaybackTimeoutMs = 20000;

// Whether `button` shows the player icon of `kind` (icons of a kind are one shared icon) and, for
// the play button, the matching word.
bool shows(const QAbstractButton* button, player_icons::Kind kind)
{
    // Comparing cache keys relies on each kind mapping to one shared QIcon; a separately built
    // QIcon of the same image would carry a different key.
    const bool icon = button->icon().cacheKey() == player_icons::icon(kind).cacheKey();
    // Play and Pause also carry a label, so their check also requires the Spanish word; the other
    // kinds, such as Volume and Muted, are checked by icon alone.
    if (kind == player_icons::Kind::Play)
        return icon && button->text() == QStringLiteral("Reproducir");
    if (kind == player_icons::Kind::Pause)
        return icon && button->text() == QStringLiteral("Pausar");
    return icon;
}

// Records every box; answers confirmations by clicking the button with the wanted role
// (or none, like closing the box with its title-bar button).
class RecordingPrompter final : public Prompter {
public:
    // One captured prompt; kind names the entry point used, and informative and buttons are filled
    // only for boxes run through exec_message_box.
    struct Box {
        QString kind;
        QString title;
        QString text;
        QString informative;
        QStringList buttons;
    };

    // Role of the button to click when a message box is run; left empty, no button is clicked,
    // which the tests treat like dismissing the box.
    std::optional<QMessageBox::ButtonRole> answer_role;
    // Every prompt in call order; tests assert its size to prove exactly how many boxes a click
    // raised.
    std::vector<Box> boxes;

    // The three plain prompts only record and return Ok, so the dialog always carries on as if the
    // user acknowledged.
    QMessageBox::StandardButton warning(QWidget*, const QString& title, const QString& text) override
    {
        boxes.push_back({QStringLiteral("warning"), title, text, {}, {}});
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton information(QWidget*, const QString& title, const QString& text) override
    {
        boxes.push_back({QStringLiteral("information"), title, text, {}, {}});
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton critical(QWidget*, const QString& title, const QString& text) override
    {
        boxes.push_back({QStringLiteral("critical"), title, text, {}, {}});
        return QMessageBox::Ok;
    }
    // Records title, text, informative text and each button label tagged with its accept or reject
    // role, plus the default button, then clicks the button of answer_role if one exists. The
    // return value is 0 in every case, so the click is the only answer given.
    int exec_message_box(QMessageBox& box) override
    {
        Box record{QStringLiteral("box"), box.windowTitle(), box.text(), box.informativeText(), {}};
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box.buttons()) {
            const bool accepts = box.buttonRole(button) == QMessageBox::AcceptRole;
            const bool rejects = box.buttonRole(button) == QMessageBox::RejectRole;
            record.buttons << button->text()
                    + (accepts ? QStringLiteral(":accept") : rejects ? QStringLiteral(":reject") : QString());
            // If several buttons share the wanted role, the last one in box.buttons() is clicked.
            if (answer_role && box.buttonRole(button) == *answer_role)
                chosen = button;
        }
        // The default= entry lets a test assert which button Enter would trigger.
        if (box.defaultButton())
            record.buttons << QStringLiteral("default=") + box.defaultButton()->text();
        // Sorting makes the comparison independent of the order in which the box lists its
        // buttons.
        record.buttons.sort();
        boxes.push_back(record);
        // With no matching role nothing is clicked, the same as closing the box from its title
        // bar.
        if (chosen)
            chosen->click();
        return 0;
    }
};

class CropDialogTest : public ::testing::Test {
protected:
    // Installed before any dialog exists so every prompt a test triggers lands in prompts.
    void SetUp() override { set_prompter(&prompts); }
    // The dialog goes first while the recorder it prompts through is still installed; then the
    // global prompter is cleared so no later test holds a pointer to this fixture's member.
    void TearDown() override
    {
        dialog.reset();
        set_prompter(nullptr);
    }

    // Only path, a 4.0 s duration and the frame size are filled; a width and height of 0 model a
    // video whose size is unknown.
    static VideoMetadata metadata_of(const QString& path, int width, int height)
    {
        VideoMetadata metadata;
        metadata.path = path;
        metadata.duration = 4.0;
        metadata.width = width;
        metadata.height = height;
        return metadata;
    }

    // A 320 x 240 clip in a shown dialog whose view has been fitted.
    void open(const CropSettings& crop, const QString& path = testsupport::clip(), int width = 320, int height = 240)
    {
        // Spanish translator, so every title, label and prompt below is compared with its Spanish
        // text.
        dialog = std::make_unique<CropDialog>(path, metadata_of(path, width, height), crop, nullptr,
            translator_for_language(QStringLiteral("es")));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // The last scheduled fit runs 300 ms after loading.
        QTest::qWait(400);
    }

    // The box item inside the video view; tests assert it is non-null before using its rect.
    CropBoxGraphicsItem* box() const { return dialog->video_view()->crop_box_item(); }

    // A real mouse click, so the button's clicked handling runs as it would for a user.
    void click_apply()
    {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cropApplyButton")), Qt::LeftButton);
    }

    RecordingPrompter prompts;
    std::unique_ptr<CropDialog> dialog;
};

// Builds a stored crop record; maintain_aspect is true for every preset but CUSTOM. Width and
// height default to absent, like a record without a size.
CropSettings record(CropPreset preset, int x = 0, int y = 0, std::optional<int> width = std::nullopt,
    std::optional<int> height = std::nullopt)
{
    CropSettings crop;
    crop.preset = preset;
    crop.x = x;
    crop.y = y;
    crop.width = width;
    crop.height = height;
    crop.maintain_aspect = preset != CropPreset::CUSTOM;
    return crop;
}

TEST_F(CropDialogTest, NewProjectRecordOpensOnCustomWithTenPercentInset)
{
    open(CropSettings{});  // a new project's record: CUSTOM without a size

    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Editor de Crop"));
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("cropAspectCombo"));
    ASSERT_NE(combo, nullptr);
    // Index 5 is the custom entry, matching preset_for_index(5) in the static test.
    EXPECT_EQ(combo->currentIndex(), 5);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Personalizado"));
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Original"));

    ASSERT_NE(box(), nullptr);
    const QRectF picture = dialog->video_view()->video_item()->boundingRect();
    ASSERT_GT(picture.width(), 320.0);  // fitted to the large view
    EXPECT_NEAR(picture.width() / picture.height(), 320.0 / 240.0, 0.01);
    const QRectF rect = box()->rect();
    // Ten percent inset on each side: the box starts at 0.1 of the picture and spans 0.8 of it in
    // each direction.
    EXPECT_NEAR(rect.left(), picture.width() * 0.1, 0.5);
    EXPECT_NEAR(rect.top(), picture.height() * 0.1, 0.5);
    EXPECT_NEAR(rect.width(), picture.width() * 0.8, 0.5);
    EXPECT_NEAR(rect.height(), picture.height() * 0.8, 0.5);

    // The box converted back to video pixels: 320 × 0.1 = 32, 240 × 0.1 = 24, 320 × 0.8 = 256, 240
    // × 0.8 = 192, with one pixel allowed for rounding.
    const CropSettings shown = dialog->get_crop_settings();
    EXPECT_EQ(shown.preset, CropPreset::CUSTOM);
    EXPECT_NEAR(shown.x, 32, 1);
    EXPECT_NEAR(shown.y, 24, 1);
    EXPECT_NEAR(shown.width.value_or(0), 256, 1);
    EXPECT_NEAR(shown.height.value_or(0), 192, 1);
    // Nothing is applied yet: no apply request and no result record until a confirmed apply.
    EXPECT_FALSE(dialog->crop_apply_requested());
    EXPECT_FALSE(dialog->result_crop().has_value());
}

TEST_F(CropDialogTest, RatioRecordOpensOnItsPresetWithTheLargestCentredBox)
{
    // The stored position does not matter for a ratio preset.
    open(record(CropPreset::SQUARE_1_1, 7, 3, 50, 50));

    EXPECT_EQ(dialog->aspect_combo()->currentIndex(), 3);
    const CropSettings shown = dialog->get_crop_settings();
    EXPECT_EQ(shown.preset, CropPreset::SQUARE_1_1);
    // The largest 1:1 box in 320 × 240 is limited by the height, 240 × 240, centred at x = (320 −
    // 240) / 2 = 40, y = 0; the stored 7, 3, 50, 50 are ignored.
    EXPECT_NEAR(shown.x, 40, 1);
    EXPECT_EQ(shown.y, 0);
    EXPECT_NEAR(shown.width.value_or(0), 240, 1);
    EXPECT_NEAR(shown.height.value_or(0), 240, 1);
}

TEST_F(CropDialogTest, CustomAfterARatioPresetUsesTheLastRecordNotTheBoxOnScreen)
{
    open(record(CropPreset::CUSTOM, 10, 20, 100, 80));
    dialog->aspect_combo()->setCurrentIndex(1);  // 16:9
    EXPECT_EQ(dialog->current_crop().preset, CropPreset::WIDE_16_9);
    EXPECT_TRUE(dialog->current_crop().maintain_aspect);
    // 16:9 fills the 320 width, giving 320 × 9 / 16 = 180 in height.
    EXPECT_NEAR(dialog->get_crop_settings().height.value_or(0), 180, 1);

    // Back on custom, the stored 10, 20, 100, 80 return rather than the 16:9 box on screen, and
    // maintain_aspect is dropped.
    dialog->aspect_combo()->setCurrentIndex(5);
    const CropSettings custom = dialog->get_crop_settings();
    EXPECT_EQ(custom.preset, CropPreset::CUSTOM);
    EXPECT_NEAR(custom.x, 10, 1);
    EXPECT_NEAR(custom.y, 20, 1);
    EXPECT_NEAR(custom.width.value_or(0), 100, 1);
    EXPECT_NEAR(custom.height.value_or(0), 80, 1);
    EXPECT_FALSE(dialog->current_crop().maintain_aspect);
}

TEST_F(CropDialogTest, OriginalIsRefusedWithAWarningAndTheDialogStaysOpen)
{
    open(CropSettings{});
    // Index 0 is Original.
    dialog->aspect_combo()->setCurrentIndex(0);
    click_apply();

    // Exactly one box, and it is a warning, so no confirmation was asked for a refused crop.
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Crop no aplicado"));
    EXPECT_EQ(prompts.boxes[0].text,
        QStringLiteral("No se puede aplicar un crop 'Original'.\n\nSelecciona un aspect ratio diferente o ajusta el crop box."));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->crop_apply_requested());
}

TEST_F(CropDialogTest, ACropWithoutSizeIsRefusedAsInvalid)
{
    // Without the video's size the box cannot be turned into pixels.
    open(record(CropPreset::VERTICAL_9_16), testsupport::clip(), 0, 0);
    // With a 0 × 0 size the 9:16 box cannot be turned into pixels, so Apply is refused.
    click_apply();

    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("Crop inválido"));
    EXPECT_EQ(prompts.boxes[0].text,
        QStringLiteral("El crop no tiene dimensiones válidas.\n\nAjusta el crop box antes de aplicar."));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->crop_apply_requested());
}

TEST_F(CropDialogTest, DeclinedConfirmationKeepsTheDialogOpenAndCancelRejects)
{
    const CropSettings callers = record(CropPreset::CUSTOM, 10, 20, 100, 80);
    open(callers);
    // Index 2 is 9:16, a preset that passes the checks and reaches confirmation.
    dialog->aspect_combo()->setCurrentIndex(2);

    // Two declines: first clicking the reject-role button, then clicking nothing; both must leave
    // the dialog open with no result.
    for (const auto answer : {std::optional<QMessageBox::ButtonRole>{QMessageBox::RejectRole},
             std::optional<QMessageBox::ButtonRole>{}}) {
        prompts.answer_role = answer;
        click_apply();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->crop_apply_requested());
        EXPECT_FALSE(dialog->result_crop().has_value());
    }
    // Each Apply click raised one confirmation box; only the first is inspected.
    ASSERT_EQ(prompts.boxes.size(), 2u);
    const auto& confirm = prompts.boxes[0];
    EXPECT_EQ(confirm.title, QStringLiteral("Aplicar Crop (Acción destructiva)"));
    EXPECT_EQ(confirm.text, QStringLiteral("Este crop modificará permanentemente el archivo de entrada del proyecto."));
    // The sorted labels show an accept button and a reject button, with Apply as the default.
    EXPECT_EQ(confirm.buttons, (QStringList{QStringLiteral("Aplicar Crop:accept"), QStringLiteral("Cancelar:reject"),
                                   QStringLiteral("default=Aplicar Crop")}));

    // Cancel still rejects after the declined attempts.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cropCancelButton")), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->crop_apply_requested());
}

TEST_F(CropDialogTest, ConfirmedApplyAcceptsWithTheChosenSettings)
{
    open(CropSettings{});
    dialog->aspect_combo()->setCurrentIndex(2);  // 9:16 on 320 x 240: 135 x 240 in the middle
    prompts.answer_role = QMessageBox::AcceptRole;
    click_apply();

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->crop_apply_requested());
    const CropSettings chosen = dialog->get_crop_settings();
    EXPECT_EQ(chosen.preset, CropPreset::VERTICAL_9_16);
    // 240 × 9 / 16 = 135, but the width must be even, so only 134 or 136 pass the one-pixel
    // tolerance.
    EXPECT_NEAR(chosen.width.value_or(0), 135, 1);
    EXPECT_EQ(chosen.height.value_or(0), 240);
    // The centre offset (320 − 135) / 2 = 92.5 is stored as the even 92.
    EXPECT_NEAR(chosen.x, 92, 1);
    EXPECT_EQ(chosen.y, 0);
    // Rounded to what the encoder takes, so the confirmation names what the crop job writes.
    EXPECT_EQ(chosen.width.value_or(1) % 2, 0);
    EXPECT_EQ(chosen.x % 2, 0);
    // After acceptance the result record equals the settings the dialog reports.
    ASSERT_TRUE(dialog->result_crop().has_value());
    EXPECT_EQ(*dialog->result_crop(), chosen);

    ASSERT_EQ(prompts.boxes.size(), 1u);
    // The confirmation text names the same even-rounded size and position that the record holds.
    const QString info = prompts.boxes[0].informative;
    EXPECT_TRUE(info.contains(QStringLiteral("Dimensiones del crop: %1x%2 píxeles")
                                  .arg(*chosen.width)
                                  .arg(*chosen.height)))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Posición: (%1, %2)").arg(chosen.x).arg(chosen.y))) << info.toStdString();
}

TEST_F(CropDialogTest, EveryWayOutReleasesTheVideo)
{
    struct Case {
        const char* name;
        // Each case closes the dialog its own way; the prompter is passed so the apply case can
        // arm the accept answer.
        std::function<void(CropDialog&, RecordingPrompter&)> close;
        int result;
    };
    const std::vector<Case> cases{
        {"cancel button",
            [](CropDialog& d, RecordingPrompter&) {
                QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("cropCancelButton")), Qt::LeftButton);
            },
            QDialog::Rejected},
        {"escape", [](CropDialog& d, RecordingPrompter&) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
        {"close button", [](CropDialog& d, RecordingPrompter&) { d.close(); }, QDialog::Rejected},
        {"confirmed apply",
            [](CropDialog& d, RecordingPrompter& p) {
                // A ratio preset, then Apply with the accept role armed: the only case that ends
                // Accepted.
                p.answer_role = QMessageBox::AcceptRole;
                d.aspect_combo()->setCurrentIndex(3);
                QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("cropApplyButton")), Qt::LeftButton);
            },
            QDialog::Accepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no armed answer, so a role from an earlier case cannot leak in.
        prompts.answer_role.reset();
        // open replaces the fixture's dialog each round, destroying the one from the previous
        // case.
        open(CropSettings{});
        // Playback is started first, so the release check covers a running player rather than an
        // idle one.
        QTest::mouseClick(dialog->play_btn(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->player()->position() > 0; }, kPlaybackTimeoutMs));

        c.close(*dialog, prompts);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), c.result);
        // Whatever the way out, the player is left with no source and stopped.
        EXPECT_TRUE(dialog->player()->source().isEmpty());
        EXPECT_EQ(dialog->player()->playbackState(), QMediaPlayer::StoppedState);
    }
}

TEST_F(CropDialogTest, PlaybackWaitsForThePlayButtonAndTheTimeBarSeeks)
{
    open(CropSettings{});
    // The duration arrives only after asynchronous loading, so the controls are checked after it
    // is known.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->player()->duration() > 0; }, kPlaybackTimeoutMs));
    // Loading alone must not start playback.
    EXPECT_EQ(dialog->player()->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_TRUE(shows(dialog->play_btn(), player_icons::Kind::Play));
    // The bar's range is in milliseconds, with its maximum equal to the duration.
    EXPECT_EQ(dialog->time_slider()->maximum(), static_cast<int>(dialog->player()->duration()));
    EXPECT_EQ(dialog->time_label()->text(), QStringLiteral("00:00 / 00:04"));

    // A click at three quarters of the bar seeks there without starting playback.
    TimelineSlider* bar = dialog->time_slider();
    // Clicks at three quarters of the bar width; value_for_x maps the same x, giving about 3000 ms
    // on the 4 s clip.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    const int target = bar->value_for_x(bar->width() * 3 / 4);
    EXPECT_EQ(bar->value(), target);
    // The label shows whole seconds, so a target of 3000 ms reads 00:03; a single digit holds
    // because the clip is under 10 s.
    EXPECT_EQ(dialog->time_label()->text(), QStringLiteral("00:0%1 / 00:04").arg(target / 1000));
    // The player reaches the seek asynchronously; within 100 ms of the target counts as landed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(dialog->player()->position() - target) < 100; }, kPlaybackTimeoutMs));
    EXPECT_NE(dialog->player()->playbackState(), QMediaPlayer::PlayingState);

    // The one button toggles between playing and paused, and its icon follows the state.
    QTest::mouseClick(dialog->play_btn(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->player()->playbackState() == QMediaPlayer::PlayingState; },
        kPlaybackTimeoutMs));
    EXPECT_TRUE(shows(dialog->play_btn(), player_icons::Kind::Pause));
    QTest::mouseClick(dialog->play_btn(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->player()->playbackState() == QMediaPlayer::PausedState; },
        kPlaybackTimeoutMs));
    EXPECT_TRUE(shows(dialog->play_btn(), player_icons::Kind::Play));
}

// The editor opens on the picture the main player shows, paused there, instead of a black area
// until Play.
TEST_F(CropDialogTest, OpensPausedOnTheMainPlayersFrame)
{
    const QString path = testsupport::clip();
    // Built without open so that show_frame_at can be called before the dialog is shown.
    dialog = std::make_unique<CropDialog>(path, metadata_of(path, 320, 240), CropSettings{}, nullptr,
        translator_for_language(QStringLiteral("es")));
    dialog->show_frame_at(2.5);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QVideoSink* sink = dialog->video_view()->video_item()->videoSink();
    ASSERT_NE(sink, nullptr);
    // A valid frame in the sink proves a picture is shown without pressing Play.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink->videoFrame().isValid(); }, kPlaybackTimeoutMs))
        << "no picture without Play";
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(dialog->player()->position() - 2500) < 100; }, kPlaybackTimeoutMs))
        << dialog->player()->position();
    EXPECT_EQ(dialog->player()->playbackState(), QMediaPlayer::PausedState);
    EXPECT_TRUE(shows(dialog->play_btn(), player_icons::Kind::Play));
    // The picture follows the seek: the frame shown is the one at the player's position.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QVideoFrame frame = sink->videoFrame();
            // A negative start time means the frame carries no timestamp and is accepted;
            // otherwise microseconds are turned into ms and must be within 120 ms of 2500.
            return frame.isValid() && (frame.startTime() < 0 || std::abs(frame.startTime() / 1000 - 2500) <= 120);
        },
        kPlaybackTimeoutMs))
        << "frame at " << sink->videoFrame().startTime() / 1000 << " ms";
    // Paused, it stays there.
    QTest::qWait(300);
    EXPECT_NEAR(dialog->player()->position(), 2500, 100);
    // 2.5 s is shown truncated as 00:02.
    EXPECT_EQ(dialog->time_label()->text(), QStringLiteral("00:02 / 00:04"));
}

TEST_F(CropDialogTest, MuteAndUnmuteMoveTheVolumeSlider)
{
    open(CropSettings{});
    QSlider* volume = dialog->findChild<QSlider*>(QStringLiteral("cropVolumeSlider"));
    QPushButton* mute = dialog->findChild<QPushButton*>(QStringLiteral("cropMuteButton"));
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(mute, nullptr);
    const auto icon_is = [&](player_icons::Kind kind) { return shows(mute, kind); };
    // The volume starts at 70 with the volume icon.
    EXPECT_EQ(volume->value(), 70);
    EXPECT_TRUE(icon_is(player_icons::Kind::Volume));

    volume->setValue(50);
    // Mute sets the slider to 0 and raises the muted flag but leaves the output volume at 0.5, so
    // unmuting can restore it.
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(volume->value(), 0);
    EXPECT_TRUE(dialog->audio_output()->isMuted());
    EXPECT_FLOAT_EQ(dialog->audio_output()->volume(), 0.5f);
    EXPECT_TRUE(icon_is(player_icons::Kind::Muted));

    // Unmute puts the slider back to 50 and clears the flag; the output volume never changed.
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(volume->value(), 50);
    EXPECT_FALSE(dialog->audio_output()->isMuted());
    EXPECT_FLOAT_EQ(dialog->audio_output()->volume(), 0.5f);
    EXPECT_TRUE(icon_is(player_icons::Kind::Volume));

    // Dragging to 0 shows the muted icon without muting; the button restores the last level.
    volume->setValue(29);
    volume->setValue(0);
    EXPECT_FALSE(dialog->audio_output()->isMuted());
    EXPECT_TRUE(icon_is(player_icons::Kind::Muted));
    QTest::mouseClick(mute, Qt::LeftButton);
    // The button restores 29, the last level before the drag to 0, and the output volume follows
    // as 29 / 100 = 0.29.
    EXPECT_EQ(volume->value(), 29);
    EXPECT_NEAR(dialog->audio_output()->volume(), 0.29, 1e-6);
    EXPECT_TRUE(icon_is(player_icons::Kind::Volume));
}

TEST_F(CropDialogTest, PreviewTogglesTheOverlay)
{
    open(CropSettings{});
    CropPreviewOverlay* overlay = dialog->video_view()->preview_overlay();
    ASSERT_NE(overlay, nullptr);
    // Preview mode is off when the dialog opens.
    EXPECT_FALSE(overlay->preview_mode());
    QTest::mouseClick(dialog->preview_btn(), Qt::LeftButton);
    EXPECT_TRUE(overlay->preview_mode());
    // The button keeps the label Vista previa while preview is on.
    EXPECT_EQ(dialog->preview_btn()->text(), QStringLiteral("Vista previa"));
    QTest::mouseClick(dialog->preview_btn(), Qt::LeftButton);
    EXPECT_FALSE(overlay->preview_mode());
}

TEST_F(CropDialogTest, DraggedBoxBecomesTheWorkingRecord)
{
    open(CropSettings{});
    GraphicsVideoView* view = dialog->video_view();
    const QRectF rect = box()->rect();
    // The box centre is mapped from item to scene to viewport coordinates so the press lands
    // inside the box, not on a handle or outside it.
    const QPoint from = view->mapFromScene(box()->mapToScene(rect.center()));
    // 20 viewport pixels left and 15 up; the view is scaled above the video size, so the move in
    // video pixels is smaller but still well above 2.
    const QPoint to = from + QPoint(-20, -15);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);

    // The working record follows the drag at once; the preset stays CUSTOM and the width stays at
    // 256 because a move does not resize.
    const CropSettings dragged = dialog->current_crop();
    EXPECT_EQ(dragged.preset, CropPreset::CUSTOM);
    EXPECT_LT(dragged.x, 32 - 2);
    EXPECT_LT(dragged.y, 24 - 2);
    EXPECT_NEAR(dragged.width.value_or(0), 256, 1);
}

// The preview at work: black outside the 9:16 box, the moving picture inside it. With
// TAVELLO_CROP_DIALOG_SHOT set (a PNG path), the dialog as the screen shows it is saved there;
// scripts/crop_dialog_screenshot.sh runs this under Xvfb for the documentation.
TEST_F(CropDialogTest, NineBySixteenPreviewMasksOutsideTheBox)
{
    const QString shot_path = qEnvironmentVariable("TAVELLO_CROP_DIALOG_SHOT");
    // The dark theme is applied only when a screenshot is asked for, so ordinary runs keep the
    // default style.
    if (!shot_path.isEmpty())
        apply_dark_theme(*qApp);
    open(CropSettings{});
    dialog->aspect_combo()->setCurrentIndex(2);
    QTest::mouseClick(dialog->preview_btn(), Qt::LeftButton);
    QTest::mouseClick(dialog->play_btn(), Qt::LeftButton);
    // Plays past 1.5 s so a decoded frame is on screen, then pauses before grabbing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->player()->position() > 1500; }, kPlaybackTimeoutMs));
    QTest::mouseClick(dialog->play_btn(), Qt::LeftButton);
    QTest::qWait(200);

    GraphicsVideoView* view = dialog->video_view();
    // The grab is in device pixels, which is why pixel_at multiplies by devicePixelRatio.
    const QImage shot = view->viewport()->grab().toImage();
    // Maps an item point through scene and viewport coordinates, then scales it to the grabbed
    // image's device pixels.
    const auto pixel_at = [&](const QPointF& item_point) {
        const QPoint p = view->mapFromScene(view->video_item()->mapToScene(item_point));
        return shot.pixelColor(p * shot.devicePixelRatio());
    };
    const QRectF picture = view->video_item()->boundingRect();
    const QRectF rect = box()->rect();
    // A centred 9:16 box leaves about (320 − 135) / 2 / 320 ≈ 0.29 of the width on each side, so
    // this guard keeps both sample points outside the box.
    ASSERT_GT(rect.left(), picture.width() * 0.25);
    // One point is in the middle of the left strip, the other in the middle of the right strip at
    // 30% height; both must be pure black.
    for (const QPointF masked : {QPointF(rect.left() / 2, picture.height() / 2),
             QPointF((rect.right() + picture.right()) / 2, picture.height() * 0.3)})
        EXPECT_EQ(pixel_at(masked), QColor(Qt::black));
    // testsrc2 is colourful everywhere: inside the box the picture shows through.
    int coloured = 0;
    // Nine points along the box's diagonal; a point counts if its channel sum exceeds 90 and it is
    // not exactly (20, 20, 20), and at least 6 of the 9 must count.
    for (int i = 1; i < 10; ++i) {
        const QColor c = pixel_at(QPointF(rect.left() + rect.width() * i / 10.0, rect.top() + rect.height() * i / 10.0));
        if (c.red() + c.green() + c.blue() > 90 && c != QColor(20, 20, 20))
            ++coloured;
    }
    EXPECT_GE(coloured, 6);

    if (!shot_path.isEmpty()) {
        QScreen* screen = dialog->screen();
        const QRect frame = dialog->frameGeometry();
        // Grabs the whole window frame from the screen, title bar included, rather than only the
        // viewport.
        const QPixmap window = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        ASSERT_TRUE(window.save(shot_path));
    }
}

TEST(CropDialogStatic, PresetIndexAndTimeFormat)
{
    // Indices outside 0 to 5, such as 6 and −1, fall back to ORIGINAL.
    EXPECT_EQ(CropDialog::preset_for_index(2), CropPreset::VERTICAL_9_16);
    EXPECT_EQ(CropDialog::preset_for_index(5), CropPreset::CUSTOM);
    EXPECT_EQ(CropDialog::preset_for_index(6), CropPreset::ORIGINAL);
    EXPECT_EQ(CropDialog::preset_for_index(-1), CropPreset::ORIGINAL);
    EXPECT_EQ(CropDialog::index_for_preset(CropPreset::CLASSIC_4_3), 4);
    EXPECT_EQ(CropDialog::index_for_preset(CropPreset::CUSTOM), 5);
    // Seconds become mm:ss, truncated: 125.9 gives 02:05; minutes are not capped at two digits
    // (6000 s gives 100:00) and negative times show 00:00.
    EXPECT_EQ(CropDialog::format_time(125.9), QStringLiteral("02:05"));
    EXPECT_EQ(CropDialog::format_time(6000.0), QStringLiteral("100:00"));
    EXPECT_EQ(CropDialog::format_time(-3.0), QStringLiteral("00:00"));
}

TEST_F(CropDialogTest, MissingVideoStillOpensWithACropBox)
{
    testsupport::LogCapture log;
    open(CropSettings{}, QStringLiteral("/nonexistent/video.mp4"));
    // A missing file is logged with its path instead of being raised as a prompt.
    EXPECT_TRUE(log.contains(QStringLiteral("Video no encontrado: /nonexistent/video.mp4")));
    EXPECT_TRUE(dialog->player()->source().isEmpty());
    // The box is still built from the metadata size even though no video loaded.
    EXPECT_NE(box(), nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cropCancelButton")), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

} // namespace

// Opened where the main player stopped at the very end, Play starts the video over instead of
// doing nothing.
TEST_F(CropDialogTest, PlayFromTheLastFrameStartsOver)
{
    const QString path = testsupport::clip();
    dialog = std::make_unique<CropDialog>(path, metadata_of(path, 320, 240), CropSettings{}, nullptr,
        translator_for_language(QStringLiteral("es")));
    // 4.0 s is the clip's full duration, its very end.
    dialog->show_frame_at(4.0);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // Past 3800 ms counts as parked at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->player()->duration() > 0 && dialog->player()->position() > 3800; },
        kPlaybackTimeoutMs))
        << dialog->player()->position();
    QTest::mouseClick(dialog->play_btn(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->player()->playbackState() == QMediaPlayer::PlayingState; },
        kPlaybackTimeoutMs));
    // A position between 200 and 3000 ms proves playback restarted near the start rather than
    // staying at the end.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return dialog->player()->position() > 200 && dialog->player()->position() < 3000; }, kPlaybackTimeoutMs))
        << dialog->player()->position();
    EXPECT_TRUE(shows(dialog->play_btn(), player_icons::Kind::Pause));
}

// The back end can drop a seek asked for right after a pause; the crop editor's controls check
// each seek and ask again, as the main player's do. A player left elsewhere behind the controls'
// back stands in for the dropped seek.
TEST_F(CropDialogTest, ASeekThatDidNotLandIsAskedForAgain)
{
    open(CropSettings{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->player()->duration() > 0; }, kPlaybackTimeoutMs));
    QTest::mouseClick(dialog->play_btn(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->player()->position() > 0; }, kPlaybackTimeoutMs));
    // Play and then pause, so the seek below follows a pause.
    QTest::mouseClick(dialog->play_btn(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->player()->playbackState() == QMediaPlayer::PausedState; },
        kPlaybackTimeoutMs));

    TimelineSlider* bar = dialog->time_slider();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    const int target = bar->value_for_x(bar->width() * 3 / 4);
    // Whether the stray seek is seen landing before the controls ask again depends on timing:
    // only where the picture ends up counts.
    dialog->player()->setPosition(target / 3);

    // Passes only if the controls ask again for the target after the stray setPosition moved the
    // player, e.g. to about 1000 ms for a 3000 ms target.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(dialog->player()->position() - target) < 100; },
        kPlaybackTimeoutMs))
        << "position " << dialog->player()->position() << ", target " << target;
}
