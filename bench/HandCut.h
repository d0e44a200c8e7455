#pragma once

// The ffmpeg commands of an exact cut as a person would run them by hand: one input-seek clip
// per range (re-encoded whole), then the join. The benchmarks time the cut job against these.

#include <vector>

#include <QDir>
#include <QString>
#include <QStringList>

#include "core/jobs/CutWorker.h"
#include "core/media/commands/CutCommands.h"

namespace handcut {

struct Commands {
    std::vector<QStringList> clips;  // one per range, in order
    QString list_path;               // the concat list the join reads
    QString list_text;               // what it holds
    QStringList join;                // the join, run in any folder (the list path is absolute)
};

inline Commands commands(const QString& ffmpeg, const QString& input, const std::vector<Clip>& ranges,
    const QString& work, const QString& output)
{
    Commands made;
    QStringList lines;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const auto [start, end] = ranges[i];
        const QString clip = QDir(work).filePath(QStringLiteral("segment_%1.mkv").arg(i + 1, 3, 10, QLatin1Char('0')));
        made.clips.push_back(cut_commands::exact_clip(
            {.ffmpeg = ffmpeg, .input = input, .start = start, .length = end - start, .output = clip}));
        lines << cut_commands::concat_entry(clip);
    }
    made.list_path = QDir(work).filePath(QStringLiteral("concat_list.txt"));
    made.list_text = lines.join(QLatin1Char('\n'));
    made.join = cut_commands::join({.ffmpeg = ffmpeg, .list = made.list_path, .output = output});
    return made;
}

}  // namespace handcut
