/*
 * Connects a media player to a timeline slider, a play/pause button, a time label, a mute button
 * and a volume slider, and keeps them in step with the player's signals. Every seek goes through
 * seek(), which records a target and checks after SEEK_CHECK_MS whether the player got there,
 * seeking again up to a retry limit. Dragging or scrubbing the timeline sends positions through a
 * SeekThrottle; while the user scrubs, the player's position reports stop moving the handle, and a
 * release or finish sends the final position at once. The volume side remembers the last level
 * above zero so that unmuting brings it back.
 */
#include "ui/player/PlaybackControls.h"

#include <algorithm>
#include <cmath>

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/base/TimeText.h"
#include "ui/player/SeekThrottle.h"
#include "ui/shell/PlayerIcons.h"
#include "ui/timeline/TimelineSlider.h"

namespace {

// A playing seek has landed when the position lies this close to the target (or ahead of it by
// at most one check interval); a paused one reports its target almost exactly.
constexpr qint64 kSeekToleranceMs = 1000;
constexpr qint64 kPausedToleranceMs = 50;
// A position this close to the end counts as the end.
constexpr qint64 kEndToleranceMs = 100;

const auto kTimeSliderStyle = QStringLiteral(
    "QSlider::groove:horizontal { background: #26303f; height: 4px; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #5f95ff; border-radius: 2px; }"
    "QSlider::add-page:horizontal { background: #1a212d; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #dbe7ff; width: 10px; margin: -6px 0;"
    " border-radius: 5px; border: 1px solid #8eb2ff; }"
    "QSlider::handle:horizontal:hover { background: #ffffff; border: 1px solid #a9c5ff; }");

const auto kVolumeSliderStyle = QStringLiteral(
    "QSlider::groove:horizontal { background: #243041; height: 4px; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #6aa3ff; border-radius: 2px; }"
    "QSlider::add-page:horizontal { background: #1a212d; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #f1f5ff; width: 10px; margin: -6px 0;"
    " border-radius: 5px; border: 1px solid #90b2ff; }");

// Volume slider position for a volume, fraction dropped. The output keeps its volume as a
// float (0.35 reads back as 0.34999999...) and products like 0.29 * 100 land just under the whole number, so a tiny allowance
// keeps the slider on the step the user chose.
int volume_to_slider(double volume)
{
    // Example: 0.29 * 100 gives 28.999999999999996, which would drop to 28; adding 1e-4 makes it
    // 29. A float 0.35 reads back as 34.99999... and also comes out as 35.
    return static_cast<int>(std::floor(volume * 100.0 + 1e-4));
}

} // namespace

PlaybackControls::PlaybackControls(QMediaPlayer* player, QAudioOutput* audio_output, Options options, QWidget* parent)
    : QWidget(parent), m_player(player), m_audio_output(audio_output), m_options(std::move(options))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(m_options.margins);
    layout->setSpacing(m_options.spacing);

    m_time_slider = new TimelineSlider(this);
    m_time_slider->setObjectName(m_options.names.slider);
    // The range stays 0..0 until the player reports a duration; from then on the slider's values
    // are positions in milliseconds.
    m_time_slider->setRange(0, 0);
    m_time_slider->setValue(0);
    m_time_slider->setFixedHeight(18);
    m_time_slider->setStyleSheet(kTimeSliderStyle);
    layout->addWidget(m_time_slider);

    auto* row = new QHBoxLayout();
    row->setSpacing(m_options.row_spacing);
    m_play_btn = new QPushButton(this);
    m_play_btn->setObjectName(m_options.names.play);
    m_play_btn->setFixedWidth(m_options.play_width);
    row->addWidget(m_play_btn);

    m_time_label = new QLabel(QStringLiteral("00:00 / 00:00"), this);
    m_time_label->setObjectName(m_options.names.time);
    row->addWidget(m_time_label);
    row->addStretch();

    m_mute_btn = new QPushButton(this);
    m_mute_btn->setObjectName(m_options.names.mute);
    m_mute_btn->setFixedWidth(42);
    row->addWidget(m_mute_btn);

    m_volume_slider = new QSlider(Qt::Horizontal, this);
    m_volume_slider->setObjectName(m_options.names.volume);
    m_volume_slider->setRange(0, 100);
    // valueChanged is connected only further down, so this sets the slider alone; the audio
    // output's volume is not touched here.
    m_volume_slider->setValue(volume_to_slider(DEFAULT_VOLUME));
    m_volume_slider->setFixedWidth(110);
    m_volume_slider->setStyleSheet(kVolumeSliderStyle);
    row->addWidget(m_volume_slider);
    layout->addLayout(row);

    // The throttle's callback records each position it sends, so _on_scrub_finished can skip a
    // seek that has already gone out.
    m_scrub_throttle = new SeekThrottle(
        [this](qint64 position_ms) {
            m_last_scrub_seek = position_ms;
            seek(position_ms);
        },
        this);

    // Single-shot: each seek or retry starts it again for a single check.
    m_seek_check = new QTimer(this);
    m_seek_check->setSingleShot(true);
    connect(m_seek_check, &QTimer::timeout, this, &PlaybackControls::_check_seek);

    connect(m_player, &QMediaPlayer::positionChanged, this, &PlaybackControls::_on_position_changed);
    connect(m_player, &QMediaPlayer::durationChanged, this, &PlaybackControls::_on_duration_changed);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &PlaybackControls::update_play_button);
    // A failed medium may keep reporting PlayingState: the button follows the status too.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &PlaybackControls::update_play_button);
    connect(m_player, &QMediaPlayer::sourceChanged, this, &PlaybackControls::_on_source_changed);
    connect(m_time_slider, &QSlider::sliderPressed, this, &PlaybackControls::_on_slider_pressed);
    connect(m_time_slider, &QSlider::sliderReleased, this, &PlaybackControls::_on_slider_released);
    connect(m_time_slider, &QSlider::valueChanged, this, &PlaybackControls::_on_slider_value_changed);
    connect(m_time_slider, &TimelineSlider::seekRequested, this, &PlaybackControls::_on_seek_requested);
    connect(m_time_slider, &TimelineSlider::scrubMoved, this, &PlaybackControls::_on_scrub_moved);
    connect(m_time_slider, &TimelineSlider::scrubFinished, this, &PlaybackControls::_on_scrub_finished);
    connect(m_play_btn, &QPushButton::clicked, this, &PlaybackControls::toggle_play);
    connect(m_mute_btn, &QPushButton::clicked, this, &PlaybackControls::toggle_mute);
    connect(m_volume_slider, &QSlider::valueChanged, this, &PlaybackControls::_on_volume_changed);

    // These calls draw the starting state from the player and the default translator.
    update_play_button();
    _update_mute_icon();
    _apply_tooltips();
}

void PlaybackControls::set_translator(Translator translator)
{
    // An empty translator is replaced by identity_translator, so the label and tooltip calls below
    // always have a function to call.
    m_translator = translator ? std::move(translator) : identity_translator();
    update_play_button();
    _apply_tooltips();
}

void PlaybackControls::_apply_tooltips()
{
    m_play_btn->setToolTip(m_translator(QStringLiteral("player_play_tooltip"), {}));
    m_mute_btn->setToolTip(m_translator(QStringLiteral("player_mute_tooltip"), {}));
    m_volume_slider->setToolTip(m_translator(QStringLiteral("player_volume_tooltip"), {}));
    m_time_slider->setToolTip(m_translator(QStringLiteral("player_position_tooltip"), {}));
}

void PlaybackControls::_on_source_changed(const QUrl& source)
{
    // Only clearing the source resets the controls; a new source keeps the old display until the
    // player reports its duration and position.
    if (!source.isEmpty())
        return;
    // The pending seek check, the held scrub position and the drag state are all dropped, so
    // nothing seeks the empty player; the slider is reset with its signals blocked, so no listener
    // takes the reset for a user move.
    cancel_seek();
    m_scrub_throttle->cancel();
    m_slider_dragging = false;
    {
        const QSignalBlocker blocker(m_time_slider);
        m_time_slider->setRange(0, 0);
        m_time_slider->setValue(0);
    }
    m_time_label->setText(format_time(0.0) + QStringLiteral(" / ") + format_time(0.0));
}

void PlaybackControls::set_playing_check(std::function<bool()> playing)
{
    m_playing = std::move(playing);
    update_play_button();
}

void PlaybackControls::set_failure_check(std::function<bool()> failed)
{
    m_failed = std::move(failed);
}

bool PlaybackControls::is_playing() const
{
    // A playing check, when one is set, takes the place of the player's own state for the button
    // and for toggle_play.
    return m_playing ? m_playing() : m_player->playbackState() == QMediaPlayer::PlayingState;
}

void PlaybackControls::toggle_play()
{
    if (is_playing()) {
        m_player->pause();
        return;
    }
    const qint64 duration = m_player->duration();
    // With restart_at_end, play at the end starts over at 0. Example: with a duration of 60000 ms,
    // a position of 59950 is at least 59900, so playback restarts; cancel_seek comes first, so a
    // pending check cannot pull the player back to an old target.
    if (m_options.restart_at_end
        && (m_player->mediaStatus() == QMediaPlayer::EndOfMedia
            || (duration > 0 && m_player->position() >= duration - kEndToleranceMs))) {
        cancel_seek();
        m_player->setPosition(0);
    }
    m_player->play();
}

void PlaybackControls::update_play_button()
{
    // Drawn icons: the style's are nearly invisible on the dark buttons, and the fonts a system
    // installs may lack the media symbols.
    const bool playing = is_playing();
    m_play_btn->setIcon(player_icons::icon(playing ? player_icons::Kind::Pause : player_icons::Kind::Play));
    m_play_btn->setText(m_translator(playing ? QStringLiteral("player_pause") : QStringLiteral("player_play"), {}));
}

// --- position -----------------------------------------------------------------------------

void PlaybackControls::seek(qint64 position_ms, int retries)
{
    // Each call replaces any pending target and starts the retry count over; a negative retry
    // count means no retries, and a target of -1 means that no seek is pending.
    m_seek_target = position_ms;
    m_seek_retries = 0;
    m_seek_retry_limit = std::max(0, retries);
    m_player->setPosition(position_ms);
    m_seek_check->start(SEEK_CHECK_MS);
}

void PlaybackControls::cancel_seek()
{
    m_seek_check->stop();
    m_seek_target = -1;
}

void PlaybackControls::_check_seek()
{
    // There is no check or retry without a target, without a source, or while the failure check
    // reports a failure.
    if (m_seek_target < 0 || m_player->source().isEmpty() || (m_failed && m_failed()))
        return;
    const qint64 duration = m_player->duration();
    // The target is clamped to a known duration, because the player cannot land past the end; the
    // retry below still seeks to the unclamped target.
    const qint64 target = duration > 0 ? std::min(m_seek_target, duration) : m_seek_target;
    const qint64 position = m_player->position();
    // While playing the player moves on from the target.
    const qint64 ahead = m_player->playbackState() == QMediaPlayer::PlayingState ? SEEK_CHECK_MS : 0;
    // Paused, a seek that happened reports its target exactly.
    const bool playing = ahead > 0;
    // Example with a target of 10000: paused, a position of 10030 has landed and 10080 has not;
    // playing, anything from 9000 up to 11000 + SEEK_CHECK_MS has landed.
    const bool landed = playing ? position >= target - kSeekToleranceMs && position <= target + ahead + kSeekToleranceMs
                                : std::abs(position - target) <= kPausedToleranceMs;
    // Once the retries run out, the target is dropped as if it had landed; with a limit of 0 the
    // check only clears it and never seeks again.
    if (landed || m_seek_retries >= m_seek_retry_limit) {
        m_seek_target = -1;
        return;
    }
    ++m_seek_retries;
    get_logger().debug(
        QStringLiteral("Repitiendo el salto a %1 ms (posición %2 ms)").arg(m_seek_target).arg(position));
    // The media player skips a seek to where the pipeline already reports to be, even when its
    // own position is stale: a step aside first makes the seek happen and be reported.
    m_player->setPosition(m_seek_target + 1);
    m_player->setPosition(m_seek_target);
    // Each retry gets its own check interval.
    m_seek_check->start(SEEK_CHECK_MS);
}

QString PlaybackControls::format_time(double seconds)
{
    return time_text::clock_seconds(seconds);
}

void PlaybackControls::_update_time_label(qint64 position_ms)
{
    const qint64 duration = m_player->duration();
    const double position_s = static_cast<double>(position_ms) / 1000.0;
    // Until a positive duration is known, the total shows as zero seconds.
    const double duration_s = duration > 0 ? static_cast<double>(duration) / 1000.0 : 0.0;
    m_time_label->setText(format_time(position_s) + QStringLiteral(" / ") + format_time(duration_s));
}

void PlaybackControls::_on_position_changed(qint64 position_ms)
{
    // Errors are only logged at debug level, so a failing update never leaves the slot and reaches
    // the player's signal.
    try {
        _update_time_label(position_ms);
        // During a drag the handle stays with the pointer; the seeks it makes land behind it.
        if (!scrubbing()) {
            // Following the player must not seek it.
            const QSignalBlocker blocker(m_time_slider);
            m_time_slider->setValue(static_cast<int>(position_ms));
        }
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error actualizando posición: %1").arg(error_text(e)));
    }
}

void PlaybackControls::_on_duration_changed(qint64 duration_ms)
{
    try {
        _update_time_label(m_player->position());
        // A zero duration leaves the range as it is; a positive one sets the maximum and moves the
        // handle to the player's current position.
        if (duration_ms > 0) {
            m_time_slider->setMaximum(static_cast<int>(duration_ms));
            m_time_slider->setValue(static_cast<int>(m_player->position()));
        }
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error actualizando duración: %1").arg(error_text(e)));
    }
}

void PlaybackControls::_on_slider_pressed()
{
    // While this flag is set, slider value changes go through the throttle and position reports
    // leave the handle alone.
    m_slider_dragging = true;
    if (m_options.pause_while_dragging && m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
}

void PlaybackControls::_on_slider_released()
{
    m_slider_dragging = false;
    // The final position goes out at once and supersedes one the throttle still holds.
    m_scrub_throttle->cancel();
    seek(m_time_slider->value());
}

void PlaybackControls::_on_slider_value_changed(int value)
{
    // Keyboard and wheel steps do not seek; the next position change puts the handle back.
    if (!m_slider_dragging)
        return;
    // The label shows the dragged position at once, while the throttle spaces out the actual
    // seeks.
    m_scrub_throttle->request(value);
    _update_time_label(value);
}

void PlaybackControls::_on_seek_requested(int value)
{
    // A click jump replaces any position the throttle still holds, and it is recorded so that a
    // scrubFinished at the same value does not seek a second time.
    m_scrub_throttle->cancel();
    m_last_scrub_seek = value;
    seek(value);
    _update_time_label(value);
}

void PlaybackControls::_on_scrub_moved(int value)
{
    m_scrub_throttle->request(value);
    _update_time_label(value);
}

void PlaybackControls::_on_scrub_finished(int value)
{
    m_scrub_throttle->cancel();
    // Example: if the last throttled seek went out at 5000 and the scrub finishes at 5000, no new
    // seek is made; finishing at 5200 seeks to 5200.
    if (value != m_last_scrub_seek) {
        m_last_scrub_seek = value;
        seek(value);
    }
    _update_time_label(value);
}

bool PlaybackControls::scrubbing() const
{
    // Either the slider's own drag or the timeline's scrub counts.
    return m_slider_dragging || m_time_slider->scrubbing();
}

void PlaybackControls::show_position(qint64 position_ms)
{
    // Ignored while scrubbing, so a position from outside cannot pull the handle away from the
    // pointer; the blocker keeps the move from reaching the seek slots.
    if (scrubbing())
        return;
    {
        const QSignalBlocker blocker(m_time_slider);
        m_time_slider->setValue(static_cast<int>(position_ms));
    }
    _update_time_label(position_ms);
}

int PlaybackControls::scrub_interval() const
{
    return m_scrub_throttle->interval();
}

void PlaybackControls::set_scrub_interval(int ms)
{
    m_scrub_throttle->set_interval(ms);
}

// --- volume -------------------------------------------------------------------------------

void PlaybackControls::_on_volume_changed(int value)
{
    // Slider values 0..100 map to 0.0..1.0, and any move unmutes. Only levels above zero are
    // remembered, so unmuting never brings back silence.
    const double volume = std::clamp(value / 100.0, 0.0, 1.0);
    m_audio_output->setVolume(static_cast<float>(volume));
    m_audio_output->setMuted(false);
    if (volume > 0.0)
        m_last_volume = volume;
    _update_mute_icon();
}

void PlaybackControls::toggle_mute()
{
    double volume = m_audio_output->volume();
    // The output stores a float: keep the exact value when it is the one set last.
    if (static_cast<float>(m_last_volume) == m_audio_output->volume())
        volume = m_last_volume;
    // Example: if the slider was dragged to 0 after sitting at 60, the output is silent but not
    // muted, so a click restores 0.6 and moves the slider back to 60.
    if (m_audio_output->isMuted() || volume <= 0.0) {
        const double restored = m_last_volume > 0.0 ? m_last_volume : DEFAULT_VOLUME;
        m_audio_output->setVolume(static_cast<float>(restored));
        m_audio_output->setMuted(false);
        // The slider is moved with its signals blocked; otherwise _on_volume_changed would run,
        // and when muting it would unmute at once.
        const QSignalBlocker blocker(m_volume_slider);
        m_volume_slider->setValue(volume_to_slider(restored));
    } else {
        m_last_volume = volume;
        m_audio_output->setMuted(true);
        const QSignalBlocker blocker(m_volume_slider);
        m_volume_slider->setValue(0);
    }
    _update_mute_icon();
}

void PlaybackControls::_update_mute_icon()
{
    // The muted icon shows both for mute and for a volume of zero, so the button matches what the
    // user hears.
    const bool silent = m_audio_output->isMuted() || m_audio_output->volume() <= 0.0f;
    m_mute_btn->setIcon(player_icons::icon(silent ? player_icons::Kind::Muted : player_icons::Kind::Volume));
}
