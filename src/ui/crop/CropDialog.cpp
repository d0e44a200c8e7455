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
#include "ui/player/VideoPlayerWidget.h"

namespace {

constexpr double kDefaultVolume = 0.7;
// The opening frame's seek is checked this often, and repeated at most this many times.
constexpr int kFirstFrameCheckMs = 200;
constexpr int kFirstFrameTries = 15;
constexpr qint64 kFirstFrameToleranceMs = 50;
// A position this close to the end counts as the end.
constexpr qint64 kEndToleranceMs = 100;

// The combo's presets, by index.
constexpr std::array<CropPreset, 6> kPresetsByIndex = {
    CropPreset::ORIGINAL,
    CropPreset::WIDE_16_9,
    CropPreset::VERTICAL_9_16,
    CropPreset::SQUARE_1_1,
    CropPreset::CLASSIC_4_3,
    CropPreset::CUSTOM,
};

const auto kTimeSliderStyle = QStringLiteral(
    "QSlider::groove:horizontal { background: #26303f; height: 4px; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #5f95ff; border-radius: 2px; }"
    "QSlider::add-page:horizontal { background: #1a212d; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #dbe7ff; width: 10px; margin: -6px 0;"
    " border-radius: 5px; border: 1px solid #8eb2ff; }"
    "QSlider::handle:horizontal:hover { background: #ffffff; border-color: #a9c5ff; }");

const auto kVolumeSliderStyle = QStringLiteral(
    "QSlider::groove:horizontal { background: #243041; height: 4px; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #6aa3ff; border-radius: 2px; }"
    "QSlider::add-page:horizontal { background: #1a212d; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #f1f5ff; width: 10px; margin: -6px 0;"
    " border-radius: 5px; border: 1px solid #90b2ff; }");

QString optional_text(const std::optional<int>& value)
{
    return value ? QString::number(*value) : QStringLiteral("None");
}

// Volume slider position for a volume, fraction dropped. The output keeps its volume as a
// float and products like 0.29 * 100 land just under the whole number, so a tiny allowance
// keeps the slider on the step the user chose.
int volume_to_slider(double volume)
{
    return static_cast<int>(std::floor(volume * 100.0 + 1e-4));
}

} // namespace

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
    m_audio_output->setVolume(static_cast<float>(kDefaultVolume));

    connect(m_player, &QMediaPlayer::positionChanged, this, &CropDialog::on_position_changed);
    connect(m_player, &QMediaPlayer::durationChanged, this, &CropDialog::on_duration_changed);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &CropDialog::on_playback_state_changed);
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
    m_video_view->set_crop_box(m_video_metadata.width, m_video_metadata.height, m_current_crop);
    if (CropBoxGraphicsItem* box = m_video_view->crop_box_item())
        connect(box, &CropBoxGraphicsItem::crop_changed, this, &CropDialog::on_crop_changed);
    get_logger().info(QStringLiteral("CropDialog: GraphicsVideoView creado, video_size=%1x%2, crop=%3")
                          .arg(m_video_metadata.width)
                          .arg(m_video_metadata.height)
                          .arg(crop_preset_log_name(m_current_crop.preset)));

    // 2: the time bar.
    auto* time_row = new QVBoxLayout();
    time_row->setSpacing(5);
    m_time_slider = new TimelineSlider(this);
    m_time_slider->setObjectName(QStringLiteral("cropTimeSlider"));
    m_time_slider->setRange(0, 0);
    m_time_slider->setValue(0);
    m_time_slider->setFixedHeight(18);
    m_time_slider->setStyleSheet(kTimeSliderStyle);
    m_time_slider->setToolTip(_text(QStringLiteral("player_position_tooltip")));
    connect(m_time_slider, &QSlider::sliderPressed, this, &CropDialog::on_slider_pressed);
    connect(m_time_slider, &QSlider::sliderReleased, this, &CropDialog::on_slider_released);
    connect(m_time_slider, &QSlider::valueChanged, this, &CropDialog::on_slider_value_changed);
    connect(m_time_slider, &TimelineSlider::seekRequested, this, &CropDialog::on_slider_seek_requested);
    time_row->addWidget(m_time_slider);
    layout->addLayout(time_row);

    // 3: play, time, volume.
    auto* playback_row = new QHBoxLayout();
    // Drawn icon and a word, as on the main player: the fonts a system installs may lack the
    // media symbols, which then show as empty boxes.
    m_play_btn = new QPushButton(this);
    m_play_btn->setObjectName(QStringLiteral("cropPlayButton"));
    m_play_btn->setToolTip(_text(QStringLiteral("player_play_tooltip")));
    on_playback_state_changed(QMediaPlayer::StoppedState);
    m_play_btn->setMinimumWidth(128);
    connect(m_play_btn, &QPushButton::clicked, this, &CropDialog::toggle_play);
    playback_row->addWidget(m_play_btn);

    m_time_label = new QLabel(QStringLiteral("00:00 / 00:00"), this);
    m_time_label->setObjectName(QStringLiteral("cropTimeLabel"));
    playback_row->addWidget(m_time_label);
    playback_row->addStretch();

    m_mute_btn = new QPushButton(this);
    m_mute_btn->setObjectName(QStringLiteral("cropMuteButton"));
    m_mute_btn->setFixedWidth(42);
    m_mute_btn->setToolTip(_text(QStringLiteral("player_mute_tooltip")));
    connect(m_mute_btn, &QPushButton::clicked, this, &CropDialog::toggle_mute);
    playback_row->addWidget(m_mute_btn);

    m_volume_slider = new QSlider(Qt::Horizontal, this);
    m_volume_slider->setObjectName(QStringLiteral("cropVolumeSlider"));
    m_volume_slider->setRange(0, 100);
    m_volume_slider->setValue(volume_to_slider(kDefaultVolume));
    m_volume_slider->setFixedWidth(110);
    m_volume_slider->setStyleSheet(kVolumeSliderStyle);
    m_volume_slider->setToolTip(_text(QStringLiteral("player_volume_tooltip")));
    connect(m_volume_slider, &QSlider::valueChanged, this, &CropDialog::on_volume_changed);
    playback_row->addWidget(m_volume_slider);
    layout->addLayout(playback_row);

    // 4: presets and preview.
    auto* aspect_row = new QHBoxLayout();
    auto* aspect_label = new QLabel(_text(QStringLiteral("crop_aspect_ratio")), this);
    aspect_row->addWidget(aspect_label);

    m_aspect_combo = new QComboBox(this);
    m_aspect_combo->setObjectName(QStringLiteral("cropAspectCombo"));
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
    connect(m_button_box, &QDialogButtonBox::accepted, this, &CropDialog::on_apply_crop_clicked);
    connect(m_button_box, &QDialogButtonBox::rejected, this, &CropDialog::reject);
    layout->addWidget(m_button_box);

    update_volume_ui();
    // The preferred sizes where the screen has room for them; on a small screen the dialog
    // takes the room there is and the picture shrinks.
    screen_fit::fit(*this, QSize(kPreferredWidth, kPreferredHeight), QSize(kMinimumWidth, kMinimumHeight));
}

void CropDialog::_load_video()
{
    if (m_video_path.isEmpty() || !QFileInfo::exists(m_video_path)) {
        get_logger().error(QStringLiteral("Video no encontrado: %1").arg(m_video_path));
        return;
    }
    m_player->setSource(QUrl::fromLocalFile(m_video_path));
    get_logger().info(QStringLiteral("Video cargado en CropDialog: %1").arg(m_video_path));
    // The view only knows its final size once the layout has settled; playback waits for
    // the play button.
    _schedule_fit(100);
    _schedule_fit(300);
}

void CropDialog::_schedule_fit(int delay_ms)
{
    QTimer::singleShot(delay_ms, this, &CropDialog::_fit_video);
}

void CropDialog::_fit_video()
{
    m_video_view->fit_video_to_view(m_video_metadata.width, m_video_metadata.height);
}

void CropDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    _schedule_fit(50);
    _schedule_fit(200);
}

void CropDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    _schedule_fit(10);
}

void CropDialog::_release_media()
{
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
    if (index < 0 || index >= static_cast<int>(kPresetsByIndex.size()))
        return CropPreset::ORIGINAL;
    return kPresetsByIndex[static_cast<std::size_t>(index)];
}

int CropDialog::index_for_preset(CropPreset preset)
{
    const auto found = std::find(kPresetsByIndex.begin(), kPresetsByIndex.end(), preset);
    if (found == kPresetsByIndex.end())
        return 5;
    return static_cast<int>(found - kPresetsByIndex.begin());
}

QString CropDialog::format_time(double seconds)
{
    return VideoPlayerWidget::format_time(seconds);
}

CropSettings CropDialog::get_crop_settings()
{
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
    m_video_view->update_crop_box_settings(m_current_crop);
}

void CropDialog::on_crop_changed(const CropSettings& crop_settings)
{
    m_current_crop = crop_settings;
    get_logger().debug(QStringLiteral("CropDialog: Crop cambiado a %1, %2, %3, %4x%5")
                           .arg(crop_preset_log_name(crop_settings.preset))
                           .arg(crop_settings.x)
                           .arg(crop_settings.y)
                           .arg(optional_text(crop_settings.width), optional_text(crop_settings.height)));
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

    if (settings.preset == CropPreset::ORIGINAL) {
        prompter().warning(this, _text(QStringLiteral("crop_not_applied")), _text(QStringLiteral("crop_original_warning")));
        return;
    }
    if (settings.width.value_or(0) == 0 || settings.height.value_or(0) == 0) {
        prompter().warning(this, _text(QStringLiteral("crop_invalid")), _text(QStringLiteral("crop_invalid_warning")));
        return;
    }

    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(_text(QStringLiteral("crop_apply_destructive_title")));
    box.setText(_text(QStringLiteral("crop_apply_destructive_text")));
    box.setInformativeText(_text(QStringLiteral("crop_apply_destructive_info"),
        { { QStringLiteral("width"), *settings.width },
            { QStringLiteral("height"), *settings.height },
            { QStringLiteral("x"), settings.x },
            { QStringLiteral("y"), settings.y } }));
    box.addButton(_text(QStringLiteral("timeline_cancel")), QMessageBox::RejectRole);
    QPushButton* apply_button = box.addButton(_text(QStringLiteral("crop_apply")), QMessageBox::AcceptRole);
    box.setDefaultButton(apply_button);
    prompter().exec_message_box(box);
    // Closing the box without a button counts as declining.
    if (box.clickedButton() != apply_button)
        return;

    m_result_crop = settings;
    m_crop_apply_requested = true;
    accept();
}

// --- playback -----------------------------------------------------------------------------

void CropDialog::toggle_play()
{
    if (m_player->playbackState() == QMediaPlayer::PlayingState) {
        m_player->pause();
        return;
    }
    // Opened on the last frame (the main player had played to the end): Play starts over.
    const qint64 duration = m_player->duration();
    if (m_player->mediaStatus() == QMediaPlayer::EndOfMedia
        || (duration > 0 && m_player->position() >= duration - kEndToleranceMs)) {
        m_first_frame_target = -1;
        m_player->setPosition(0);
    }
    m_player->play();
}

void CropDialog::_update_time_label(qint64 position_ms)
{
    const qint64 duration = m_player->duration();
    const double duration_s = duration > 0 ? static_cast<double>(duration) / 1000.0 : 0.0;
    m_time_label->setText(format_time(static_cast<double>(position_ms) / 1000.0) + QStringLiteral(" / ")
        + format_time(duration_s));
}

void CropDialog::on_position_changed(qint64 position_ms)
{
    try {
        _update_time_label(position_ms);
        if (!m_slider_dragging) {
            // Following the player must not seek it.
            const QSignalBlocker blocker(m_time_slider);
            m_time_slider->setValue(static_cast<int>(position_ms));
        }
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error actualizando posición: %1").arg(error_text(e)));
    }
}

void CropDialog::on_duration_changed(qint64 duration_ms)
{
    try {
        if (duration_ms <= 0)
            return;
        _update_time_label(m_player->position());
        m_time_slider->setMaximum(static_cast<int>(duration_ms));
        m_time_slider->setValue(static_cast<int>(m_player->position()));
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error actualizando duración: %1").arg(error_text(e)));
    }
}

void CropDialog::on_playback_state_changed(QMediaPlayer::PlaybackState state)
{
    try {
        const bool playing = state == QMediaPlayer::PlayingState;
        m_play_btn->setIcon(player_icons::icon(playing ? player_icons::Kind::Pause : player_icons::Kind::Play));
        m_play_btn->setText(_text(playing ? QStringLiteral("player_pause") : QStringLiteral("player_play")));
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error actualizando estado de reproducción: %1").arg(error_text(e)));
    }
}

void CropDialog::on_slider_pressed()
{
    m_slider_dragging = true;
    if (m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
}

void CropDialog::on_slider_released()
{
    m_slider_dragging = false;
    m_player->setPosition(m_time_slider->value());
}

void CropDialog::on_slider_value_changed(int value)
{
    // Keyboard and wheel steps do not seek; the next position report puts the handle back.
    if (!m_slider_dragging)
        return;
    m_player->setPosition(value);
    _update_time_label(value);
}

void CropDialog::on_slider_seek_requested(int value)
{
    m_player->setPosition(value);
    _update_time_label(value);
}

// --- volume -------------------------------------------------------------------------------

void CropDialog::on_volume_changed(int value)
{
    const double volume = std::clamp(value / 100.0, 0.0, 1.0);
    m_audio_output->setMuted(false);
    m_audio_output->setVolume(static_cast<float>(volume));
    if (volume > 0.0)
        m_last_volume = volume;
    update_volume_ui();
}

void CropDialog::toggle_mute()
{
    double volume = m_audio_output->volume();
    // The output stores a float: keep the exact value when it is the one set last.
    if (static_cast<float>(m_last_volume) == m_audio_output->volume())
        volume = m_last_volume;
    if (m_audio_output->isMuted() || volume <= 0.0) {
        const double restored = m_last_volume > 0.0 ? m_last_volume : kDefaultVolume;
        m_audio_output->setMuted(false);
        m_audio_output->setVolume(static_cast<float>(restored));
        const QSignalBlocker blocker(m_volume_slider);
        m_volume_slider->setValue(volume_to_slider(restored));
    } else {
        m_last_volume = volume;
        m_audio_output->setMuted(true);
        const QSignalBlocker blocker(m_volume_slider);
        m_volume_slider->setValue(0);
    }
    update_volume_ui();
}

void CropDialog::update_volume_ui()
{
    const bool silent = m_audio_output->isMuted() || m_audio_output->volume() <= 0.0f;
    m_mute_btn->setIcon(player_icons::icon(silent ? player_icons::Kind::Muted : player_icons::Kind::Volume));
}

void CropDialog::show_frame_at(double seconds)
{
    m_first_frame_ms = static_cast<qint64>(std::llround(std::max(0.0, std::isfinite(seconds) ? seconds : 0.0) * 1000.0));
    if (m_player->mediaStatus() == QMediaPlayer::LoadedMedia)
        _show_first_frame();
}

void CropDialog::_on_media_status_changed(QMediaPlayer::MediaStatus status)
{
    if (status == QMediaPlayer::LoadedMedia && m_first_frame_ms)
        _show_first_frame();
}

void CropDialog::_show_first_frame()
{
    // Paused, the player still decodes and shows the frame it was sent to, so the editor opens
    // on the picture the user was looking at instead of a black area until Play.
    m_first_frame_target = *std::exchange(m_first_frame_ms, std::nullopt);
    m_first_frame_tries = 0;
    m_player->pause();
    m_player->setPosition(m_first_frame_target);
    QTimer::singleShot(kFirstFrameCheckMs, this, &CropDialog::_check_first_frame);
}

void CropDialog::_check_first_frame()
{
    // A seek asked for while the back end is still starting up can be dropped: it is asked for
    // again until the player is there (or the user took over with Play or the time bar).
    if (m_first_frame_target < 0 || m_player->source().isEmpty()
        || m_player->playbackState() != QMediaPlayer::PausedState || m_slider_dragging)
        return;
    if (std::abs(m_player->position() - m_first_frame_target) <= kFirstFrameToleranceMs
        || ++m_first_frame_tries > kFirstFrameTries) {
        m_first_frame_target = -1;
        return;
    }
    m_player->setPosition(m_first_frame_target);
    QTimer::singleShot(kFirstFrameCheckMs, this, &CropDialog::_check_first_frame);
}
