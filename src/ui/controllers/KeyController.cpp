/*
 * Builds the Edit and Playback menus from one table of keyboard entries and runs their actions:
 * play and shuttle rates, frame and second steps, jumps to clip edges, keyframes and detected
 * points, snapshots, and clip marks with undo and redo. Every action first checks can_move, which
 * needs a loaded project, an enabled timeline with length and a start verdict for playback; clip
 * edits also need the edit_clips verdict. Moves pause the player, set the timeline and then tell
 * the PlaybackController, so the player follows the playhead. Undo and redo prefer the timeline's
 * history and otherwise use the edit hooks. Keyframe times are read in the background once per
 * file identity and then cached.
 */
#include "ui/controllers/KeyController.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QKeySequence>
#include <QList>
#include <QMediaPlayer>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/jobs/JobHost.h"
#include "core/media/Keyframes.h"
#include "ui/shell/BackgroundCall.h"
#include "core/model/EditorSession.h"
#include "ui/controllers/PlaybackController.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/timeline/TimelineWidget.h"

namespace {

// One menu entry: its key, the translation key of its text, its shortcuts and the member it runs;
// a null member means add_menus connects the action to a stepping method with a direction.
struct KeyEntry {
    KeyController::Key key;
    const char* text_key;
    QList<QKeySequence> sequences;
    void (KeyController::*run)();
};

// In menu order; the Edit menu's entries come first.
const std::array<KeyEntry, KeyController::KEY_COUNT>& key_entries()
{
    using K = KeyController;
    // Built on the first call; the order here sets the menu order and where separators fall, while
    // m_actions is indexed by each entry's key, not by its position.
    static const std::array<KeyEntry, K::KEY_COUNT> entries = {{
        {K::Key::undo, "menu_undo", {QKeySequence(Qt::CTRL | Qt::Key_Z)}, &K::undo},
        {K::Key::redo, "menu_redo",
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}, &K::redo},
        {K::Key::mark_in, "menu_mark_in", {QKeySequence(Qt::Key_I)}, &K::mark_in},
        {K::Key::mark_out, "menu_mark_out", {QKeySequence(Qt::Key_O)}, &K::mark_out},
        {K::Key::delete_clip, "menu_delete_clip", {QKeySequence(Qt::Key_Delete)}, &K::delete_clip},
        {K::Key::play_pause, "menu_play_pause", {QKeySequence(Qt::Key_Space)}, &K::toggle_play},
        {K::Key::frame_back, "menu_frame_back", {QKeySequence(Qt::Key_Left)}, nullptr},
        {K::Key::frame_forward, "menu_frame_forward", {QKeySequence(Qt::Key_Right)}, nullptr},
        {K::Key::second_back, "menu_second_back", {QKeySequence(Qt::SHIFT | Qt::Key_Left)}, nullptr},
        {K::Key::second_forward, "menu_second_forward", {QKeySequence(Qt::SHIFT | Qt::Key_Right)}, nullptr},
        {K::Key::go_start, "menu_go_start", {QKeySequence(Qt::Key_Home)}, &K::go_to_start},
        {K::Key::go_end, "menu_go_end", {QKeySequence(Qt::Key_End)}, &K::go_to_end},
        {K::Key::shuttle_back, "menu_shuttle_back", {QKeySequence(Qt::Key_J)}, &K::shuttle_back},
        {K::Key::shuttle_pause, "menu_shuttle_pause", {QKeySequence(Qt::Key_K)}, &K::shuttle_pause},
        {K::Key::shuttle_forward, "menu_shuttle_forward", {QKeySequence(Qt::Key_L)}, &K::shuttle_forward},
        {K::Key::prev_edge, "menu_prev_edge", {QKeySequence(Qt::Key_Up)}, nullptr},
        {K::Key::next_edge, "menu_next_edge", {QKeySequence(Qt::Key_Down)}, nullptr},
        {K::Key::prev_keyframe, "menu_prev_keyframe", {QKeySequence(Qt::CTRL | Qt::Key_Left)}, nullptr},
        {K::Key::next_keyframe, "menu_next_keyframe", {QKeySequence(Qt::CTRL | Qt::Key_Right)}, nullptr},
        {K::Key::prev_detected, "menu_prev_detected", {QKeySequence(Qt::CTRL | Qt::Key_Up)}, nullptr},
        {K::Key::next_detected, "menu_next_detected", {QKeySequence(Qt::CTRL | Qt::Key_Down)}, nullptr},
        {K::Key::snapshot, "menu_snapshot", {QKeySequence(Qt::SHIFT | Qt::Key_S)}, &K::take_snapshot},
    }};
    return entries;
}

// These five keys go to the Edit menu and never auto-repeat.
bool is_edit_key(KeyController::Key key)
{
    switch (key) {
    case KeyController::Key::undo:
    case KeyController::Key::redo:
    case KeyController::Key::mark_in:
    case KeyController::Key::mark_out:
    case KeyController::Key::delete_clip:
        return true;
    default:
        return false;
    }
}

} // namespace

// The context's timeline must already be set, since undo and redo follow its history signal from
// construction on.
KeyController::KeyController(const EditorContext& editor, PlaybackController& playback, QObject* parent)
    : QObject(parent), m_editor(editor), m_playback(playback)
{
    connect(m_editor.timeline, &TimelineWidget::history_changed, this, &KeyController::update_history_actions);
}

// Menus and actions are created with empty text; apply_translations fills them in, so it only has
// an effect after this runs.
void KeyController::add_menus(QMenuBar* bar)
{
    m_edit_menu = bar->addMenu(QString());
    m_edit_menu->setObjectName(QStringLiteral("editMenu"));
    m_playback_menu = bar->addMenu(QString());
    m_playback_menu->setObjectName(QStringLiteral("playbackMenu"));
    for (const KeyEntry& entry : key_entries()) {
        QMenu* menu = is_edit_key(entry.key) ? m_edit_menu : m_playback_menu;
        // A separator opens each group: before mark in, frame back, go to start, shuttle back,
        // previous edge and snapshot.
        if (entry.key == Key::mark_in || entry.key == Key::frame_back || entry.key == Key::go_start
            || entry.key == Key::shuttle_back || entry.key == Key::prev_edge || entry.key == Key::snapshot)
            menu->addSeparator();
        QAction* action = menu->addAction(QString());
        action->setShortcuts(entry.sequences);
        // Held keys step on: a frame per repeat, a second per repeat of J.
        action->setAutoRepeat(entry.key != Key::play_pause && entry.key != Key::snapshot && !is_edit_key(entry.key));
        // Stored by the key's value, so action(key) finds the action whatever the table's order.
        m_actions[std::size_t(entry.key)] = action;
        // Entries with no member to run are the stepping keys, connected below with their
        // direction.
        if (entry.run)
            connect(action, &QAction::triggered, this, entry.run);
    }
    connect(action(Key::frame_back), &QAction::triggered, this, [this] { step_frames(-1); });
    connect(action(Key::frame_forward), &QAction::triggered, this, [this] { step_frames(1); });
    connect(action(Key::second_back), &QAction::triggered, this, [this] { step_seconds(-1.0); });
    connect(action(Key::second_forward), &QAction::triggered, this, [this] { step_seconds(1.0); });
    connect(action(Key::prev_edge), &QAction::triggered, this, [this] { step_to_edge(-1); });
    connect(action(Key::next_edge), &QAction::triggered, this, [this] { step_to_edge(1); });
    connect(action(Key::prev_keyframe), &QAction::triggered, this, [this] { step_to_keyframe(-1); });
    connect(action(Key::next_keyframe), &QAction::triggered, this, [this] { step_to_keyframe(1); });
    connect(action(Key::prev_detected), &QAction::triggered, this, [this] { step_to_detected(-1); });
    connect(action(Key::next_detected), &QAction::triggered, this, [this] { step_to_detected(1); });
    // The update returns early until the menus exist, so the first enabled state is set here.
    update_history_actions();
}

void KeyController::apply_translations()
{
    // Before add_menus there are no menus or actions to name.
    if (!m_edit_menu)
        return;
    m_edit_menu->setTitle(m_editor.tr(QStringLiteral("menu_edit")));
    m_playback_menu->setTitle(m_editor.tr(QStringLiteral("menu_playback")));
    for (const KeyEntry& entry : key_entries())
        action(entry.key)->setText(m_editor.tr(QString::fromLatin1(entry.text_key)));
}

void KeyController::set_edit_hooks(EditHooks hooks)
{
    m_edit_hooks = std::move(hooks);
    update_history_actions();
}

bool KeyController::edit_can_undo() const
{
    // A missing hook counts as an empty history.
    return m_edit_hooks.can_undo && m_edit_hooks.can_undo();
}

bool KeyController::edit_can_redo() const
{
    return m_edit_hooks.can_redo && m_edit_hooks.can_redo();
}

void KeyController::update_history_actions()
{
    if (!m_edit_menu)
        return;
    // Enabled when either history has a step; undo and redo decide which one runs.
    action(Key::undo)->setEnabled(m_editor.timeline->can_undo() || edit_can_undo());
    action(Key::redo)->setEnabled(m_editor.timeline->can_redo() || edit_can_redo());
}

// --- conditions ---------------------------------------------------------------------------

bool KeyController::can_move() const
{
    // A missing project or metadata, a disabled or empty timeline, or a policy verdict other than
    // start all block every movement key.
    if (!m_editor.session.current_project() || !m_editor.session.current_metadata())
        return false;
    if (!m_editor.timeline->isEnabled() || m_editor.timeline->duration() <= 0.0)
        return false;
    return m_editor.session.decide(Entry::playback).verdict == operation_policy::Verdict::start;
}

bool KeyController::can_edit_clips() const
{
    // Clip edits need everything a move needs plus the edit_clips verdict.
    return can_move() && m_editor.session.decide(Entry::edit_clips).verdict == operation_policy::Verdict::start;
}

double KeyController::fps() const
{
    const auto& metadata = m_editor.session.current_metadata();
    const double rate = metadata ? metadata->fps : 0.0;
    // A missing, zero, negative, NaN or infinite rate falls back to FALLBACK_FPS, so divisions by
    // the rate stay finite.
    return std::isfinite(rate) && rate > 0.0 ? rate : FALLBACK_FPS;
}

// --- transport ----------------------------------------------------------------------------

void KeyController::pause()
{
    // Toggles only while playing, then resets the rate so a shuttle speed does not carry into the
    // next play.
    if (m_editor.player->is_playing())
        m_editor.player->toggle_play();
    if (QMediaPlayer* media = m_editor.player->player())
        media->setPlaybackRate(1.0);
}

double KeyController::pause_and_current_position()
{
    // When paused, the timeline already holds the position.
    if (!m_editor.player->is_playing())
        return m_editor.timeline->current_position();
    // Catches the playhead up before pausing, so the position returned is where the picture
    // stopped rather than the last sync tick.
    catch_up_with_player();
    pause();
    return m_editor.timeline->current_position();
}

double KeyController::last_frame_start() const
{
    // One frame before the end and never negative: at 25 fps a 10 s video gives 9.96 s; a video
    // shorter than a frame gives 0.
    return std::max(0.0, m_editor.timeline->duration() - 1.0 / fps());
}

void KeyController::seek_to(double seconds)
{
    // Never past the last frame: there the player would reach the end of the stream and stop.
    const double position = std::clamp(seconds, 0.0, last_frame_start());
    m_editor.timeline->set_position(position);
    // The timeline is set first and the playback controller told afterwards, so the player follows
    // the new position.
    m_playback.on_timeline_position_changed(position);
}

void KeyController::toggle_play()
{
    if (!can_move())
        return;
    if (m_editor.player->is_playing()) {
        pause_and_current_position();
        return;
    }
    // Play always starts at normal speed, whatever rate shuttling left behind.
    if (QMediaPlayer* media = m_editor.player->player())
        media->setPlaybackRate(1.0);
    m_editor.player->toggle_play();
}

void KeyController::step_frames(int frames)
{
    if (!can_move())
        return;
    const double rate = fps();
    // From the nearest frame start, so that steps land on frame starts however they began.
    const double frame = std::round(pause_and_current_position() * rate) + frames;
    // At 25 fps a position of 1.02 s is frame 25.5, which rounds to 26; one step forward gives
    // frame 27, a seek to 1.08 s, which seek_to still clamps.
    seek_to(frame / rate);
}

void KeyController::step_seconds(double seconds)
{
    if (!can_move())
        return;
    // The sum may fall outside the video; seek_to clamps it to 0 or the last frame start.
    seek_to(pause_and_current_position() + seconds);
}

void KeyController::go_to_start()
{
    if (!can_move())
        return;
    // Called only to pause; the position it returns is not needed.
    pause_and_current_position();
    seek_to(0.0);
}

void KeyController::go_to_end()
{
    if (!can_move())
        return;
    pause_and_current_position();
    seek_to(last_frame_start());
}

void KeyController::shuttle_back()
{
    // J moves back one second per press or repeat instead of playing in reverse.
    step_seconds(-1.0);
}

void KeyController::shuttle_pause()
{
    if (!can_move())
        return;
    // The first call pauses only a playing player; this second pause still resets the rate to 1
    // when it was already paused.
    pause_and_current_position();
    pause();
}

void KeyController::shuttle_forward()
{
    if (!can_move())
        return;
    QMediaPlayer* media = m_editor.player->player();
    if (!m_editor.player->is_playing()) {
        // From pause, L plays at normal speed; each further press while playing doubles the rate,
        // 1, 2, 4 and so on, capped at MAX_SHUTTLE_RATE.
        media->setPlaybackRate(1.0);
        m_editor.player->toggle_play();
        return;
    }
    media->setPlaybackRate(std::min(MAX_SHUTTLE_RATE, media->playbackRate() * 2.0));
}

// --- jumps --------------------------------------------------------------------------------

std::optional<double> KeyController::next_time(const std::vector<double>& times, double from, int direction)
{
    // More than a millisecond apart, so a seek never lands on the point it starts from; with times
    // {1, 2, 3} and from 2.0005, direction 1 gives 3 and any other direction gives 1; an empty
    // list gives nothing.
    constexpr double apart = 0.001;
    std::optional<double> best;
    for (const double time : times) {
        if (direction > 0 ? time > from + apart && (!best || time < *best) : time < from - apart && (!best || time > *best))
            best = time;
    }
    return best;
}

void KeyController::step_to_edge(int direction)
{
    if (!can_move())
        return;
    std::vector<double> edges;
    // Both ends of every cut segment are candidates; next_time needs them neither sorted nor
    // unique.
    for (const Clip& clip : m_editor.timeline->cut_segments()) {
        edges.push_back(clip.first);
        edges.push_back(clip.second);
    }
    if (const auto time = next_time(edges, pause_and_current_position(), direction))
        seek_to(*time);
}

void KeyController::step_to_detected(int direction)
{
    // Without a provider of detected points these keys do nothing.
    if (!can_move() || !m_detected_points)
        return;
    if (const auto time = next_time(m_detected_points(), pause_and_current_position(), direction))
        seek_to(*time);
}

void KeyController::step_to_keyframe(int direction)
{
    if (!can_move())
        return;
    const std::shared_ptr<Project> project = m_editor.session.current_project();
    const QFileInfo video(project->input_path);
    // Path, size and modification time together identify the file, so a video rewritten at the
    // same path is read again.
    const QString identity = video.absoluteFilePath() + QLatin1Char('|') + QString::number(video.size()) + QLatin1Char('|')
        + QString::number(video.lastModified().toMSecsSinceEpoch());
    // Cache hit: the step is taken at once from the stored times.
    if (identity == m_keyframes_of) {
        if (const auto time = next_time(m_keyframes, pause_and_current_position(), direction))
            seek_to(*time);
        return;
    }
    // Read once per video, off the GUI thread; the step is taken when the times are there.
    m_pending_keyframe_step = direction;
    // A read already running will serve this press; no second read starts.
    if (m_reading_keyframes)
        return;
    m_reading_keyframes = true;
    background::run(
        this, [path = project->input_path] { return keyframes::read_times(path); },
        [this, identity](const background::Outcome<std::vector<double>>& times) {
            m_reading_keyframes = false;
            try {
                m_keyframes = times.get();
                m_keyframes_of = identity;
            } catch (const std::exception& e) {
                get_logger().warning(QStringLiteral("No se pudieron leer los fotogramas clave: ") + error_text(e));
                return;
            }
            // The repeated call rechecks can_move and normally hits the cache now.
            if (const int direction = std::exchange(m_pending_keyframe_step, 0); direction != 0)
                step_to_keyframe(direction);
        });
}

void KeyController::take_snapshot()
{
    // Without a snapshot hook the key does nothing.
    if (can_move() && m_snapshot)
        m_snapshot();
}

// --- clips --------------------------------------------------------------------------------

void KeyController::catch_up_with_player()
{
    // The playhead follows a running player only every sync tick; a mark goes where the picture is.
    if (m_editor.player->is_playing())
        m_editor.timeline->set_position(
            std::clamp(m_editor.player->get_position(), 0.0, m_editor.timeline->duration()));
}

// Playback keeps running; only the playhead is moved to the picture before marking.
void KeyController::mark_in()
{
    if (!can_edit_clips())
        return;
    catch_up_with_player();
    m_editor.timeline->mark_in_at_playhead();
}

void KeyController::mark_out()
{
    if (!can_edit_clips())
        return;
    catch_up_with_player();
    m_editor.timeline->mark_out_at_playhead();
}

void KeyController::delete_clip()
{
    if (can_edit_clips())
        m_editor.timeline->delete_active_clip();
}

// The timeline's history comes first: while it has a step, a blocked clip edit does nothing rather
// than falling through to the edit hooks.
void KeyController::undo()
{
    if (m_editor.timeline->can_undo()) {
        if (can_edit_clips())
            m_editor.timeline->undo_clip_edit();
    } else if (edit_can_undo()) {
        m_edit_hooks.undo();
    }
}

void KeyController::redo()
{
    // Same order as undo: the timeline's redo step, when there is one, shadows the edit hooks'
    // redo.
    if (m_editor.timeline->can_redo()) {
        if (can_edit_clips())
            m_editor.timeline->redo_clip_edit();
    } else if (edit_can_redo()) {
        m_edit_hooks.redo();
    }
}
