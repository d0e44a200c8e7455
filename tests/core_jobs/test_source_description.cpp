// What a re-encoded or copied result keeps of its source: the colour description, the field
// order of interlaced pictures and the sample entry of a copied HEVC stream.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/jobs/CropWorker.h"
#include "core/jobs/CutWorker.h"
#include "core/media/EncoderPolicy.h"
#include "core/media/OutputContainer.h"
#include "core/media/commands/CutCommands.h"
#include "JobRecorder.h"
#include "JobsTestSupport.h"
#include "TestSupport.h"

using jobstest::JobRecorder;
using jobstest::ProjectFolder;

namespace {

// Lets an expected command line be written as one string. Runs of spaces collapse, so no expected
// argument can itself contain a space.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Builds a 320x240 source whose coded size equals its display size. The colour fields are taken
// verbatim as strings, with an empty string meaning the source says nothing, and the picture is
// progressive unless a field order is given.
VideoMetadata described(const char* primaries, const char* transfer, const char* space, const char* range,
    const char* field_order = "progressive")
{
    VideoMetadata m;
    m.width = m.coded_width = 320;
    m.height = m.coded_height = 240;
    m.color_primaries = QString::fromLatin1(primaries);
    m.color_transfer = QString::fromLatin1(transfer);
    m.color_space = QString::fromLatin1(space);
    m.color_range = QString::fromLatin1(range);
    m.field_order = QString::fromLatin1(field_order);
    return m;
}

// A generated source in `dir`; empty when ffmpeg cannot make it (a missing encoder).
QString generate(const QTemporaryDir& dir, const QString& name, const QStringList& encoding, double seconds = 4.0)
{
    const QString path = dir.filePath(name);
    // Two lavfi inputs: the testsrc2 picture at 25 frames per second and a 440 Hz sine tone, both
    // cut to the given length by -t.
    QStringList args{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
        QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=320x240:rate=25"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440"),
        QStringLiteral("-t"), QString::number(seconds)};
    // The caller's video arguments come before the fixed AAC audio and the output path, so they
    // apply to that output.
    args << encoding << QStringLiteral("-c:a") << QStringLiteral("aac") << path;
    // Any non-zero exit gives an empty path, which callers assert against or turn into a skip.
    return testsupport::run_tool(QStringLiteral("ffmpeg"), args) == 0 ? path : QString();
}

QString probe(const QString& path, const QString& entries)
{
    return testsupport::probe_value(path, entries);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The encoder's arguments

TEST(SourceDescription, EncoderArgumentsCarryWhatTheSourceSays)
{
    struct Case {
        const char* name;
        VideoMetadata source;
        QStringList args;     // source_keeping_args
        QStringList filters;  // range_filters
    };
    // The field orders follow the case names below: tt and tb are written as top first (-top 1),
    // while bb and bt are written as bottom first (-top 0).
    VideoMetadata turned = described("bt709", "bt709", "bt709", "tv", "tt");
    // A quarter turn on an interlaced source: the expected arguments keep the colour description
    // but drop the interlace flags.
    turned.rotation = 90;
    VideoMetadata wide_pixels = described("", "", "", "", "bb");
    // Non-square 4:3 pixels on a bottom-first source: with no colour fields given, the expected
    // result is no arguments at all.
    wide_pixels.sar_num = 4;
    wide_pixels.sar_den = 3;
    // Only full range ("pc") is expected to add a scale filter. Reserved, unknown and gbr values
    // are expected to produce no arguments, and partly described sources keep only the fields they
    // name, in the same fixed option order.
    const Case cases[] = {
        {"HD, limited range", described("bt709", "bt709", "bt709", "tv"),
            words("-color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv"), {}},
        {"HD, full range", described("bt709", "bt709", "bt709", "pc"),
            words("-color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range pc"),
            words("scale=out_range=pc")},
        {"HDR", described("bt2020", "smpte2084", "bt2020nc", "tv"),
            words("-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -color_range tv"), {}},
        {"nothing said", described("", "", "", ""), {}, {}},
        {"reserved values and an RGB matrix", described("reserved", "reserved", "gbr", "unknown"), {}, {}},
        {"some fields only", described("smpte170m", "", "smpte170m", ""),
            words("-color_primaries smpte170m -colorspace smpte170m"), {}},
        {"interlaced, top field first", described("", "", "", "", "tt"), words("-flags +ilme+ildct -top 1"), {}},
        {"interlaced, bottom field first", described("", "", "", "", "bb"), words("-flags +ilme+ildct -top 0"), {}},
        {"interlaced, top coded first", described("", "", "", "", "tb"), words("-flags +ilme+ildct -top 1"), {}},
        {"interlaced, bottom coded first", described("", "", "", "", "bt"), words("-flags +ilme+ildct -top 0"), {}},
        {"interlaced but turned: written progressive", turned,
            words("-color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv"), {}},
        {"interlaced but rescaled to square pixels: written progressive", wide_pixels, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoder_policy::source_keeping_args(c.source), c.args);
        EXPECT_EQ(encoder_policy::range_filters(c.source), c.filters);
    }
    // The two sources whose interlace is expected to be dropped above are the ones reported as
    // losing it. A plain interlaced source and a progressive one are not.
    EXPECT_TRUE(encoder_policy::interlace_is_lost(turned));
    EXPECT_TRUE(encoder_policy::interlace_is_lost(wide_pixels));
    EXPECT_FALSE(encoder_policy::interlace_is_lost(described("", "", "", "", "tt")));
    EXPECT_FALSE(encoder_policy::interlace_is_lost(described("", "", "", "", "progressive")));
}

TEST(SourceDescription, CopiedHevcKeepsItsSampleEntryInMp4AndMov)
{
    struct Case {
        const char* container;
        const char* codec;
        const char* tag;
        QString kept;
    };
    // The container name is matched regardless of case ("MOV"). Only HEVC already tagged hvc1 in
    // an mp4, mov or m4v is expected to keep its tag; mkv, hev1 and H.264 get an empty tag.
    const Case cases[] = {
        {"mp4", "hevc", "hvc1", QStringLiteral("hvc1")},
        {"MOV", "hevc", "hvc1", QStringLiteral("hvc1")},
        {"m4v", "hevc", "hvc1", QStringLiteral("hvc1")},
        {"mkv", "hevc", "hvc1", QString()},
        {"mp4", "hevc", "hev1", QString()},
        {"mp4", "h264", "avc1", QString()},
    };
    for (const Case& c : cases) {
        VideoMetadata source;
        source.codec_video = QString::fromLatin1(c.codec);
        source.codec_tag_string = QString::fromLatin1(c.tag);
        EXPECT_EQ(output_container::video_tag_to_keep(QString::fromLatin1(c.container), source), c.kept)
            << c.container << " " << c.codec << " " << c.tag;
    }

    const QString ff = QStringLiteral("ff");
    // In each command the kept tag sits after the copy codec and just before the output path. The
    // designated initializers name only the fields under test.
    EXPECT_EQ(cut_commands::join({.ffmpeg = ff, .list = QStringLiteral("l.txt"), .lossless = true,
                  .output = QStringLiteral("o.mp4"), .video_tag = QStringLiteral("hvc1")}),
        words("ff -y -f concat -safe 0 -i l.txt -map 0 -c copy -tag:v hvc1 o.mp4"));
    EXPECT_EQ(cut_commands::smart_join({.ffmpeg = ff, .video_list = QStringLiteral("v.txt"),
                  .output = QStringLiteral("o.mp4"), .video_tag = QStringLiteral("hvc1")}),
        words("ff -y -f concat -safe 0 -i v.txt -map 0:v -c:v copy -tag:v hvc1 o.mp4"));
    // A re-encoded clip is expected to carry the source-keeping arguments right after the x264
    // pixel format and before the timing options, with audio written as PCM.
    EXPECT_EQ(cut_commands::exact_clip({.ffmpeg = ff, .input = QStringLiteral("in.mp4"), .start = 1.0, .length = 2.0,
                  .output = QStringLiteral("c.mkv"), .source_keeping = words("-color_range pc -flags +ilme+ildct -top 1")}),
        words("ff -y -ss 1.0 -i in.mp4 -t 2.0 -map 0:v:0 -map 0:a? -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p "
              "-color_range pc -flags +ilme+ildct -top 1 -fps_mode passthrough -enc_time_base:v -1 -c:a pcm_s16le c.mkv"));
    EXPECT_EQ(cut_commands::lossless_join({.ffmpeg = ff, .video_list = QStringLiteral("v.txt"),
                  .video_tag = QStringLiteral("hvc1"), .output = QStringLiteral("o.mov")}),
        words("ff -y -f concat -safe 0 -i v.txt -map 0:v -c copy -tag:v hvc1 o.mov"));
}

// ---------------------------------------------------------------------------------------------
// Real runs

TEST(SourceDescriptionRun, ACropKeepsTheColourDescriptionAndTheLevels)
{
    // Both ranges run through the same crop, so a full-range source exercises the range filter
    // path against the limited-range baseline.
    for (const char* range : {"tv", "pc"}) {
        SCOPED_TRACE(range);
        QTemporaryDir dir;
        const QString source = generate(dir, QStringLiteral("colour.mp4"),
            {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-color_primaries"),
                QStringLiteral("bt709"), QStringLiteral("-color_trc"), QStringLiteral("bt709"), QStringLiteral("-colorspace"),
                QStringLiteral("bt709"), QStringLiteral("-color_range"), QString::fromLatin1(range)});
        ASSERT_FALSE(source.isEmpty());
        const QString described_as = probe(source, QStringLiteral("stream=color_primaries,color_transfer,color_space,color_range"));
        // ffprobe lists the fields in its own order: range, matrix, transfer, primaries.
        ASSERT_EQ(described_as, QString::fromLatin1(range) + QStringLiteral("\nbt709\nbt709\nbt709"));

        ProjectFolder project(source);
        ASSERT_TRUE(project.ok());
        // The reference crop below names the same 160x120 rectangle at offset 80,60, in ffmpeg's
        // width:height:x:y order.
        CropWorker job(project.input(), project.temp(QStringLiteral("_crop_tmp")), 80, 60, 160, 120);
        JobRecorder<CropWorker> recorder(job);
        ASSERT_TRUE(recorder.run());
        // finished() pairs a success flag with the job's Spanish status message. On failure the
        // recorded error text is printed to explain why.
        ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Crop aplicado correctamente")))
            << recorder.error().value_or(QString()).toStdString();
        // The result is read back from the project's input path, which the test expects the job to
        // have replaced, and must probe the same four colour fields as the source.
        EXPECT_EQ(probe(project.input(), QStringLiteral("stream=color_primaries,color_transfer,color_space,color_range")),
            described_as);
        // The levels are the source's: a full-range picture squeezed to the limited range (and
        // still labelled full) would differ by far more.
        const double difference = jobstest::mean_difference(jobstest::grey_frame(project.input(), 1.02),
            jobstest::grey_frame(source, 1.02, QStringLiteral("crop=160:120:80:60")));
        EXPECT_LT(difference, 3.0);
    }
}

TEST(SourceDescriptionRun, AnInterlacedSourceCroppedStaysInterlaced)
{
    QTemporaryDir dir;
    // setfield marks the frames top field first, and the interlaced x264 flags with -top 1 make
    // the stream report "tt", which the next check confirms before the job runs.
    const QString source = generate(dir, QStringLiteral("fields.mp4"),
        {QStringLiteral("-vf"), QStringLiteral("setfield=tff"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
            QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
            QStringLiteral("-flags"), QStringLiteral("+ilme+ildct"), QStringLiteral("-top"), QStringLiteral("1")});
    ASSERT_FALSE(source.isEmpty());
    ASSERT_EQ(probe(source, QStringLiteral("stream=field_order")), QStringLiteral("tt"));

    ProjectFolder project(source);
    ASSERT_TRUE(project.ok());
    CropWorker job(project.input(), project.temp(QStringLiteral("_crop_tmp")), 40, 20, 160, 120);
    JobRecorder<CropWorker> recorder(job);
    ASSERT_TRUE(recorder.run());
    ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Crop aplicado correctamente")))
        << recorder.error().value_or(QString()).toStdString();
    // Width and height confirm that the crop happened, and the field order confirms that the
    // result is still top field first.
    EXPECT_EQ(probe(project.input(), QStringLiteral("stream=width,height,field_order")), QStringLiteral("160\n120\ntt"));
}

TEST(SourceDescriptionRun, ALosslessCutOfAnHvc1VideoStaysHvc1)
{
    QTemporaryDir dir;
    // A key frame every second, so that the cut's ranges start on one.
    const QString source = generate(dir, QStringLiteral("hevc.mp4"),
        {QStringLiteral("-c:v"), QStringLiteral("libx265"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-x265-params"),
            QStringLiteral("keyint=25:min-keyint=25:log-level=error"), QStringLiteral("-tag:v"), QStringLiteral("hvc1")},
        6.0);
    // libx265 may be absent from the ffmpeg build, so an empty path skips the test instead of
    // failing it.
    if (source.isEmpty())
        GTEST_SKIP() << "ffmpeg cannot encode HEVC here (libx265 is missing)";
    ASSERT_EQ(probe(source, QStringLiteral("stream=codec_name,codec_tag_string")), QStringLiteral("hevc\nhvc1"));

    ProjectFolder project(source);
    ASSERT_TRUE(project.ok());
    // Read as start and end, the clips last 2 s and 1 s, 3 s in all. The 6-second source covers
    // the last end at 5.0.
    CutWorker job(project.input(), project.temp(QStringLiteral("_cut_tmp")), std::vector<Clip>{{1.0, 3.0}, {4.0, 5.0}},
        CutWorker::Mode::lossless);
    JobRecorder<CutWorker> recorder(job);
    ASSERT_TRUE(recorder.run());
    ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Corte aplicado correctamente")))
        << recorder.error().value_or(QString()).toStdString();
    // A lossless cut copies the stream, so the codec must stay HEVC and the tag must still read
    // hvc1 rather than some other sample entry.
    EXPECT_EQ(probe(project.input(), QStringLiteral("stream=codec_name,codec_tag_string")), QStringLiteral("hevc\nhvc1"));
    EXPECT_NEAR(testsupport::probe_duration(project.input()), 3.0, 0.2);
}
