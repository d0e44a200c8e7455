/*
 * Answers the run-mode and folder questions by fresh detection on each call, except for what a
 * test override replaces. The override lives in one function-local optional guarded by one
 * function-local mutex. current_override copies it under the lock, so each query works on a
 * snapshot and holds no lock while it touches the file system. set_override takes effect for every
 * later call and clear_override returns to real detection.
 */
#include "core/platform/Runtime.h"

#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace runtime {
namespace {

std::mutex& override_mutex()
{
    // Function-local statics are built on first use, so a call during static initialisation of
    // another file still finds a valid mutex.
    static std::mutex mutex;
    return mutex;
}

std::optional<Override>& forced_layout()
{
    static std::optional<Override> forced;
    return forced;
}

Override current_override()
{
    std::lock_guard lock(override_mutex());
    // With no override set, this yields an Override with every field unset, meaning the real
    // answer for all three.
    return forced_layout().value_or(Override{});
}

// Absolute with links and dot segments resolved; a folder that does not exist keeps its
// cleaned absolute form.
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool real_is_packaged()
{
    const QString dir = executable_dir();
    // The empty check matters: QDir with an empty path means the current directory, so the marker
    // would otherwise be looked for there.
    return !dir.isEmpty() && QFileInfo::exists(QDir(dir).filePath(packaged_marker_name()));
}

} // namespace

QString packaged_marker_name()
{
    return QStringLiteral("tavello.packaged");
}

QString executable_dir()
{
    QString file;
    // applicationFilePath needs an application object; before one exists, Linux falls back to the
    // process's own executable link.
    if (QCoreApplication::instance())
        file = QCoreApplication::applicationFilePath();
#ifdef Q_OS_LINUX
    if (file.isEmpty())
        file = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#endif
    if (file.isEmpty())
        return QString();
    return resolved(QFileInfo(file).absolutePath());
}

bool is_packaged()
{
    const Override forced = current_override();
    // value_or evaluates its argument first, so the marker is looked up even when the mode is
    // forced.
    return forced.packaged.value_or(real_is_packaged());
}

QString get_base_dir()
{
    const Override forced = current_override();
    // A forced base folder wins in either mode, ahead of the mode check.
    if (forced.base_dir)
        return resolved(*forced.base_dir);
    const bool packaged = forced.packaged.value_or(real_is_packaged());
    if (packaged)
        return executable_dir();
    // Development: the source root, the folder that holds `src`.
    return resolved(QStringLiteral(TAVELLO_SOURCE_ROOT));
}

std::optional<QString> get_temp_dir()
{
    const Override forced = current_override();
    const bool packaged = forced.packaged.value_or(real_is_packaged());
    if (!packaged)
        return std::nullopt;
    if (forced.resource_dir) {
        // An empty forced text is the way a test says "no resource folder", which resource_path
        // turns into RuntimeError.
        if (forced.resource_dir->isEmpty())
            return std::nullopt;
        return resolved(*forced.resource_dir);
    }
    // The installed data files lie beside the executable: the resource folder is the base folder.
    const QString dir = forced.base_dir ? resolved(*forced.base_dir) : executable_dir();
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
}

void set_override(const Override& forced)
{
    std::lock_guard lock(override_mutex());
    // Replaces the whole override; fields left unset in the new one go back to real detection even
    // if an earlier override set them.
    forced_layout() = forced;
}

void clear_override()
{
    std::lock_guard lock(override_mutex());
    forced_layout().reset();
}

} // namespace runtime
