// The smart cut on real generated sources of several GOP shapes: the pictures between a clip's
// key frames are the source's very bytes, the re-encoded edges stay close to the source, the
// result decodes without a single error, and the sound stays in step. Sources it cannot cut
// that way fall back to re-encoding every clip and say why.

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "JobRecorder.h"
#include "JobsTestSupport.h"
#include "TestSupport.h"
#include "core/jobs/CutWorker.h"
#include "core/media/FFmpeg.h"
#include "core/media/commands/CutCommands.h"

namespace {

// Frame rate the frame arithmetic below assumes for the generated sources; clip times times kRate
// give picture indices, so 1.32 s is picture 33.
constexpr int kRate = 25;
constexpr int kSampleRate = 48000;
// One AAC-sized frame of 1024 samples at 48 kHz, about 21.3 ms, used as the tolerance for every
// sound-timing check.
constexpr double kAudioFrame = 1024.0 / kSampleRate;
// Size of one 320x240 yuv420p picture: 76800 luma bytes plus two quarter-size chroma planes,
// 115200 bytes in all; it only fits sources of that size.
constexpr int kFrameBytes = 320 * 240 * 3 / 2;

// Every decoded picture of the first video stream as raw 8-bit 4:2:0, none repeated or dropped.
QList<QByteArray> raw_frames(const QString& path)
{
    // passthrough keeps each decoded picture exactly once instead of duplicating or dropping
    // pictures to fit a rate, so list positions line up with the source's pictures.
    const auto bytes = jobstest::ffmpeg_bytes({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
        QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-fps_mode"), QStringLiteral("passthrough"),
        QStringLiteral("-f"), QStringLiteral("rawvideo"),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-")});
    QList<QByteArray> frames;
    // When ffmpeg yields nothing the list is empty, which then fails the frame-count expectation
    // rather than indexing into missing data.
    if (!bytes)
        return frames;
    // Cuts the stream into whole pictures and ignores a trailing partial one: 3 × 115200 + 10
    // bytes gives 3 frames.
    for (qsizetype at = 0; at + kFrameBytes <= bytes->size(); at += kFrameBytes)
        frames << bytes->mid(at, kFrameBytes);
    return frames;
}


// What `ffmpeg -v error -i file -f null -` prints: nothing for a file that plays through.
QString decoder_complaints(const QString& path)
{
    QString errors;
    const auto out = jobstest::ffmpeg_bytes({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                                QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
        &errors);
    // When ffmpeg itself fails the text is prefixed, so it is never empty and the caller's isEmpty
    // check fails with the reason.
    return out ? errors.trimmed() : QStringLiteral("ffmpeg failed: ") + errors;
}

int stream_count(const QString& path, const QString& kind)
{
    QString out;
    testsupport::run_tool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-select_streams"), kind, QStringLiteral("-show_entries"), QStringLiteral("stream=index"),
        QStringLiteral("-of"), QStringLiteral("csv=p=0"), path}, &out);
    // ffprobe prints one csv line per matching stream, so counting non-empty lines counts the
    // streams of that kind ("a" for audio); no output counts as 0.
    return static_cast<int>(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

// A source recipe together with its fixed key-frame spacing, so the test can work out which output
// pictures must be copied rather than re-encoded.
struct Shape {
    const char* name;
    jobstest::TimedSource source;
    double gop;                 // seconds between key frames
    std::vector<Clip> clips;    // frame-aligned
};

// Equal -g and -keyint_min plus -sc_threshold 0 stop scene-cut key frames, so key frames fall
// exactly every gop_frames pictures; "50" at 25 fps means one every 2 s.
QStringList x264(const char* gop_frames, const char* extra)
{
    QStringList args{QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-g"),
        QString::fromLatin1(gop_frames), QStringLiteral("-keyint_min"), QString::fromLatin1(gop_frames),
        QStringLiteral("-sc_threshold"), QStringLiteral("0")};
    // The extra options are split on spaces into separate arguments, so "-bf 3" becomes "-bf" and
    // "3".
    args << QString::fromLatin1(extra).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return args;
}

}  // namespace

TEST(SmartCut, CopiesTheMiddleBitForBitAndReencodesOnlyTheEdges)
{
    // Each clip bound is a whole number of pictures at 25 fps; in the 10-s shape the clip
    // 22.4–24.6 has no key-frame pair inside it and is re-encoded whole.
    const Shape shapes[] = {
        {"closed GOP of 2 s without B-frames",
            {.name = QStringLiteral("smart_gop2_nob"), .encoder_options = x264("50", "-bf 0")}, 2.0,
            {{1.32, 5.48}, {6.32, 10.88}}},
        {"2-s GOP with B-frames",
            {.name = QStringLiteral("smart_gop2_b"), .encoder_options = x264("50", "-bf 3")}, 2.0,
            {{1.32, 5.48}, {6.32, 10.88}}},
        {"10-s GOP with B-frames, one clip too short to copy",
            {.name = QStringLiteral("smart_gop10_b"), .encoder_options = x264("250", "-bf 3"), .seconds = 25.0}, 10.0,
            {{3.32, 21.6}, {22.4, 24.6}}},
        {"MKV with B-frames and two sound tracks",
            {.name = QStringLiteral("smart_gop2_b_2a"), .encoder_options = x264("50", "-bf 3"),
                .extension = QStringLiteral("mkv"), .audio_tracks = 2},
            2.0, {{0.0, 4.52}, {6.0, 10.4}}},
        {"HEVC with B-frames",
            {.name = QStringLiteral("smart_hevc_gop2"),
                .encoder_options = {QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-x265-params"),
                    QStringLiteral("keyint=50:min-keyint=50:scenecut=0:open-gop=0:bframes=3:log-level=error")},
                .codec = QStringLiteral("libx265")},
            2.0, {{1.32, 5.48}, {6.32, 10.88}}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QString source = jobstest::timed_source(shape.source);
        ASSERT_FALSE(source.isEmpty());
        jobstest::ProjectFolder project(source, QStringLiteral("project/input"),
            QStringLiteral("video.") + shape.source.extension);
        ASSERT_TRUE(project.ok());

        testsupport::LogCapture log;
        // The temporary output carries the source's extension, so an MKV source is cut into an
        // MKV.
        CutWorker job(project.input(), QDir(project.input_dir()).filePath(QStringLiteral("_cut_tmp.") + shape.source.extension),
            shape.clips);
        jobstest::JobRecorder<CutWorker> recorder(job);
        ASSERT_TRUE(recorder.run());
        ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Corte aplicado correctamente")))
            << recorder.error().value_or(QString()).toStdString();
        // The log line proves the copying path was taken and not the full re-encode fallback.
        EXPECT_TRUE(log.contains(QStringLiteral("Corte inteligente: se copian"))) << log.lines().join(QLatin1Char('\n')).toStdString();

        const QString complaints = decoder_complaints(project.input());
        EXPECT_TRUE(complaints.isEmpty()) << complaints.toStdString();
        // Every sound track must survive the cut, two for the MKV shape.
        EXPECT_EQ(stream_count(project.input(), QStringLiteral("a")), shape.source.audio_tracks);

        // Pictures: each output picture against the source picture of the same moment; those
        // between a clip's first and last key frame are the source's bytes.
        const QList<QByteArray> source_frames = raw_frames(source);
        const QList<QByteArray> frames = raw_frames(project.input());
        int expected_frames = 0;
        for (const Clip& clip : shape.clips)
            expected_frames += static_cast<int>(std::lround((clip.second - clip.first) * kRate));
        EXPECT_EQ(frames.size(), expected_frames);
        int index = 0;
        int copied = 0;
        // Starts at 100 dB as a ceiling and only falls; it is recorded for the report, not
        // checked.
        double worst_edge = 100.0;
        for (const Clip& clip : shape.clips) {
            // First key frame at or after the clip start: 1.32 / 2 = 0.66, ceil 1, so 2.0 s; the
            // 1e-9 keeps a start lying exactly on a key frame from moving to the next one.
            const double key_in = std::ceil(clip.first / shape.gop - 1e-9) * shape.gop;
            // Last key frame strictly before the clip end: 5.48 / 2 = 2.74, ceil 3, times 2 minus
            // 2 gives 4.0 s, so pictures from 2.0 up to 4.0 s must be source bytes.
            const double key_out = std::ceil(clip.second / shape.gop - 1e-9) * shape.gop - shape.gop;
            const int first = static_cast<int>(std::lround(clip.first * kRate));
            const int count = static_cast<int>(std::lround((clip.second - clip.first) * kRate));
            // Bounded by both lists so a short output or source cannot index out of range; a wrong
            // count is already reported by the size check.
            for (int k = 0; k < count && index < frames.size() && first + k < source_frames.size(); ++k, ++index) {
                const int source_index = first + k;
                const double time = source_index / static_cast<double>(kRate);
                // key_in < key_out fails when the clip holds no key-frame pair, e.g. 22.4–24.6
                // with a 10-s GOP gives 30 and 20, and then every picture is judged as re-encoded.
                const bool in_copy = key_in < key_out && time >= key_in - 1e-9 && time < key_out - 1e-9;
                if (in_copy) {
                    EXPECT_TRUE(frames[index] == source_frames[source_index]) << "copied picture " << index;
                    copied += frames[index] == source_frames[source_index] ? 1 : 0;
                } else {
                    // Re-encoded edge pictures need not match byte for byte but must stay within
                    // 35 dB PSNR of the source picture of the same moment.
                    const double value = jobstest::psnr(frames[index], source_frames[source_index]);
                    worst_edge = std::min(worst_edge, value);
                    EXPECT_GE(value, 35.0) << "re-encoded picture " << index;
                }
            }
        }
        // Guards against a shape whose expected copy region is empty, which would make the
        // bit-for-bit check vacuous.
        EXPECT_GT(copied, 0);
        RecordProperty(shape.name, QStringLiteral("%1 copied, worst edge %2 dB").arg(copied).arg(worst_edge).toStdString());

        // Duration within a frame, and the sound in step: every tone where the picture has it.
        EXPECT_NEAR(testsupport::probe_duration(project.input()), expected_frames / static_cast<double>(kRate),
            1.0 / kRate + kAudioFrame);
        // Offset of the first sound track's start from the video's start; beyond one audio frame
        // the sound would be out of step.
        const double shift = testsupport::probe_value(project.input(), QStringLiteral("stream=start_time"), QStringLiteral("a:0")).toDouble()
            - testsupport::probe_value(project.input(), QStringLiteral("stream=start_time")).toDouble();
        EXPECT_LE(std::abs(shift), kAudioFrame);
        std::vector<double> expected_onsets;
        double offset = 0.0;
        for (const Clip& clip : shape.clips) {
            // Whole seconds inside each clip map to output time offset + second − first: clip
            // {1.32, 5.48} gives 0.68, 1.68, 2.68, 3.68, and the next clip starts at offset 4.16;
            // a second within 0.05 s of the clip end is left out.
            for (double second = std::ceil(clip.first); second < clip.second - 0.05; second += 1.0)
                expected_onsets.push_back(offset + second - clip.first);
            offset += clip.second - clip.first;
        }
        const std::vector<double> onsets =
            jobstest::tone_onsets(jobstest::mono_samples(project.input(), kSampleRate), kSampleRate);
        EXPECT_EQ(onsets.size(), expected_onsets.size());
        // Adding shift puts each detected onset on the video's timeline before comparing within
        // one audio frame.
        for (std::size_t i = 0; i < std::min(onsets.size(), expected_onsets.size()); ++i)
            EXPECT_NEAR(onsets[i] + shift, expected_onsets[i], kAudioFrame) << "tone " << i;
    }
}

// With a 2-s GOP, clip 0.4–5.2 holds key frames 2 and 4 and is smart-cut, while 6.4–9.0 gives
// key_in 8 and key_out 8 and is re-encoded whole with its own log line.
TEST(SmartCut, ShortClipsAreReencodedWholeAndSaySo)
{
    const QString source = jobstest::timed_source(
        {.name = QStringLiteral("smart_gop2_b"), .encoder_options = x264("50", "-bf 3")});
    ASSERT_FALSE(source.isEmpty());
    jobstest::ProjectFolder project(source);
    ASSERT_TRUE(project.ok());
    testsupport::LogCapture log;
    CutWorker job(project.input(), project.temp(QStringLiteral("_cut_tmp")), std::vector<Clip>{{0.4, 5.2}, {6.4, 9.0}});
    jobstest::JobRecorder<CutWorker> recorder(job);
    ASSERT_TRUE(recorder.run());
    ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Corte aplicado correctamente")));
    EXPECT_TRUE(log.contains(QStringLiteral("Corte inteligente: se copian")));
    EXPECT_TRUE(log.contains(QStringLiteral("Clip 2 más corto que dos intervalos entre fotogramas clave: se recodifica entero")));
    EXPECT_FALSE(log.contains(QStringLiteral("Clip 1 más corto")));
    EXPECT_TRUE(decoder_complaints(project.input()).isEmpty()) << decoder_complaints(project.input()).toStdString();
    // (4.8 + 2.6) × 25 = 185 pictures; the int count is compared with the double product.
    EXPECT_EQ(raw_frames(project.input()).size(), (5.2 - 0.4 + 9.0 - 6.4) * kRate);
}

TEST(SmartCut, SourcesItCannotJoinFallBackToTheFullReencodeAndSayWhy)
{
    struct Case {
        const char* name;
        jobstest::TimedSource source;
        std::vector<Clip> clips;
        QString reason;
    };
    // Each case names the reason text the fallback log line must carry; in the last case 0.4–2.2
    // gives key_in 2, key_out 2 and 4.4–6.0 gives 6 and 4, so no clip can copy anything.
    const Case cases[] = {
        {"open GOPs",
            {.name = QStringLiteral("smart_open_gop"), .encoder_options = x264("25", "-bf 3 -x264-params open-gop=1"),
                .seconds = 6.0},
            {{0.4, 5.0}}, QStringLiteral("el video tiene GOP abiertos")},
        {"MPEG-4 Part 2",
            {.name = QStringLiteral("smart_mpeg4"), .encoder_options = {QStringLiteral("-g"), QStringLiteral("25")},
                .seconds = 6.0, .codec = QStringLiteral("mpeg4")},
            {{0.4, 5.0}}, QStringLiteral("el códec de video es mpeg4")},
        {"rotated",
            {.name = QStringLiteral("smart_rotated90"), .encoder_options = x264("25", "-bf 0"), .seconds = 6.0,
                .remux_options = {QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90")}},
            {{0.4, 5.0}}, QStringLiteral("el video está girado 270 grados")},  // 90 counter-clockwise
        {"non-square pixels",
            {.name = QStringLiteral("smart_sar"), .encoder_options = x264("25", "-bf 0"), .seconds = 6.0,
                .output_options = {QStringLiteral("-vf"), QStringLiteral("setsar=4/3")}},
            {{0.4, 5.0}}, QStringLiteral("los píxeles no son cuadrados")},
        {"every clip shorter than two key-frame intervals",
            {.name = QStringLiteral("smart_gop2_b"), .encoder_options = x264("50", "-bf 3")},
            {{0.4, 2.2}, {4.4, 6.0}}, QStringLiteral("ningún clip abarca dos fotogramas clave")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = jobstest::timed_source(c.source);
        ASSERT_FALSE(source.isEmpty());
        jobstest::ProjectFolder project(source);
        ASSERT_TRUE(project.ok());
        testsupport::LogCapture log;
        CutWorker job(project.input(), project.temp(QStringLiteral("_cut_tmp")), c.clips);
        jobstest::JobRecorder<CutWorker> recorder(job);
        ASSERT_TRUE(recorder.run());
        ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Corte aplicado correctamente")))
            << recorder.error().value_or(QString()).toStdString();
        EXPECT_TRUE(log.contains(
            QStringLiteral("Corte inteligente no aplicable (%1): se recodifica cada clip completo").arg(c.reason)))
            << log.lines().join(QLatin1Char('\n')).toStdString();
        // A fallback must copy nothing at all, not just log the reason.
        EXPECT_FALSE(log.contains(QStringLiteral("Corte inteligente: se copian")));
        EXPECT_TRUE(decoder_complaints(project.input()).isEmpty()) << decoder_complaints(project.input()).toStdString();
    }
}

// A copy lists its first packet beside its output, so that where it began is known without
// probing the part again; on a Matroska source with B-frames a seek on the key frame lands one
// interval early, and the listing must say so as ffprobe does.
TEST(SmartCut, ACopyListsWhereItReallyBegan)
{
    // At 30000/1001 fps a 60-picture GOP spans 2.002 s, so with the 0.5 s start offset key frames
    // fall at 0.5, 2.502 and 4.504 s.
    const QString source = jobstest::timed_source({.name = QStringLiteral("landing_mkv_bframes"),
        .encoder_options = x264("60", "-bf 3"), .seconds = 8.0, .extension = QStringLiteral("mkv"),
        .remux_options = {QStringLiteral("-output_ts_offset"), QStringLiteral("0.5")}, .rate_text = QStringLiteral("30000/1001")});
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir dir;
    const QString ffmpeg = FFmpeg::get_ffmpeg_path();
    struct Copy {
        const char* name;
        std::function<QStringList(const QString& output, const QString& listing)> command;
        QString output;
    };
    const double seek = 4.504 + 0.0005;  // just past the key frame at 4.504 s (the file starts at 0.5 s)
    // Two copy commands, one per part container, each asked to copy 30 pictures from the same seek
    // point and to write its landing listing.
    const std::vector<Copy> copies{
        {"lossless video (Matroska part)",
            [&](const QString& output, const QString& listing) {
                return cut_commands::lossless_video(
                    {.ffmpeg = ffmpeg, .input = source, .seek = seek, .frames = 30, .output = output, .landing = listing});
            },
            dir.filePath(QStringLiteral("part.mkv"))},
        {"smart middle (MPEG-TS part)",
            [&](const QString& output, const QString& listing) {
                return cut_commands::smart_middle(
                    {.ffmpeg = ffmpeg, .input = source, .seek = seek, .frames = 30, .output = output, .landing = listing});
            },
            dir.filePath(QStringLiteral("part.ts"))},
    };
    for (const Copy& copy : copies) {
        SCOPED_TRACE(copy.name);
        const QString listing = copy.output + QStringLiteral(".landing");
        FFmpeg::run_command(copy.command(copy.output, listing));
        // copy_landing reads the listing written beside the part; it yields no value for a missing
        // listing, as the last line checks.
        const std::optional<double> listed = cut_commands::copy_landing(listing);
        ASSERT_TRUE(listed.has_value());
        QString first;
        // -read_intervals %+#1 stops after the first video packet, so only the part's first
        // pts_time is printed.
        testsupport::run_tool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
            QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-read_intervals"), QStringLiteral("%+#1"),
            QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
            copy.output}, &first);
        bool ok = false;
        // Takes the first field of the first line and subtracts copy_time_offset, putting the
        // probed time on the same timeline as the listed one.
        const double probed
            = first.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(','), 0, 0).trimmed().toDouble(&ok)
            - cut_commands::copy_time_offset;
        ASSERT_TRUE(ok) << first.toStdString();
        // 1.5 ms is far below one 33.4-ms picture interval, so a listing that missed the
        // one-interval-early landing would fail.
        EXPECT_NEAR(*listed, probed, 0.0015);
    }
    EXPECT_FALSE(cut_commands::copy_landing(dir.filePath(QStringLiteral("missing"))).has_value());
}
