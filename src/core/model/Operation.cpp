#include "core/model/Operation.h"

namespace operation_policy {

namespace {

bool needs_project(Entry entry)
{
    switch (entry) {
    case Entry::save_project:
    case Entry::export_video:
    case Entry::export_clips:
    case Entry::cut:
    case Entry::crop:
    case Entry::edit_clips:
    case Entry::playback:
        return true;
    default:
        return false;
    }
}

QString busy_reason(Operation running)
{
    switch (running) {
    case Operation::creating_project:
        return QStringLiteral("status_busy_creating");
    case Operation::loading_project:
        return QStringLiteral("status_busy_loading");
    case Operation::cutting:
        return QStringLiteral("status_busy_cutting");
    case Operation::cropping:
        return QStringLiteral("status_busy_cropping");
    case Operation::exporting:
        return QStringLiteral("status_busy_exporting");
    case Operation::exporting_clips:
        return QStringLiteral("status_busy_exporting_clips");
    case Operation::detecting:
        return QStringLiteral("status_busy_detecting");
    case Operation::none:
        break;
    }
    return {};
}

} // namespace

bool replaces_project(Entry entry)
{
    switch (entry) {
    case Entry::new_project:
    case Entry::import_video:
    case Entry::open_project:
    case Entry::open_recent:
    case Entry::drop:
    case Entry::command_line:
    case Entry::second_launch:
        return true;
    default:
        return false;
    }
}

Decision decide(Operation running, Entry entry, bool project_loaded)
{
    switch (running) {
    case Operation::none:
        break;
    case Operation::exporting:
        // The export reads the video and writes beside the editor: watching, saving and the
        // effects go on; whatever would replace the video or the project must stop it first, and
        // the user decides that.
        if (replaces_project(entry))
            return {Verdict::ask, QStringLiteral("dialog_stop_export_question")};
        if (entry == Entry::playback || entry == Entry::save_project)
            break;
        return {Verdict::refuse, busy_reason(running)};
    case Operation::exporting_clips:
    case Operation::detecting:
        // Clips are read from the video as it is (or the video is looked through to make them):
        // watching and saving go on, nothing may change the clips or replace the video until
        // that is done (or the user cancels it).
        if (entry == Entry::playback || entry == Entry::save_project)
            break;
        return {Verdict::refuse, busy_reason(running)};
    default:
        // Making, loading, cutting or cropping: the editor holds no project it could hand over.
        return {Verdict::refuse, busy_reason(running)};
    }
    if (needs_project(entry) && !project_loaded)
        return {Verdict::refuse, QStringLiteral("status_needs_project")};
    return {Verdict::start, {}};
}

QString name(Operation operation)
{
    switch (operation) {
    case Operation::none:
        return QStringLiteral("none");
    case Operation::creating_project:
        return QStringLiteral("creating_project");
    case Operation::loading_project:
        return QStringLiteral("loading_project");
    case Operation::cutting:
        return QStringLiteral("cutting");
    case Operation::cropping:
        return QStringLiteral("cropping");
    case Operation::exporting:
        return QStringLiteral("exporting");
    case Operation::exporting_clips:
        return QStringLiteral("exporting_clips");
    case Operation::detecting:
        return QStringLiteral("detecting");
    }
    return {};
}

QString name(Entry entry)
{
    static const char* const names[kEntryCount] = {"new_project", "import_video", "open_project", "open_recent", "drop",
        "command_line", "second_launch", "save_project", "export_video", "export_clips", "cut", "crop", "edit_clips", "playback"};
    return QString::fromLatin1(names[int(entry)]);
}

} // namespace operation_policy
