#include "core/media/ToolDiscovery.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/platform/Platform.h"
#include "core/platform/Runtime.h"

namespace {

// Absolute with links and dot segments resolved; a path that does not exist keeps its cleaned
// absolute form, so the error message can list it.
QString resolved_path(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Looks for one tool in its fixed places; `label` is how the messages name it ("FFmpeg" or
// "ffprobe").
QString find_tool(const QString& tool, const QString& label)
{
    const QString base_dir = runtime::get_base_dir();
    const QString file_name = platform::executable_name(tool);
    const QString bundled = QStringLiteral("tools/ffmpeg/bin/") + file_name;

    QStringList candidates;
    if (runtime::is_packaged()) {
        if (const auto resource_dir = runtime::get_temp_dir())
            candidates << QDir(*resource_dir).filePath(bundled);
    }
    const QDir base(base_dir);
    candidates << base.filePath(bundled) << base.filePath(QStringLiteral("ffmpeg/") + file_name) << base.filePath(file_name);

    QStringList locations;
    for (const QString& candidate : std::as_const(candidates)) {
        const QString path = resolved_path(candidate);
        if (QFileInfo::exists(path)) {
            get_logger().debug(label + QStringLiteral(" encontrado en: ") + path);
            return path;
        }
        locations << QStringLiteral("  - ") + path;
    }

    const QString message = label + QStringLiteral(" no encontrado en ninguna de las ubicaciones buscadas:\n")
        + QStringLiteral("Directorio base: ") + base_dir + QStringLiteral("\n\nUbicaciones buscadas:\n")
        + locations.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + label
        + QStringLiteral(" debe estar embebido en tools/ffmpeg/bin/ para funcionar correctamente.");
    get_logger().error(message);
    throw FileNotFoundError(message);
}

} // namespace

namespace tool_discovery {

QString ffmpeg_path()
{
    return find_tool(QStringLiteral("ffmpeg"), QStringLiteral("FFmpeg"));
}

QString ffprobe_path()
{
    return find_tool(QStringLiteral("ffprobe"), QStringLiteral("ffprobe"));
}

QString ffmpeg_bin_dir()
{
    return QFileInfo(ffmpeg_path()).absolutePath();
}

} // namespace tool_discovery
