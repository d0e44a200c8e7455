/*
 * Builds the modal crop editor around a media player, a graphics video view carrying the crop box,
 * shared playback controls, a preset combo and a preview toggle, then loads the file and refits
 * the view on several timers while the layout settles. The working record m_current_crop follows
 * the combo through on_aspect_changed and the box through its crop_changed signal.
 * on_apply_crop_clicked reads the box, rounds the rectangle to even pixels, refuses ORIGINAL and
 * empty sizes, asks for confirmation and only then stores m_result_crop and accepts. show_frame_at
 * leaves an opening position that _on_media_status_changed consumes once the media is loaded, and
 * every exit passes through done, which stops the player and clears its source.
 */
#include "ui/crop/CropDialog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <utility>

#include <QAudioOutput>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "core/base/Errors.h"
#include "core/media/FrameGeometry.h"
#include "core/base/Logger.h"
#include "ui/crop/CropBoxGraphicsItem.h"
#include "ui/crop/CropPreviewOverlay.h"
#include "ui/player/GraphicsVideoView.h"
#include "ui/shell/PlayerIcons.h"
#include "ui/shell/ScreenFit.h"
#include "ui/shell/Prompter.h"
#include "ui/timeline/TimelineSlider.h"
#include "ui/player/PlaybackControls.h"

namespace {

// The combo's presets, by index.
constexpr std::array<CropPreset, 6> kPresetsByIndex = {
    CropPreset::ORIGINAL,
    CropPreset::WIDE_16_9,
    CropPreset::VERTICAL_9_16,
    CropPreset::SQUARE_1_1,
    CropPreset::CLASSIC_4_3,
    CropPreset::CUSTOM,
};

// Used only for the debug log, so an unset width or height shows up as the word None instead of a
// number.
QString optional_text(const std::optional<int>& value)
{
    return value ? QString::number(*value) : QStringLiteral("None");
}

} // namespace

// An empty translator is replaced by identity_translator, so _text always has something to call.
// The player and audio output are created before _setup_ui because the video view and
// PlaybackControls are handed them there; _load_video runs last so the source is set on a fully
// wired player.
CropDialog::CropDialog(const QString& video_path, const VideoMetadata& video_metadata,
    const CropSettings& current_crop, QWidget* parent, Translator translator)
    : QDialog(parent)
    , m_translator(translator ? std::move(translator) : identity_translator())
    , m_video_path(video_path)
    , m_video_metadata(video_metadata)
    , m_current_crop(current_crop)
{
    m_player = new QMediaPlayer(this);
    m_audio_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_audio_output);
    m_audio_output->setVolume(static_cast<float>(PlaybackControls::DEFAULT_VOLUME));
    // Connected before _load_video sets any source, so the LoadedMedia status of this dialog's own
    // load cannot be missed.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &CropDialog::_on_media_status_changed);

    _setup_ui();
    _load_video();
}

CropDialog::~CropDialog()
{
    // The pipeline must let go of the file and the video item before they go away.
    _release_media();
}

QString CropDialog::_text(const QString& key, const QVariantMap& values) const
{
    return m_translator(key, values);
}

void CropDialog::_setup_ui()
{
    setWindowTitle(_text(QStringLiteral("crop_dialog_title")));
    // The min/max buttons and the size grip let the user enlarge the picture; each resize then
    // triggers a refit through resizeEvent.
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setWindowFlag(Qt::WindowSystemMenuHint, true);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    // 1: the picture with the crop box.
    m_video_view = new GraphicsVideoView(this);
    m_video_view->setObjectName(QStringLiteral("cropVideoView"));
    // The picture gives way first when the screen is small; the controls below never do.
    m_video_view->setMinimumHeight(kVideoMinHeight);
    layout->addWidget(m_video_view, 1);
    m_video_view->set_video_player(m_player);
    // The box is set up with the source video's dimensions and the incoming record. If
    // crop_box_item returns null, nothing is connected and m_current_crop stays as it was passed
    // in, which is then what get_crop_settings falls back to.
    m_video_view->set_crop_box(m_video_metadata.width, m_video_metadata.height, m_current_crop);
    if (CropBoxGraphicsItem* box = m_video_view->crop_box_item())
        connect(box, &CropBoxGraphicsItem::crop_changed, this, &CropDialog::on_crop_changed);
    get_logger().info(QStringLiteral("CropDialog: GraphicsVideoView creado, video_size=%1x%2, crop=%3")
                          .arg(m_video_metadata.width)
                          .arg(m_video_metadata.height)
                          .arg(crop_preset_log_name(m_current_crop.preset)));

    // 2-3: the time bar; play, time, volume.
    PlaybackControls::Options options{
        .names = {QStringLiteral("cropTimeSlider"), QStringLiteral("cropPlayButton"), QStringLiteral("cropTimeLabel"),
            QStringLiteral("cropMuteButton"), QStringLiteral("cropVolumeSlider")},
        .play_width = 128,
        .margins = QMargins(0, 0, 0, 0),
        .spacing = 10,
        .row_spacing = -1,
        .pause_while_dragging = true,
        // Opened on the last frame (the main player had played to the end): Play starts over.
        .restart_at_end = true,
    };
    m_controls = new PlaybackControls(m_player, m_audio_output, std::move(options), this);
    m_controls->setObjectName(QStringLiteral("cropPlaybackControls"));
    m_controls->set_translator(m_translator);
    layout->addWidget(m_controls);

    // 4: presets and preview.
    auto* aspect_row = new QHBoxLayout();
    auto* aspect_label = new QLabel(_text(QStringLiteral("crop_aspect_ratio")), this);
    aspect_row->addWidget(aspect_label);

    m_aspect_combo = new QComboBox(this);
    m_aspect_combo->setObjectName(QStringLiteral("cropAspectCombo"));
    // The order of these six items must match kPresetsByIndex, because on_aspect_changed turns the
    // combo index into a preset through preset_for_index.
    m_aspect_combo->addItem(_text(QStringLiteral("crop_aspect_original")));
    m_aspect_combo->addItem(QStringLiteral("16:9"));
    m_aspect_combo->addItem(QStringLiteral("9:16"));
    m_aspect_combo->addItem(QStringLiteral("1:1"));
    m_aspect_combo->addItem(QStringLiteral("4:3"));
    m_aspect_combo->addItem(_text(QStringLiteral("crop_aspect_custom")));
    connect(m_aspect_combo, &QComboBox::currentIndexChanged, this, &CropDialog::on_aspect_changed);
    aspect_row->addWidget(m_aspect_combo);
    aspect_row->addStretch();

    m_preview_btn = new QPushButton(_text(QStringLiteral("crop_preview")), this);
    m_preview_btn->setObjectName(QStringLiteral("cropPreviewButton"));
    m_preview_btn->setCheckable(true);
    m_preview_btn->setToolTip(_text(QStringLiteral("crop_preview_tooltip")));
    // The checked state does two jobs: it drives the view's preview mode here, and on_crop_changed
    // reads it to decide whether the overlay has to be refreshed.
    connect(m_preview_btn, &QPushButton::toggled, this, &CropDialog::on_preview_toggled);
    aspect_row->addWidget(m_preview_btn);
    layout->addLayout(aspect_row);

    // Selecting the record's preset lays the box out for it (nothing to do for ORIGINAL,
    // which is already selected).
    m_aspect_combo->setCurrentIndex(index_for_preset(m_current_crop.preset));

    // 5: apply / cancel.
    m_button_box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_button_box->setObjectName(QStringLiteral("cropButtonBox"));
    m_button_box->button(QDialogButtonBox::Ok)->setText(_text(QStringLiteral("crop_apply")));
    m_button_box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cropApplyButton"));
    m_button_box->button(QDialogButtonBox::Cancel)->setText(_text(QStringLiteral("timeline_cancel")));
    m_button_box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cropCancelButton"));
    // Ok is not wired to accept: on_apply_crop_clicked validates and confirms first, and it
    // accepts only when the user picks apply in the confirmation box.
    connect(m_button_box, &QDialogButtonBox::accepted, this, &CropDialog::on_apply_crop_clicked);
    // Cancel goes through reject and therefore through done, so the media is released on this path
    // as well.
    connect(m_button_box, &QDialogButtonBox::rejected, this, &CropDialog::reject);
    layout->addWidget(m_button_box);

    // The preferred sizes where the screen has room for them; on a small screen the dialog
    // takes the room there is and the picture shrinks.
    screen_fit::fit(*this, QSize(kPreferredWidth, kPreferredHeight), QSize(kMinimumWidth, kMinimumHeight));
}

void CropDialog::_load_video()
{
    // With an empty or missing path the player never gets a source. The dialog still opens without
    // a picture, and _release_media later returns early because the source stays empty.
    if (m_video_path.isEmpty() || !QFileInfo::exists(m_video_path)) {
        get_logger().error(QStringLiteral("Video no encontrado: %1").arg(m_video_path));
        return;
    }
    m_player->setSource(QUrl::fromLocalFile(m_video_path));
    get_logger().info(QStringLiteral("Video cargado en CropDialog: %1").arg(m_video_path));
    // The view only knows its final size once the layout has settled; playback waits for
    // the play button.
    _schedule_fit(100);
    // A second fit at 300 ms corrects the first one in case the layout was still changing at 100
    // ms.
    _schedule_fit(300);
}

void CropDialog::_schedule_fit(int delay_ms)
{
    // The dialog is the timer's context object, so a fit that is still pending is dropped if the
    // dialog is destroyed first.
    QTimer::singleShot(delay_ms, this, &CropDialog::_fit_video);
}

void CropDialog::_fit_video()
{
    // Fits by the metadata's width and height, the same dimensions the crop box was created with.
    m_video_view->fit_video_to_view(m_video_metadata.width, m_video_metadata.height);
}

void CropDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Showing the dialog can still change the view's size, so the fit runs again at 50 and 200 ms.
    _schedule_fit(50);
    _schedule_fit(200);
}

void CropDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Each resize queues its own fit 10 ms later, so a burst of resizes queues one fit for each of
    // them.
    _schedule_fit(10);
}

void CropDialog::_release_media()
{
    // After done has cleared the source, the destructor's call stops here, so the release only
    // does its work once. A dialog whose file never loaded is left untouched.
    if (!m_player || m_player->source().isEmpty())
        return;
    m_player->stop();
    m_player->setSource(QUrl());
    get_logger().info(QStringLiteral("CropDialog: reproductor detenido y video liberado"));
}

void CropDialog::done(int result)
{
    // The crop job that may follow replaces the video file: the dialog must not hold it.
    _release_media();
    QDialog::done(result);
}

CropPreset CropDialog::preset_for_index(int index)
{
    // Any index outside the table, including the -1 a combo reports with no selection, maps to
    // ORIGINAL.
    if (index < 0 || index >= static_cast<int>(kPresetsByIndex.size()))
        return CropPreset::ORIGINAL;
    return kPresetsByIndex[static_cast<std::size_t>(index)];
}

int CropDialog::index_for_preset(CropPreset preset)
{
    const auto found = std::find(kPresetsByIndex.begin(), kPresetsByIndex.end(), preset);
    // A preset that is not in the table maps to 5, which is the CUSTOM entry.
    if (found == kPresetsByIndex.end())
        return 5;
    return static_cast<int>(found - kPresetsByIndex.begin());
}

QString CropDialog::format_time(double seconds)
{
    return PlaybackControls::format_time(seconds);
}

CropSettings CropDialog::get_crop_settings()
{
    // The confirmed result wins over the box. The box still holds the unrounded rectangle, while
    // m_result_crop holds the evened one that the confirmation showed.
    if (m_result_crop)
        return *m_result_crop;
    if (CropBoxGraphicsItem* box = m_video_view ? m_video_view->crop_box_item() : nullptr)
        return box->get_crop_settings();
    return m_current_crop;
}

// --- crop ---------------------------------------------------------------------------------

void CropDialog::on_aspect_changed(int index)
{
    const CropPreset preset = preset_for_index(index);
    // A new record is built only when the preset actually changes. It carries over the previous
    // pixel rectangle and turns maintain_aspect on for every preset except CUSTOM; any other
    // CropSettings fields take their defaults.
    if (preset != m_current_crop.preset) {
        CropSettings changed;
        changed.preset = preset;
        changed.x = m_current_crop.x;
        changed.y = m_current_crop.y;
        changed.width = m_current_crop.width;
        changed.height = m_current_crop.height;
        changed.maintain_aspect = preset != CropPreset::CUSTOM;
        m_current_crop = changed;
    }
    // The view receives the record even when the preset is unchanged, for example when the same
    // index is reported again.
    m_video_view->update_crop_box_settings(m_current_crop);
}

void CropDialog::on_crop_changed(const CropSettings& crop_settings)
{
    // This mirrors the box's record, so a later preset change carries the latest dragged rectangle
    // into the new record.
    m_current_crop = crop_settings;
    get_logger().debug(QStringLiteral("CropDialog: Crop cambiado a %1, %2, %3, %4x%5")
                           .arg(crop_preset_log_name(crop_settings.preset))
                           .arg(crop_settings.x)
                           .arg(crop_settings.y)
                           .arg(optional_text(crop_settings.width), optional_text(crop_settings.height)));
    // Without preview nothing outside the box is blacked out, so no overlay refresh is requested
    // from here.
    if (m_preview_btn->isChecked()) {
        if (CropPreviewOverlay* overlay = m_video_view->preview_overlay())
            overlay->refresh();
    }
}

void CropDialog::on_preview_toggled(bool enabled)
{
    m_video_view->set_preview_mode(enabled);
    get_logger().info(QStringLiteral("CropDialog: Vista previa %1")
                          .arg(enabled ? QStringLiteral("activada") : QStringLiteral("desactivada")));
}

void CropDialog::on_apply_crop_clicked()
{
    // Before a confirmed apply this reads the crop box, so the checks below see what is currently
    // on screen.
    CropSettings settings = get_crop_settings();
    // The encoder only takes even sides (and 4:2:0 crops start on even pixels): the rectangle is
    // rounded here, so the confirmation names exactly what the crop job writes.
    if (settings.width.value_or(0) > 0 && settings.height.value_or(0) > 0 && m_video_metadata.width > 0
        && m_video_metadata.height > 0) {
        const frame_geometry::Rect even = frame_geometry::even_crop(
            {settings.x, settings.y, *settings.width, *settings.height}, m_video_metadata.width, m_video_metadata.height);
        settings.x = even.x;
        settings.y = even.y;
        settings.width = even.width;
        settings.height = even.height;
    }

    // ORIGINAL is never applied: the user gets a warning and the dialog stays open.
    if (settings.preset == CropPreset::ORIGINAL) {
        prompter().warning(this, _text(QStringLiteral("crop_not_applied")), _text(QStringLiteral("crop_original_warning")));
        return;
    }
    // value_or(0) folds an unset side and a zero side into a single refusal.
    if (settings.width.value_or(0) == 0 || settings.height.value_or(0) == 0) {
        prompter().warning(this, _text(QStringLiteral("crop_invalid")), _text(QStringLiteral("crop_invalid_warning")));
        return;
    }

    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(_text(QStringLiteral("crop_apply_destructive_title")));
    box.setText(_text(QStringLiteral("crop_apply_destructive_text")));
    // The text names the evened pixels. The kept variant is chosen when set_keeps_previous was
    // last called with true.
    box.setInformativeText(_text(m_keeps_previous ? QStringLiteral("crop_apply_destructive_info_kept") : QStringLiteral("crop_apply_destructive_info"),
        { { QStringLiteral("width"), *settings.width },
            { QStringLiteral("height"), *settings.height },
            { QStringLiteral("x"), settings.x },
            { QStringLiteral("y"), settings.y } }));
    box.addButton(_text(QStringLiteral("timeline_cancel")), QMessageBox::RejectRole);
    // Apply is made the default button, so pressing Enter confirms; Cancel carries the reject
    // role.
    QPushButton* apply_button = box.addButton(_text(QStringLiteral("crop_apply")), QMessageBox::AcceptRole);
    box.setDefaultButton(apply_button);
    prompter().exec_message_box(box);
    // Closing the box without a button counts as declining.
    if (box.clickedButton() != apply_button)
        return;

    // Both fields are set before accept, because accept leads into done, which releases the media
    // but leaves these fields for the caller to read.
    m_result_crop = settings;
    m_crop_apply_requested = true;
    accept();
}

// --- playback -----------------------------------------------------------------------------

void CropDialog::toggle_play()
{
    m_controls->toggle_play();
}

void CropDialog::toggle_mute()
{
    m_controls->toggle_mute();
}

double CropDialog::last_volume() const
{
    return m_controls->last_volume();
}

bool CropDialog::slider_dragging() const
{
    return m_controls->slider_dragging();
}

TimelineSlider* CropDialog::time_slider() const
{
    return m_controls->time_slider();
}

QPushButton* CropDialog::play_btn() const
{
    return m_controls->play_btn();
}

QLabel* CropDialog::time_label() const
{
    return m_controls->time_label();
}

QPushButton* CropDialog::mute_btn() const
{
    return m_controls->mute_btn();
}

QSlider* CropDialog::volume_slider() const
{
    return m_controls->volume_slider();
}

void CropDialog::show_frame_at(double seconds)
{
    // Non-finite and negative inputs become 0. For example, 12.3456 s gives 12345.6, which rounds
    // to 12346 ms. If the media is already loaded, the seek runs at once; otherwise it waits for
    // the LoadedMedia status.
    m_first_frame_ms = static_cast<qint64>(std::llround(std::max(0.0, std::isfinite(seconds) ? seconds : 0.0) * 1000.0));
    if (m_player->mediaStatus() == QMediaPlayer::LoadedMedia)
        _on_media_status_changed(QMediaPlayer::LoadedMedia);
}

void CropDialog::_on_media_status_changed(QMediaPlayer::MediaStatus status)
{
    // Every other status is ignored, and so is LoadedMedia once no opening position is pending.
    if (status != QMediaPlayer::LoadedMedia || !m_first_frame_ms)
        return;
    // Paused, the player still decodes and shows the frame it was sent to, so the editor opens
    // on the picture the user was looking at instead of a black area until Play. A seek asked for
    // while the back end is still starting up can be dropped: the controls ask for it again.
    const qint64 target = *std::exchange(m_first_frame_ms, std::nullopt);
    m_player->pause();
    m_controls->seek(target, PlaybackControls::OPENING_SEEK_RETRIES);
}
