#pragma once

#include <QString>

// What the editor is busy with. One runs at a time; every command the user can start is weighed
// against it by `operation_policy::decide`, in this one place.
enum class Operation {
    none,
    creating_project,  // a new project's video is probed and copied
    loading_project,   // a project is put into the editor (its video probed)
    cutting,           // the clips replace the video: confirmation, job, reload
    cropping,          // the crop replaces the video: job, reload
    exporting,         // an export runs beside the editor
    exporting_clips,   // clips are written as new files beside the editor
    detecting,         // silences, black stretches or scene cuts are looked for in the video
};

// The commands that can start something, wherever they come from.
enum class Entry {
    new_project,
    import_video,
    open_project,
    open_recent,
    drop,           // a video dropped on the window
    command_line,   // the video named when the program started
    second_launch,  // a video handed over by a later start of the program
    save_project,
    export_video,
    export_clips,
    cut,
    crop,
    edit_clips,  // the clip keys and the clip buttons
    playback,    // the transport keys
};

inline constexpr int kEntryCount = int(Entry::playback) + 1;
inline constexpr int kOperationCount = int(Operation::detecting) + 1;

namespace operation_policy {

enum class Verdict {
    start,   // goes ahead
    ask,     // goes ahead only once the user agrees to stop the running work
    refuse,  // does nothing; `reason` says why
};

struct Decision {
    Verdict verdict = Verdict::start;
    // A translation key: why the entry is refused, or what the question is about.
    QString reason;
};

// The one answer for `entry` while `running` runs, with or without a loaded project.
Decision decide(Operation running, Entry entry, bool project_loaded);

// Whether `entry` replaces the loaded project (and so stops whatever works on it).
bool replaces_project(Entry entry);

// Log names: "exporting", "drop", ...
QString name(Operation operation);
QString name(Entry entry);

} // namespace operation_policy
