/*
 * Makes the file names of exported clips. A pattern's placeholders are filled with the project, a
 * zero-padded number and the clip's start and end written by time_text. The result is cleaned of
 * characters file systems refuse. unique_in then renames any name that clashes with an earlier one
 * in the list or with a file already in the folder.
 */
#include "core/model/ClipNames.h"

#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace clip_names {

namespace {

// Control characters, DEL and the refused characters become '_', then leading and trailing dots
// and spaces are trimmed; a name of only dots becomes empty, which file_name replaces.
QString plain(QString name)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || refused.contains(c))
            c = QLatin1Char('_');
    }
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return name;
}

}  // namespace

QString time_text(double seconds)
{
    // Rounding to hundredths first carries over: 59.999 becomes 6000 hundredths, so "1m00s" rather
    // than a fraction past 59. A negative time is clamped to "0s".
    const long long hundredths = std::llround(std::max(seconds, 0.0) * 100.0);
    const long long whole = hundredths / 100;
    const long long rest = hundredths % 100;
    const long long hours = whole / 3600;
    const long long minutes = whole / 60 % 60;
    const long long secs = whole % 60;
    QString text;
    if (hours > 0)
        text += QStringLiteral("%1h").arg(hours);
    if (hours > 0 || minutes > 0)
        text += QStringLiteral("%1m").arg(minutes, hours > 0 ? 2 : 1, 10, QLatin1Char('0'));
    text += QStringLiteral("%1").arg(secs, hours > 0 || minutes > 0 ? 2 : 1, 10, QLatin1Char('0'));
    if (rest > 0) {
        QString fraction = QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
        if (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        text += QLatin1Char('.') + fraction;
    }
    return text + QLatin1Char('s');
}

QString file_name(const QString& pattern, const QString& project, int number, int count, double start, double end,
    const QString& container)
{
    // The number's width follows the count: with 12 clips, clip 3 is "03"; a count of 0 is treated
    // as 1.
    const int digits = static_cast<int>(QString::number(std::max(count, 1)).size());
    QString name = pattern;
    name.replace(QStringLiteral("{project}"), project)
        .replace(QStringLiteral("{n}"), QStringLiteral("%1").arg(number, digits, 10, QLatin1Char('0')))
        .replace(QStringLiteral("{start}"), time_text(start))
        .replace(QStringLiteral("{end}"), time_text(end));
    name = plain(name);
    // A name that cleans down to nothing falls back to "clip_" and the padded number.
    if (name.isEmpty())
        name = QStringLiteral("clip_%1").arg(number, digits, 10, QLatin1Char('0'));
    return name + QLatin1Char('.') + container;
}

QStringList file_names(const QString& pattern, const QString& project, const std::vector<Clip>& clips, bool one_file,
    const QString& container)
{
    QStringList names;
    if (clips.empty())
        return names;
    // One file gets number 1 and spans from the first clip's start to the last clip's end.
    if (one_file)
        return {file_name(pattern, project, 1, 1, clips.front().first, clips.back().second, container)};
    const int count = static_cast<int>(clips.size());
    for (int i = 0; i < count; ++i) {
        const Clip& clip = clips[static_cast<std::size_t>(i)];
        names << file_name(pattern, project, i + 1, count, clip.first, clip.second, container);
    }
    return names;
}

QStringList unique_in(const QString& folder, const QStringList& names)
{
    const QDir dir(folder);
    QSet<QString> taken;
    QStringList unique;
    for (const QString& name : names) {
        const QFileInfo info(name);
        const QString stem = info.completeBaseName();
        const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        QString candidate = name;
        // Names are compared lowercased, so case-only differences clash. isSymLink also catches a
        // link whose target is missing, which exists() reports as absent. "a.mp4" taken gives
        // "a_2.mp4", then "a_3.mp4"; "x.tar.gz" gives "x.tar_2.gz".
        for (int k = 2; taken.contains(candidate.toLower()) || QFileInfo::exists(dir.filePath(candidate))
             || QFileInfo(dir.filePath(candidate)).isSymLink();
             ++k)
            candidate = QStringLiteral("%1_%2%3").arg(stem).arg(k).arg(suffix);
        taken.insert(candidate.toLower());
        unique << candidate;
    }
    return unique;
}

}  // namespace clip_names
