/*
 * Copies a video into a project by writing a temporary beside the target and swapping it in, so
 * the target is either left as it was or replaced by a complete copy. copy_with_times reads the
 * source in chunk_bytes pieces into a newly created temporary, reporting progress and checking a
 * cancel flag and the hook between chunks. It then forces the data to disk, carries over the
 * source's modification time and permission bits, and replaces the target atomically. The hook is
 * process-wide state guarded by a mutex, and each copy takes its own snapshot when it starts. The
 * folder's job lock is held throughout, so a start-up sweep by another run keeps the temporary.
 */
#include "core/store/VideoCopy.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include "core/base/Errors.h"
#include "core/platform/Platform.h"
#include "core/store/FileReplace.h"
#include "core/store/Temporaries.h"

namespace video_copy {
namespace {

std::mutex& hook_mutex()
{
    static std::mutex mutex;
    return mutex;
}

ChunkHook& chunk_hook()
{
    // Built on first use and read or written only under hook_mutex.
    static ChunkHook hook;
    return hook;
}

ChunkHook current_hook()
{
    const std::lock_guard lock(hook_mutex());
    // A copy taken under the mutex, so a set_chunk_hook call during a copy does not change a copy
    // already running.
    return chunk_hook();
}

// Modification time and permission bits of `source`, given to `target`.
void copy_times(const QString& source, const QString& target)
{
    const std::filesystem::path from = platform::to_fs_path(source);
    const std::filesystem::path to = platform::to_fs_path(target);
    std::error_code error;
    // Each step runs only if every earlier step succeeded, and the first failure is thrown.
    const auto mtime = std::filesystem::last_write_time(from, error);
    if (!error)
        std::filesystem::last_write_time(to, mtime, error);
    if (!error) {
        const auto permissions = std::filesystem::status(from, error).permissions();
        if (!error)
            std::filesystem::permissions(to, permissions, std::filesystem::perm_options::replace, error);
    }
    if (error)
        throw RuntimeError(QString::fromLocal8Bit(error.message()));
}

} // namespace

void set_chunk_hook(ChunkHook hook)
{
    const std::lock_guard lock(hook_mutex());
    chunk_hook() = std::move(hook);
}

Result copy_with_times(
    const QString& source, const QString& target, const Progress& progress, const std::atomic<bool>* cancel)
{
    const auto failure = [&source, &target](const QString& reason) {
        return RuntimeError(QStringLiteral("No se pudo copiar el video %1 a %2: %3").arg(source, target, reason));
    };
    const ChunkHook hook = current_hook();
    // The temporary takes the target's extension and gets a counter when its name would equal the
    // target's.
    const QString temporary = temporaries::path_beside(target, QString::fromLatin1(temporary_base));

    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throw failure(input.errorString());
    // The size at open; a source that yields fewer bytes than this is treated as cut short below.
    const qint64 total = input.size();

    // Held while the temporary exists: the clean-up at another start leaves a live copy alone.
    const temporaries::JobLock folder_lock(QFileInfo(temporary).absolutePath());
    // A temporary left by an earlier run is removed; the new one is created, never reopened.
    remove_without_following_links(temporary);
    QFile output(temporary);
    // NewOnly fails if anything still exists under that name (for instance when the removal above
    // failed), so an existing file or link is never written into.
    if (!output.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        throw failure(output.errorString());

    bool kept = false;
    // After the swap the temporary has become the target, so kept stops the target from being
    // removed.
    const auto discard = [&output, &temporary, &kept] {
        if (kept)
            return;
        output.close();
        remove_without_following_links(temporary);
    };
    try {
        qint64 done = 0;
        if (progress)
            progress(done, total);
        QByteArray buffer(static_cast<qsizetype>(chunk_bytes), Qt::Uninitialized);
        for (;;) {
            // Called before every read, including the last one, which finds the end of the source.
            if (hook)
                hook(done);
            if (cancel && cancel->load()) {
                // On cancel the temporary is removed and the target is left untouched.
                discard();
                return Result::cancelled;
            }
            const qint64 read = input.read(buffer.data(), chunk_bytes);
            if (read < 0)
                throw failure(input.errorString());
            if (read == 0)
                break;
            if (output.write(buffer.constData(), read) != read)
                throw failure(output.errorString());
            done += read;
            if (progress)
                progress(done, std::max(total, done));
        }
        // A source that ends early (a stick pulled out, a file cut short meanwhile) gives no
        // project with half a video.
        if (done < total)
            throw failure(
                QStringLiteral("el video de origen terminó antes de tiempo (%1 de %2 bytes)").arg(done).arg(total));

        QString reason;
        if (!platform::sync_file(output, &reason))
            throw failure(reason);
        output.close();
        // Closing may report a write failure that did not show during the writes.
        if (output.error() != QFileDevice::NoError)
            throw failure(output.errorString());
        try {
            // Done after the file is closed, so that no later write changes the modification time
            // just copied.
            copy_times(source, temporary);
        } catch (const RuntimeError& e) {
            throw failure(e.message());
        }
        if (replace_file_atomically(temporary, target, &reason) != ReplaceStatus::replaced)
            throw failure(reason);
        kept = true;
    } catch (...) {
        discard();
        throw;
    }
    return Result::copied;
}

} // namespace video_copy
