/*
 * Unit tests of export_plan, the decisions made before an export runs. They cover whether a stream
 * copy is possible and whether it is chosen, the output frame size, the size estimate, and the
 * estimate's text for people. Most cases start from camera_720p and an untouched graph, change one
 * thing, and check the answer. The last test runs real exports through Exporter and holds the
 * estimate to within a factor of three of the files actually written.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QFileInfo>
#include <QTemporaryDir>

#include "core/jobs/ExportPlan.h"
#include "core/jobs/Exporter.h"
#include "ExportTestSupport.h"

using exporttest::metadata_of;

namespace {

// What the probe says about an ordinary 1280x720 H.264/AAC MP4 of 10 s.
VideoMetadata camera_720p()
{
    // As it stands, this 8-bit yuv420p record with AAC in MP4 can be copied, as the first case
    // shows; each later case breaks one condition of that.
    VideoMetadata metadata;
    metadata.path = QStringLiteral("/p/input/in.mp4");
    metadata.duration = 10.0;
    metadata.fps = 25.0;
    metadata.width = 1280;
    metadata.height = 720;
    metadata.codec_video = QStringLiteral("h264");
    metadata.codec_audio = QStringLiteral("aac");
    metadata.audio_codecs = {QStringLiteral("aac")};
    // A copy's estimate must equal this size exactly, as checked below.
    metadata.size = 4'000'000;
    metadata.format_name = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    metadata.coded_width = 1280;
    metadata.coded_height = 720;
    metadata.pix_fmt = QStringLiteral("yuv420p");
    return metadata;
}

EditGraph untouched()
{
    EditGraph graph;
    graph.input_path = QStringLiteral("/p/input/in.mp4");
    return graph;
}

ExportSettings copy_settings(const QString& container = QStringLiteral("mp4"))
{
    ExportSettings settings;
    settings.output_name = QStringLiteral("exported_video");
    settings.container = container;
    // stream_copy is only the request; export_plan still refuses the copy when the source or the
    // graph rules it out.
    settings.stream_copy = true;
    return settings;
}

} // namespace

TEST(ExportPlan, ACopyIsPossibleOnlyForAnUntouchedWholeFileIntoAContainerThatHoldsIt)
{
    struct Case {
        const char* what;
        std::function<void(VideoMetadata&, EditGraph&)> change;
        const char* container;
        bool possible;
    };
    // The same PCM audio gives opposite answers by container: it cannot be copied into mp4 but can
    // into mov. An untouched file goes into mkv as well as mp4.
    const Case cases[] = {
        {"untouched", [](VideoMetadata&, EditGraph&) {}, "mp4", true},
        {"untouched into mkv", [](VideoMetadata&, EditGraph&) {}, "mkv", true},
        {"a crop",
            [](VideoMetadata&, EditGraph& g) {
                g.crop = CropSettings{CropPreset::CUSTOM, 0, 0, 640, 360, false};
            },
            "mp4", false},
        {"an enabled effect",
            [](VideoMetadata&, EditGraph& g) {
                g.effects.push_back(EffectSettings{.name = QStringLiteral("sharpen"), .enabled = true});
            },
            "mp4", false},
        {"a start", [](VideoMetadata&, EditGraph& g) { g.in_time = 2.0; }, "mp4", false},
        {"an end", [](VideoMetadata&, EditGraph& g) { g.out_time = 8.0; }, "mp4", false},
        {"non-square pixels",
            [](VideoMetadata& m, EditGraph&) {
                m.sar_num = 4;
                m.sar_den = 3;
            },
            "mp4", false},
        {"10-bit", [](VideoMetadata& m, EditGraph&) { m.pix_fmt = QStringLiteral("yuv420p10le"); }, "mp4", false},
        {"PCM sound into mp4",
            [](VideoMetadata& m, EditGraph&) {
                m.codec_audio = QStringLiteral("pcm_s16le");
                m.audio_codecs = {QStringLiteral("pcm_s16le")};
            },
            "mp4", false},
        {"PCM sound into mov",
            [](VideoMetadata& m, EditGraph&) {
                m.codec_audio = QStringLiteral("pcm_s16le");
                m.audio_codecs = {QStringLiteral("pcm_s16le")};
            },
            "mov", true},
    };
    for (const Case& c : cases) {
        VideoMetadata metadata = camera_720p();
        EditGraph graph = untouched();
        c.change(metadata, graph);
        const QString container = QString::fromLatin1(c.container);
        // copy_possible asks only whether a copy could be made, while copies also needs the
        // settings to ask for one; with stream_copy set, the two agree in every case.
        EXPECT_EQ(export_plan::copy_possible(metadata, graph, container), c.possible) << c.what;
        // Chosen, it copies exactly when it is possible.
        EXPECT_EQ(export_plan::copies(metadata, graph, copy_settings(container)), c.possible) << c.what;
    }
}

TEST(ExportPlan, OnlyAChosenCopyCopiesAndAnUpscaleNeverDoes)
{
    const VideoMetadata metadata = camera_720p();
    const EditGraph graph = untouched();
    // Without stream_copy, each quality preset encodes even an untouched file.
    for (const ExportPreset preset : {ExportPreset::LOSSLESS, ExportPreset::HIGH_QUALITY, ExportPreset::LIGHT}) {
        ExportSettings settings;
        settings.preset = preset;
        EXPECT_FALSE(export_plan::copies(metadata, graph, settings)) << export_preset_value(preset).toStdString();
    }
    // An upscale changes the frame, so it rules out the copy even when one is asked for.
    ExportSettings upscaled = copy_settings();
    upscaled.upscale = true;
    upscaled.maintain_resolution = false;
    upscaled.upscale_factor = 2;
    EXPECT_FALSE(export_plan::copies(metadata, graph, upscaled));
}

TEST(ExportPlan, OutputSizeFollowsTheCropAndTheUpscaleInDisplayPixels)
{
    struct Case {
        const char* what;
        VideoMetadata metadata;
        std::optional<CropSettings> crop;
        bool copy;
        std::optional<int> factor;
        std::optional<std::pair<int, int>> target;
        std::pair<int, int> expected;
    };
    // 321x241 exercises the rounding down to even sides, giving 320x240.
    VideoMetadata odd = camera_720p();
    odd.width = 321;
    odd.height = 241;
    VideoMetadata rotated = camera_720p();
    rotated.width = 720; // display size of a phone video stored 1280x720 and turned by 90 degrees
    rotated.height = 1280;
    rotated.rotation = 90;
    // A 641x361 crop becomes 640x360, and factor 2 on a 640x360 crop gives 1280x720. A 3840x3840
    // target fits the 16:9 frame as 3840x2160. For the rotated source, the 720x1280 width and
    // height are doubled to 1440x2560.
    const Case cases[] = {
        {"copy keeps the source", camera_720p(), {}, true, {}, {}, {1280, 720}},
        {"encode keeps the source", camera_720p(), {}, false, {}, {}, {1280, 720}},
        {"odd sides are cut down to even", odd, {}, false, {}, {}, {320, 240}},
        {"a crop", camera_720p(), CropSettings{CropPreset::CUSTOM, 10, 10, 641, 361, false}, false, {}, {}, {640, 360}},
        {"factor 2 of the crop", camera_720p(), CropSettings{CropPreset::CUSTOM, 0, 0, 640, 360, false}, false, 2, {},
            {1280, 720}},
        {"a target the frame fits into", camera_720p(), {}, false, {}, std::pair{3840, 3840}, {3840, 2160}},
        {"a rotated source counts upright", rotated, {}, false, 2, {}, {1440, 2560}},
    };
    for (const Case& c : cases) {
        EditGraph graph = untouched();
        if (c.crop)
            graph.crop = *c.crop;
        ExportSettings settings = copy_settings();
        settings.stream_copy = c.copy;
        // Both upscale fields are assigned even when one is empty, so each case sets only the one
        // it tests.
        if (c.factor || c.target) {
            settings.upscale = true;
            settings.maintain_resolution = false;
            settings.upscale_factor = c.factor;
            settings.upscale_target = c.target;
        }
        EXPECT_EQ(export_plan::output_size(c.metadata, graph, settings), c.expected) << c.what;
    }
}

TEST(ExportPlan, SizeEstimateOfACopyAndOfEachPreset)
{
    const VideoMetadata metadata = camera_720p();
    // A copy is the source's size.
    EXPECT_EQ(export_plan::estimated_bytes(metadata, untouched(), copy_settings()), 4'000'000);

    // An encode: bits per pixel x pixels x frames, the sound, the container's share.
    struct Case {
        ExportPreset preset;
        std::optional<double> out_time;
        bool audio;
    };
    // The expected value follows the model in the test. For HIGH_QUALITY over the full 10 s it is
    // bits_per_pixel x 1280 x 720 x 25 x 10, plus audio_bits_per_second x 10, divided by 8 and
    // multiplied by container_overhead. out_time 4.0 cuts the seconds to 4, and a source without
    // audio drops the sound term.
    const Case cases[] = {
        {ExportPreset::LOSSLESS, {}, true},
        {ExportPreset::HIGH_QUALITY, {}, true},
        {ExportPreset::LIGHT, {}, true},
        {ExportPreset::HIGH_QUALITY, 4.0, true},
        {ExportPreset::HIGH_QUALITY, {}, false},
    };
    for (const Case& c : cases) {
        // Both codec_audio and audio_codecs are cleared, so no audio field is left to count.
        VideoMetadata source = metadata;
        if (!c.audio) {
            source.codec_audio.reset();
            source.audio_codecs.clear();
        }
        EditGraph graph = untouched();
        graph.out_time = c.out_time;
        ExportSettings settings;
        settings.preset = c.preset;
        const double seconds = c.out_time.value_or(10.0);
        const double bits = export_plan::bits_per_pixel(c.preset) * 1280 * 720 * 25 * seconds
            + (c.audio ? export_plan::audio_bits_per_second * seconds : 0.0);
        const auto estimate = export_plan::estimated_bytes(source, graph, settings);
        ASSERT_TRUE(estimate.has_value());
        // The 1-byte tolerance allows only for the estimate being a whole number of bytes.
        EXPECT_NEAR(static_cast<double>(*estimate), bits / 8.0 * export_plan::container_overhead, 1.0)
            << export_preset_value(c.preset).toStdString();
    }
    // A better preset never gives a smaller estimate.
    EXPECT_GT(
        export_plan::bits_per_pixel(ExportPreset::LOSSLESS), export_plan::bits_per_pixel(ExportPreset::HIGH_QUALITY));
    EXPECT_GT(
        export_plan::bits_per_pixel(ExportPreset::HIGH_QUALITY), export_plan::bits_per_pixel(ExportPreset::LIGHT));
}

TEST(ExportPlan, NoEstimateWhenNothingSensibleCanBeSaid)
{
    // Each of these cases gives nullopt rather than a zero or negative estimate: a zero duration,
    // a zero source size for a copy, and a start past the 10 s end.
    VideoMetadata no_length = camera_720p();
    no_length.duration = 0.0;
    EXPECT_EQ(export_plan::estimated_bytes(no_length, untouched(), ExportSettings{}), std::nullopt);
    VideoMetadata no_size = camera_720p();
    no_size.size = 0;
    EXPECT_EQ(export_plan::estimated_bytes(no_size, untouched(), copy_settings()), std::nullopt);
    EditGraph past_the_end = untouched();
    past_the_end.in_time = 12.0;
    EXPECT_EQ(export_plan::estimated_bytes(camera_720p(), past_the_end, ExportSettings{}), std::nullopt);
    // A source without a frame rate is counted at the usual 30.
    VideoMetadata no_rate = camera_720p();
    // Audio is removed as well, so the expected value is the video term alone at 30 instead of 25
    // frames per second.
    no_rate.fps = 0.0;
    no_rate.audio_codecs.clear();
    no_rate.codec_audio.reset();
    EXPECT_NEAR(static_cast<double>(*export_plan::estimated_bytes(no_rate, untouched(), ExportSettings{})),
        export_plan::bits_per_pixel(ExportPreset::HIGH_QUALITY) * 1280 * 720 * 30 * 10 / 8
            * export_plan::container_overhead,
        1.0);
}

TEST(ExportPlan, SizesForPeople)
{
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // Units are decimal: 1,000,000 bytes is 1.0 MB. Anything under 1 KB, zero and negative
    // included, shows as 1 KB. KB are whole numbers, MB have one decimal and GB two. So 849,600
    // rounds to 850 KB, 999,499 stays 999 KB, 12,345,678 is 12.3 MB and 1,450,000,000 is 1.45 GB.
    const Case cases[] = {
        {0, "1 KB"},
        {400, "1 KB"},
        {849'600, "850 KB"},
        {999'499, "999 KB"},
        {1'000'000, "1.0 MB"},
        {12'345'678, "12.3 MB"},
        {1'450'000'000, "1.45 GB"},
        {-5, "1 KB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(export_plan::format_bytes(c.bytes), QLatin1String(c.text)) << c.bytes;
}

// The estimate against real exports of a small clip: within a factor of three either way for each
// preset. The model is an average, so only its order of magnitude is held to.
TEST(ExportPlan, EstimateIsInASaneRangeOfARealExport)
{
    // The real clip's probed metadata drives both the estimate and the export.
    const QString clip = testsupport::clip();
    const VideoMetadata metadata = metadata_of(clip);
    EditGraph graph = untouched();
    graph.input_path = clip;
    QTemporaryDir exports;
    ExportSettings copy = copy_settings();
    // A copy writes the source's packets, so its estimate, the source size, must be within 5% of
    // the file written.
    const std::int64_t copied = QFileInfo(Exporter(metadata, graph).export_video(copy, exports.path())).size();
    EXPECT_NEAR(static_cast<double>(*export_plan::estimated_bytes(metadata, graph, copy)), static_cast<double>(copied),
        0.05 * static_cast<double>(copied));
    for (const ExportPreset preset : {ExportPreset::LOSSLESS, ExportPreset::HIGH_QUALITY, ExportPreset::LIGHT}) {
        ExportSettings settings;
        settings.output_name = QStringLiteral("estimate");
        settings.preset = preset;
        const std::int64_t written = QFileInfo(Exporter(metadata, graph).export_video(settings, exports.path())).size();
        const double estimate = static_cast<double>(*export_plan::estimated_bytes(metadata, graph, settings));
        // Each preset's file is compared with its estimate as a ratio, which must fall between 1/3
        // and 3.
        const double ratio = estimate / static_cast<double>(written);
        EXPECT_GT(ratio, 1.0 / 3.0) << export_preset_value(preset).toStdString() << ": " << estimate << " vs "
                                    << written;
        EXPECT_LT(ratio, 3.0) << export_preset_value(preset).toStdString() << ": " << estimate << " vs " << written;
    }
}
