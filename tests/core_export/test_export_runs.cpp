/*
 * Integration tests that run real exports through ExportWorker, or Exporter directly, on generated
 * clips. They check the logged ffmpeg command, the written file's packets, frame size, length,
 * luma and pixel format, the progress reports, the log's blocks and the files left in the exports
 * folder. Each TEST_F gets a fresh work folder from ExportRun. LogCapture is created before the
 * worker so the command is caught, and run_worker drives the job until its thread ends. Cancelling
 * mid-run, a failing filter, a missing tool, and how output names are made and kept inside the
 * folder are covered too.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/jobs/ExportCancelledError.h"
#include "core/jobs/ExportWorker.h"
#include "core/jobs/Exporter.h"
#include "core/platform/Runtime.h"
#include "ExportTestSupport.h"
#include "TestSupport.h"

using namespace exporttest;

namespace {

// The exact text the worker's cancelled signal must carry.
const QString cancelled_text = QStringLiteral("Exportación cancelada por el usuario");

EditGraph graph_for(const QString& clip)
{
    EditGraph graph;
    graph.input_path = clip;
    return graph;
}

ExportSettings settings_with(ExportPreset preset, bool maintain_resolution = true)
{
    ExportSettings settings;
    settings.output_name = QStringLiteral("exported_video");
    settings.preset = preset;
    settings.maintain_resolution = maintain_resolution;
    return settings;
}

QString frame_size(const QString& path)
{
    // probe_value puts width and height on separate lines; replacing the newline with x makes the
    // result directly comparable with texts like 320x240.
    return testsupport::probe_value(path, QStringLiteral("stream=width,height")).replace(QLatin1Char('\n'), QLatin1Char('x'));
}

QStringList files_in(const QString& folder)
{
    // Hidden is included so that files with a leading dot are listed too.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The values after each occurrence of `option` in an argument list.
QStringList values_of(const QStringList& cmd, const QString& option)
{
    QStringList values;
    // The bound stops at size minus one, so an option in the last place, with no value after it,
    // is skipped.
    for (qsizetype i = 0; i + 1 < cmd.size(); ++i) {
        if (cmd[i] == option)
            values << cmd[i + 1];
    }
    return values;
}

// A 3D LUT that inverts every colour, so its effect shows in the picture.
QString inverting_lut(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("invert.cube"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // A 2-point cube with red changing fastest, then green, then blue. Each entry is 1 minus its
    // index, so black maps to white and white to black.
    QByteArray text = "LUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                text += QByteArray::number(1 - r) + ' ' + QByteArray::number(1 - g) + ' ' + QByteArray::number(1 - b) + '\n';
    file.write(text);
    return path;
}

// Forces the tools' base folder for the lifetime of the object.
struct ForcedBaseDir {
    explicit ForcedBaseDir(const QString& base)
    {
        // set_override receives a whole Override in which only base_dir is set; the destructor
        // clears it when the object leaves scope.
        runtime::Override forced;
        forced.base_dir = base;
        runtime::set_override(forced);
    }
    ~ForcedBaseDir() { runtime::clear_override(); }
};

class ExportRun : public ::testing::Test {
protected:
    // work is declared first, so it exists when exports is built from it. The exports folder is
    // removed between cases in one test, so the export itself must create it when it is missing.
    testsupport::ScopedWorkDir work;
    const QString exports = work.file(QStringLiteral("project/exports"));
};

} // namespace

TEST_F(ExportRun, ChosenCopyOfAnUntouchedWholeFileKeepsItsPackets)
{
    const QString clip = testsupport::clip();
    const VideoMetadata metadata = metadata_of(clip);
    testsupport::LogCapture log;
    ExportSettings settings = settings_with(ExportPreset::HIGH_QUALITY);
    settings.stream_copy = true;
    ExportWorker worker(metadata, graph_for(clip), settings, exports);
    // With no callback and the default time-out, the loop runs until the worker's thread ends.
    const WorkerRun run = run_worker(worker);

    ASSERT_EQ(run.finished.size(), 1) << run.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.final_signals(), 1);
    const QString output = run.finished.first();
    // The output lands directly in the exports folder.
    EXPECT_EQ(QFileInfo(output).absolutePath(), QFileInfo(exports).absoluteFilePath());
    // mid(1) drops the tool path, which depends on where ffmpeg is found. 0:a? maps audio only
    // when there is some, and the tool writes to the partial path.
    EXPECT_EQ(logged_command(log).mid(1),
        (QStringList{QStringLiteral("-y"), QStringLiteral("-i"), clip, QStringLiteral("-map"), QStringLiteral("0:v:0"),
            QStringLiteral("-map"), QStringLiteral("0:a?"), QStringLiteral("-c"), QStringLiteral("copy"),
            Exporter::partial_path(output)}));
    // The tool wrote under the partial name; only the finished file is left, under its own name.
    EXPECT_FALSE(QFileInfo::exists(Exporter::partial_path(output)));
    const QStringList input_packets = video_packet_hashes(clip);
    // The clip has 100 video packets; equal hash lists show the copy did not re-encode.
    EXPECT_EQ(input_packets.size(), 100);
    EXPECT_EQ(video_packet_hashes(output), input_packets);

    // The log tells what was run, block by block.
    const QString rule(60, QLatin1Char('='));
    const QStringList expected{rule, QStringLiteral("FILTERGRAPH DE EFECTOS"), rule,
        QStringLiteral("Filtergraph: (vacío - sin efectos)"), rule, rule, QStringLiteral("COMANDO FFMPEG COMPLETO"), rule,
        QStringLiteral("Comando: ") + logged_command(log).join(QLatin1Char(' ')), rule,
        QStringLiteral("Exportando a ") + output, QStringLiteral("Iniciando ejecución de FFmpeg...")};
    // info_messages strips the prefix, so the blocks compare as plain texts. The last three
    // messages must be the closing block naming the finished file.
    const QStringList messages = info_messages(log);
    ASSERT_GE(messages.size(), expected.size() + 3);
    EXPECT_EQ(messages.mid(0, expected.size()), expected);
    EXPECT_EQ(messages.mid(messages.size() - 3),
        (QStringList{rule, QStringLiteral("Exportación completada exitosamente: ") + output, rule}));
}

TEST_F(ExportRun, ResolutionNotKeptReencodesWithoutFilters)
{
    const QString clip = testsupport::clip();
    testsupport::LogCapture log;
    ExportWorker worker(metadata_of(clip), graph_for(clip), settings_with(ExportPreset::HIGH_QUALITY, false), exports);
    const WorkerRun run = run_worker(worker);

    ASSERT_EQ(run.finished.size(), 1) << run.errors.join(QLatin1Char('\n')).toStdString();
    const QStringList cmd = logged_command(log);
    // No -vf at all: nothing in the graph asks for a filter, yet maintain_resolution off still
    // makes the job encode.
    EXPECT_FALSE(cmd.contains(QStringLiteral("-vf")));
    EXPECT_FALSE(cmd.contains(QStringLiteral("copy")));
    // The command must end with the HIGH_QUALITY encoder settings, AAC audio at 192k and the
    // partial path.
    const QString codec_part = QStringLiteral("-c:v libx264 -crf 18 -preset medium -pix_fmt yuv420p -c:a aac -b:a 192k ")
        + Exporter::partial_path(run.finished.first());
    EXPECT_TRUE(cmd.join(QLatin1Char(' ')).endsWith(codec_part)) << cmd.join(QLatin1Char(' ')).toStdString();
    EXPECT_NE(video_packet_hashes(run.finished.first()), video_packet_hashes(clip));
    // The re-encode keeps the clip's 320x240 frame.
    EXPECT_EQ(frame_size(run.finished.first()), QStringLiteral("320x240"));
}

// Picking a quality preset always encodes with it, even when nothing else would change the video
// (an untouched file used to be copied whatever preset was chosen).
TEST_F(ExportRun, AQualityPresetOnAnUntouchedFileEncodesWithThatPreset)
{
    struct Case {
        ExportPreset preset;
        const char* encoder;
    };
    // Each preset maps to one CRF and speed: LOSSLESS to 15 slow, HIGH_QUALITY to 18 medium, LIGHT
    // to 23 fast. The trailing space keeps a value from matching a longer one.
    const Case cases[] = {
        {ExportPreset::LOSSLESS, "-c:v libx264 -crf 15 -preset slow "},
        {ExportPreset::HIGH_QUALITY, "-c:v libx264 -crf 18 -preset medium "},
        {ExportPreset::LIGHT, "-c:v libx264 -crf 23 -preset fast "},
    };
    const QString clip = testsupport::clip();
    const QStringList input_packets = video_packet_hashes(clip);
    std::vector<qint64> sizes;
    for (const Case& c : cases) {
        SCOPED_TRACE(export_preset_value(c.preset).toStdString());
        testsupport::LogCapture log;
        ExportWorker worker(metadata_of(clip), graph_for(clip), settings_with(c.preset), exports);
        const WorkerRun run = run_worker(worker);
        ASSERT_EQ(run.finished.size(), 1) << run.errors.join(QLatin1Char('\n')).toStdString();
        const QString cmd = logged_command(log).join(QLatin1Char(' '));
        EXPECT_TRUE(cmd.contains(QString::fromLatin1(c.encoder))) << cmd.toStdString();
        // The spaces around -c copy keep it from matching text inside a path.
        EXPECT_FALSE(cmd.contains(QStringLiteral(" -c copy "))) << cmd.toStdString();
        EXPECT_NE(video_packet_hashes(run.finished.first()), input_packets);
        sizes.push_back(QFileInfo(run.finished.first()).size());
    }
    // The presets are really different encodes: a lower quality gives a smaller file.
    ASSERT_EQ(sizes.size(), 3U);
    // A lower CRF must give a larger file, so the sizes fall strictly from LOSSLESS to LIGHT.
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GT(sizes[1], sizes[2]);
}

// A copy asked for on a project that changes the picture or the length cannot be a copy: the
// export encodes with the preset and says so in the log.
TEST_F(ExportRun, ACopyThatIsNotPossibleEncodesWithThePresetInstead)
{
    struct Case {
        const char* what;
        bool crop;
        double in_time;
        bool upscale;
    };
    // Each case breaks the copy in one way: a crop, a start at 1 s, or a 2x upscale. For the
    // upscale, maintain_resolution is off so that the upscale applies.
    const Case cases[] = {
        {"a crop", true, 0.0, false},
        {"a range", false, 1.0, false},
        {"an upscale", false, 0.0, true},
    };
    const QString clip = testsupport::clip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditGraph graph = graph_for(clip);
        if (c.crop)
            graph.crop = CropSettings{CropPreset::CUSTOM, 0, 0, 160, 120, false};
        graph.in_time = c.in_time;
        ExportSettings settings = settings_with(ExportPreset::LIGHT, !c.upscale);
        settings.stream_copy = true;
        if (c.upscale) {
            settings.upscale = true;
            settings.upscale_factor = 2;
        }
        testsupport::LogCapture log;
        ExportWorker worker(metadata_of(clip), graph, settings, exports);
        const WorkerRun run = run_worker(worker);
        ASSERT_EQ(run.finished.size(), 1) << run.errors.join(QLatin1Char('\n')).toStdString();
        const QString cmd = logged_command(log).join(QLatin1Char(' '));
        // The fallback encodes with LIGHT's CRF 23 and fast speed, and the warning names that
        // preset.
        EXPECT_TRUE(cmd.contains(QStringLiteral("-crf 23 -preset fast"))) << cmd.toStdString();
        EXPECT_FALSE(cmd.contains(QStringLiteral(" -c copy "))) << cmd.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral(
            " - WARNING - No se puede copiar el video sin recodificar; se codifica con el preset light")));
    }
}

TEST_F(ExportRun, UpscaleAndCropGiveOneFilterChainAndTheExpectedFrameSize)
{
    struct Case {
        const char* what;
        std::optional<int> factor;
        std::optional<std::pair<int, int>> target;
        std::optional<CropPreset> crop;
        const char* vf;
        const char* size;
    };
    // The clip is 320x240, so factor 2 gives 640x480. The square crop takes 240x240 at the top
    // left and doubles to 480x480. Crop, scale and setsar=1 come as one -vf chain in that order.
    const Case cases[] = {
        {"factor 2", 2, {}, {}, "scale=640:480,setsar=1", "640x480"},
        // The frame keeps its shape inside the target: 4:3 inside 640x240 is 320x240.
        {"target", {}, std::pair{640, 240}, {}, "scale=320:240,setsar=1", "320x240"},
        {"square crop and target", {}, std::pair{480, 480}, CropPreset::SQUARE_1_1,
            "crop=240:240:0:0,scale=480:480,setsar=1", "480x480"},
        // The factor applies to the exported (cropped) frame, not the source.
        {"square crop and factor", 2, {}, CropPreset::SQUARE_1_1, "crop=240:240:0:0,scale=480:480,setsar=1",
            "480x480"},
    };
    const QString clip = testsupport::clip();
    for (const Case& c : cases) {
        EditGraph graph = graph_for(clip);
        if (c.crop)
            graph.crop.preset = *c.crop;
        ExportSettings settings = settings_with(ExportPreset::LIGHT);
        settings.upscale = true;
        settings.upscale_factor = c.factor;
        settings.upscale_target = c.target;
        testsupport::LogCapture log;
        ExportWorker worker(metadata_of(clip), graph, settings, exports);
        const WorkerRun run = run_worker(worker);

        ASSERT_EQ(run.finished.size(), 1) << c.what << ": " << run.errors.join(QLatin1Char('\n')).toStdString();
        const QStringList cmd = logged_command(log);
        EXPECT_EQ(values_of(cmd, QStringLiteral("-vf")), QStringList{QString::fromLatin1(c.vf)}) << c.what;
        // LIGHT's CRF 23 must stay the only -crf in the command, upscale included.
        EXPECT_EQ(values_of(cmd, QStringLiteral("-crf")), QStringList{QStringLiteral("23")}) << c.what;
        EXPECT_EQ(frame_size(run.finished.first()), QString::fromLatin1(c.size)) << c.what;
    }
}

TEST_F(ExportRun, TimeRangeCutsTheOutputAndSetsTheProgressTotal)
{
    const QString clip = testsupport::clip();
    EditGraph graph = graph_for(clip);
    graph.in_time = 1.0;
    graph.out_time = 3.5;
    testsupport::LogCapture log;
    ExportWorker worker(metadata_of(clip), graph, settings_with(ExportPreset::LIGHT), exports);
    const WorkerRun run = run_worker(worker);

    ASSERT_EQ(run.finished.size(), 1) << run.errors.join(QLatin1Char('\n')).toStdString();
    const QStringList cmd = logged_command(log);
    const qsizetype input = cmd.indexOf(clip);
    ASSERT_GT(input, 0);
    // The range follows the input path, as -ss 1.0 -to 3.5 after -i, where ffmpeg applies them to
    // the output.
    EXPECT_EQ(cmd.mid(input + 1, 4),
        (QStringList{QStringLiteral("-ss"), QStringLiteral("1.0"), QStringLiteral("-to"), QStringLiteral("3.5")}));
    EXPECT_NEAR(testsupport::probe_duration(run.finished.first()), 2.5, 0.1);
    ASSERT_FALSE(run.progress.empty());
    for (const auto& [current, total, percent] : run.progress) {
        // Every progress total is the range's length, 3.5 - 1.0 = 2.5 s, not the source's
        // duration; the last report must reach 90% or more.
        EXPECT_EQ(total, 2.5);
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
    }
    EXPECT_GE(std::get<2>(run.progress.back()), 90);
}

TEST_F(ExportRun, EveryEffectAtItsExtremesIsAcceptedAndChangesThePicture)
{
    QTemporaryDir lut_dir;
    const QString lut = inverting_lut(lut_dir);
    const QString clip = testsupport::clip();
    // The source's first frame must have a middling mean luma, so a very dark or very bright
    // result can come only from the effects.
    const double input_luma = first_frame_luma(clip);
    ASSERT_GT(input_luma, 60.0);
    ASSERT_LT(input_luma, 190.0);

    using json = nlohmann::ordered_json;
    struct Case {
        const char* what;
        json sharpen, denoise, deband, color;
        bool inverted_picture_is_dark;
    };
    // The sliders' ends of the effects panel. Black and white levels at their ends make the
    // picture one flat colour, which the inverting LUT then turns round.
    const Case cases[] = {
        {"highest", json{{"luma_msize_x", 7}, {"luma_msize_y", 7}, {"luma_amount", 2.0}},
            json{{"luma_spatial", 10.0}, {"chroma_spatial", 3.0}, {"luma_temporal", 6.0}, {"chroma_temporal", 4.5}},
            json{{"threshold", 0.1}, {"blur", true}},
            json{{"brightness", 1.0}, {"contrast", 2.0}, {"saturation", 2.0}, {"gamma", 3.0}, {"red", 1.0},
                {"green", 1.0}, {"blue", 1.0}, {"white", 2.0}, {"black", 1.0}},
            true},
        {"lowest", json{{"luma_msize_x", 7}, {"luma_msize_y", 7}, {"luma_amount", 0.0}},
            json{{"luma_spatial", 0.0}, {"chroma_spatial", 3.0}, {"luma_temporal", 6.0}, {"chroma_temporal", 4.5}},
            json{{"threshold", 0.001}, {"blur", false}},
            json{{"brightness", -1.0}, {"contrast", 0.0}, {"saturation", 0.0}, {"gamma", 0.1}, {"red", -1.0},
                {"green", -1.0}, {"blue", -1.0}, {"white", 0.0}, {"black", -1.0}},
            false},
    };
    // Every case uses the same 160x120 crop at 10,20 and all five effects in a fixed order. The
    // log must list them in that order, and the single -vf chain must begin with the crop and then
    // the unsharp filter.
    for (const Case& c : cases) {
        EditGraph graph = graph_for(clip);
        graph.crop.preset = CropPreset::CUSTOM;
        graph.crop.x = 10;
        graph.crop.y = 20;
        graph.crop.width = 160;
        graph.crop.height = 120;
        graph.effects = {EffectSettings{QStringLiteral("sharpen"), true, c.sharpen},
            EffectSettings{QStringLiteral("denoise"), true, c.denoise}, EffectSettings{QStringLiteral("deband"), true, c.deband},
            EffectSettings{QStringLiteral("color"), true, c.color},
            EffectSettings{QStringLiteral("lut3d"), true, json{{"lut_path", lut.toStdString()}}}};
        testsupport::LogCapture log;
        ExportWorker worker(metadata_of(clip), graph, settings_with(ExportPreset::LIGHT), exports);
        const WorkerRun run = run_worker(worker);

        ASSERT_EQ(run.finished.size(), 1) << c.what << ": " << run.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Efectos activos: sharpen, denoise, deband, color, lut3d"))) << c.what;
        const QStringList chain = values_of(logged_command(log), QStringLiteral("-vf"));
        ASSERT_EQ(chain.size(), 1) << c.what;
        EXPECT_TRUE(chain.first().startsWith(QStringLiteral("crop=160:120:10:20,unsharp="))) << chain.first().toStdString();
        EXPECT_EQ(frame_size(run.finished.first()), QStringLiteral("160x120"));
        // The bounds 30 and 220 lie well outside the source's 60-190 range, so a result between
        // them means the effects or the LUT did not act.
        const double luma = first_frame_luma(run.finished.first());
        if (c.inverted_picture_is_dark)
            EXPECT_LT(luma, 30.0) << c.what;
        else
            EXPECT_GT(luma, 220.0) << c.what;
    }
}

TEST_F(ExportRun, CancelDuringTheRunDeletesThePartialFileAndReportsCancelled)
{
    const QString clip = testsupport::clip({640, 480, 60.0, 25, true, QString()});
    ASSERT_FALSE(clip.isEmpty());
    EditGraph graph = graph_for(clip);
    // denoise puts the frames through a filter, so the run decodes and encodes rather than
    // copying.
    graph.effects = {EffectSettings{QStringLiteral("denoise"), true, {}}};
    testsupport::LogCapture log;
    ExportWorker worker(metadata_of(clip), graph, settings_with(ExportPreset::LOSSLESS), exports);
    QElapsedTimer since_cancel;
    QString partial;
    // Runs on the test's thread for each progress report. It cancels once, after at least 0.5 s of
    // output time and once a file has appeared in exports; that file is remembered as the partial
    // file to watch.
    const WorkerRun run = run_worker(worker, [&](ExportWorker& job, const WorkerRun& so_far) {
        const double current = std::get<0>(so_far.progress.back());
        if (since_cancel.isValid() || current < 0.5)
            return;
        const QStringList written = files_in(exports);
        if (written.isEmpty())
            return;
        partial = QDir(exports).filePath(written.first());
        // This sets QThread's interruption flag; since_cancel times how long the job takes to end
        // after it.
        job.requestInterruption();
        since_cancel.start();
    });
    // -1 marks that no cancel was ever requested; the assertion on partial reports that case
    // first.
    const qint64 cancel_ms = since_cancel.isValid() ? since_cancel.elapsed() : -1;

    ASSERT_FALSE(partial.isEmpty()) << "the export ended before it could be cancelled";
    EXPECT_EQ(run.cancelled, QStringList{cancelled_text});
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.finished.isEmpty());
    // After a cancel, both the partial file and any other file in exports must be gone.
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_TRUE(files_in(exports).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Exportación cancelada: ") + partial));
    EXPECT_FALSE(log.contains(QStringLiteral("ERROR en exportación")));
    // ffmpeg ends within a second of a terminate request.
    EXPECT_GE(cancel_ms, 0);
    // 2000 ms covers the queued signals and the cleanup on top of the tool's stop.
    EXPECT_LT(cancel_ms, 2000);
}

// A failed run never leaves a file under an export's name: what the tool wrote stays under its
// partial name, which the exports list does not show.
TEST_F(ExportRun, ToolFailureReportsErrorAndKeepsOnlyAMarkedPartialFile)
{
    const QString clip = testsupport::clip();
    // A 3D LUT file the filter cannot read. (Odd sizes no longer fail: every size is made even.)
    QTemporaryDir dir;
    const QString lut = dir.filePath(QStringLiteral("bad.cube"));
    {
        QFile file(lut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A size-2 cube needs eight rows of three values, and one row of two makes the file
        // unreadable to the filter.
        file.write("LUT_3D_SIZE 2\n1 2\n");
    }
    EditGraph graph = graph_for(clip);
    graph.effects.push_back({QStringLiteral("lut3d"), true, nlohmann::ordered_json{{"lut_path", lut.toStdString()}}});
    testsupport::LogCapture log;
    ExportWorker worker(metadata_of(clip), graph, settings_with(ExportPreset::LIGHT), exports);
    const WorkerRun run = run_worker(worker);

    // Exactly one final signal arrives, the error; there is no finished or cancelled signal.
    ASSERT_EQ(run.errors.size(), 1);
    EXPECT_EQ(run.final_signals(), 1);
    EXPECT_TRUE(run.errors.first().startsWith(QStringLiteral("Error ejecutando FFmpeg: "))) << run.errors.first().toStdString();
    // The cause, not the banner; the whole output stays with the job for the box's details.
    EXPECT_TRUE(run.errors.first().contains(QStringLiteral("Invalid data found when processing input")))
        << run.errors.first().toStdString();
    EXPECT_FALSE(run.errors.first().contains(QStringLiteral("ffmpeg version")));
    // tool_output keeps the tool's whole output, banner included, while the error text carries
    // only the cause.
    EXPECT_TRUE(worker.tool_output().contains(QStringLiteral("ffmpeg version")));
    const QStringList left = files_in(exports);
    ASSERT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
    // The single file left is the partial one: the typed name, a numeric stamp, then .partial
    // before the container.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^exported_video_\\d+\\.partial\\.mp4$")).match(left.first()).hasMatch())
        << left.first().toStdString();
    EXPECT_TRUE(Exporter::is_partial_name(left.first()));
    EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - ERROR en exportación: Error ejecutando FFmpeg: ")));
    // Both the exporter's and the worker's error records must be logged.
    EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error en export worker: Error ejecutando FFmpeg: ")));
}

TEST(ExportPartialName, MarksTheNameBeforeTheContainerAndIsNeverAFinishedExport)
{
    const struct {
        const char* output;
        const char* partial;
    } cases[] = {
        {"/p/exports/exported_video_1738332309123.mp4", "/p/exports/exported_video_1738332309123.partial.mp4"},
        {"/p/exports/exported_video.mp4_1738332309123.mkv", "/p/exports/exported_video.mp4_1738332309123.partial.mkv"},
        {"/p/ex.ports/clip_1.mov", "/p/ex.ports/clip_1.partial.mov"},
    };
    // partial_path inserts .partial before the last suffix of the file name only. Dots earlier in
    // the name or in a folder stay put, so /p/ex.ports/clip_1.mov becomes clip_1.partial.mov.
    for (const auto& c : cases) {
        const QString partial = Exporter::partial_path(QString::fromUtf8(c.output));
        EXPECT_EQ(partial, QString::fromUtf8(c.partial));
        EXPECT_TRUE(Exporter::is_partial_name(QFileInfo(partial).fileName())) << c.partial;
        EXPECT_FALSE(Exporter::is_partial_name(QFileInfo(QString::fromUtf8(c.output)).fileName())) << c.output;
    }
    // Typed names that mention "partial" still give finished exports' names.
    for (const char* typed : {"partial", "clip.partial", "clip.partial.mp4", ".partial"}) {
        ExportSettings settings = settings_with(ExportPreset::LIGHT);
        settings.output_name = QString::fromUtf8(typed);
        // The stamp is passed in, so the built name is fixed; for each of these typed names
        // is_partial_name must reject it.
        EXPECT_FALSE(Exporter::is_partial_name(Exporter::output_file_name(settings, 1738332309123))) << typed;
    }
}

TEST_F(ExportRun, MissingToolReportsTheLookupError)
{
    const QString clip = testsupport::clip();
    const VideoMetadata metadata = metadata_of(clip);
    QTemporaryDir empty_base;
    // An empty base folder makes the tool lookup fail. The override lasts until forced goes out of
    // scope at the end of the test.
    ForcedBaseDir forced(empty_base.path());
    testsupport::LogCapture log;
    ExportWorker worker(metadata, graph_for(clip), settings_with(ExportPreset::LIGHT), exports);
    const WorkerRun run = run_worker(worker);

    ASSERT_EQ(run.errors.size(), 1);
    EXPECT_EQ(run.final_signals(), 1);
    EXPECT_TRUE(run.errors.first().startsWith(QStringLiteral("FFmpeg no encontrado"))) << run.errors.first().toStdString();
    // A failure before the run has none of the run's log block.
    EXPECT_FALSE(log.contains(QStringLiteral("ERROR en exportación")));
    // The lookup fails before any file is written, so exports stays empty.
    EXPECT_TRUE(files_in(exports).isEmpty());
}

TEST_F(ExportRun, OutputNamesGetTheStampAndNeverLeaveTheExportsFolder)
{
    struct Case {
        const char* name;
        const char* container;
        const char* pattern;
    };
    // The stamp is 13 digits, checked against the clock in milliseconds before and after the run.
    // A typed .mp4 stays in the name, with the stamp added after it, when the container differs.
    // It is replaced when the two match. ../../escape comes out as __escape, so the name stays in
    // the folder.
    const Case cases[] = {
        {"exported_video.mp4", "mkv", "^exported_video\\.mp4_(\\d{13})\\.mkv$"},
        {"exported_video.mp4", "mp4", "^exported_video_(\\d{13})\\.mp4$"},
        {"../../escape", "mp4", "^__escape_(\\d{13})\\.mp4$"},
    };
    const QString clip = testsupport::clip();
    for (const Case& c : cases) {
        // Cleared before each case so exactly one file is expected afterwards.
        QDir(exports).removeRecursively();
        ExportSettings settings = settings_with(ExportPreset::HIGH_QUALITY);
        settings.output_name = QString::fromLatin1(c.name);
        settings.container = QString::fromLatin1(c.container);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        ExportWorker worker(metadata_of(clip), graph_for(clip), settings, exports);
        const WorkerRun run = run_worker(worker);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        ASSERT_EQ(run.finished.size(), 1) << c.name << ": " << run.errors.join(QLatin1Char('\n')).toStdString();
        const QStringList written = files_in(exports);
        ASSERT_EQ(written.size(), 1) << c.name;
        EXPECT_EQ(QDir(exports).filePath(written.first()), run.finished.first());
        const auto match = QRegularExpression(QString::fromLatin1(c.pattern)).match(written.first());
        ASSERT_TRUE(match.hasMatch()) << written.first().toStdString();
        const qint64 stamp = match.captured(1).toLongLong();
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        // Nothing was written beside or above the exports folder (the program's own `work` folder
        // with its settings aside).
        QStringList written_anywhere;
        // Walks the whole work folder except its work/ subfolder, so any file other than the
        // single output is caught.
        QDirIterator all(work.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QString file = all.next();
            if (!file.startsWith(work.file(QStringLiteral("work/"))))
                written_anywhere << file;
        }
        EXPECT_EQ(written_anywhere, QStringList{run.finished.first()}) << c.name;
    }
}

TEST_F(ExportRun, ExporterWithoutCancelCheckReturnsThePath)
{
    const QString clip = testsupport::clip();
    const Exporter exporter(metadata_of(clip), graph_for(clip));
    std::vector<double> totals;
    // Exporter is called directly, with no cancel check, and an empty total is recorded as -1.
    const QString path = exporter.export_video(settings_with(ExportPreset::LIGHT, false), exports,
        [&](double, std::optional<double> total, std::optional<int>) { totals.push_back(total.value_or(-1)); });
    EXPECT_TRUE(QFileInfo(path).isFile());
    ASSERT_FALSE(totals.empty());
    // With no range, the first total is the whole source duration.
    EXPECT_EQ(totals.front(), metadata_of(clip).duration);
}

TEST_F(ExportRun, StreamCopyOnlyIntoAContainerThatHoldsTheStreams)
{
    // A camera's MOV with PCM sound: copied into a MOV, encoded (AAC) into an MP4.
    QTemporaryDir dir;
    const QString mov = dir.filePath(QStringLiteral("camera.mov"));
    // The generated MOV must be made successfully (exit value 0) before the cases can run.
    ASSERT_EQ(testsupport::run_tool(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=160x120:rate=25"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=440"), QStringLiteral("-t"), QStringLiteral("1"),
                      QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                      QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                      QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), mov}),
        0);
    struct Case {
        const char* container;
        bool copied;
        const char* audio;
    };
    // A copy keeps PCM into MOV and MKV, while MP4 makes the export encode the sound to AAC;
    // probing the output's first audio stream shows which happened.
    for (const Case c : {Case{"mov", true, "pcm_s16le"}, Case{"mp4", false, "aac"}, Case{"mkv", true, "pcm_s16le"}}) {
        SCOPED_TRACE(c.container);
        ExportSettings settings = settings_with(ExportPreset::HIGH_QUALITY);
        settings.stream_copy = true;
        settings.container = QString::fromLatin1(c.container);
        testsupport::LogCapture log;
        ExportWorker worker(metadata_of(mov), graph_for(mov), settings, exports);
        const WorkerRun run = run_worker(worker);
        ASSERT_EQ(run.finished.size(), 1) << run.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(logged_command(log).contains(QStringLiteral("copy")), c.copied);
        EXPECT_EQ(testsupport::probe_value(run.finished.first(), QStringLiteral("stream=codec_name"), QStringLiteral("a:0")),
            QString::fromLatin1(c.audio));
    }
}

TEST_F(ExportRun, EffectsAndTenBitSourcesComeOutAsEightBit420)
{
    QTemporaryDir dir;
    const QString ten_bit = dir.filePath(QStringLiteral("ten_bit.mp4"));
    ASSERT_EQ(testsupport::run_tool(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=160x120:rate=25"),
                      QStringLiteral("-t"), QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                      QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
                      QStringLiteral("yuv420p10le"), ten_bit}),
        0);
    const QString clip = testsupport::clip({160, 120, 1.0, 25, false, {}});
    EffectSettings color{QStringLiteral("color"), true,
        nlohmann::ordered_json{{"red", 0.2}, {"white", 0.9}, {"black", 0.1}}};
    struct Case {
        const char* what;
        QString input;
        std::vector<EffectSettings> effects;
    };
    // A colour effect on an 8-bit clip and an untouched 10-bit source must both come out as
    // yuv420p.
    for (const Case& c : {Case{"colour balance and curves", clip, {color}}, Case{"10-bit source", ten_bit, {}}}) {
        SCOPED_TRACE(c.what);
        EditGraph graph = graph_for(c.input);
        graph.effects = c.effects;
        // Keeping the resolution off forces an encode even without effects.
        ExportWorker worker(metadata_of(c.input), graph, settings_with(ExportPreset::LIGHT, false), exports);
        const WorkerRun run = run_worker(worker);
        ASSERT_EQ(run.finished.size(), 1) << run.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(testsupport::probe_value(run.finished.first(), QStringLiteral("stream=pix_fmt")), QStringLiteral("yuv420p"));
    }
}
