// Every cut writes exactly the pictures that were marked, with its sound in step, on the kinds of
// files people have: frame rates with and without 1000/1001, MP4, MOV, Matroska and MPEG-TS,
// B-frames or not, constant or variable frame rate, streams that start at 0 or later, H.264 and
// HEVC at 8 and 10 bits, key frames every second or every ten. Each source goes through the three
// ways of cutting: the smart cut, the full re-encode (the smart cut's result thrown away by its
// check) and the lossless copy between key frames.
//
// The oracle is the source itself: testsrc2 draws a different picture every frame and the sound
// holds a tone from every whole second. The clips' edges lie on the frame grid, as the timeline
// puts them, while the containers store rounded times.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "JobRecorder.h"
#include "JobsTestSupport.h"
#include "TestSupport.h"
#include "core/jobs/CutWorker.h"
#include "core/media/Keyframes.h"

namespace {

constexpr int kSampleRate = 48000;
constexpr double kAudioFrame = 1024.0 / kSampleRate;

enum class Way { smart, full, lossless };

const char* way_name(Way way)
{
    switch (way) {
    case Way::smart:
        return "smart";
    case Way::full:
        return "full";
    case Way::lossless:
        return "lossless";
    }
    return "?";
}

struct Row {
    const char* name;
    const char* rate;       // as ffmpeg reads it
    double fps;
    const char* extension;  // the container
    bool hevc = false;
    bool ten_bit = false;
    bool b_frames = true;
    int gop_seconds = 1;
    double start = 0.0;     // where the streams begin on the file's own clock
    bool variable_rate = false;
    // Two clips, in picture numbers of the source: [first, last) each. A GOP of n pictures has
    // its key frames at 0, n, 2n, ...
    int clips[2][2] = {};
};

// Pairwise over the dimensions that move times: rate, container, B-frames, constant or variable
// rate, start time, codec and depth, key-frame interval; clip edges on and off key frames.
const Row kRows[] = {
    {"29.97 MKV, B-frames, starts at 0.5 s", "30000/1001", 30000.0 / 1001, "mkv", false, false, true, 1, 0.5, false,
        {{30, 75}, {97, 150}}},
    {"23.976 MP4, no B-frames", "24000/1001", 24000.0 / 1001, "mp4", false, false, false, 1, 0.0, false,
        {{24, 60}, {79, 120}}},
    {"59.94 MPEG-TS, B-frames", "60000/1001", 60000.0 / 1001, "ts", false, false, true, 1, 0.0, false,
        {{60, 150}, {187, 300}}},
    {"25 MOV, B-frames, 10-s key frames, starts at 0.5 s", "25", 25.0, "mov", false, false, true, 10, 0.5, false,
        {{0, 262}, {270, 300}}},
    {"24 MKV, variable rate", "24", 24.0, "mkv", false, false, true, 1, 0.0, true, {{24, 60}, {77, 120}}},
    {"30 MP4 HEVC, B-frames", "30", 30.0, "mp4", true, false, true, 1, 0.0, false, {{30, 75}, {97, 150}}},
    {"50 MKV HEVC 10-bit, starts late", "50", 50.0, "mkv", true, true, true, 1, 12.0, false, {{50, 125}, {163, 250}}},
    {"60 MPEG-TS, no B-frames, 10-s key frames", "60", 60.0, "ts", false, false, false, 10, 0.0, false,
        {{0, 615}, {640, 700}}},
};

// Tests name a source by its description.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

int gop_of(const Row& row)
{
    return static_cast<int>(std::lround(row.gop_seconds * row.fps));
}

QString source_for(const Row& row)
{
    const int gop = gop_of(row);
    const int pictures = std::max(row.clips[1][1], row.clips[0][1]) + 20;
    const double seconds = pictures / row.fps;
    QString name = QString::fromLatin1(row.name);
    for (QChar& c : name) {
        if (!c.isLetterOrNumber())
            c = QLatin1Char('_');
    }
    QStringList encoder;
    if (row.hevc) {
        encoder << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-tag:v")
                << QStringLiteral("hvc1") << QStringLiteral("-x265-params")
                << QStringLiteral("log-level=error:keyint=%1:min-keyint=%1:scenecut=0:open-gop=0:bframes=%2")
                       .arg(gop)
                       .arg(row.b_frames ? 2 : 0);
    } else {
        encoder << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-g") << QString::number(gop)
                << QStringLiteral("-keyint_min") << QString::number(gop) << QStringLiteral("-sc_threshold")
                << QStringLiteral("0") << QStringLiteral("-bf") << QString::number(row.b_frames ? 2 : 0);
    }
    QStringList output;
    if (row.variable_rate) {
        // Every seventh picture left out: the gaps make the rate variable.
        output << QStringLiteral("-vf") << QStringLiteral("select='not(eq(mod(n\\,7)\\,3))'") << QStringLiteral("-fps_mode")
               << QStringLiteral("vfr");
    }
    QStringList remux;
    if (row.start > 0.0)
        remux << QStringLiteral("-output_ts_offset") << QString::number(row.start);
    return jobstest::timed_source({.name = QStringLiteral("matrix_") + name, .encoder_options = encoder,
        .seconds = seconds, .codec = row.hevc ? QStringLiteral("libx265") : QStringLiteral("libx264"),
        .extension = QString::fromLatin1(row.extension), .output_options = output, .remux_options = remux,
        .rate_text = QString::fromLatin1(row.rate), .size = QStringLiteral("160x120"),
        .pixel_format = row.ten_bit ? QStringLiteral("yuv420p10le") : QStringLiteral("yuv420p")});
}

// The pictures' times on the program's clock (from the file's start), in showing order.
std::vector<double> picture_times(const QString& path)
{
    const double origin = testsupport::probe_value(path, QStringLiteral("format=start_time")).toDouble();
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                               QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                               QStringLiteral("packet=pts_time"), QStringLiteral("-of"),
                                               QStringLiteral("csv=p=0"), path});
    probe.waitForFinished(60000);
    std::vector<double> times;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        bool ok = false;
        const double time = line.section(QLatin1Char(','), 0, 0).toDouble(&ok);
        if (ok)
            times.push_back(time - origin);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Where a stream begins on its file's clock (an MPEG-TS lists its streams twice: under the
// program and on their own).
double stream_start(const QString& path, const QString& stream)
{
    return testsupport::probe_value(path, QStringLiteral("stream=start_time"), stream).section(QLatin1Char('\n'), 0, 0).toDouble();
}


// A second decoder: GStreamer's, as the player uses it. Nothing when it is not installed.
std::optional<bool> gstreamer_decodes(const QString& path)
{
    const QString launch = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (launch.isEmpty())
        return std::nullopt;
    QProcess gst;
    gst.setProcessChannelMode(QProcess::MergedChannels);
    gst.start(launch, {QStringLiteral("-q"), QStringLiteral("filesrc"), QStringLiteral("location=") + path,
                          QStringLiteral("!"), QStringLiteral("decodebin"), QStringLiteral("!"), QStringLiteral("fakesink"),
                          QStringLiteral("sync=false")});
    if (!gst.waitForFinished(120000))
        return false;
    return gst.exitCode() == 0 && !gst.readAll().contains("ERROR");
}

class SmartCheckRejects {
public:
    SmartCheckRejects()
    {
        CutWorker::set_smart_check_hook([](const QString&) -> std::optional<QString> {
            return QStringLiteral("rechazado por la prueba");
        });
    }
    ~SmartCheckRejects() { CutWorker::set_smart_check_hook({}); }
    SmartCheckRejects(const SmartCheckRejects&) = delete;
    SmartCheckRejects& operator=(const SmartCheckRejects&) = delete;
};

}  // namespace

// One test per source, so that each stays well within a test's time limit.
class CutMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(CutMatrix, EveryWayWritesExactlyTheMarkedPicturesWithTheirSound)
{
    {
        const Row& row = GetParam();
        SCOPED_TRACE(row.name);
        const QString source = source_for(row);
        ASSERT_FALSE(source.isEmpty());
        const std::vector<double> times = picture_times(source);
        const QList<QByteArray> source_frames = jobstest::grey_frames(source);
        ASSERT_EQ(static_cast<std::size_t>(source_frames.size()), times.size());
        // The sound's samples and where the first one lies on the program's clock.
        const std::vector<qint16> source_samples = jobstest::mono_samples(source, kSampleRate);
        const double source_audio = stream_start(source, QStringLiteral("a:0"))
            - testsupport::probe_value(source, QStringLiteral("format=start_time")).toDouble();

        // The edges as the timeline puts them: on the frame grid of a constant rate, on the
        // pictures themselves for a variable one.
        const auto edge = [&](int picture) {
            if (row.variable_rate)
                return picture < static_cast<int>(times.size()) ? times[static_cast<std::size_t>(picture)] : times.back() + 0.05;
            return picture / row.fps;
        };
        const std::vector<Clip> marked{{edge(row.clips[0][0]), edge(row.clips[0][1])}, {edge(row.clips[1][0]), edge(row.clips[1][1])}};
        const double duration = testsupport::probe_duration(source);

        for (const Way way : {Way::smart, Way::full, Way::lossless}) {
            SCOPED_TRACE(way_name(way));
            std::vector<Clip> clips = marked;
            if (way == Way::lossless) {
                // What the confirmation shows, and what the cut must then write.
                clips = keyframes::snap(marked, keyframes::read_times_near(source, marked, duration), duration);
                ASSERT_FALSE(clips.empty());
                for (const Clip& wanted : marked) {
                    for (const double time : times) {
                        if (time < wanted.first - 0.001 || time >= wanted.second - 0.001)
                            continue;
                        EXPECT_TRUE(std::any_of(clips.begin(), clips.end(), [&](const Clip& clip) {
                            return time >= clip.first - 0.001 && time < clip.second - 0.001;
                        })) << "the picture at " << time << " is marked but not kept";
                    }
                }
            }
            jobstest::ProjectFolder project(source, QStringLiteral("project/input"),
                QStringLiteral("video.") + QString::fromLatin1(row.extension));
            ASSERT_TRUE(project.ok());
            const QString temp = QDir(project.input_dir()).filePath(QStringLiteral("_cut_tmp.") + QString::fromLatin1(row.extension));
            std::optional<SmartCheckRejects> rejects;
            if (way == Way::full)
                rejects.emplace();
            CutWorker job(project.input(), temp, clips, way == Way::lossless ? CutWorker::Mode::lossless : CutWorker::Mode::exact);
            jobstest::JobRecorder<CutWorker> recorder(job);
            testsupport::LogCapture log;
            ASSERT_TRUE(recorder.run());
            ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Corte aplicado correctamente")))
                << recorder.error().value_or(QString()).toStdString();
            // A smart cut the plan took on is kept: its own check passes on a right result.
            if (way == Way::smart && log.contains(QStringLiteral("Corte inteligente: se copian"))) {
                EXPECT_FALSE(log.contains(QStringLiteral("Corte inteligente descartado")))
                    << log.lines().join(QLatin1Char('\n')).toStdString();
            }
            const QString result = job.result_path();

            // The pictures: exactly those of the marked ranges, in order, each the source's own.
            std::vector<int> expected;
            std::vector<double> clip_at;      // where each clip begins in the result
            std::vector<double> clip_first;   // its first picture in the source
            double at = 0.0;
            for (const Clip& clip : clips) {
                std::optional<int> first;
                int last = -1;
                for (std::size_t j = 0; j < times.size(); ++j) {
                    if (times[j] >= clip.first - 0.001 && times[j] < clip.second - 0.001) {
                        expected.push_back(static_cast<int>(j));
                        if (!first)
                            first = static_cast<int>(j);
                        last = static_cast<int>(j);
                    }
                }
                ASSERT_TRUE(first.has_value());
                clip_at.push_back(at);
                clip_first.push_back(times[static_cast<std::size_t>(*first)]);
                const double end = static_cast<std::size_t>(last + 1) < times.size()
                    ? times[static_cast<std::size_t>(last + 1)]
                    : times.back() + (times.back() - times[times.size() - 2]);
                at += end - times[static_cast<std::size_t>(*first)];
            }
            const QList<QByteArray> frames = jobstest::grey_frames(result);
            ASSERT_EQ(static_cast<std::size_t>(frames.size()), expected.size());
            for (std::size_t k = 0; k < expected.size(); ++k) {
                const int j = expected[k];
                const double quality = jobstest::psnr(frames[static_cast<qsizetype>(k)], source_frames[j]);
                if (way == Way::lossless) {
                    ASSERT_EQ(frames[static_cast<qsizetype>(k)], source_frames[j]) << "picture " << k << " is not a copy";
                }
                ASSERT_GE(quality, 35.0) << "picture " << k << " should be source picture " << j;
                for (const int neighbour : {j - 1, j + 1}) {
                    if (neighbour >= 0 && neighbour < source_frames.size()) {
                        ASSERT_GT(quality, jobstest::psnr(frames[static_cast<qsizetype>(k)], source_frames[neighbour]))
                            << "picture " << k << " looks more like source picture " << neighbour << " than " << j;
                    }
                }
            }
            EXPECT_TRUE(jobstest::decodes_cleanly(result));
            if (const std::optional<bool> gst = gstreamer_decodes(result)) {
                EXPECT_TRUE(*gst) << "GStreamer cannot decode the result";
            }

            // The sound: the tones where the source's own sound of the kept pictures has them,
            // joined as the pictures are.
            std::vector<qint16> joined;
            for (std::size_t i = 0; i < clips.size(); ++i) {
                const double length = (i + 1 < clips.size() ? clip_at[i + 1] : at) - clip_at[i];
                const auto from = std::clamp<long long>(std::llround((clip_first[i] - source_audio) * kSampleRate), 0,
                    static_cast<long long>(source_samples.size()));
                const auto to = std::clamp<long long>(from + std::llround(length * kSampleRate), from,
                    static_cast<long long>(source_samples.size()));
                joined.insert(joined.end(), source_samples.begin() + from, source_samples.begin() + to);
            }
            // A tone that begins in a clip's last picture may be cut to a few samples: it is left out
            // on both sides.
            const auto away_from_ends = [&](std::vector<double> onsets, double moved) {
                std::erase_if(onsets, [&](double onset) {
                    for (std::size_t i = 0; i < clips.size(); ++i) {
                        const double end = i + 1 < clips.size() ? clip_at[i + 1] : at;
                        if (onset + moved > end - 0.06 && onset + moved < end + 0.01)
                            return true;
                    }
                    return false;
                });
                return onsets;
            };
            const std::vector<double> expected_onsets = away_from_ends(jobstest::tone_onsets(joined, kSampleRate), 0.0);
            ASSERT_FALSE(expected_onsets.empty());
            const double shift = stream_start(result, QStringLiteral("a:0")) - stream_start(result, QStringLiteral("v:0"));
            const std::vector<double> onsets
                = away_from_ends(jobstest::tone_onsets(jobstest::mono_samples(result, kSampleRate), kSampleRate), shift);
            const auto listed = [](const std::vector<double>& times, double moved) {
                std::string text;
                for (const double time : times)
                    text += std::to_string(time + moved) + " ";
                return text;
            };
            ASSERT_EQ(onsets.size(), expected_onsets.size())
                << "found " << listed(onsets, shift) << "/ expected " << listed(expected_onsets, 0.0);
            for (std::size_t i = 0; i < onsets.size(); ++i)
                EXPECT_NEAR(onsets[i] + shift, expected_onsets[i], kAudioFrame + 0.002) << "tone " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, CutMatrix, ::testing::ValuesIn(kRows), [](const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const char c : std::string(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    }
    return name;
});
