#pragma once

#include <optional>

#include <QString>

// Where the program runs from.
//
// Two run modes:
// - packaged: an installed executable (`cmake --install`). Its data files (ui/assets,
//   tools/ffmpeg/bin) lie beside it, so the base folder and the resource folder are both the
//   executable's folder.
// - development: the executable runs from the build tree; the base folder is the source root
//   (the folder that holds `src`), and there is no resource folder.
//
// Packaged mode is recognised by a marker file, `tavello.packaged`, that the install step puts
// beside the executable. A marker is used rather than a path comparison with the build tree
// because an install prefix may well lie inside the build tree (`--prefix build/install`), and
// test executables living in the build tree never carry one.
//
// Nothing is cached: every call looks again (the test seam below is the only state).
namespace runtime {

bool is_packaged();

// Absolute, links and dot segments resolved.
QString get_base_dir();

// The resource folder in packaged mode; absent in development mode (or when none is known).
std::optional<QString> get_temp_dir();

// File name of the marker that marks an installed executable.
QString packaged_marker_name();

// Folder of the running executable (absolute, links resolved); empty when it cannot be told.
QString executable_dir();

// Test seam. Every field that is set replaces what the real detection would answer:
// `packaged` the mode, `base_dir` the base folder, `resource_dir` the resource folder (used in
// packaged mode only; an empty text means "no resource folder known"). Unset fields keep the real
// answer, computed for the (possibly forced) mode; in packaged mode an unset resource folder
// follows the base folder.
struct Override {
    std::optional<bool> packaged;
    std::optional<QString> base_dir;
    std::optional<QString> resource_dir;
};
void set_override(const Override& forced);
void clear_override();

} // namespace runtime
