#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "core/media/Clip.h"

// The names of the files that exported clips become. A pattern holds the words {project}, {n},
// {start} and {end}: the project's name, the clip's number (1-based, as many digits as the
// count needs), and where it starts and ends in the video ("1m05.5s", "1h02m03s"). Whatever the
// pattern and the project's name hold, a name stays one plain file name: separators, control
// characters and the characters other systems refuse become "_", and leading dots go.
namespace clip_names {

inline constexpr auto default_pattern = "{project}_{n}_{start}-{end}";

// "12.48s", "1m05s", "1h02m03.25s": minutes and hours only when there are any, hundredths only
// when not whole.
QString time_text(double seconds);

// The file name (with ".{container}") for clip `number` of `count` lying from `start` to `end`.
QString file_name(const QString& pattern, const QString& project, int number, int count, double start, double end,
    const QString& container);

// The names for `clips` in order: one per clip, or one for them all (numbered 1, from the first
// clip's start to the last one's end).
QStringList file_names(const QString& pattern, const QString& project, const std::vector<Clip>& clips, bool one_file,
    const QString& container);

// `names` made unique in `folder`: a name taken there or earlier in the list gets "_2", "_3", ...
// before its extension.
QStringList unique_in(const QString& folder, const QStringList& names);

}  // namespace clip_names
