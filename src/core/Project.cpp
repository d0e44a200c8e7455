/*
 * Derives each fixed subfolder and the project file from project_path, and creates the folders
 * when asked.
 */
#include "core/Project.h"

#include <QDir>
#include <QFileInfo>

#include "core/Errors.h"

QString Project::input_dir() const
{
    return QDir(project_path).filePath(QStringLiteral("input"));
}

QString Project::cache_dir() const
{
    return QDir(project_path).filePath(QStringLiteral("cache"));
}

QString Project::thumbs_dir() const
{
    return QDir(project_path).filePath(QStringLiteral("cache/thumbs"));
}

QString Project::exports_dir() const
{
    return QDir(project_path).filePath(QStringLiteral("exports"));
}

QString Project::logs_dir() const
{
    return QDir(project_path).filePath(QStringLiteral("logs"));
}

QString Project::project_file() const
{
    return QDir(project_path).filePath(QStringLiteral("project.json"));
}

void Project::ensure_directories() const
{
    // mkpath also creates missing parents and accepts folders that already exist. The isDir check
    // catches a file that already occupies one of the names.
    for (const QString& dir : {input_dir(), cache_dir(), thumbs_dir(), exports_dir(), logs_dir()}) {
        // The first folder that cannot be made throws RuntimeError, and any later folders in the
        // list are not attempted.
        if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
            throw RuntimeError(QStringLiteral("No se pudo crear la carpeta %1").arg(dir));
    }
}
