/*
 * Builds every path of a project folder by joining a fixed relative name onto `project_path` with
 * QDir::filePath, so each result keeps the relative or absolute form `project_path` was given in.
 * ensure_directories creates the folders those same getters name, and display_title picks the
 * first non-blank title. input_in_own_folder compares canonical (link-resolved) paths, so a video
 * reached through a link or lying outside `input` is rejected.
 */
#include "core/model/Project.h"

#include <QDir>
#include <QFileInfo>

#include "core/base/Errors.h"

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

QString Project::display_title(const QString& language) const
{
    const bool english = language == QLatin1String("en");
    // Any language other than "en" reads the Spanish title first. Trimming makes a title of only
    // spaces count as empty.
    QString text = (english ? project_metadata.title.en : project_metadata.title.es).trimmed();
    if (text.isEmpty())
        text = (english ? project_metadata.title.es : project_metadata.title.en).trimmed();
    return text.isEmpty() ? name : text;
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
    for (const QString& dir : {input_dir(), cache_dir(), thumbs_dir(), exports_dir(), logs_dir()}) {
        // mkpath accepts a folder that already exists. The first folder that fails stops the loop,
        // and the folders made before it stay.
        if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
            throw RuntimeError(QStringLiteral("No se pudo crear la carpeta %1").arg(dir));
    }
}

bool Project::input_in_own_folder() const
{
    const QFileInfo folder(input_dir());
    const QString project_canonical = QFileInfo(project_path).canonicalFilePath();
    // canonicalFilePath is empty when the project folder does not exist, so nothing can be
    // compared.
    if (folder.isSymLink() || project_canonical.isEmpty())
        return false;
    // Built from the canonical project path, so it can be compared with the canonical paths below.
    const QString expected = QDir(project_canonical).filePath(QStringLiteral("input"));
    const QFileInfo video(input_path);
    const QString name = video.fileName();
    // An empty name comes from a path ending in a separator.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || video.isSymLink())
        return false;
    // An existing video must be a regular file whose resolved folder is exactly `input`. A file in
    // a subfolder of `input` fails.
    if (video.exists())
        return video.isFile() && QFileInfo(video.canonicalFilePath()).absolutePath() == expected;
    // The video is missing, but its folder exists: that folder, resolved, must be `input`.
    const QString parent = QFileInfo(video.absolutePath()).canonicalFilePath();
    if (!parent.isEmpty())
        return parent == expected;
    // The `input` folder itself is missing, so the cleaned absolute paths are compared as text
    // instead.
    return QDir::cleanPath(video.absolutePath()) == QDir::cleanPath(folder.absoluteFilePath());
}
