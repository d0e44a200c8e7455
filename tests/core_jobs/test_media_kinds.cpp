// The kinds of video people actually bring (phone clips with a display rotation, browser WebM,
// old AVI, odd 4:4:4 frames, 10-bit, two sound tracks, sound longer than the picture,
// non-square pixels, a single frame) each go through a new project, a cut of two clips, a 1:1
// crop laid out the way the crop box lays it out, and an export with the dialog's defaults.

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QProcess>
#include <QTemporaryDir>

#include "JobRecorder.h"
#include "JobsTestSupport.h"
#include "TestSupport.h"
#include "core/jobs/CropWorker.h"
#include "core/jobs/CutWorker.h"
#include "core/jobs/Exporter.h"
#include "core/media/FFProbe.h"
#include "core/media/FrameGeometry.h"
#include "core/media/OutputContainer.h"
#include "core/store/ProjectManager.h"
#include "ui/crop/CropBoxGraphicsItem.h"

namespace {

using jobstest::JobRecorder;
using testsupport::run_tool;

struct Kind {
    const char* name;
    const char* file_name;
    // ffmpeg arguments that write the fixture (the output path is appended).
    QStringList make;
    // A second step on the first output (stream copy tricks); empty when none.
    QStringList remux;
    int display_width;
    int display_height;
    int audio_streams;
    double video_seconds;
    // Too short for two clips: the cut keeps one clip of the whole video.
    bool one_clip = false;
};

QStringList lavfi_video(const QString& source, double seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-t"), QString::number(seconds),
        QStringLiteral("-i"), source};
}

QStringList lavfi_sine(int frequency, double seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-t"), QString::number(seconds),
        QStringLiteral("-i"), QStringLiteral("sine=frequency=%1").arg(frequency)};
}

QStringList x264(const QString& pix_fmt = QStringLiteral("yuv420p"))
{
    return {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
        QStringLiteral("-pix_fmt"), pix_fmt};
}

const QStringList aac{QStringLiteral("-c:a"), QStringLiteral("aac")};

// Long enough for two clips with the timeline's gap between them.
constexpr double kSeconds = 1.6;

std::vector<Kind> kinds()
{
    const QString src = QStringLiteral("testsrc2=size=%1:rate=25");
    std::vector<Kind> all;
    all.push_back({"rotated phone clip", "phone.mp4",
        lavfi_video(src.arg(QStringLiteral("192x108")), kSeconds) + lavfi_sine(440, kSeconds) + x264() + aac,
        // The display matrix a phone writes, put on by a stream copy.
        {QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90")},
        108, 192, 1, kSeconds});
    all.push_back({"VP9 and Opus in WebM", "browser.webm",
        lavfi_video(src.arg(QStringLiteral("160x120")), kSeconds) + lavfi_sine(440, kSeconds)
            + QStringList{QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"), QStringLiteral("-deadline"),
                QStringLiteral("realtime"), QStringLiteral("-cpu-used"), QStringLiteral("8"), QStringLiteral("-c:a"),
                QStringLiteral("libopus")},
        {}, 160, 120, 1, kSeconds});
    all.push_back({"AVI with MPEG-4 B-frames and MP3", "camera.avi",
        lavfi_video(src.arg(QStringLiteral("160x120")), kSeconds) + lavfi_sine(440, kSeconds)
            + QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-bf"), QStringLiteral("2"),
                QStringLiteral("-c:a"), QStringLiteral("libmp3lame")},
        {}, 160, 120, 1, kSeconds});
    all.push_back({"odd 4:4:4 frame", "odd.mp4",
        // The source negotiates 4:4:4 itself: a 4:2:0 step on the way would round the sides down.
        lavfi_video(src.arg(QStringLiteral("161x121")) + QStringLiteral(",format=yuv444p"), kSeconds)
            + lavfi_sine(440, kSeconds) + x264(QStringLiteral("yuv444p")) + aac,
        {}, 161, 121, 1, kSeconds});
    all.push_back({"10-bit", "tenbit.mp4",
        lavfi_video(src.arg(QStringLiteral("160x120")), kSeconds) + lavfi_sine(440, kSeconds)
            + x264(QStringLiteral("yuv420p10le")) + aac,
        {}, 160, 120, 1, kSeconds});
    all.push_back({"two audio tracks", "two_tracks.mp4",
        lavfi_video(src.arg(QStringLiteral("160x120")), kSeconds) + lavfi_sine(440, kSeconds) + lavfi_sine(880, kSeconds)
            + QStringList{QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"),
                QStringLiteral("-map"), QStringLiteral("2:a")}
            + x264() + aac,
        {}, 160, 120, 2, kSeconds});
    all.push_back({"audio longer than video", "long_sound.mp4",
        lavfi_video(src.arg(QStringLiteral("160x120")), kSeconds) + lavfi_sine(440, kSeconds + 0.8) + x264() + aac, {},
        160, 120, 1, kSeconds});
    all.push_back({"non-square pixels 4:3", "anamorphic.mp4",
        lavfi_video(src.arg(QStringLiteral("640x360")), kSeconds) + lavfi_sine(440, kSeconds)
            + QStringList{QStringLiteral("-vf"), QStringLiteral("setsar=4/3")} + x264() + aac,
        {}, 853, 360, 1, kSeconds});
    all.push_back({"one frame", "one_frame.mp4",
        lavfi_video(src.arg(QStringLiteral("160x120")), 1)
            + QStringList{QStringLiteral("-frames:v"), QStringLiteral("1")} + x264(),
        {}, 160, 120, 0, 0.04, true});
    return all;
}

// What ffprobe says about a written file, read the program's own way.
struct Written {
    VideoMetadata metadata;
    int audio_streams = 0;
};

std::optional<Written> probe(const QString& path)
{
    try {
        Written written{FFProbe::get_metadata(path), 0};
        written.audio_streams = static_cast<int>(written.metadata.audio_codecs.size());
        return written;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not readable: " << path.toStdString() << ": " << e.what();
        return std::nullopt;
    }
}

// Every output of the program: readable, upright square 8-bit 4:2:0 pixels with even sides,
// every sound track kept, the expected length within a frame.
void expect_plain_output(const QString& path, int width, int height, int audio_streams, double seconds,
    double frame_tolerance = 1.0)
{
    SCOPED_TRACE(path.toStdString());
    const auto written = probe(path);
    ASSERT_TRUE(written);
    const VideoMetadata& m = written->metadata;
    EXPECT_EQ(m.width, width);
    EXPECT_EQ(m.height, height);
    EXPECT_EQ(m.width % 2, 0);
    EXPECT_EQ(m.height % 2, 0);
    EXPECT_TRUE(m.square_pixels()) << m.sar_num << ":" << m.sar_den;
    EXPECT_EQ(m.pix_fmt, QStringLiteral("yuv420p"));
    EXPECT_EQ(written->audio_streams, audio_streams);
    const double frame = m.fps > 0 ? 1.0 / m.fps : 0.04;
    EXPECT_NEAR(m.duration, seconds, frame * frame_tolerance + 1e-3);
    EXPECT_TRUE(jobstest::decodes_cleanly(path));
}

// The first picture of a file as players show it first (decoded from the start, no seek: a seek
// to 0 in an AVI without presentation times lands on a later frame), grey, 80x60, after `filter`.
QByteArray first_frame(const QString& path, const QString& filter = {})
{
    const QString chain = (filter.isEmpty() ? QString() : filter + QLatin1Char(',')) + QStringLiteral("scale=80:60,format=gray");
    QProcess tool;
    tool.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                             QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"), chain,
                                             QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-")});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return {};
    const QByteArray picture = tool.readAllStandardOutput();
    return picture.size() == 80 * 60 ? picture : QByteArray();
}

// The 1:1 box exactly as the crop editor lays it out on a picture of the display's shape and
// reads it back, then rounded the way the dialog confirms it.
frame_geometry::Rect square_box_for(int display_width, int display_height)
{
    QGraphicsScene scene;
    auto* picture = new QGraphicsRectItem(0, 0, 640.0, 640.0 * display_height / display_width);
    scene.addItem(picture);
    CropSettings square;
    square.preset = CropPreset::SQUARE_1_1;
    auto* box = new CropBoxGraphicsItem(display_width, display_height, square, picture);
    box->update_rect();
    const CropSettings read = box->get_crop_settings();
    return frame_geometry::even_crop(
        {read.x, read.y, read.width.value_or(0), read.height.value_or(0)}, display_width, display_height);
}

class MediaKinds : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(MediaKinds, EveryKindSurvivesNewProjectCutCropAndExport)
{
    ASSERT_TRUE(dir.isValid());
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        // The fixture.
        const QString source = QDir(dir.path()).filePath(QString::fromLatin1(kind.file_name));
        {
            QString err;
            const QString first = kind.remux.isEmpty() ? source : source + QStringLiteral(".pre.mp4");
            ASSERT_EQ(run_tool(QStringLiteral("ffmpeg"),
                          QStringList{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")} + kind.make
                              + QStringList{first},
                          nullptr, &err),
                0)
                << err.toStdString();
            if (!kind.remux.isEmpty()) {
                ASSERT_EQ(run_tool(QStringLiteral("ffmpeg"),
                              QStringList{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"),
                                  QStringLiteral("-i"), first}
                                  + kind.remux + QStringList{source},
                              nullptr, &err),
                    0)
                    << err.toStdString();
            }
        }

        // New project: the probe reports the frame as players show it.
        ProjectManager manager(QDir(dir.path()).filePath(QStringLiteral("projects_%1").arg(QString::fromLatin1(kind.file_name))));
        const std::shared_ptr<Project> cut_project = manager.create_project_from_video(source);
        ASSERT_TRUE(cut_project);
        const VideoMetadata original = FFProbe::get_metadata(cut_project->input_path);
        EXPECT_EQ(original.width, kind.display_width);
        EXPECT_EQ(original.height, kind.display_height);
        EXPECT_NEAR(original.duration, kind.video_seconds, 0.05);
        const int even_width = frame_geometry::even_down(kind.display_width);
        const int even_height = frame_geometry::even_down(kind.display_height);

        // Cut: two clips, the second running to the end of the picture.
        {
            const double end = original.duration;
            const std::vector<Clip> clips = kind.one_clip ? std::vector<Clip>{{0.0, end}}
                                                          : std::vector<Clip>{{0.2, 0.6}, {1.0, end}};
            double kept = 0.0;
            for (const Clip& clip : clips)
                kept += clip.second - clip.first;
            const QString input = cut_project->input_path;
            const QString temp = QFileInfo(input).dir().filePath(
                QStringLiteral("_cut_tmp") + output_container::destructive_extension(input));
            CutWorker job(input, temp, clips);
            JobRecorder<CutWorker> recorder(job);
            ASSERT_TRUE(recorder.run());
            ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Corte aplicado correctamente")))
                << recorder.error().value_or(QString()).toStdString();
            EXPECT_TRUE(QFileInfo::exists(job.result_path()));
            if (job.result_path() != input) {
                EXPECT_FALSE(QFileInfo::exists(input)) << "the old file stays behind";
            }
            expect_plain_output(job.result_path(), even_width, even_height, kind.audio_streams, kept,
                static_cast<double>(clips.size()));
        }

        // Crop 1:1 on a fresh project of the same video: the first frame is the region the box
        // showed, taken from the source frame as players show it.
        const std::shared_ptr<Project> crop_project = manager.create_project_from_video(source);
        ASSERT_TRUE(crop_project);
        const frame_geometry::Rect box = square_box_for(original.width, original.height);
        EXPECT_EQ(box.width, box.height);
        QString cropped_path;
        {
            const QString input = crop_project->input_path;
            const QStringList to_display = frame_geometry::to_display_filters(original);
            const QString region = (to_display + QStringList{QStringLiteral("crop=%1:%2:%3:%4")
                                                                 .arg(box.width)
                                                                 .arg(box.height)
                                                                 .arg(box.x)
                                                                 .arg(box.y)})
                                       .join(QLatin1Char(','));
            const QByteArray expected_frame = first_frame(input, region);
            ASSERT_FALSE(expected_frame.isEmpty());

            const QString temp = QFileInfo(input).dir().filePath(
                QStringLiteral("_crop_tmp") + output_container::destructive_extension(input));
            CropWorker job(input, temp, box.x, box.y, box.width, box.height);
            JobRecorder<CropWorker> recorder(job);
            ASSERT_TRUE(recorder.run());
            ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Crop aplicado correctamente")))
                << recorder.error().value_or(QString()).toStdString();
            cropped_path = job.result_path();
            expect_plain_output(cropped_path, box.width, box.height, kind.audio_streams, original.duration);
            // Same picture: a small difference is the encoder's, a shifted or rotated region is not.
            EXPECT_LT(jobstest::mean_difference(first_frame(cropped_path), expected_frame), 6.0);
        }

        // Export with the dialog's defaults, of the untouched video and of the cropped one.
        // (An export never changes its input, so the fixture itself serves as the untouched video.)
        for (const QString& input : {source, cropped_path}) {
            SCOPED_TRACE(input.toStdString());
            const auto metadata = probe(input);
            ASSERT_TRUE(metadata);
            EditGraph graph;
            graph.input_path = input;
            ExportSettings settings;
            settings.output_name = QStringLiteral("exported_video");
            settings.preset = ExportPreset::LOSSLESS;
            const Exporter exporter(metadata->metadata, graph);
            QString exported;
            try {
                exported = exporter.export_video(settings, QDir(dir.path()).filePath(QStringLiteral("exports")));
            } catch (const std::exception& e) {
                ADD_FAILURE() << "export failed: " << e.what();
                continue;
            }
            expect_plain_output(exported, frame_geometry::even_down(metadata->metadata.width),
                frame_geometry::even_down(metadata->metadata.height), kind.audio_streams, metadata->metadata.duration);
        }
    }
}

} // namespace
