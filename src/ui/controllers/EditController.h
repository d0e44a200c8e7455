#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/model/EditGraph.h"
#include "core/model/Project.h"
#include "core/store/KeptVersion.h"
#include "core/base/TimeLeft.h"
#include "ui/controllers/EditorContext.h"

class AppConfig;
class CropWorker;
class CutWorker;
class QProgressDialog;
class Job;

// Turns what the user decides on the timeline and in the crop dialog into changes of the
// current project: it stores every change of the clip selection at once, and runs the two
// destructive edits (cut and crop). A destructive edit replaces the project's input file in
// place, so the player lets go of the file first, the window stays disabled behind a progress
// dialog while the job runs, and afterwards everything derived from the file (metadata, player,
// timeline, thumbnails) is rebuilt.
//
// Before a cut or crop replaces the video, the video is kept in the project (one level, see
// kept_version) unless the settings say otherwise or the user chooses to go on without it when
// there is no room; `restore_kept_version` brings it back (undo), and the same again redoes.
//
// A job lives from its start to its `finished` or `error` handler, which releases it through the
// window's job host (deleted once its thread has ended).
class EditController final : public QObject {
    Q_OBJECT

public:
    // `config`, when given, holds whether the previous version is kept (kept without one).
    explicit EditController(const EditorContext& editor, AppConfig* config = nullptr, QObject* parent = nullptr);

    // --- The kept version ---
    // The loaded project's kept version as last read (after a load, an edit, an undo).
    const std::optional<kept_version::Record>& kept_version() const { return m_kept; }
    // The bytes it holds on the disk.
    qint64 kept_version_size() const { return m_kept_size; }
    // Reads it again from the project folder and signals `kept_version_changed`.
    void refresh_kept_version();
    // Swaps the project's video and edit state with the kept ones (undo, or redo after an undo),
    // as an operation of its own that the gate admits like a cut; the window is rebuilt from the
    // restored video.
    void restore_kept_version();
    // Asks, then deletes the kept version.
    void discard_kept_version();
    bool keeps_previous_version() const;
    void set_keep_previous_version(bool keep);

    // The timeline's selection changed (-1.0 for an absent bound): store it with the clip list
    // and save the project.
    void on_cut_changed(double start, double end);
    // The timeline's apply button: store the normalised clips, confirm, run the cut job.
    void on_apply_destructive_cut(const std::vector<Clip>& clips);
    // The timeline's crop button: checks, the crop dialog, then the crop job.
    void on_open_crop_dialog();
    // Starts the crop job for an accepted crop, with its progress dialog; `ticket` is the crop's
    // running operation.
    void _start_destructive_crop(const CropSettings& crop_settings, quint64 ticket);

    // Rebuild what derives from the video after it was replaced; the probe runs in the
    // background and the rest follows from the event loop.
    void reload_project_after_cut();
    void reload_project_after_crop();

    // The temporary output of a job: `base_name` plus the input's extension (with its dot),
    // in the input's folder; "_cut_tmp" for movie.mkv gives .../_cut_tmp.mkv. A video that is
    // itself named so gets "_cut_tmp_1.mkv" instead: the temporary is never the video.
    static QString temp_path_for(const QString& input_path, const QString& base_name);
    // The temporary output of a destructive job: like temp_path_for, but with the extension of a
    // container that holds what the job writes (H.264 and AAC): a WebM's cut goes to an MP4.
    static QString destructive_temp_path(const QString& input_path, const QString& base_name);

private:
    // Whether a flow that waited in the background may go on: its operation still runs and the
    // project is still the one it began on.
    bool _still_own(quint64 ticket, const std::shared_ptr<Project>& project) const;
    // The cut confirmation (with the key-frame edges when known), then the cut job.
    void _confirm_and_cut(quint64 ticket, const std::vector<Clip>& segments, const std::vector<Clip>& snapped);
    // Stops the window's player and clears its source, and stops a running thumbnail job, so
    // nothing reads the file while the job replaces it.
    void _prepare_media_file_for_destructive_edit();
    // Window-modal, 0..100, with a cancel button only when `cancellable`; shown before it is
    // returned.
    QProgressDialog* _create_progress_dialog(const QString& title, const QString& text, bool cancellable = false);
    // "\n", the time the running job has taken and, once it can be estimated, the time left.
    QString _time_left_line(int percent);
    static void _close_progress_dialog(const QPointer<QProgressDialog>& dialog);
    // Probes the replaced file and rebuilds player, timeline, edit graph and thumbnails, then
    // runs `reloaded`. `reset_cut`: the clip state is cleared (after a cut); otherwise the crop
    // (after a crop). `ticket`: the operation it belongs to (0: none); the reload is given up
    // when that ends or the project changes meanwhile.
    enum class Reload { after_cut, after_crop, after_restore };
    void _reload_project_after_destructive_edit(Reload reload, quint64 ticket, std::function<void()> reloaded);
    void _finish_reload(Reload reload);

    // Whether the running edit keeps the video it replaces. `kind` and `estimated` (the result's
    // likely size) describe the edit; `said_without` is true when the user already agreed, in the
    // cut confirmation, to go on without a way back. Stages the kept version, or asks when it
    // cannot be kept (no room, a refusal of the disk): returns false when the user cancels.
    bool _prepare_keeping(kept_version::Kind kind, qint64 estimated, bool said_without);
    // The loaded project when it has a kept version (read again) and the gate lets it change:
    // what undo, redo and discard act on; null otherwise.
    std::shared_ptr<Project> _project_with_kept_version();
    // After the job: the staged version becomes the kept one (success), or goes.
    void _settle_keeping(bool replaced);
    // `done` and, when the edit just kept the previous version, what it costs and how to get it back.
    QString _kept_notice(const QString& done) const;
    // The size a cut of `segments` is likely to have, from the video's size and length.
    qint64 _estimated_cut_size(const std::vector<Clip>& segments) const;
    // Whether keeping is wanted and the disk has room for it; `needed`/`free` for the messages.
    bool _room_to_keep(qint64 estimated, QString* needed, QString* free) const;
    // Takes a finished job out of the window's list and releases it.
    void _release_job(Job* job);
    // Saves through the window, which shows a failing save once per streak.
    void _save_project();
    // A job whose result carries another container leaves the video under a new name: the
    // project (its input path and its edit graph's) follows it and is saved at once.
    void _follow_result_path(const QString& result_path);
    // A project whose video lies outside its own input folder is never cut or cropped: shows
    // why and returns true.
    bool _refuse_video_outside_project();

    void _on_cut_progress(const QPointer<QProgressDialog>& dialog, int percent, const QString& message);
    void _on_cut_finished(const QPointer<QProgressDialog>& dialog, const QPointer<CutWorker>& job, bool success,
        const QString& message);
    void _on_cut_error(const QPointer<QProgressDialog>& dialog, const QPointer<CutWorker>& job, const QString& error);
    void _on_crop_progress(const QPointer<QProgressDialog>& dialog, int percent, const QString& message);
    void _on_crop_finished(const QPointer<QProgressDialog>& dialog, const QPointer<CropWorker>& job, bool success,
        const QString& message);
    void _on_crop_error(const QPointer<QProgressDialog>& dialog, const QPointer<CropWorker>& job, const QString& error);

signals:
    void kept_version_changed();

public:
    // The clock behind the progress dialogs' times (milliseconds); tests pass their own.
    void set_progress_clock(TimeLeft::Clock clock) { m_time_left = TimeLeft(std::move(clock)); }

private:
    EditorContext m_editor;
    // The running destructive job's time left; one job runs at a time.
    TimeLeft m_time_left;
    // The user asked the running cut to stop.
    bool m_cancel_requested = false;
    // The running cut's or crop's operation.
    quint64 m_ticket = 0;
    AppConfig* m_config = nullptr;
    // Whether the running job's video is staged to be kept.
    bool m_keeping = false;
    std::optional<kept_version::Record> m_kept;
    qint64 m_kept_size = 0;
};
