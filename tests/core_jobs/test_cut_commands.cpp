// The cut job's command lines, argument by argument, and the smart cut's decisions on
// hand-written packet layouts.

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "core/media/EncoderPolicy.h"
#include "core/media/SmartCut.h"
#include "core/media/commands/CutCommands.h"

namespace {

// Splits on single spaces and drops empty pieces, so a doubled space in a literal adds no empty
// argument. As a result, no expected argument in these tables can contain a space.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Each case holds the list a cut_commands builder returned, the golden list it must equal, and a
// name that SCOPED_TRACE attaches to any failure.
struct CommandCase {
    const char* name;
    QStringList built;
    QStringList expected;
};

}  // namespace

// Each builder is called with designated initializers, so options left out keep their defaults.
// The expected lists show which flags appear only when an option is set.
TEST(CutCommands, GoldenArgumentLists)
{
    // Stands where the ffmpeg program path goes. It is the first argument of every expected list.
    const QString ff = QStringLiteral("ff");
    // The goldens show several rules. Numbers print as given: 2.200000000000001 keeps every digit
    // and 4.0 keeps its ".0". The filter words "scale=640:480 setsar=1" become one "-vf" joined by
    // commas. With pre_seek 11.0 and start 14.5, the input seeks to 11.0 and the output seeks the
    // remaining 3.5. The lossless picture and smart middle copies both use "-output_ts_offset
    // 10.0", whether the seek is 10.6309 or 2.02. Leaving out from/to drops "-ss", "-copypriorss"
    // and "-to". The drop_subtitles option adds "-sn".
    const CommandCase cases[] = {
        {"exact clip, plain", cut_commands::exact_clip({.ffmpeg = ff, .input = QStringLiteral("in.mp4"), .start = 4.0,
                                  .length = 2.200000000000001, .output = QStringLiteral("c.mkv")}),
            words("ff -y -ss 4.0 -i in.mp4 -t 2.200000000000001 -map 0:v:0 -map 0:a? -c:v libx264 -preset medium "
                  "-crf 18 -pix_fmt yuv420p -fps_mode passthrough -enc_time_base:v -1 -c:a pcm_s16le c.mkv")},
        {"exact clip, input options, filters and subtitles",
            cut_commands::exact_clip({.ffmpeg = ff, .input = QStringLiteral("in.avi"), .start = 0.5, .length = 1.0,
                .input_options = words("-fflags +genpts"), .filters = words("scale=640:480 setsar=1"),
                .subtitle_maps = words("-map 0:s:1"), .output = QStringLiteral("c.mkv")}),
            words("ff -y -fflags +genpts -ss 0.5 -i in.avi -t 1.0 -map 0:v:0 -map 0:a? -map 0:s:1 "
                  "-vf scale=640:480,setsar=1 -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p "
                  "-fps_mode passthrough -enc_time_base:v -1 -c:a pcm_s16le -c:s srt c.mkv")},
        {"exact clip from a container without an index", cut_commands::exact_clip({.ffmpeg = ff,
                .input = QStringLiteral("in.ts"), .start = 14.5, .pre_seek = 11.0, .length = 2.0,
                .output = QStringLiteral("c.mkv")}),
            words("ff -y -ss 11.0 -i in.ts -ss 3.5 -t 2.0 -map 0:v:0 -map 0:a? -c:v libx264 -preset medium "
                  "-crf 18 -pix_fmt yuv420p -fps_mode passthrough -enc_time_base:v -1 -c:a pcm_s16le c.mkv")},
        {"lossless pictures", cut_commands::lossless_video({.ffmpeg = ff, .input = QStringLiteral("in.mkv"),
                                  .seek = 10.6309, .frames = 90, .output = QStringLiteral("v.mkv")}),
            words("ff -y -copyts -seek_timestamp 1 -ss 10.6309 -i in.mkv -map 0:v:0 -frames:v 90 -c copy -output_ts_offset 10.0 "
                  "-f matroska v.mkv")},
        {"lossless sound between two times", cut_commands::lossless_sound({.ffmpeg = ff, .input = QStringLiteral("in.mp4"),
                                                 .from = 9.99, .to = 13.49, .output = QStringLiteral("s.mkv")}),
            words("ff -y -copyts -seek_timestamp 1 -ss 9.99 -i in.mp4 -map 0:a? -map 0:s? -c copy -copypriorss 0 "
                  "-to 13.49 -f matroska s.mkv")},
        {"lossless sound from the start to the end", cut_commands::lossless_sound({.ffmpeg = ff,
                                                         .input = QStringLiteral("in.mp4"), .output = QStringLiteral("s.mkv")}),
            words("ff -y -copyts -seek_timestamp 1 -i in.mp4 -map 0:a? -map 0:s? -c copy -f matroska s.mkv")},
        {"lossless join with sound", cut_commands::lossless_join({.ffmpeg = ff, .video_list = QStringLiteral("v.txt"),
                                         .sound_list = QStringLiteral("s.txt"), .output = QStringLiteral("o.mov")}),
            words("ff -y -f concat -safe 0 -i v.txt -f concat -safe 0 -i s.txt -map 0:v -map 1 -c copy o.mov")},
        {"join, sound encoded once", cut_commands::join({.ffmpeg = ff, .list = QStringLiteral("l.txt"),
                                         .output = QStringLiteral("/p/out.mp4")}),
            words("ff -y -f concat -safe 0 -i l.txt -map 0 -c:v copy -c:a aac -b:a 192k /p/out.mp4")},
        {"join with subtitles", cut_commands::join({.ffmpeg = ff, .list = QStringLiteral("l.txt"),
                                    .subtitle_codec = QStringLiteral("mov_text"), .output = QStringLiteral("o.mp4")}),
            words("ff -y -f concat -safe 0 -i l.txt -map 0 -c:v copy -c:a aac -b:a 192k -c:s mov_text o.mp4")},
        {"join dropping subtitles", cut_commands::join({.ffmpeg = ff, .list = QStringLiteral("l.txt"),
                                        .drop_subtitles = true, .output = QStringLiteral("o.webm")}),
            words("ff -y -f concat -safe 0 -i l.txt -map 0 -c:v copy -c:a aac -b:a 192k -sn o.webm")},
        {"smart edge", cut_commands::smart_edge({.ffmpeg = ff, .input = QStringLiteral("in.mp4"), .start = 1.3,
                           .frames = 21, .encoder = words("-c:v libx264 -bf 3"), .output = QStringLiteral("p.ts")}),
            words("ff -y -ss 1.3 -i in.mp4 -map 0:v:0 -frames:v 21 -c:v libx264 -bf 3 -fps_mode passthrough -enc_time_base:v -1 "
                  "-f mpegts p.ts")},
        {"smart middle", cut_commands::smart_middle({.ffmpeg = ff, .input = QStringLiteral("in.mp4"), .seek = 2.02,
                             .frames = 120, .output = QStringLiteral("p.ts")}),
            words("ff -y -copyts -seek_timestamp 1 -ss 2.02 -i in.mp4 -map 0:v:0 -frames:v 120 -c copy -output_ts_offset 10.0 "
                  "-muxdelay 0 -muxpreload 0 -f mpegts p.ts")},
        {"decoding from two joins", cut_commands::picture_check({.ffmpeg = ff, .decoded = QStringLiteral("o.mp4"),
                                          .joins = {0.2, 4.0}, .span = 0.5}),
            words("ff -y -v error -nostdin -ss 0.2 -t 0.5 -i o.mp4 -ss 4.0 -t 0.5 -i o.mp4 -map 0:v:0 -map 1:v:0 "
                  "-fps_mode passthrough -enc_time_base:v -1 -f null -")},
        {"a join and two pictures' hashes",
            cut_commands::picture_check({.ffmpeg = ff, .decoded = QStringLiteral("o.mp4"), .joins = {4.0}, .span = 0.5,
                .pictures = {{QStringLiteral("in.mp4"), 2.5, 0.08, QStringLiteral("a.md5")},
                    {QStringLiteral("o.mp4"), 4.01, 0.08, QStringLiteral("b.md5"), true}}}),
            words("ff -y -v error -nostdin -ss 4.0 -t 0.5 -i o.mp4 -ss 2.5 -t 0.08 -i in.mp4 -noaccurate_seek -ss 4.01 "
                  "-t 0.08 -i o.mp4 -map 0:v:0 -fps_mode passthrough -enc_time_base:v -1 -f null - -map 1:v:0 -frames:v 1 "
                  "-fps_mode passthrough -f md5 a.md5 -map 2:v:0 -frames:v 1 -fps_mode passthrough -f md5 b.md5")},
        {"smart middle listing its first packet",
            cut_commands::smart_middle({.ffmpeg = ff, .input = QStringLiteral("in.mp4"), .seek = 2.02, .frames = 120,
                .output = QStringLiteral("p.ts"), .landing = QStringLiteral("p.crc")}),
            words("ff -y -copyts -seek_timestamp 1 -ss 2.02 -i in.mp4 -map 0:v:0 -frames:v 120 -c copy -output_ts_offset 10.0 "
                  "-muxdelay 0 -muxpreload 0 -f mpegts p.ts -map 0:v:0 -frames:v 1 -c copy -f framecrc p.crc")},
        {"smart sound with subtitles", cut_commands::smart_sound({.ffmpeg = ff, .input = QStringLiteral("in.mkv"),
                                           .start = 1.3, .length = 5.4, .subtitle_maps = words("-map 0:s:0"),
                                           .output = QStringLiteral("s.mkv")}),
            words("ff -y -ss 1.3 -i in.mkv -t 5.4 -map 0:a? -map 0:s:0 -c:a pcm_s16le -c:s srt -f matroska s.mkv")},
        {"smart join with sound and subtitles",
            cut_commands::smart_join({.ffmpeg = ff, .video_list = QStringLiteral("v.txt"),
                .sound_list = QStringLiteral("s.txt"), .subtitle_codec = QStringLiteral("srt"),
                .output = QStringLiteral("o.mkv")}),
            words("ff -y -f concat -safe 0 -i v.txt -f concat -safe 0 -i s.txt -map 0:v -map 1:a? "
                  "-map 1:s? -c:v copy -c:a aac -b:a 192k -c:s srt o.mkv")},
        {"smart join without sound", cut_commands::smart_join({.ffmpeg = ff, .video_list = QStringLiteral("v.txt"),
                                         .output = QStringLiteral("o.mp4")}),
            words("ff -y -f concat -safe 0 -i v.txt -map 0:v -c:v copy o.mp4")},
    };
    // In picture_check, each join becomes its own "-ss/-t span" input, and all joins map into one
    // null output. Each picture adds a further input with its own one-frame md5 output. A
    // picture's true flag puts "-noaccurate_seek" before that input. A smart_middle with a landing
    // file adds a second output that writes the first copied packet as framecrc. A smart_join
    // without a sound list has no second input and no audio encoding.
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Prints the built list joined with spaces, so a failing case shows the whole command in
        // the same form as its golden.
        EXPECT_EQ(c.built, c.expected) << c.built.join(QLatin1Char(' ')).toStdString();
    }
}

// An entry is wrapped in single quotes. An apostrophe inside the path becomes '\'', which closes
// the quote, escapes one quote and reopens. With a duration, a second line "duration 0.7" follows
// after a newline.
TEST(CutCommands, ConcatEntriesQuoteAndCarryDurations)
{
    EXPECT_EQ(cut_commands::concat_entry(QStringLiteral("it's/part_001_1.ts")), QStringLiteral("file 'it'\\''s/part_001_1.ts'"));
    EXPECT_EQ(cut_commands::concat_entry(QStringLiteral("a.ts"), 0.7), QStringLiteral("file 'a.ts'\nduration 0.7"));
}

// The StreamMatch fields are, in order: codec, profile, level, pixel format and reorder depth. The
// depth decides the B-frame options. For H.264, 2 gives "-bf 3" with b-pyramid=normal, 1 gives
// "-bf 1" with b-pyramid=none, and 0 gives "-bf 0". A level of 0 leaves out "-level". HEVC never
// passes a level and puts its B-frame settings in "-x265-params".
TEST(EncoderPolicy, EdgeEncoderMatchesTheCopiedStreamOrRefuses)
{
    using encoder_policy::StreamMatch;
    struct Case {
        const char* name;
        StreamMatch stream;
        // An empty expected list means the policy refuses. This happens for 10-bit or 4:2:2
        // formats, a depth of 4, Baseline with reordering, Main 10, and any codec other than h264
        // or hevc.
        QStringList expected;  // empty: no match
    };
    // "Constrained Baseline" is accepted and mapped to "-profile:v baseline" when the depth is 0.
    // Plain "Baseline" with depth 1 is refused, because the profile cannot reorder.
    const Case cases[] = {
        {"x264 default: High, B-pyramid", {QStringLiteral("h264"), QStringLiteral("High"), 30, QStringLiteral("yuv420p"), 2},
            words("-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -profile:v high -level 30 -bf 3 "
                  "-x264-params b-pyramid=normal")},
        {"Main with plain B-frames", {QStringLiteral("h264"), QStringLiteral("Main"), 13, QStringLiteral("yuv420p"), 1},
            words("-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -profile:v main -level 13 -bf 1 "
                  "-x264-params b-pyramid=none")},
        {"no B-frames, level unknown", {QStringLiteral("h264"), QStringLiteral("High"), 0, QStringLiteral("yuv420p"), 0},
            words("-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -profile:v high -bf 0 -x264-params b-pyramid=none")},
        {"baseline", {QStringLiteral("h264"), QStringLiteral("Constrained Baseline"), 30, QStringLiteral("yuv420p"), 0},
            words("-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -profile:v baseline -level 30 -bf 0 "
                  "-x264-params b-pyramid=none")},
        {"HEVC Main", {QStringLiteral("hevc"), QStringLiteral("Main"), 90, QStringLiteral("yuv420p"), 2},
            words("-c:v libx265 -preset medium -crf 18 -pix_fmt yuv420p -profile:v main -x265-params "
                  "bframes=3:b-pyramid=1:log-level=error")},
        {"10-bit", {QStringLiteral("h264"), QStringLiteral("High 10"), 30, QStringLiteral("yuv420p10le"), 2}, {}},
        {"4:2:2", {QStringLiteral("h264"), QStringLiteral("High 4:2:2"), 30, QStringLiteral("yuv422p"), 2}, {}},
        {"reorder deeper than x264 makes", {QStringLiteral("h264"), QStringLiteral("High"), 30, QStringLiteral("yuv420p"), 4}, {}},
        {"baseline cannot reorder", {QStringLiteral("h264"), QStringLiteral("Baseline"), 30, QStringLiteral("yuv420p"), 1}, {}},
        {"HEVC Main 10", {QStringLiteral("hevc"), QStringLiteral("Main 10"), 90, QStringLiteral("yuv420p"), 2}, {}},
        {"another codec", {QStringLiteral("mpeg4"), QStringLiteral("Simple Profile"), 1, QStringLiteral("yuv420p"), 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoder_policy::matching_video_args(c.stream), c.expected);
    }
}

namespace {

// A stream of `seconds` at 25 fps, a key frame every `gop` pictures, in decoding order with two
// B-frames after every reference picture (closed GOPs: nothing is shown before its key frame).
std::vector<smart_cut::Packet> stream(double seconds, int gop)
{
    // Each packet is a pair of presentation time and key flag. Times are picture index divided by
    // 25.
    std::vector<smart_cut::Packet> packets;
    // The cast truncates, so 10.0 seconds gives 250 pictures. Any fraction of a picture is
    // dropped.
    const int count = static_cast<int>(seconds * 25);
    // Each pass emits one GOP starting at picture g. The last GOP is cut short at count.
    for (int g = 0; g < count; g += gop) {
        const int end = std::min(g + gop, count);
        packets.push_back({g / 25.0, true});
        // Pictures after the key come in groups of three. The reference, which is shown last, is
        // written first, followed by the B-frames shown before it.
        for (int i = g + 1; i < end; i += 3) {
            // The clamp keeps every reference inside its own GOP. For g=0 and gop 50, i=1 gives
            // reference 3 (0.12) and B-frames 1 and 2 (0.04, 0.08). The last step, i=49, gives
            // reference 49 with no B-frames.
            const int reference = std::min(i + 2, end - 1);
            packets.push_back({reference / 25.0, false});
            // B-frames are shown between the previous group and their reference. Because of the
            // clamp, none of them is shown before the GOP's key or after the next key.
            for (int b = i; b < reference; ++b)
                packets.push_back({b / 25.0, false});
        }
    }
    return packets;
}

}  // namespace

TEST(SmartCutPlan, PartsFollowTheKeyFrames)
{
    using smart_cut::Piece;
    // Each GOP lasts 2 s, so pictures run from 0.0 to 9.96 in steps of 0.04.
    const std::vector<smart_cut::Packet> packets = stream(10.0, 50);  // key frames at 0, 2, 4, 6, 8 s
    // The same pictures stored a little early, as a container that rounds to the millisecond
    // stores a 29.97 fps picture at 1001/30000 s as 0.033.
    std::vector<smart_cut::Packet> rounded = packets;
    // Every time moves 0.0008 s earlier. Key flags and order are unchanged.
    for (smart_cut::Packet& packet : rounded)
        packet.pts -= 0.0008;
    struct Case {
        const char* name;
        Clip clip;
        std::vector<Piece> expected;
        // A null source means the case plans against the unshifted packets.
        const std::vector<smart_cut::Packet>* source = nullptr;
    };
    // In the first case, the head encodes 1.2 up to the key at 2.0, which is 20 pictures. The copy
    // runs from 2.0 to 6.0, which is 100 pictures at 0.8 after the clip start. The tail encodes
    // 6.0 to 6.36, 10 pictures at 4.8. Counts take pictures from start up to but not including the
    // end. For the 1.21 start, the first picture is 1.24, so the head has 19 pictures and its "at"
    // is 0.03. With one key inside, 1.0 to 3.48 is one encoded piece of 63 pictures. The shifted
    // source keeps every count, and its head starts at 1.1992 with a negative "at".
    const Case cases[] = {
        {"head, two GOPs copied, tail", {1.2, 6.4},
            {{.copy = false, .start = 1.2, .frames = 20, .at = 0.0}, {.copy = true, .start = 2.0, .frames = 100, .at = 0.8},
                {.copy = false, .start = 6.0, .frames = 10, .at = 4.8}}},
        {"starts on a key frame: no head", {2.0, 4.5},
            {{.copy = true, .start = 2.0, .frames = 50, .at = 0.0}, {.copy = false, .start = 4.0, .frames = 13, .at = 2.0}}},
        {"between frames: the first picture comes later", {1.21, 4.1},
            {{.copy = false, .start = 1.24, .frames = 19, .at = 1.24 - 1.21},
                {.copy = true, .start = 2.0, .frames = 50, .at = 2.0 - 1.21},
                {.copy = false, .start = 4.0, .frames = 3, .at = 4.0 - 1.21}}},
        {"one key frame inside: shorter than two intervals", {1.0, 3.5},
            {{.copy = false, .start = 1.0, .frames = 63, .at = 0.0}}},
        {"no key frame inside", {2.2, 3.0}, {{.copy = false, .start = 2.2, .frames = 20, .at = 0.0}}},
        {"runs past the end of the video", {7.0, 12.0}, {{.copy = false, .start = 7.0, .frames = 75, .at = 0.0}}},
        {"past the last picture: nothing", {10.5, 11.0}, {}},
        {"times stored a little early still count as the edges' pictures", {1.2, 6.4},
            {{.copy = false, .start = 1.1992, .frames = 20, .at = -0.0008},
                {.copy = true, .start = 1.9992, .frames = 100, .at = 0.7992},
                {.copy = false, .start = 5.9992, .frames = 10, .at = 4.7992}},
            &rounded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plans against the case's own packets when one is given, and otherwise against the shared
        // stream.
        const std::vector<Piece> pieces = smart_cut::plan_clip(c.clip, c.source ? *c.source : packets);
        // This is an ASSERT, so a wrong piece count stops the case before the loop indexes past
        // either vector.
        ASSERT_EQ(pieces.size(), c.expected.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pieces[i].copy, c.expected[i].copy);
            // Starts and offsets are sums of floating-point times, so they are compared within
            // 1e-9 instead of exactly.
            EXPECT_NEAR(pieces[i].start, c.expected[i].start, 1e-9);
            EXPECT_EQ(pieces[i].frames, c.expected[i].frames);
            EXPECT_NEAR(pieces[i].at, c.expected[i].at, 1e-9);
        }
    }
}

TEST(SmartCutPlan, CopiesSeekPastTheirKeyFrameOnTheFilesOwnClock)
{
    smart_cut::Scan scan;
    // With an origin of 0.5, a copy starting at 2.0 on the program's clock seeks to 2.5005 on the
    // file's clock. That is the origin plus 0.0005 past the key frame.
    scan.origin = 0.5;
    EXPECT_NEAR(smart_cut::copy_seek(scan, 2.0, false), 2.5005, 1e-9);
    // Aiming late adds a further 3/23 s to the same seek.
    EXPECT_NEAR(smart_cut::copy_seek(scan, 2.0, true), 2.5005 + 3.0 / 23.0, 1e-9);
    struct Case {
        const char* format;
        int reorder;
        bool late;
    };
    // MP4 with depth 2 and MPEG-TS with depth 1 do not aim late. Matroska with depth 2 and AVI
    // with depth 1 do. Matroska with depth 0 does not.
    const Case cases[] = {{"mov,mp4,m4a,3gp,3g2,mj2", 2, false}, {"matroska,webm", 2, true}, {"matroska,webm", 0, false},
        {"mpegts", 1, false}, {"avi", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(smart_cut::aims_late_first(QString::fromLatin1(c.format), c.reorder), c.late);
    }
}

TEST(SmartCutPlan, OnlyKeyFramesThatDecodeOnTheirOwnStartACopy)
{
    using smart_cut::Packet;
    // Decoding order. The key frame at 0.24 is followed by a picture shown before it (open GOP);
    // the one at 0.48 is not.
    const std::vector<Packet> packets{{0.0, true}, {0.12, false}, {0.04, false}, {0.08, false}, {0.24, true},
        {0.20, false}, {0.36, false}, {0.48, true}, {0.60, false}, {0.52, false}};
    // The key at 0.24 is followed in decoding order by 0.20, which is shown before it, so it is
    // excluded. The key at 0.48 is followed only by 0.60 and 0.52, so it is kept.
    EXPECT_EQ(smart_cut::clean_keys(packets), (std::vector<double>{0.0, 0.48}));
    // Every key that stream() makes is clean, because its GOPs are closed.
    EXPECT_EQ(smart_cut::clean_keys(stream(6.0, 50)), (std::vector<double>{0.0, 2.0, 4.0}));
    // From 2.0 up to 4.0, the pictures are 2.0 through 3.96, which is 50. The picture at the end
    // time is not counted.
    EXPECT_EQ(smart_cut::pictures_in(smart_cut::picture_times(stream(6.0, 50)), 2.0, 4.0), 50);
}

// A clip's end is moved out to where its last included picture stops being shown. Each picture
// lasts one frame period, 0.04 s here.
TEST(SmartCutPlan, AClipKeepsWholePictures)
{
    const std::vector<smart_cut::Packet> packets = stream(10.0, 50);
    struct Case {
        const char* name;
        Clip clip;
        double end;
    };
    const Case cases[] = {
        {"ends on a picture", {1.2, 6.4}, 6.4},
        {"ends between pictures: the last one is shown to the next", {1.21, 4.1}, 4.12},
        {"runs past the last picture: one picture after it", {7.0, 12.0}, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(smart_cut::picture_end(c.clip, packets), c.end, 1e-9);
    }
}

TEST(SmartCutPlan, OpenGopsAreRecognised)
{
    using smart_cut::Packet;
    struct Case {
        const char* name;
        std::vector<Packet> packets;
        bool open;
    };
    // A GOP is open when a packet after a key in decoding order is shown before that key, as 0.20
    // is after 0.24. Streams of only keys, and empty input, are not open.
    const Case cases[] = {
        {"closed GOPs with B-frames", stream(6.0, 50), false},
        {"a leading B-frame shown before its key frame", {{0.0, true}, {0.12, false}, {0.04, false}, {0.08, false},
                                                             {0.24, true}, {0.20, false}, {0.36, false}}, true},
        {"only key frames", {{0.0, true}, {0.04, true}, {0.08, true}}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(smart_cut::has_open_gop(c.packets), c.open);
    }
}

// The time base arrives on the stream line after all the packets. So packet ticks can only become
// seconds once the whole text has been read.
TEST(SmartCutScan, ReadsExactTimesFromTheTimeBase)
{
    // ffprobe prints the stream after the packets; times come from whole ticks.
    const QString text = QStringLiteral(
        "packet|pts=0|flags=K_\n"
        "packet|pts=2048|flags=__\n"
        "packet|pts=N/A|flags=__\n"
        "packet|pts=51712|flags=K_\n"
        "stream|codec_name=h264|profile=High|pix_fmt=yuv420p|level=30|has_b_frames=2|time_base=1/15360\n");
    // The packet with "pts=N/A" has no time and is left out, so three of the four packet lines
    // survive.
    const smart_cut::Scan scan = smart_cut::parse_scan(text);
    EXPECT_EQ(scan.stream.codec, QStringLiteral("h264"));
    EXPECT_EQ(scan.stream.profile, QStringLiteral("High"));
    EXPECT_EQ(scan.stream.pix_fmt, QStringLiteral("yuv420p"));
    EXPECT_EQ(scan.stream.level, 30);
    EXPECT_EQ(scan.stream.reorder_depth, 2);
    // Times are tick counts multiplied by the 1/15360 time base. For example, 2048 ticks is
    // 2048/15360 s.
    const std::vector<smart_cut::Packet> expected{{0.0, true}, {2048.0 / 15360, false}, {51712.0 / 15360, true}};
    EXPECT_EQ(scan.packets, expected);
    // The text has no stream line and so no time base. Not even the key packet can be placed.
    EXPECT_TRUE(smart_cut::parse_scan(QStringLiteral("packet|pts=5|flags=K_\n")).packets.empty())
        << "without a time base no time is known";

    // A file that starts at 0.5 s on its own clock: its first picture is at 0 on the program's.
    const smart_cut::Scan late = smart_cut::parse_scan(
        QStringLiteral("packet|pts=500|flags=K_\npacket|pts=533|flags=__\nstream|codec_name=h264|time_base=1/1000|"
                       "field_order=tt\n"),
        0.5);
    const std::vector<smart_cut::Packet> moved{{0.0, true}, {0.033, false}};
    // Checks the size first so that the two index reads below cannot run past the vector.
    ASSERT_EQ(late.packets.size(), 2u);
    // 533/1000 minus 0.5 need not equal the double 0.033, so this time is compared within a
    // tolerance. The first packet, 0.5 minus 0.5, is exact.
    EXPECT_NEAR(late.packets[1].pts, 0.033, 1e-12);
    EXPECT_EQ(late.packets[0], moved[0]);
    EXPECT_EQ(late.field_order, QStringLiteral("tt"));
    // absolute adds the 0.5 back, which turns a program-clock time into the file's own clock.
    EXPECT_DOUBLE_EQ(late.absolute(0.033), 0.533);
}

TEST(SmartCutScan, SourcesThatCannotBeSmartCutSayWhy)
{
    // A baseline source that should pass: MP4 container, even 320x240 coded size, and a stream the
    // encoder policy can match. Each case changes a single field of it.
    VideoMetadata fine;
    fine.format_name = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    fine.coded_width = 320;
    fine.coded_height = 240;
    const encoder_policy::StreamMatch h264{QStringLiteral("h264"), QStringLiteral("High"), 30, QStringLiteral("yuv420p"), 2};
    struct Case {
        const char* name;
        std::function<void(VideoMetadata&, encoder_policy::StreamMatch&)> change;
        std::optional<QString> reason;
    };
    // A source that passes gives nullopt, as MP4 and Matroska do. Otherwise the reason text names
    // the container, codec, rotation in degrees, non-square pixels or an odd side. When the
    // encoder policy finds no match, the text lists the profile, pixel format and reorder depth.
    const Case cases[] = {
        {"MP4", [](VideoMetadata&, encoder_policy::StreamMatch&) {}, std::nullopt},
        {"MKV", [](VideoMetadata& m, encoder_policy::StreamMatch&) { m.format_name = QStringLiteral("matroska,webm"); },
            std::nullopt},
        {"MPEG-TS", [](VideoMetadata& m, encoder_policy::StreamMatch&) { m.format_name = QStringLiteral("mpegts"); },
            QStringLiteral("el contenedor es mpegts")},
        {"VP9", [](VideoMetadata&, encoder_policy::StreamMatch& s) { s.codec = QStringLiteral("vp9"); },
            QStringLiteral("el códec de video es vp9")},
        {"rotated", [](VideoMetadata& m, encoder_policy::StreamMatch&) { m.rotation = 90; },
            QStringLiteral("el video está girado 90 grados")},
        {"non-square pixels", [](VideoMetadata& m, encoder_policy::StreamMatch&) { m.sar_num = 4; m.sar_den = 3; },
            QStringLiteral("los píxeles no son cuadrados")},
        {"odd side", [](VideoMetadata& m, encoder_policy::StreamMatch&) { m.coded_width = 321; },
            QStringLiteral("el cuadro tiene un lado impar")},
        {"10-bit", [](VideoMetadata&, encoder_policy::StreamMatch& s) { s.pix_fmt = QStringLiteral("yuv420p10le"); },
            QStringLiteral("no se pueden igualar sus parámetros (perfil High, formato yuv420p10le, reordenado de 2 cuadros)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies the baseline for each case, so one case's change cannot carry into the next.
        VideoMetadata metadata = fine;
        encoder_policy::StreamMatch stream = h264;
        c.change(metadata, stream);
        EXPECT_EQ(smart_cut::unsuitable_source(metadata, stream), c.reason);
    }
}
