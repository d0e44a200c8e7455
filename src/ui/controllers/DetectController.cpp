/*
 * Finds silences, black stretches or scene cuts in the clip being edited, or in the whole video,
 * and marks clips from them. detect() passes the gate and picks the default audio track. It asks
 * the DetectDialog, whose choices are remembered per kind, and keeps the range and choices in
 * members. It then begins the `detecting` operation and starts a DetectWorker with a progress
 * window. _on_progress updates the session and the window; every end signal reaches _on_end.
 * _on_end tears the run down, turns what was found into clips through the detection and clip_rules
 * helpers, and hands them to the timeline. The found points stay in m_points until clear_points.
 */
#include "ui/controllers/DetectController.h"

#include <QFileInfo>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/jobs/DetectWorker.h"
#include "core/jobs/JobHost.h"
#include "core/media/Detection.h"
#include "core/model/ClipNames.h"
#include "core/model/EditorSession.h"
#include "core/store/AppConfig.h"
#include "ui/controllers/OperationGate.h"
#include "ui/shell/ProgressTimes.h"
#include "ui/shell/Prompter.h"
#include "ui/timeline/ClipRules.h"
#include "ui/timeline/DetectDialog.h"
#include "ui/timeline/TimelineWidget.h"

DetectController::DetectController(const EditorContext& editor, AppConfig* config, QObject* parent)
    : QObject(parent), m_editor(editor), m_config(config)
{
}

void DetectController::clear_points()
{
    // detected_points_changed is emitted only when there were points to forget.
    if (m_points.empty())
        return;
    m_points.clear();
    emit detected_points_changed();
}

void DetectController::detect(DetectKind kind)
{
    // Detection goes through the gate as a clip edit, since it replaces clips on the timeline.
    if (!m_editor.gate->admit(Entry::edit_clips))
        return;
    const std::shared_ptr<Project> project = m_editor.session.current_project();
    const std::optional<VideoMetadata>& metadata = m_editor.session.current_metadata();
    // No project, no metadata or a duration of zero or less returns without a notice.
    if (!project || !metadata || metadata->duration <= 0.0)
        return;
    // Silences are looked for in the default sound track.
    int audio_track = 0;
    // Counts audio streams only, so audio_track is an index among sound tracks, not among all
    // streams. For example, streams video, audio, audio(default) give track 1; with no default
    // stream the first sound track, 0, is used.
    int audio_seen = 0;
    for (const VideoMetadata::Stream& stream : metadata->streams) {
        if (stream.type != QLatin1String("audio"))
            continue;
        if (stream.is_default) {
            audio_track = audio_seen;
            break;
        }
        ++audio_seen;
    }
    // Only a silence search needs sound; the other kinds go on without it.
    if (kind == DetectKind::silence && metadata->audio_codecs.isEmpty()) {
        m_editor.services.show_notice(m_editor.tr(QStringLiteral("timeline_detect_no_sound")));
        return;
    }

    // The clip being edited, or the whole video.
    std::optional<Clip> replaced;
    // The active index is checked against the timeline's clips; when there is none, or it is out
    // of range, `replaced` stays empty and the whole video, 0 to duration, is searched.
    const std::vector<Clip>& clips = m_editor.timeline->cut_segments();
    if (const std::optional<int> active = m_editor.timeline->active_cut_index();
        active && *active >= 0 && *active < int(clips.size()))
        replaced = clips[std::size_t(*active)];
    const Clip range = replaced.value_or(Clip{0.0, metadata->duration});
    const QString range_text = replaced
        ? m_editor.tr(QStringLiteral("dialog_detect_range_clip"),
              {{QStringLiteral("start"), clip_names::time_text(range.first)}, {QStringLiteral("end"), clip_names::time_text(range.second)}})
        : m_editor.tr(QStringLiteral("dialog_detect_range_video"));

    const QString key = DetectDialog::kind_key(kind);
    // Without a config, or with nothing stored for this kind, the dialog opens on the kind's
    // defaults.
    const std::optional<AppConfig::DetectChoices> remembered = m_config ? m_config->get_detect_choices(key) : std::nullopt;
    DetectDialog dialog(kind, remembered.value_or(DetectDialog::defaults(kind)), range_text, m_editor.translator(), m_editor.window);
    // No operation has begun yet, so a declined dialog leaves nothing to end.
    if (prompter().exec_dialog(dialog) != QDialog::Accepted)
        return;
    const AppConfig::DetectChoices choices = dialog.choices();
    if (m_config) {
        // A failure to store the choices is swallowed so that the detection still runs.
        try {
            m_config->set_detect_choices(key, choices);
        } catch (const std::exception&) {
            // Logged by the settings; the detection runs all the same.
        }
    }

    DetectOptions options;
    options.input_path = project->input_path;
    options.kind = kind;
    options.start = range.first;
    // For example, a clip from 10 s to 25 s gives start 10 and length 15.
    options.length = range.second - range.first;
    options.threshold = choices.threshold;
    options.min_length = choices.min_length;
    options.audio_track = audio_track;
    // _on_end reads these members, since the worker's signals carry only a percent or an error.
    m_kind = kind;
    m_between = choices.between;
    m_min_length = choices.min_length;
    m_range = range;
    m_replaced = replaced;
    get_logger().info(QStringLiteral("Detectar %1 en %2 - %3 s").arg(key, clip_names::time_text(range.first), clip_names::time_text(range.second)));

    // Unlike the cut and the export, the operation begins only after the dialog is accepted.
    m_ticket = m_editor.session.begin_operation(Operation::detecting, QFileInfo(project->input_path).fileName());
    auto* job = new DetectWorker(options);
    m_job = job;
    m_time_left.restart();
    QProgressDialog* progress = show_job_progress(m_editor.window, QStringLiteral("detectProgress"), dialog.windowTitle(),
        m_editor.tr(QStringLiteral("timeline_progress_cancel")));
    m_dialog = progress;
    // Shows 0% and the first time line before the job reports anything.
    _on_progress(0);
    connect(progress, &QProgressDialog::canceled, this, [this] {
        if (!m_job)
            return;
        get_logger().info(QStringLiteral("Detección cancelada por el usuario desde el diálogo de progreso"));
        m_job->stop();
        show_cancelling(m_dialog, m_editor.tr(QStringLiteral("timeline_progress_cancelling")));
    });
    connect(job, &DetectWorker::progress, this, &DetectController::_on_progress);
    // Each end signal maps to one of the three flags, so exactly one of finished, cancelled or
    // error applies in _on_end.
    connect(job, &DetectWorker::finished, this, [this] { _on_end(true, false, {}); });
    connect(job, &DetectWorker::cancelled, this, [this] { _on_end(false, true, {}); });
    connect(job, &DetectWorker::error, this, [this](const QString& error) { _on_end(false, false, error); });
    m_editor.services.job_host().start(job, JobHost::Role::other);
}

void DetectController::_on_progress(int percent)
{
    // The session gets every percent; once a stop is requested, the window is left showing the
    // cancelling text.
    m_editor.session.set_operation_percent(m_ticket, percent);
    if (!m_dialog || (m_job && m_job->isInterruptionRequested()))
        return;
    m_dialog->setValue(percent);
    const std::optional<double> left = m_time_left.update(percent);
    m_dialog->setLabelText(m_editor.tr(QStringLiteral("timeline_detect_progress")) + QLatin1Char('\n')
        + progress_times_text(m_editor.translator(), m_time_left.elapsed_seconds(), left));
}

void DetectController::_on_end(bool finished, bool cancelled, const QString& error)
{
    // The results are read only from a finished run that still exists; any other end works on an
    // empty result.
    const detection::Found found = m_job && finished ? m_job->found() : detection::Found{};
    const QString details = m_job ? m_job->tool_output() : QString();
    if (m_dialog) {
        // Closing the progress window emits `canceled`; disconnecting first keeps a stop from
        // being sent to a job that has ended.
        QObject::disconnect(m_dialog, &QProgressDialog::canceled, nullptr, nullptr);
        m_dialog->close();
        m_dialog->deleteLater();
    }
    if (m_job)
        m_editor.services.job_host().release(m_job);
    m_job = nullptr;
    m_editor.session.end_operation(std::exchange(m_ticket, 0));
    // A cancel is reported before any error and leaves the timeline's clips untouched.
    if (cancelled) {
        m_editor.services.show_notice(m_editor.tr(QStringLiteral("timeline_detect_cancelled")));
        return;
    }
    if (!error.isEmpty()) {
        prompter().critical_with_details(m_editor.window, m_editor.tr(QStringLiteral("dialog_error")),
            m_editor.tr(QStringLiteral("timeline_detect_error"), {{QStringLiteral("error"), error}}), details);
        return;
    }

    detection::Found kept = found;
    // Scene cuts are thinned using the range start and the minimum length; the other kinds keep
    // the found points as they are.
    if (m_kind == DetectKind::scene)
        kept.points = detection::thinned(found.points, m_range.first, m_min_length);
    const std::vector<Clip> stretches = detection::stretches_of(m_kind, kept, m_range.first, m_range.second);
    // With `between`, the parts of the range outside the stretches become the clips instead, for
    // example the sound between silences.
    const std::vector<Clip> parts = m_between ? detection::between(stretches, m_range.first, m_range.second) : stretches;
    const std::optional<VideoMetadata>& metadata = m_editor.session.current_metadata();
    // A grid of zeros is used when the metadata has gone in the meantime.
    const clip_rules::FrameGrid grid{metadata ? metadata->fps : 0.0, metadata ? metadata->duration : 0.0};
    const std::vector<Clip> clips = clip_rules::clips_from_stretches(parts, grid);
    // The points are stored and announced even when no clips come out of them.
    m_points = detection::points_of(kept);
    emit detected_points_changed();
    get_logger().info(QStringLiteral("Detección terminada: %1 tramo(s), %2 clip(s)").arg(stretches.size()).arg(clips.size()));
    // Scene runs are judged by their points, the other kinds by their stretches.
    const bool found_nothing = m_kind == DetectKind::scene ? kept.points.empty() : stretches.empty();
    if (found_nothing || clips.empty()) {
        m_editor.services.show_notice(m_editor.tr(QStringLiteral("timeline_detect_none")));
        return;
    }
    // m_replaced names the clip that was searched; it is empty when the whole video was.
    m_editor.timeline->replace_clips(clips, m_replaced);
    m_editor.services.show_notice(
        m_editor.tr(QStringLiteral("timeline_detect_done"), {{QStringLiteral("count"), int(m_editor.timeline->cut_segments().size())}}));
}
