/*
 * Checks export settings by their results: each preset's CRF, encoder preset name and stored
 * value, the defaults of a new ExportSettings, how Exporter::get_output_resolution sizes an
 * upscaled frame, and how Exporter::output_file_name builds a file name. Each test runs a table of
 * cases, builds a fresh settings object per case, and tags each failure with the case it came
 * from.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "core/model/ExportSettings.h"
#include "core/jobs/Exporter.h"

TEST(ExportSettings, PresetsSelectTheirEncoderSettings)
{
    // One row per preset: the enum value, the string it is stored as, and the CRF and x264 preset
    // name it must produce.
    struct Case {
        ExportPreset preset;
        const char* value;
        int crf;
        const char* x264;
    };
    const Case cases[] = {
        {ExportPreset::LOSSLESS, "lossless", 15, "slow"},
        {ExportPreset::HIGH_QUALITY, "high_quality", 18, "medium"},
        {ExportPreset::LIGHT, "light", 23, "fast"},
        // A value outside the enumeration (a damaged record) falls back to the middle preset.
        {static_cast<ExportPreset>(7), "high_quality", 18, "medium"},
    };
    for (const Case& c : cases) {
        ExportSettings settings;
        settings.preset = c.preset;
        // The row's stored value is attached to the message because the out-of-range row expects
        // the same numbers as HIGH_QUALITY and would otherwise be hard to tell apart.
        EXPECT_EQ(settings.get_crf(), c.crf) << c.value;
        EXPECT_EQ(settings.get_preset(), QLatin1String(c.x264)) << c.value;
        // The out-of-range cast must also map to "high_quality", so the stored value falls back
        // the same way the encoder getters do.
        EXPECT_EQ(export_preset_value(c.preset), QLatin1String(c.value));
    }
    // A default-constructed object is checked as a whole, so a changed default in any one field
    // shows up here.
    const ExportSettings defaults;
    EXPECT_EQ(defaults.container, QStringLiteral("mp4"));
    EXPECT_EQ(defaults.preset, ExportPreset::HIGH_QUALITY);
    EXPECT_TRUE(defaults.maintain_resolution);
    EXPECT_FALSE(defaults.upscale);
    EXPECT_EQ(defaults.upscale_factor, std::nullopt);
    EXPECT_EQ(defaults.upscale_target, std::nullopt);
}

TEST(ExportSettings, OutputResolutionRules)
{
    using Size = std::optional<std::pair<int, int>>;
    struct Case {
        const char* what;
        bool upscale;
        std::optional<int> factor;
        Size target;
        int width;
        int height;
        Size expected;
    };
    // Worked rows: factor 3 on 1279x719 gives 3837x2157, and each odd side is cut by one to
    // 3836x2156. A 606x1080 frame in a 3840x2160 box is limited by height, scales by 2 and becomes
    // 1212x2160. A 1920x1080 frame in a 1080x1920 box scales by 0.5625 to a height of 607.5,
    // reported as the even 608.
    const Case cases[] = {
        {"factor 2", true, 2, {}, 1280, 720, std::pair{2560, 1440}},
        {"factor 3 cut down to even", true, 3, {}, 1279, 719, std::pair{3836, 2156}},
        // A target is a box the frame fits into, keeping its shape, with even sides.
        {"odd target fitted", true, {}, std::pair{3841, 2160}, 1280, 720, std::pair{3840, 2160}},
        {"vertical frame inside a landscape target", true, {}, std::pair{3840, 2160}, 606, 1080,
            std::pair{1212, 2160}},
        {"wide frame inside a tall target", true, {}, std::pair{1080, 1920}, 1920, 1080, std::pair{1080, 608}},
        {"target wins over factor", true, 4, std::pair{640, 360}, 1280, 720, std::pair{640, 360}},
        {"factor 0", true, 0, {}, 1280, 720, std::nullopt},
        {"neither factor nor target", true, {}, {}, 1280, 720, std::nullopt},
        {"upscale off ignores both", false, 2, std::pair{3840, 2160}, 1280, 720, std::nullopt},
    };
    for (const Case& c : cases) {
        ExportSettings settings;
        settings.upscale = c.upscale;
        settings.upscale_factor = c.factor;
        settings.upscale_target = c.target;
        settings.maintain_resolution = false;  // never decides the size
        // A nullopt result means no resize at all, which covers factor 0, an upscale with neither
        // factor nor target, and upscale switched off.
        EXPECT_EQ(Exporter::get_output_resolution(settings, c.width, c.height), c.expected) << c.what;
    }
}

TEST(ExportSettings, FileNameStripsOnlyTheExactContainerEndingAndStaysInTheFolder)
{
    struct Case {
        const char* name;
        const char* container;
        const char* expected;
    };
    // Expected names are the cleaned name, "_", the stamp, "." and the container. The ending is
    // cut only when it equals "." plus the container, with case counted. Slashes and backslashes
    // each become "_". Names that are left as only dots and separators fall back to
    // exported_video. The empty name is kept empty.
    const Case cases[] = {
        {"exported_video", "mp4", "exported_video_1738332309123.mp4"},
        {"exported_video.mp4", "mp4", "exported_video_1738332309123.mp4"},
        {"exported_video.mp4", "mkv", "exported_video.mp4_1738332309123.mkv"},
        {"exported_video.MP4", "mp4", "exported_video.MP4_1738332309123.mp4"},
        {"", "mp4", "_1738332309123.mp4"},
        {"mi vídeo final", "mov", "mi vídeo final_1738332309123.mov"},
        {"my..video", "mp4", "my..video_1738332309123.mp4"},
        {".hidden", "mp4", ".hidden_1738332309123.mp4"},
        // Names that would leave the folder.
        {"../escape", "mp4", "_escape_1738332309123.mp4"},
        {"..\\..\\escape", "mp4", "__escape_1738332309123.mp4"},
        {"/etc/passwd", "mp4", "_etc_passwd_1738332309123.mp4"},
        {"a/../b", "mkv", "a__b_1738332309123.mkv"},
        {"sub/clip.mp4", "mp4", "sub_clip_1738332309123.mp4"},
        {"..", "mp4", "exported_video_1738332309123.mp4"},
        {".", "mp4", "exported_video_1738332309123.mp4"},
        {"../..", "mp4", "exported_video_1738332309123.mp4"},
        {"...", "mp4", "exported_video_1738332309123.mp4"},
        {"../.mp4", "mp4", "exported_video_1738332309123.mp4"},
        // The container is part of the name too.
        {"clip", "../../mp4", "clip_1738332309123..._.._mp4"},
    };
    // QDir only builds paths here, so the folder need not exist on disk.
    const QDir exports(QStringLiteral("/projects/demo/exports"));
    for (const Case& c : cases) {
        ExportSettings settings;
        settings.output_name = QString::fromUtf8(c.name);
        settings.container = QString::fromUtf8(c.container);
        const QString name = Exporter::output_file_name(settings, 1738332309123);
        EXPECT_EQ(name, QString::fromUtf8(c.expected)) << c.name << " / " << c.container;
        // cleanPath resolves any ".." left in the joined path, so a name that climbed out would
        // show up as a different parent folder.
        const QString path = QDir::cleanPath(exports.filePath(name));
        // The file's folder must equal the exports folder exactly. This means the name stays
        // directly inside it, not in a subfolder or above it.
        EXPECT_EQ(QFileInfo(path).absolutePath(), exports.absolutePath()) << c.name;
    }
}
