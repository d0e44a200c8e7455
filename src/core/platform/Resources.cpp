/*
 * Turns a resource path such as "ui/assets/x.png" into an absolute path of a file that exists. The
 * run mode and base folders come from runtime on every call, so a test override applies at once.
 * resource_path resolves the joined path, logs where it looked and throws when nothing is there.
 * The two getters are fixed resource paths passed through it.
 */
#include "core/platform/Resources.h"

#include <QDir>
#include <QFileInfo>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/platform/Runtime.h"

namespace {

// Absolute, with links and dot segments resolved as far as the path exists.
QString resolved(const QString& path)
{
    // canonicalFilePath is empty for a path that does not exist, so the cleaned absolute form is
    // used instead and the not-found message still shows a full location.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

QString resource_path(const QString& relative_path)
{
    Log& log = get_logger();
    const bool packaged = runtime::is_packaged();

    QString base_path;
    QString joined;
    if (packaged) {
        // Absent in packaged mode when the override gives an empty resource folder or the
        // executable's folder cannot be told.
        const std::optional<QString> resources = runtime::get_temp_dir();
        if (!resources) {
            const QString message =
                QStringLiteral("resource_path: Modo empaquetado activo pero la carpeta de recursos no está disponible");
            log.error(message);
            throw RuntimeError(message);
        }
        base_path = *resources;
        log.debug(QStringLiteral("resource_path: Modo empaquetado, usando carpeta de recursos: ") + base_path);
        joined = QDir(base_path).filePath(relative_path);
    } else {
        base_path = runtime::get_base_dir();
        log.debug(QStringLiteral("resource_path: Modo desarrollo, usando base_dir: ") + base_path);
        // Example in development: "ui/assets/x.png" becomes "<base>/src/ui/assets/x.png", while
        // "tools/x" stays "<base>/tools/x"; the prefix is matched case-sensitively with a forward
        // slash.
        const bool interface_file = relative_path.startsWith(QLatin1String("ui/"));
        joined = interface_file ? QDir(base_path).filePath(QStringLiteral("src/") + relative_path)
                                : QDir(base_path).filePath(relative_path);
    }

    const QString path = resolved(joined);
    log.debug(QStringLiteral("resource_path: Buscando recurso en: ") + path);

    // exists follows links, so a dangling link counts as missing and throws here.
    if (!QFileInfo::exists(path)) {
        const QString message = QStringLiteral("Recurso no encontrado: ") + relative_path
            + QStringLiteral("\nRuta buscada: ") + path + QStringLiteral("\nModo empaquetado: ")
            + (packaged ? QStringLiteral("True") : QStringLiteral("False")) + QStringLiteral("\nBase path: ")
            + base_path;
        log.error(message);
        throw FileNotFoundError(message);
    }
    log.debug(QStringLiteral("resource_path: Recurso encontrado en: ") + path);
    return path;
}

// Throws what resource_path throws; callers get no fallback path.
QString get_app_icon_path()
{
    return resource_path(QStringLiteral("ui/assets/tavello_logo.png"));
}

QString get_brs_logo_path()
{
    return resource_path(QStringLiteral("ui/assets/logoBRS.png"));
}
