/*
 * Table tests for the geometry helpers that keep every frame side even, for choosing the output
 * container and checking what it can hold, and for shortening ffmpeg's error output. Even sides
 * matter because the encoder rejects odd ones, as the sample log below shows with a 607-pixel
 * width. The geometry and container checks are pure functions on sizes, metadata records and
 * paths; only the last test runs the real tool, to see that a failed run raises ToolError carrying
 * both the short cause and the full output.
 */
#include <gtest/gtest.h>

#include "core/base/Errors.h"
#include "core/media/FFmpeg.h"
#include "core/media/FrameGeometry.h"
#include "core/media/OutputContainer.h"

using frame_geometry::Rect;
using frame_geometry::Size;

TEST(FrameGeometry, EvenCropStaysInsideAndMatchesWhatTheEncoderTakes)
{
    struct Case {
        const char* what;
        Rect in;
        int frame_w;
        int frame_h;
        Rect expected;
    };
    // Traced cases: "odd corner" rounds 101,51 down to 100,50 and keeps the even sides; "past the
    // frame" rounds 301x221 down to 300x220, then pulls the box back inside 320x240 to 20,20;
    // "tiny" grows a 1x1 box to 2x2 at 4,4; a negative corner is moved to 0,0; 607 becomes 606.
    const Case cases[] = {
        {"even already", {420, 0, 1080, 1080}, 1920, 1080, {420, 0, 1080, 1080}},
        {"9:16 box of a 1080p frame", {656, 0, 607, 1080}, 1920, 1080, {656, 0, 606, 1080}},
        {"odd corner", {101, 51, 300, 220}, 640, 480, {100, 50, 300, 220}},
        {"past the frame", {101, 51, 301, 221}, 320, 240, {20, 20, 300, 220}},
        {"odd frame", {0, 0, 321, 241}, 321, 241, {0, 0, 320, 240}},
        {"1:1 of an odd frame", {40, 0, 241, 241}, 321, 241, {40, 0, 240, 240}},
        {"tiny", {5, 5, 1, 1}, 320, 240, {4, 4, 2, 2}},
        {"negative corner", {-3, -1, 100, 100}, 320, 240, {0, 0, 100, 100}},
    };
    // The description is printed on failure so a broken case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(frame_geometry::even_crop(c.in, c.frame_w, c.frame_h), c.expected) << c.what;
}

TEST(FrameGeometry, FitInsideKeepsTheShapeWithEvenSides)
{
    // 606x1080 into 3840x2160: height limits, factor 2, giving 1212x2160.
    EXPECT_EQ(frame_geometry::fit_inside({606, 1080}, {3840, 2160}), (Size{1212, 2160}));
    EXPECT_EQ(frame_geometry::fit_inside({1920, 1080}, {3840, 2160}), (Size{3840, 2160}));
    EXPECT_EQ(frame_geometry::fit_inside({1080, 1080}, {3840, 2160}), (Size{2160, 2160}));
    // Width limits here: 1920 / 853 is about 2.251, and 360 times that is about 810.4, kept at the
    // even 810.
    EXPECT_EQ(frame_geometry::fit_inside({853, 360}, {1920, 1080}), (Size{1920, 810}));
    EXPECT_EQ(frame_geometry::fit_inside({321, 241}, {642, 482}), (Size{642, 482}));
    EXPECT_EQ(frame_geometry::scaled_by({303, 540}, 2), (Size{606, 1080}));
    // 1279x719 times 3 is 3837x2157, and each side drops to the even number below, 3836x2156.
    EXPECT_EQ(frame_geometry::scaled_by({1279, 719}, 3), (Size{3836, 2156}));
}

TEST(FrameGeometry, FiltersBringNonSquarePixelsToTheDisplaySize)
{
    VideoMetadata square;
    square.width = 320;
    square.height = 240;
    // Square pixels, the default of the record, need no filter.
    EXPECT_TRUE(frame_geometry::to_display_filters(square).isEmpty());
    VideoMetadata anamorphic = square;
    anamorphic.width = 853;
    anamorphic.height = 360;
    anamorphic.sar_num = 4;
    anamorphic.sar_den = 3;
    // The scale target is the record's own width and height, which the probe already widened to
    // the display size (640 stored pixels at 4:3 give 853), and setsar=1 then marks the pixels
    // square.
    EXPECT_EQ(frame_geometry::to_display_filters(anamorphic),
        (QStringList{QStringLiteral("scale=853:360"), QStringLiteral("setsar=1")}));
    // An odd width loses one column at the right, since the crop starts at the top-left corner.
    EXPECT_EQ(frame_geometry::even_frame_filters({853, 360}), QStringList{QStringLiteral("crop=852:360:0:0")});
    EXPECT_TRUE(frame_geometry::even_frame_filters({852, 360}).isEmpty());

    VideoMetadata avi = square;
    avi.format_name = QStringLiteral("avi");
    // An AVI input gets generated timestamps; the MP4 family needs no extra input options.
    EXPECT_EQ(frame_geometry::input_options(avi), (QStringList{QStringLiteral("-fflags"), QStringLiteral("+genpts")}));
    square.format_name = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_TRUE(frame_geometry::input_options(square).isEmpty());
}

TEST(OutputContainer, ResultsGoWhereH264AndAacFit)
{
    struct Case {
        const char* input;
        const char* extension;
        const char* result;
    };
    // Cases: MP4, MOV and MKV keep their extension, case included; WebM, AVI, Ogg video and a file
    // without an extension get ".mp4"; only the last dotted part is replaced, and spaces in the
    // name stay.
    const Case cases[] = {
        {"/p/input/clip.mp4", ".mp4", "/p/input/clip.mp4"},
        {"/p/input/clip.MOV", ".MOV", "/p/input/clip.MOV"},
        {"/p/input/clip.mkv", ".mkv", "/p/input/clip.mkv"},
        {"/p/input/clip.webm", ".mp4", "/p/input/clip.mp4"},
        {"/p/input/old camera.avi", ".mp4", "/p/input/old camera.mp4"},
        {"/p/input/screen.ogv", ".mp4", "/p/input/screen.mp4"},
        {"/p/input/no_extension", ".mp4", "/p/input/no_extension.mp4"},
        {"/p/input/my.trip.webm", ".mp4", "/p/input/my.trip.mp4"},
    };
    for (const Case& c : cases) {
        const QString input = QString::fromUtf8(c.input);
        const QString ext = output_container::destructive_extension(input);
        EXPECT_EQ(ext, QString::fromLatin1(c.extension)) << c.input;
        // The result takes the input's name and directory with the extension of the temporary file
        // the cut wrote.
        EXPECT_EQ(output_container::result_path_for(input, QStringLiteral("/p/input/_cut_tmp") + ext),
            QString::fromUtf8(c.result))
            << c.input;
    }
}

TEST(OutputContainer, StreamCopyOnlyIntoAContainerThatHoldsTheStreams)
{
    const QStringList aac{QStringLiteral("aac")};
    EXPECT_TRUE(output_container::can_hold(QStringLiteral("mp4"), QStringLiteral("h264"), aac));
    // No audio tracks at all is accepted.
    EXPECT_TRUE(output_container::can_hold(QStringLiteral("mp4"), QStringLiteral("h264"), {}));
    // PCM sound from a camera's MOV: MOV holds it, MP4 does not.
    const QStringList pcm{QStringLiteral("pcm_s16le")};
    EXPECT_TRUE(output_container::can_hold(QStringLiteral("mov"), QStringLiteral("h264"), pcm));
    EXPECT_FALSE(output_container::can_hold(QStringLiteral("mp4"), QStringLiteral("h264"), pcm));
    EXPECT_TRUE(output_container::can_hold(QStringLiteral("mkv"), QStringLiteral("h264"), pcm));
    // One track the container cannot hold is enough to refuse.
    EXPECT_FALSE(output_container::can_hold(
        QStringLiteral("mp4"), QStringLiteral("h264"), {QStringLiteral("aac"), QStringLiteral("vorbis")}));
    // A WebM result takes VP9 with Opus here, but not H.264 with AAC.
    EXPECT_FALSE(output_container::can_hold(QStringLiteral("webm"), QStringLiteral("h264"), aac));
    EXPECT_TRUE(output_container::can_hold(QStringLiteral("webm"), QStringLiteral("vp9"), {QStringLiteral("opus")}));
    EXPECT_FALSE(output_container::can_hold(QStringLiteral("mp4"), QStringLiteral("vp9"), {QStringLiteral("opus")}));
}

TEST(FFmpegErrorSummary, KeepsTheCauseAndDropsBannerListingsAndStatus)
{
    // A full failed run: banner, configuration, input listing, stream mapping, prompt, an encoder
    // info line, the real errors, a progress line and the final verdict.
    const QString output = QStringLiteral(
        "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\n"
        "  built with gcc 12 (Debian 12.2.0-14)\n"
        "  configuration: --prefix=/usr --extra-version=0+deb12u1 --enable-gpl\n"
        "  libavutil      57. 28.100 / 57. 28.100\n"
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
        "  Metadata:\n"
        "    major_brand     : isom\n"
        "  Stream #0:0[0x1](und): Video: h264 (High), yuv420p, 1920x1080\n"
        "Stream mapping:\n"
        "  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))\n"
        "Press [q] to stop, [?] for help\n"
        "[libx264 @ 0x55d0c0] using cpu capabilities: MMX2 SSE2Fast\n"
        "[libx264 @ 0x55d0c0] width not divisible by 2 (607x1080)\n"
        "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0\n"
        "frame=    0 fps=0.0 q=0.0 Lsize=       0kB time=00:00:00.00 bitrate=N/A speed=   0x\n"
        "Conversion failed!\n");
    // Only the two error lines and the verdict remain, in their order; the encoder's other info
    // line and the progress line are dropped.
    EXPECT_EQ(FFmpeg::error_summary(output),
        QStringLiteral("[libx264 @ 0x55d0c0] width not divisible by 2 (607x1080)\n"
                       "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0\n"
                       "Conversion failed!"));
    // With a limit of 1, only the last of the kept lines is returned.
    EXPECT_EQ(FFmpeg::error_summary(output, 1), QStringLiteral("Conversion failed!"));
    // The trailing "\r\n" is trimmed along with the line break.
    EXPECT_EQ(FFmpeg::error_summary(QStringLiteral("av_interleaved_write_frame(): No space left on device\r\n")),
        QStringLiteral("av_interleaved_write_frame(): No space left on device"));
    // Output made only of banner lines leaves nothing, not a placeholder.
    EXPECT_TRUE(FFmpeg::error_summary(QStringLiteral("ffmpeg version 5.1\n  configuration: x\n")).isEmpty());
}

TEST(FFmpegErrorSummary, RunFailureCarriesTheSummaryAndTheWholeOutput)
{
    // The real tool, asked for an input that does not exist.
    try {
        FFmpeg::execute_command({FFmpeg::get_ffmpeg_path(), QStringLiteral("-i"), QStringLiteral("/nonexistent/in.mp4"),
            QStringLiteral("/tmp/out.mp4")});
        // Reached only when execute_command returned instead of throwing.
        ADD_FAILURE() << "no error";
    } catch (const ToolError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error ejecutando FFmpeg: ")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("No such file or directory"))) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("ffmpeg version"))) << e.message().toStdString();
        // details() keeps the full output, banner included, for anyone who needs more than the
        // message.
        EXPECT_TRUE(e.details().contains(QStringLiteral("ffmpeg version")));
    }
}
