/*
 * Builds and repairs a project's bilingual descriptive block. make_default derives the title and
 * the descriptions from the input file's name. normalized fills each empty field of a stored block
 * from such a default through completed, and stamps `updated_at` anew. timestamp gives both times
 * one fixed text form.
 */
#include "core/model/ProjectMetadata.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString file_name(const QString& path)
{
    // cleanPath drops a trailing separator first, so "dir/clip.mp4/" still yields "clip.mp4".
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// The name without its last extension; a name that starts with its only dot keeps it whole.
QString file_stem(const QString& path)
{
    const QString name = file_name(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "clip.mp4" gives "clip" and "a.b.c" gives "a.b". ".hidden" (dot at 0) and "name." (dot last)
    // stay whole.
    if (dot > 0 && dot < name.size() - 1)
        return name.left(dot);
    return name;
}

ProjectMetadata::Text completed(const ProjectMetadata::Text& stored, const ProjectMetadata::Text& fallback)
{
    ProjectMetadata::Text text;
    // Order: the same language, then the other stored language, then the default. Stored {es "",
    // en "Trip"} gives es "Trip".
    text.es = !stored.es.isEmpty() ? stored.es : !stored.en.isEmpty() ? stored.en : fallback.es;
    text.en = !stored.en.isEmpty() ? stored.en : !stored.es.isEmpty() ? stored.es : fallback.en;
    return text;
}

} // namespace

ProjectMetadata ProjectMetadata::make_default(const QString& input_path, const QString& project_name, const QDateTime& now)
{
    const QString source = file_name(input_path);
    QString title = file_stem(input_path);
    // An empty input path leaves no stem, so the project's name becomes the title.
    if (title.isEmpty())
        title = project_name;
    ProjectMetadata block;
    block.title = {title, title};
    // With an empty source name, both descriptions end right after "archivo " / "file ".
    block.description = {QStringLiteral("Creado desde el archivo ") + source, QStringLiteral("Created from file ") + source};
    block.source_file = source;
    block.created_at = timestamp(now);
    block.updated_at = block.created_at;
    return block;
}

ProjectMetadata ProjectMetadata::normalized(const ProjectMetadata& stored, const QString& input_path,
    const QString& project_name, const QDateTime& now)
{
    const ProjectMetadata fallback = make_default(input_path, project_name, now);
    ProjectMetadata block;
    block.title = completed(stored.title, fallback.title);
    block.description = completed(stored.description, fallback.description);
    block.source_file = !stored.source_file.isEmpty() ? stored.source_file : fallback.source_file;
    // A stored creation time is kept as it is, whatever its form. The fallback's own `created_at`
    // is not used.
    block.created_at = !stored.created_at.isEmpty() ? stored.created_at : timestamp(now);
    block.updated_at = timestamp(now);
    return block;
}

QString ProjectMetadata::timestamp(const QDateTime& moment)
{
    // The quoted 'T' is literal text. The moment is written in its own time spec, with no zone and
    // no milliseconds.
    return moment.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}
