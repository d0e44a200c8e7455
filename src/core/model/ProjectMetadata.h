#pragma once

#include <QDateTime>
#include <QString>

// The bilingual descriptive block of a project: what the open-project dialog shows.
struct ProjectMetadata {
    struct Text {
        QString es;
        QString en;
        friend bool operator==(const Text&, const Text&) = default;
    };

    Text title;
    Text description;
    QString source_file;
    QString created_at;
    QString updated_at;

    // The block a project made from `input_path` starts with: the file's name as title, a
    // "created from" description, both times `now`.
    static ProjectMetadata make_default(const QString& input_path, const QString& project_name, const QDateTime& now);

    // The stored block completed against the defaults: a missing (empty) text in one language
    // takes the other language's, then the default; `created_at` is kept or set to `now`;
    // `updated_at` is always `now`.
    static ProjectMetadata normalized(const ProjectMetadata& stored, const QString& input_path,
        const QString& project_name, const QDateTime& now);

    // Local date and time to the second, without zone: 2025-01-31T14:05:09.
    static QString timestamp(const QDateTime& moment);

    friend bool operator==(const ProjectMetadata&, const ProjectMetadata&) = default;
};
