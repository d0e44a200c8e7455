#pragma once

#include <functional>

#include <QString>

// The few calls that differ per operating system.
namespace platform {

// Shows a folder in the desktop's file manager (the shell on Windows, `open` on macOS,
// `xdg-open` elsewhere). Returns false and fills `error` when it could not be started.
bool open_folder(const QString& folder, QString* error = nullptr);

// Tests replace the folder opener; an empty function restores the real one.
using FolderOpener = std::function<bool(const QString& folder, QString* error)>;
void set_folder_opener(FolderOpener opener);

// Windows task-bar identity of the process; nothing elsewhere. Failures are ignored.
void set_app_user_model_id(const QString& id);

// Executable file name of a tool on this platform ("ffmpeg" -> "ffmpeg.exe" on Windows).
QString executable_name(const QString& tool);

// Separator of the PATH list.
QChar path_list_separator();

} // namespace platform
