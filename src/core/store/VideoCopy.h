#pragma once

#include <atomic>
#include <functional>

#include <QString>

// Copying a video into a project, a few megabytes at a time, from any thread.
//
// The copy is written under a temporary name beside the target and takes the target's name in
// one step once it is whole and on the disk, so the target never names half a video. It keeps
// the source's modification time and permission bits.
namespace video_copy {

// How much is read and written at a time: small enough that a cancel is answered at once and
// the progress moves smoothly, large enough that a local disk runs at full speed.
inline constexpr qint64 chunk_bytes = 4 * 1024 * 1024;

// The temporary's name in the target's folder (see temporaries::path_beside).
inline constexpr auto temporary_base = "_copy_tmp";

// Called with the bytes written so far and the source's size: once before the first chunk and
// after every chunk, on the copying thread.
using Progress = std::function<void(qint64 done, qint64 total)>;

enum class Result {
    copied,    // the target holds the whole video
    cancelled, // `cancel` was set: neither the target nor the temporary exists
};

// Copies `source` to `target` as described above. `cancel` is looked at before every chunk.
// A failure (a source that cannot be read or vanishes, a folder that cannot be written, a full
// disk) throws RuntimeError "No se pudo copiar el video {source} a {target}: {reason}"; the
// temporary is removed and an existing target is left as it was.
Result copy_with_times(const QString& source, const QString& target, const Progress& progress = {},
    const std::atomic<bool>* cancel = nullptr);

// Tests slow the copy down or act in its middle: the hook runs on the copying thread before each
// chunk with the bytes written so far. An empty function removes it.
using ChunkHook = std::function<void(qint64 done)>;
void set_chunk_hook(ChunkHook hook);

} // namespace video_copy
