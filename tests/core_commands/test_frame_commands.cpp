/*
 * Checks the exact ffmpeg argument lists that FrameCommands::still_frame builds for one JPEG
 * still. Each golden case is written as a single space-separated text, and tool_line puts the
 * ffmpeg path in front of it before it is compared with the builder's list. A second test checks
 * that paths holding spaces stay single arguments.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QString>
#include <QStringList>

#include "core/media/FFmpeg.h"
#include "core/media/commands/FrameCommands.h"

// Readable argument lists in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The expected list: the tool, then the arguments written as one space-separated text.
QStringList tool_line(const QString& arguments)
{
    // Splitting on single spaces is exact only because no expected argument here holds a space;
    // the quoted scale expressions contain none, so each stays one piece. The tool path comes
    // first, so every golden line follows whatever FFmpeg::get_ffmpeg_path returns.
    return QStringList{FFmpeg::get_ffmpeg_path()} + arguments.split(QLatin1Char(' '));
}

} // namespace

TEST(FrameCommands, StillFrameGoldenLines)
{
    struct Case {
        const char* name;
        StillFrameOptions options;
        QString expected;
    };
    const QString in = QStringLiteral("/media/in.mp4");
    const QString out = QStringLiteral("/tmp/frame_0.jpg");
    // The cases cover several things. The default time 0 is written as 0.0. 12.3 - 10.1 is not
    // exact in binary and must appear as 2.200000000000001, not rounded. 5e-05 must be written as
    // 0.00005. The filter graph comes after -q:v. max_size becomes a scale that only shrinks and
    // keeps sides even. Light mode adds single-thread and no-audio/subtitle/data options and
    // appends the scale after the given filters.
    const Case cases[] = {
        {"plain still at the start", {.input_path = in, .output_path = out},
            QStringLiteral("-y -ss 0.0 -i /media/in.mp4 -vframes 1 -q:v 2 /tmp/frame_0.jpg")},
        {"time in shortest exact form",
            {.input_path = in, .output_path = out, .time = 12.3 - 10.1},
            QStringLiteral("-y -ss 2.200000000000001 -i /media/in.mp4 -vframes 1 -q:v 2 /tmp/frame_0.jpg")},
        {"tiny time never in exponent form", {.input_path = in, .output_path = out, .time = 5e-05},
            QStringLiteral("-y -ss 0.00005 -i /media/in.mp4 -vframes 1 -q:v 2 /tmp/frame_0.jpg")},
        {"filter graph after the quality",
            {.input_path = in, .output_path = out, .time = 4.0, .filtergraph = QStringLiteral("crop=100:100:0:0,eq=contrast=1.2")},
            QStringLiteral("-y -ss 4.0 -i /media/in.mp4 -vframes 1 -q:v 2 -vf crop=100:100:0:0,eq=contrast=1.2 /tmp/frame_0.jpg")},
        {"size alone",
            {.input_path = in, .output_path = out, .max_size = frame_geometry::Size{320, 180}, .jpeg_quality = 5},
            QStringLiteral("-y -ss 0.0 -i /media/in.mp4 -vframes 1 -q:v 5 -vf "
                           "scale=w='min(iw,320)':h='min(ih,180)':force_original_aspect_ratio=decrease:force_divisible_by=2 "
                           "/tmp/frame_0.jpg")},
        {"light still beside other work: filters first, the size last",
            {.input_path = in, .output_path = out, .time = 1.5, .filtergraph = QStringLiteral("hqdn3d=4.0:3.0:6.0:4.5"),
                .max_size = frame_geometry::Size{800, 450}, .light = true},
            QStringLiteral("-y -threads 1 -an -sn -dn -ss 1.5 -i /media/in.mp4 -filter_threads 1 -vframes 1 -q:v 2 -vf "
                           "hqdn3d=4.0:3.0:6.0:4.5,scale=w='min(iw,800)':h='min(ih,450)':force_original_aspect_ratio=decrease:"
                           "force_divisible_by=2 /tmp/frame_0.jpg")},
    };
    // The case name goes into each failure so a mismatch points at its case; PrintTo above prints
    // both lists as quoted texts.
    for (const Case& c : cases)
        EXPECT_EQ(FrameCommands::still_frame(c.options), tool_line(c.expected)) << c.name;
}

TEST(FrameCommands, PathsWithSpacesStayOneArgument)
{
    // tool_line cannot express arguments with spaces, so this test checks membership and the last
    // argument instead of a whole golden line.
    const QStringList cmd = FrameCommands::still_frame(
        {.input_path = QStringLiteral("/my videos/a b.mp4"), .output_path = QStringLiteral("/tmp/x y/f.jpg")});
    EXPECT_TRUE(cmd.contains(QStringLiteral("/my videos/a b.mp4")));
    EXPECT_EQ(cmd.last(), QStringLiteral("/tmp/x y/f.jpg"));
}
