/*
 * Tests FFProbe::get_metadata, which runs ffprobe for JSON format and stream data and fills a
 * VideoMetadata record. A few tests use clips generated with the real ffmpeg; the FFProbeAnswer
 * fixture instead puts a fake ffprobe script into a FakeTree and uses ForcedRuntime so that script
 * is the one run, which lets crafted JSON, exit codes and error text reach every fallback and
 * failure. The checks cover the record's fields and their defaults, the messages and log lines of
 * each failure, display size from rotation and sample aspect, the clip's length, the stream lists,
 * the start time and the colour fields.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "core/base/Errors.h"
#include "core/media/FFProbe.h"
#include "MediaTestSupport.h"
#include "TestSupport.h"

using mediatest::FakeTree;
using mediatest::ForcedRuntime;

namespace {

// Makes a file with the real ffmpeg; empty path on failure.
QString generate(const QTemporaryDir& dir, const QString& name, const QStringList& args)
{
    // "-y" overwrites an earlier file and "-v error" keeps the output to errors; the path goes
    // last, where ffmpeg expects the output.
    const QString path = dir.filePath(name);
    QStringList all{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")};
    all << args << path;
    // Any nonzero exit gives an empty path, which callers assert against.
    return testsupport::run_tool(QStringLiteral("ffmpeg"), all) == 0 ? path : QString();
}

// E is caught first, so the expected type is taken before the general std::exception handler; any
// other exception or none at all records a failure and returns an empty string.
template <typename E>
QString message_of(const QString& path)
{
    try {
        FFProbe::get_metadata(path);
    } catch (const E& e) {
        return e.message();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other error: " << e.what();
        return QString();
    }
    ADD_FAILURE() << "no error";
    return QString();
}

} // namespace

TEST(FFProbe, NormalClipGivesTheWholeRecord)
{
    const QString clip = testsupport::clip();
    ASSERT_FALSE(clip.isEmpty());
    // The capture has to exist before the probe, so it records the info line written on success.
    testsupport::LogCapture log;
    const VideoMetadata m = FFProbe::get_metadata(clip);
    EXPECT_EQ(m.path, clip);
    EXPECT_NEAR(m.duration, 4.0, 0.1);
    EXPECT_DOUBLE_EQ(m.fps, 25.0);
    EXPECT_EQ(m.width, 320);
    EXPECT_EQ(m.height, 240);
    EXPECT_EQ(m.codec_video, QStringLiteral("h264"));
    EXPECT_EQ(m.codec_audio, QStringLiteral("aac"));
    ASSERT_TRUE(m.bitrate.has_value());
    EXPECT_GT(*m.bitrate, 0);
    EXPECT_EQ(m.size, QFileInfo(clip).size());
    EXPECT_EQ(m.format_name, QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"));
    // The log line shows the duration with two decimals, so the expected text is built the same
    // way from the measured value.
    EXPECT_TRUE(log.contains(QStringLiteral(" - INFO - Metadata extraída: 320x240 @ 25.00fps, %1s")
                                 .arg(QString::number(m.duration, 'f', 2))));
}

TEST(FFProbe, ClipWithoutAudioAndNtscRate)
{
    const QString silent = testsupport::clip({160, 120, 1.0, 25, false, {}});
    ASSERT_FALSE(silent.isEmpty());
    // A clip without sound gives no audio codec (nullopt), not an empty string.
    EXPECT_EQ(FFProbe::get_metadata(silent).codec_audio, std::nullopt);

    QTemporaryDir dir;
    // 30000/1001 is the NTSC rate, about 29.97 frames per second, given as a fraction.
    const QString ntsc = generate(dir, QStringLiteral("ntsc.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=160x120:rate=30000/1001:duration=1"), QStringLiteral("-c:v"),
            QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast")});
    ASSERT_FALSE(ntsc.isEmpty());
    EXPECT_NEAR(FFProbe::get_metadata(ntsc).fps, 29.97, 0.001);
}

TEST(FFProbe, AudioOnlyFileHasNoVideoStream)
{
    QTemporaryDir dir;
    const QString audio = generate(dir, QStringLiteral("tone.m4a"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1"),
            QStringLiteral("-c:a"), QStringLiteral("aac")});
    ASSERT_FALSE(audio.isEmpty());
    testsupport::LogCapture log;
    // A file with only sound is refused with ValueError, and the log marks it as an unexpected
    // error.
    EXPECT_EQ(message_of<ValueError>(audio), QStringLiteral("No se encontró stream de video en el archivo"));
    EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error inesperado: No se encontró stream de video en el archivo")));
}

TEST(FFProbe, MissingPathFailsBeforeAnyToolRuns)
{
    FakeTree tree;
    const QString ran = tree.path(QStringLiteral("ran"));
    // A stub ffmpeg sits beside the fake ffprobe, and the fake probe leaves a marker file if it is
    // ever run.
    tree.script(QStringLiteral("tools/ffmpeg/bin/ffmpeg"), "exit 0\n");
    tree.script(QStringLiteral("tools/ffmpeg/bin/ffprobe"), "touch '" + ran.toUtf8() + "'\n");
    ForcedRuntime forced({false, tree.root(), std::nullopt});
    const QString missing = tree.path(QStringLiteral("nothing here.mp4"));
    testsupport::LogCapture log;
    // A missing input raises FileNotFoundError naming the path.
    EXPECT_EQ(message_of<FileNotFoundError>(missing), QStringLiteral("El archivo no existe: ") + missing);
    // No marker means the probe never ran; the empty log below shows the tool lookup was never
    // reached either.
    EXPECT_FALSE(QFileInfo::exists(ran));
    // Not even the tool lookup happened.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST(FFProbe, DamagedFileFailsWithoutDetails)
{
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.mp4"));
    QByteArray noise;
    // Fixed bytes computed from the index, so every run writes the same unreadable file.
    for (int i = 0; i < 4096; ++i)
        noise.append(static_cast<char>((i * 7919 + 13) % 251));
    mediatest::write_file(damaged, noise);
    testsupport::LogCapture log;
    // The tool gives no error text here, so the message falls back to a fixed phrase, and it is
    // logged as a tool failure rather than an unexpected error.
    EXPECT_EQ(message_of<RuntimeError>(damaged), QStringLiteral("No se pudo leer el video: Sin detalles del error"));
    EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error ejecutando ffprobe: Sin detalles del error")));
    EXPECT_FALSE(log.contains(QStringLiteral("Error inesperado")));
}

// A fake ffprobe answers with crafted output, to reach every fallback of the reading.
class FFProbeAnswer : public ::testing::Test {
protected:
    // Writes the fake answer, then probes the one-byte input with it.
    VideoMetadata probe_with(const QByteArray& json, int exit_code = 0, const QByteArray& error = {})
    {
        install(json, exit_code, error);
        return FFProbe::get_metadata(m_input);
    }
    void install(const QByteArray& json, int exit_code = 0, const QByteArray& error = {})
    {
        // The script first saves its arguments one per line so a test can read how it was called,
        // then optionally writes the error text to stderr.
        QByteArray body = "printf '%s\\n' \"$@\" > '" + m_tree.path(QStringLiteral("args")).toUtf8() + "'\n";
        if (!error.isEmpty())
            body += "printf '%s' '" + error + "' >&2\n";
        // The quoted heredoc prints the JSON as given, so quotes and "$" in it are not expanded by
        // the shell; the error text goes inside single quotes, so it must not hold one.
        body += "cat <<'JSON'\n" + json + "\nJSON\nexit " + QByteArray::number(exit_code) + "\n";
        m_tree.script(QStringLiteral("tools/ffmpeg/bin/ffprobe"), body);
    }
    template <typename E>
    QString failure(const QByteArray& json, int exit_code = 0, const QByteArray& error = {})
    {
        install(json, exit_code, error);
        return message_of<E>(m_input);
    }

    // Members are built in declaration order, and every later one uses the tree, so it has to come
    // first.
    FakeTree m_tree;
    const QString m_ffmpeg = m_tree.script(QStringLiteral("tools/ffmpeg/bin/ffmpeg"), "exit 0\n");
    // The input only has to exist; the fake probe never reads it.
    const QString m_input = m_tree.write(QStringLiteral("input.mp4"), "x");
    ForcedRuntime m_forced{{false, m_tree.root(), std::nullopt}};
};

TEST_F(FFProbeAnswer, AsksForFormatAndStreamsAsJson)
{
    probe_with(R"({"streams": [{"codec_type": "video"}]})");
    // The expected arguments, one per line: quiet output, JSON format, format and stream sections,
    // then the input path.
    EXPECT_EQ(QString::fromUtf8(mediatest::read_file(m_tree.path(QStringLiteral("args")))),
        QStringLiteral("-v\nquiet\n-print_format\njson\n-show_format\n-show_streams\n") + m_input + u'\n');
}

TEST_F(FFProbeAnswer, FallbacksOfEveryField)
{
    // Container duration 0: the stream's; NTSC rate; integers given as text.
    VideoMetadata m = probe_with(R"({"streams": [{"codec_type": "video", "codec_name": "h264", "r_frame_rate": "30000/1001",
        "width": 1920, "height": "1080", "duration": "7.500000"}, {"codec_type": "audio", "codec_name": "aac"}],
        "format": {"duration": "0.000000", "bit_rate": "1234567", "size": "987654", "format_name": "matroska,webm"}})");
    // A container duration of 0 falls back to the video stream's 7.5; the height given as the text
    // "1080" still reads as a number.
    EXPECT_DOUBLE_EQ(m.duration, 7.5);
    // 30000 / 1001 is about 29.97003.
    EXPECT_NEAR(m.fps, 29.97003, 1e-5);
    EXPECT_EQ(m.width, 1920);
    EXPECT_EQ(m.height, 1080);
    EXPECT_EQ(m.codec_audio, QStringLiteral("aac"));
    EXPECT_EQ(m.bitrate, 1234567);
    EXPECT_EQ(m.size, 987654);
    EXPECT_EQ(m.format_name, QStringLiteral("matroska,webm"));

    // Nothing reported: every default; no format object at all.
    m = probe_with(R"({"streams": [{"codec_type": "video"}]})");
    EXPECT_EQ(m.duration, 0.0);
    EXPECT_EQ(m.fps, 0.0);
    EXPECT_EQ(m.width, 0);
    EXPECT_EQ(m.height, 0);
    EXPECT_EQ(m.codec_video, QStringLiteral("unknown"));
    EXPECT_EQ(m.codec_audio, std::nullopt);
    EXPECT_EQ(m.bitrate, std::nullopt);
    EXPECT_EQ(m.size, 0);
    EXPECT_EQ(m.format_name, QStringLiteral("unknown"));

    // Frame rates: 0/0 and a plain number. An empty bit rate is absent. An audio stream without a
    // codec name gives no audio codec. The container's duration wins when it is not 0 and the
    // video stream is not shorter (see ClipsEndWhereThePictureEnds).
    m = probe_with(R"({"streams": [{"codec_type": "video", "r_frame_rate": "0/0", "duration": "30"},
        {"codec_type": "audio"}], "format": {"duration": "12.345000", "bit_rate": ""}})");
    // "0/0" gives 0 frames per second, and here the container's 12.345 s wins because the stream
    // claims a longer 30 s.
    EXPECT_EQ(m.fps, 0.0);
    EXPECT_DOUBLE_EQ(m.duration, 12.345);
    EXPECT_EQ(m.bitrate, std::nullopt);
    EXPECT_EQ(m.codec_audio, std::nullopt);
    // A frame rate given as a plain number is read as it stands.
    EXPECT_DOUBLE_EQ(probe_with(R"({"streams": [{"codec_type": "video", "r_frame_rate": "25"}]})").fps, 25.0);

    // The first stream of each kind counts: a cover picture stored first is the video stream.
    m = probe_with(R"({"streams": [{"codec_type": "audio", "codec_name": "mp3"}, {"codec_type": "video", "codec_name": "mjpeg",
        "width": 300}, {"codec_type": "audio", "codec_name": "aac"}, {"codec_type": "video", "codec_name": "h264"}]})");
    // The cover picture comes before the real video, so its codec and width are the ones read.
    EXPECT_EQ(m.codec_video, QStringLiteral("mjpeg"));
    EXPECT_EQ(m.width, 300);
    // The first audio stream, mp3, is the audio codec even though an AAC track follows.
    EXPECT_EQ(m.codec_audio, QStringLiteral("mp3"));
}

TEST_F(FFProbeAnswer, FailuresCarryTheirMessagesAndLogLines)
{
    {
        testsupport::LogCapture log;
        // Exit 1 with error text: the message carries that text, trailing line break trimmed, and
        // the log marks a tool failure.
        EXPECT_EQ(failure<RuntimeError>("", 1, "moov atom not found\n"), QStringLiteral("No se pudo leer el video: moov atom not found"));
        EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error ejecutando ffprobe: moov atom not found")));
    }
    {
        testsupport::LogCapture log;
        // Cut-off JSON is refused with its own message and logged as a parse error, not as
        // unexpected.
        EXPECT_EQ(failure<RuntimeError>("{\"streams\": ["), QStringLiteral("Respuesta inválida de ffprobe"));
        EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error parseando JSON de ffprobe: ")));
        EXPECT_FALSE(log.contains(QStringLiteral("Error inesperado")));
    }
    {
        // A hostile file can make the tool echo absurdly nested tags: refused like any bad answer,
        // before anything walks the value.
        testsupport::LogCapture log;
        // 100000 opening and 100000 closing brackets under one tag; the log names a nesting limit
        // of 256 levels.
        const std::string nested = "{\"streams\": [{\"codec_type\": \"video\", \"tags\": "
            + std::string(100000, '[') + std::string(100000, ']') + "}]}";
        EXPECT_EQ(failure<RuntimeError>(QByteArray::fromStdString(nested)), QStringLiteral("Respuesta inválida de ffprobe"));
        EXPECT_TRUE(log.contains(QStringLiteral("anidamiento de más de 256 niveles")));
    }
    {
        testsupport::LogCapture log;
        // Through the fake too, a file without a video stream gives the same ValueError and log
        // line as the real audio file.
        EXPECT_EQ(failure<ValueError>(R"({"streams": [{"codec_type": "audio"}], "format": {"duration": "1.0"}})"),
            QStringLiteral("No se encontró stream de video en el archivo"));
        EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error inesperado: No se encontró stream de video en el archivo")));
    }
    {
        // A field that does not read as a number fails the probe: no partial record.
        testsupport::LogCapture log;
        // "N/A" as the container duration fails the probe, while the same text as a start time
        // reads as 0 in the start-time test below.
        const QString message = failure<ValueError>(R"({"streams": [{"codec_type": "video"}], "format": {"duration": "N/A"}})");
        EXPECT_EQ(message, QStringLiteral("No se pudo convertir a número: 'N/A'"));
        EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error inesperado: ") + message));
        // A rate with two slashes and a bit rate with a fraction fail the same way.
        EXPECT_EQ(failure<ValueError>(R"({"streams": [{"codec_type": "video", "r_frame_rate": "1/2/3"}]})"),
            QStringLiteral("No se pudo convertir a número: '1/2/3'"));
        EXPECT_EQ(failure<ValueError>(R"({"streams": [{"codec_type": "video"}], "format": {"bit_rate": "12.5"}})"),
            QStringLiteral("No se pudo convertir a número: '12.5'"));
    }
    {
        // The tool missing: the lookup's error, logged as unexpected on the way.
        QFile::remove(m_tree.path(QStringLiteral("tools/ffmpeg/bin/ffprobe")));
        testsupport::LogCapture log;
        const QString message = message_of<FileNotFoundError>(m_input);
        EXPECT_TRUE(message.startsWith(QStringLiteral("ffprobe no encontrado en ninguna de las ubicaciones buscadas:")));
        EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error inesperado: ") + message));
    }
}

TEST_F(FFProbeAnswer, DisplaySizeFollowsRotationAndSampleAspect)
{
    struct Case {
        const char* what;
        QByteArray stream;
        int width;
        int height;
        int rotation;
    };
    // Traced cases: a rotation of -90 reads as 90 and one of 90 as 270, both swapping the sides,
    // while 180 keeps them; 4:3 pixels make 640 wide into 853; 16:15 makes 720 into 768; 8:9 keeps
    // 720 and makes 480 into 540; "0:1" leaves the size as stored; 4:3 with -90 gives 853 wide,
    // then swapped to 360x853.
    const Case cases[] = {
        {"display matrix of a phone", R"("width": 1920, "height": 1080, "side_data_list": [{"side_data_type": "Display Matrix", "rotation": -90}])",
            1080, 1920, 90},
        {"the other way round", R"("width": 1920, "height": 1080, "side_data_list": [{"rotation": 90}])", 1080, 1920, 270},
        {"upside down keeps the sides", R"("width": 1920, "height": 1080, "side_data_list": [{"rotation": 180}])", 1920,
            1080, 180},
        {"older rotate tag", R"("width": 640, "height": 360, "tags": {"rotate": "270"})", 360, 640, 270},
        {"4:3 pixels widen the frame", R"("width": 640, "height": 360, "sample_aspect_ratio": "4:3")", 853, 360, 0},
        {"narrow pixels make it taller", R"("width": 720, "height": 576, "sample_aspect_ratio": "16:15")", 768, 576, 0},
        {"tall pixels", R"("width": 720, "height": 480, "sample_aspect_ratio": "8:9")", 720, 540, 0},
        {"unknown ratio counts as square", R"("width": 320, "height": 240, "sample_aspect_ratio": "0:1")", 320, 240, 0},
        {"rotation and pixels together", R"("width": 640, "height": 360, "sample_aspect_ratio": "4:3", "side_data_list": [{"rotation": -90}])",
            360, 853, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VideoMetadata m = probe_with(
            R"({"streams": [{"codec_type": "video", "codec_name": "h264", )" + c.stream + R"(}], "format": {"duration": "2.0"}})");
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.height, c.height);
        EXPECT_EQ(m.rotation, c.rotation);
    }
}

TEST_F(FFProbeAnswer, ClipsEndWhereThePictureEnds)
{
    // Sound running a second past the picture: the container says 3 s, the video stream 2 s.
    EXPECT_DOUBLE_EQ(probe_with(R"({"streams": [{"codec_type": "video", "duration": "2.000000"},
        {"codec_type": "audio", "duration": "3.000000"}], "format": {"duration": "3.000000"}})")
                         .duration,
        2.0);
    // WebM keeps the stream's length in a tag.
    EXPECT_DOUBLE_EQ(probe_with(R"({"streams": [{"codec_type": "video", "tags": {"DURATION": "00:00:01.500000000"}}],
        "format": {"duration": "3.000000"}})")
                         .duration,
        1.5);
    // A stream that claims to be longer than the file does not stretch it.
    EXPECT_DOUBLE_EQ(probe_with(R"({"streams": [{"codec_type": "video", "duration": "9.0"}], "format": {"duration": "3.0"}})")
                         .duration,
        3.0);
}

TEST_F(FFProbeAnswer, EveryAudioAndSubtitleStreamIsListed)
{
    const VideoMetadata m = probe_with(R"({"streams": [{"codec_type": "video", "codec_name": "h264", "pix_fmt": "yuv444p",
        "disposition": {"default": 1}}, {"codec_type": "audio", "codec_name": "aac", "disposition": {"default": 0}},
        {"codec_type": "audio", "codec_name": "opus", "disposition": {"default": 1}},
        {"codec_type": "subtitle", "codec_name": "subrip"}], "format": {}})");
    // codec_audio stays the first audio track even when a later one is the default.
    EXPECT_EQ(m.codec_audio, QStringLiteral("aac"));
    EXPECT_EQ(m.audio_codecs, (QStringList{QStringLiteral("aac"), QStringLiteral("opus")}));
    EXPECT_EQ(m.subtitle_codecs, QStringList{QStringLiteral("subrip")});
    EXPECT_EQ(m.pix_fmt, QStringLiteral("yuv444p"));
    // Every stream in file order with its default flag, which a cut carries over.
    const std::vector<VideoMetadata::Stream> streams{{QStringLiteral("video"), QStringLiteral("h264"), true},
        {QStringLiteral("audio"), QStringLiteral("aac"), false}, {QStringLiteral("audio"), QStringLiteral("opus"), true},
        {QStringLiteral("subtitle"), QStringLiteral("subrip"), false}};
    // Every stream is listed in file order, the video included, with its default flag; a stream
    // without a disposition counts as not default.
    EXPECT_EQ(m.streams, streams);
}

TEST_F(FFProbeAnswer, TheFilesClockStartsWhereTheContainerSays)
{
    const struct {
        const char* format;
        double start;
    } cases[] = {
        {R"({"start_time": "0.500000"})", 0.5},
        {R"({"start_time": "1.400000", "duration": "3.0"})", 1.4},
        {R"({"start_time": "N/A"})", 0.0},
        {R"({})", 0.0},
    };
    // The start time is read from the container object; "N/A" and a missing field both give 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const VideoMetadata m
            = probe_with(QByteArray(R"({"streams": [{"codec_type": "video"}], "format": )") + c.format + QByteArray("}"));
        EXPECT_DOUBLE_EQ(m.start_time, c.start);
    }
}

TEST_F(FFProbeAnswer, ColourDescriptionFieldOrderAndSampleEntryAreRead)
{
    struct Case {
        const char* name;
        QByteArray stream;  // the video stream's fields beyond its type
        QString primaries, transfer, space, range, field_order, tag;
    };
    // Cases: HD, HDR with full range and interlacing, the values "unknown" and the empty
    // four-character tag "[0][0][0][0]", and fields missing outright; the last two both come out
    // as empty strings.
    const Case cases[] = {
        {"HD in an MP4", R"("color_primaries": "bt709", "color_transfer": "bt709", "color_space": "bt709",
            "color_range": "tv", "field_order": "progressive", "codec_tag_string": "avc1")",
            QStringLiteral("bt709"), QStringLiteral("bt709"), QStringLiteral("bt709"), QStringLiteral("tv"),
            QStringLiteral("progressive"), QStringLiteral("avc1")},
        {"HDR, full range, interlaced, hvc1", R"("color_primaries": "bt2020", "color_transfer": "smpte2084",
            "color_space": "bt2020nc", "color_range": "pc", "field_order": "tt", "codec_tag_string": "hvc1")",
            QStringLiteral("bt2020"), QStringLiteral("smpte2084"), QStringLiteral("bt2020nc"), QStringLiteral("pc"),
            QStringLiteral("tt"), QStringLiteral("hvc1")},
        {"what the file leaves open", R"("color_primaries": "unknown", "color_transfer": "unknown",
            "color_space": "unknown", "color_range": "unknown", "field_order": "unknown",
            "codec_tag_string": "[0][0][0][0]")", {}, {}, {}, {}, {}, {}},
        {"nothing reported", "\"width\": 16", {}, {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoMetadata m = probe_with(R"({"streams": [{"codec_type": "video", )" + c.stream + "}]}");
        EXPECT_EQ(m.color_primaries, c.primaries);
        EXPECT_EQ(m.color_transfer, c.transfer);
        EXPECT_EQ(m.color_space, c.space);
        EXPECT_EQ(m.color_range, c.range);
        EXPECT_EQ(m.field_order, c.field_order);
        EXPECT_EQ(m.codec_tag_string, c.tag);
    }
}
