#pragma once

#include <QString>

// Where the program finds ffmpeg and ffprobe.
//
// Each tool is looked for in fixed places, in this order: in packaged mode the resource folder's
// tools/ffmpeg/bin (when a resource folder is known), then below the base folder (see
// runtime::get_base_dir) tools/ffmpeg/bin, ffmpeg/ and the base folder itself. There is no
// fallback to the system's search path, and the settings never name a tool.
//
// Nothing is cached: every call searches afresh, so tools added or removed while the program runs
// are noticed. No state is touched; any thread may call.
namespace tool_discovery {

// Absolute, links-resolved paths of the tools; FileNotFoundError (logged) when none is found.
QString ffmpeg_path();
QString ffprobe_path();
// The folder that holds the found ffmpeg; the same error as ffmpeg_path.
QString ffmpeg_bin_dir();

} // namespace tool_discovery
