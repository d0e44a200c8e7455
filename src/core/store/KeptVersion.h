#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "core/model/EditGraph.h"
#include "core/model/Project.h"

// The one earlier version of a project's video that a cut or crop leaves behind, so that the
// edit can be undone (and the undo redone).
//
// It lives in the project's `input/previous/` folder: the video under its own file name and
// `kept.json`, which holds the edit state that goes with that video (its clips, crop and
// effects), what made it (a cut or a crop) and whether bringing it back undoes that edit or
// redoes it.
//
// Keeping costs no copy: before a job replaces the video, the video gets a second name (a hard
// link) in `input/previous.new/`; the job's rename then only takes the first name away, and the
// old bytes stay under the second. Once the job has succeeded, `previous.new/` takes the place of
// `previous/` (a second edit replaces the kept version); when it fails, the second name goes.
//
// Bringing the kept version back (undo or redo) swaps the two videos by renames, never by a copy,
// after writing the whole intended outcome into `input/previous/swap.json`. A program killed
// part-way leaves both videos whole, and the next load of the project finishes the swap from
// that journal (`recover`).
namespace kept_version {

inline constexpr auto folder_name = "previous";
inline constexpr auto staging_name = "previous.new";
inline constexpr auto record_name = "kept.json";
inline constexpr auto journal_name = "swap.json";

enum class Kind { cut, crop };
enum class Restores { undo, redo };

struct Record {
    // The video's file name inside `input/previous/`.
    QString video;
    // The project's edit state that belongs to that video.
    EditGraph edit_graph;
    Kind kind = Kind::cut;
    Restores restores = Restores::undo;

    friend bool operator==(const Record&, const Record&) = default;
};

QString folder(const Project& project);
QString staging_folder(const Project& project);

// The kept version of `project`, when there is a whole one: its record reads and its video is
// there. Never throws.
std::optional<Record> read(const Project& project);

// The bytes the kept version holds on the disk that deleting it would free: its video unless
// that is the very file the project plays (a second name of it), nothing without one.
qint64 size_on_disk(const Project& project);

// --- Keeping, around a job that replaces the video ---------------------------------------------

// Gives the project's video its second name in `previous.new/` with `record` (the state before
// the edit) beside it. Throws RuntimeError with the reason (a full disk, a file system without
// hard links) and leaves nothing behind then.
void stage(const Project& project, const Record& record);
// After the job replaced the video: the staged version becomes the kept one, the earlier kept
// one goes. Returns false (logged) when the folder could not be moved.
bool promote(const Project& project);
// After a job that failed or was cancelled, or when no kept version is wanted: the staged
// version goes. Never throws.
void abandon(const Project& project);
// Removes the kept version (and anything staged). Returns false with the reason when something
// could not be removed.
bool discard(const Project& project, QString* error = nullptr);

// --- Bringing it back --------------------------------------------------------------------------

// Swaps the project's video and the kept one: afterwards `project.input_path` and
// `project.edit_graph` are the kept version's, and the kept version is the video and edit state
// the project had (restoring it does the opposite of this swap). The caller saves the project and
// then calls `finish_swap`. Throws RuntimeError when it cannot begin (nothing has moved then) or
// when a rename fails part-way (what has moved is moved back where it can be, and the next load
// finishes or undoes nothing twice: both videos stay whole either way).
// `after_step`, for tests, runs after each rename (its index from 0).
void swap(Project& project, const std::function<void(int step)>& after_step = {});
// Removes the journal once the project file holds the swapped state.
void finish_swap(const Project& project);

// At load: finishes a swap that a killed program left half done (the project's video and edit
// state are set from the journal; the caller saves the project, then calls finish_swap), and
// settles a staged version left by a killed job (kept when the job had replaced the video,
// removed otherwise). Returns whether `project` changed. Logs and never throws.
bool recover(Project& project);

// The free bytes of the disk that holds `folder`; tests replace the measure (an empty function
// restores the real one).
qint64 free_space(const QString& folder);
void set_free_space_probe(std::function<qint64(const QString& folder)> probe);

// Whether `free` bytes leave room for a result of `estimated` bytes while the earlier video is
// kept: the estimate and a margin for what estimates miss (a twentieth, and at least 16 MiB).
bool room_to_keep(qint64 free, qint64 estimated);

} // namespace kept_version
