/*
 * Runs real exports with a preview folder set and checks the pictures the Exporter writes there:
 * how many there are, that each name parses as a preview picture number, and each picture's size.
 * It covers fitting into the preview size without enlarging, ignoring the upscale, and limiting
 * pictures to the exported range. It also covers the single still of a stream copy, and a command
 * with no picture output when no folder is set.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "core/jobs/Exporter.h"
#include "core/media/commands/ExportCommands.h"
#include "ExportTestSupport.h"
#include "TestSupport.h"

using namespace exporttest;

namespace {

ExportSettings plain_settings(bool maintain_resolution)
{
    ExportSettings settings;
    settings.output_name = QStringLiteral("exported_video");
    settings.maintain_resolution = maintain_resolution;
    return settings;
}

QStringList pictures_in(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*")}, QDir::Files, QDir::Name);
}

} // namespace

// The export writes small pictures of its own frames beside the video: after the export's
// filters, fitted inside the preview's size, never enlarged; every file a complete picture.
TEST(ExportPreviewPictures, FollowTheExportsFramesAtThePreviewSize)
{
    const QString wide = testsupport::clip({1280, 720, 3.0, 25, false, QString()});
    const QString small = testsupport::clip({320, 240, 3.0, 25, false, QString()});
    ASSERT_FALSE(wide.isEmpty());
    ASSERT_FALSE(small.isEmpty());
    struct Case {
        const char* name;
        QString clip;
        std::optional<CropSettings> crop;
        bool upscale;
        QSize expected;
        // The export's range, and how many pictures it gives (one every half second, the fps
        // filter rounding at both ends).
        double in_time = 0.0;
        std::optional<double> out_time = std::nullopt;
        int fewest = 5;
        int most = 8;
    };
    // 1280x720 scaled by 800/1280 gives 800x450. The 200x600 crop is limited by its height, and
    // 450/600 gives 150x450. 320x240 and 160x120 already fit and stay as they are. The 1.0 to 2.0
    // s range allows only 1 to 3 pictures, against 5 to 8 for the whole clip.
    const Case cases[] = {
        {"wide source fitted", wide, std::nullopt, false, QSize(800, 450)},
        {"tall crop fitted by its height", wide, CropSettings{CropPreset::CUSTOM, 0, 0, 200, 600, false}, false,
            QSize(150, 450)},
        {"small source never enlarged", small, std::nullopt, false, QSize(320, 240)},
        {"the upscale is not pictured", small, std::nullopt, true, QSize(320, 240)},
        {"small crop kept", small, CropSettings{CropPreset::CUSTOM, 0, 0, 160, 120, false}, false, QSize(160, 120)},
        {"only the exported range is pictured", small, std::nullopt, false, QSize(320, 240), 1.0, 2.0, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        const QString pictures = work.filePath(QStringLiteral("preview"));
        ASSERT_TRUE(QDir().mkpath(pictures));
        EditGraph graph;
        graph.input_path = c.clip;
        if (c.crop)
            graph.crop = *c.crop;
        graph.in_time = c.in_time;
        graph.out_time = c.out_time;
        ExportSettings settings = plain_settings(false);
        // The pictures must still come out at the source's size with the 2x upscale asked for.
        if (c.upscale) {
            settings.upscale = true;
            settings.upscale_factor = 2;
        }
        Exporter exporter(metadata_of(c.clip), graph);
        exporter.set_preview_folder(pictures);
        exporter.export_video(settings, work.filePath(QStringLiteral("exports")));

        const QStringList names = pictures_in(pictures);
        EXPECT_GE(names.size(), c.fewest) << names.join(u' ').toStdString();
        EXPECT_LE(names.size(), c.most) << names.join(u' ').toStdString();
        for (const QString& name : names) {
            // Any file in the folder without a preview picture name fails here.
            ASSERT_TRUE(ExportCommands::preview_picture_number(name).has_value()) << name.toStdString();
            // A file that cannot be read gives a null image, whose size cannot match the expected
            // one.
            const QImage picture(QDir(pictures).filePath(name));
            EXPECT_EQ(picture.size(), c.expected) << name.toStdString();
        }
    }
}

// A stream copy decodes nothing: it leaves one still of the start instead, and nothing else.
TEST(ExportPreviewPictures, AStreamCopyLeavesOneStillOfTheStart)
{
    const QString clip = testsupport::clip();
    QTemporaryDir work;
    const QString pictures = work.filePath(QStringLiteral("preview"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    EditGraph graph;
    graph.input_path = clip;
    testsupport::LogCapture log;
    Exporter exporter(metadata_of(clip), graph);
    exporter.set_preview_folder(pictures);
    ExportSettings settings = plain_settings(true);
    settings.stream_copy = true;
    exporter.export_video(settings, work.filePath(QStringLiteral("exports")));

    // copy in the logged command shows the run really was a stream copy; the folder then holds
    // only picture number 1.
    EXPECT_TRUE(logged_command(log).contains(QStringLiteral("copy")));
    ASSERT_EQ(pictures_in(pictures), QStringList{ExportCommands::preview_picture_name(1)});
    EXPECT_FALSE(QImage(QDir(pictures).filePath(ExportCommands::preview_picture_name(1))).isNull());
}

// Without a folder the export writes no picture anywhere and its command has one output.
TEST(ExportPreviewPictures, NoFolderNoPictures)
{
    const QString clip = testsupport::clip();
    QTemporaryDir work;
    EditGraph graph;
    graph.input_path = clip;
    testsupport::LogCapture log;
    Exporter(metadata_of(clip), graph).export_video(plain_settings(false), work.filePath(QStringLiteral("exports")));
    const QStringList cmd = logged_command(log);
    // Two -map options belong to the video output alone; image2 would name a picture output.
    EXPECT_EQ(cmd.count(QStringLiteral("-map")), 2);
    EXPECT_FALSE(cmd.contains(QStringLiteral("image2")));
    // QDir::Files lists only files directly in work, not the exports subfolder, so this checks
    // that nothing was written beside it.
    EXPECT_EQ(pictures_in(work.path()), QStringList{});
}
