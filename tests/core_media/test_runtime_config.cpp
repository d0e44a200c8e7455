/*
 * Tests the runtime layer that picks development or packaged mode with its base and resource
 * folders, the search for ffmpeg and ffprobe built on it, and AppConfig's JSON settings file.
 * ForcedRuntime imposes a mode and folders for the life of a scope, and FakeTree supplies a
 * throwaway folder tree, so discovery can be checked without the real install. ScopedWorkDir moves
 * the working folder, which decides where the relative settings path lands. Expected messages are
 * rebuilt in full by not_found_message and compared exactly, and LogCapture checks what each step
 * logged.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "core/store/AppConfig.h"
#include "core/base/Errors.h"
#include "core/media/FFProbe.h"
#include "core/media/FFmpeg.h"
#include "core/platform/Runtime.h"
#include "MediaTestSupport.h"
#include "TestSupport.h"

using mediatest::FakeTree;
using mediatest::ForcedRuntime;

namespace {

QString canonical(const QString& path)
{
    // Resolves links and dots, so paths compare equal however they were spelled; for a path that
    // does not exist Qt returns an empty string.
    return QFileInfo(path).canonicalFilePath();
}

// The message of a tool that is nowhere, written out in full.
QString not_found_message(const QString& label, const QString& base, const QStringList& candidates)
{
    // Candidates are joined one per line, each written as two spaces, a dash and the path, with a
    // line break between them and none after the last.
    QString locations;
    for (const QString& candidate : candidates)
        locations += (locations.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("  - ") + candidate;
    // The base directory shown is whatever is passed in, and the closing sentence always names
    // tools/ffmpeg/bin/ whichever places were searched.
    return label + QStringLiteral(" no encontrado en ninguna de las ubicaciones buscadas:\nDirectorio base: ") + base
        + QStringLiteral("\n\nUbicaciones buscadas:\n") + locations + QStringLiteral("\n\n") + label
        + QStringLiteral(" debe estar embebido en tools/ffmpeg/bin/ para funcionar correctamente.");
}

QString thrown_not_found(const std::function<void()>& call)
{
    // Returns the message of the FileNotFoundError that the call throws. If the call returns
    // normally, the test is marked failed and an empty string comes back; any other exception is
    // not caught here.
    try {
        call();
    } catch (const FileNotFoundError& e) {
        return e.message();
    }
    ADD_FAILURE() << "no FileNotFoundError";
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Run mode and folders

TEST(Runtime, BuildTreeExecutableIsDevelopmentModeRootedAtTheSources)
{
    EXPECT_FALSE(runtime::is_packaged());
    // TAVELLO_SOURCE_DIR is a macro given at compile time; an executable in the build tree takes
    // the canonical source tree as its base.
    EXPECT_EQ(runtime::get_base_dir(), canonical(QStringLiteral(TAVELLO_SOURCE_DIR)));
    // A header known to live in the sources shows that the base really is the source tree, not
    // merely an equal string.
    EXPECT_TRUE(QFileInfo::exists(runtime::get_base_dir() + QStringLiteral("/src/core/platform/Runtime.h")));
    // Development mode has no resource folder at all.
    EXPECT_EQ(runtime::get_temp_dir(), std::nullopt);
    EXPECT_EQ(get_base_dir_const(), runtime::get_base_dir());
    EXPECT_EQ(runtime::executable_dir(), canonical(QCoreApplication::applicationDirPath()));
}

// A copy of this test executable reports what the real detection sees, with and without the
// marker that the install step puts beside the program.
TEST(Runtime, InstalledCopyWithMarkerIsPackagedAndUsesItsOwnFolder)
{
    FakeTree tree;
    // Copies this test binary into folder, marks it executable, optionally writes the marker
    // beside it, and runs it with TAVELLO_RUNTIME_REPORT=1, so its whole standard output is the
    // report lines compared below. Its working folder is the tree root, so the report cannot lean
    // on the current folder.
    const auto report_of = [&](const QString& folder, bool marker) {
        QDir().mkpath(folder);
        const QString copy = QDir(folder).filePath(QStringLiteral("tavello_copy"));
        EXPECT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
        if (marker)
            mediatest::write_file(QDir(folder).filePath(runtime::packaged_marker_name()), "x\n");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVELLO_RUNTIME_REPORT"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(tree.root());
        process.start(copy, {});
        // Waits up to 60 s for the copy to finish before its output is read.
        EXPECT_TRUE(process.waitForFinished(60000));
        return QString::fromUtf8(process.readAllStandardOutput());
    };

    const QString installed = tree.path(QStringLiteral("prefix/bin"));
    // With the marker the copy is packaged, and both the base and the resource folder are its own
    // folder.
    EXPECT_EQ(report_of(installed, true),
        QStringLiteral("packaged=1\nbase=%1\ntemp=%1\n").arg(installed));

    const QString loose = tree.path(QStringLiteral("loose"));
    // Without the marker the copy counts as development, so the base is the source tree even
    // though the executable lives elsewhere.
    EXPECT_EQ(report_of(loose, false),
        QStringLiteral("packaged=0\nbase=%1\ntemp=<none>\n").arg(canonical(QStringLiteral(TAVELLO_SOURCE_DIR))));
}

TEST(Runtime, SeamForcesModeAndFoldersAndResolvesThem)
{
    FakeTree tree;
    tree.write(QStringLiteral("app/x"));
    tree.write(QStringLiteral("res/x"));
    {
        // Packaged with no folders forced: both folders are the executable's.
        ForcedRuntime forced({true, std::nullopt, std::nullopt});
        EXPECT_TRUE(runtime::is_packaged());
        EXPECT_EQ(runtime::get_base_dir(), runtime::executable_dir());
        EXPECT_EQ(runtime::get_temp_dir(), runtime::executable_dir());
    }
    {
        // Forced folders are normalised, so res/../app/. becomes the app folder; the files written
        // above make both folders exist.
        ForcedRuntime forced({true, tree.path(QStringLiteral("res/../app/.")), tree.path(QStringLiteral("res"))});
        EXPECT_EQ(runtime::get_base_dir(), tree.path(QStringLiteral("app")));
        EXPECT_EQ(runtime::get_temp_dir(), tree.path(QStringLiteral("res")));
    }
    {
        // An empty resource folder stands for "none known".
        ForcedRuntime forced({true, tree.path(QStringLiteral("app")), QString()});
        EXPECT_EQ(runtime::get_temp_dir(), std::nullopt);
    }
    {
        // Development mode never has a resource folder, whatever is forced for it.
        ForcedRuntime forced({false, tree.path(QStringLiteral("app")), tree.path(QStringLiteral("res"))});
        EXPECT_FALSE(runtime::is_packaged());
        EXPECT_EQ(runtime::get_temp_dir(), std::nullopt);
    }
    // Leaving the scopes undoes every forced value, and the real detection is back.
    EXPECT_FALSE(runtime::is_packaged());
    EXPECT_EQ(runtime::get_base_dir(), canonical(QStringLiteral(TAVELLO_SOURCE_DIR)));
}

// ---------------------------------------------------------------------------------------------
// Tool discovery

TEST(ToolDiscovery, PackagedPrefersTheResourceFolderCopy)
{
    FakeTree tree;
    // The resource folder and the base folder each hold a full tool set; in packaged mode the
    // resource copy wins.
    const QString res_ffmpeg = tree.write(QStringLiteral("res/tools/ffmpeg/bin/ffmpeg"));
    const QString res_ffprobe = tree.write(QStringLiteral("res/tools/ffmpeg/bin/ffprobe"));
    tree.write(QStringLiteral("app/tools/ffmpeg/bin/ffmpeg"));
    tree.write(QStringLiteral("app/tools/ffmpeg/bin/ffprobe"));
    ForcedRuntime forced({true, tree.path(QStringLiteral("app")), tree.path(QStringLiteral("res"))});
    testsupport::LogCapture log;

    AppConfig& config = get_config();
    EXPECT_EQ(config.get_ffmpeg_path(), res_ffmpeg);
    EXPECT_EQ(config.get_ffprobe_path(), res_ffprobe);
    EXPECT_EQ(get_ffmpeg_path_const(), res_ffmpeg);
    EXPECT_EQ(get_ffprobe_path_const(), res_ffprobe);
    // The bin folder is the folder of the ffmpeg that was found.
    EXPECT_EQ(get_ffmpeg_bin_dir(), tree.path(QStringLiteral("res/tools/ffmpeg/bin")));
    EXPECT_TRUE(config.is_ffmpeg_configured());
    // The runner and the probe start the tools the settings report.
    EXPECT_EQ(FFmpeg::get_ffmpeg_path(), res_ffmpeg);
    EXPECT_EQ(FFProbe::get_ffprobe_path(), res_ffprobe);
    // Each successful lookup is logged at DEBUG level with the path it found.
    EXPECT_TRUE(log.contains(QStringLiteral(" - DEBUG - FFmpeg encontrado en: ") + res_ffmpeg));
    EXPECT_TRUE(log.contains(QStringLiteral(" - DEBUG - ffprobe encontrado en: ") + res_ffprobe));
}

TEST(ToolDiscovery, CandidatesInOrderAndExactMessages)
{
    FakeTree tree;
    const QString app = tree.path(QStringLiteral("app"));
    const QString res = tree.path(QStringLiteral("res"));
    QDir().mkpath(app);
    QDir().mkpath(res);
    // Search order, first to last: tools/ffmpeg/bin under the resource folder (packaged only),
    // then under the base folder tools/ffmpeg/bin, ffmpeg/, and the base folder itself.
    const auto candidates = [&](const QString& tool, bool packaged) {
        QStringList list;
        if (packaged)
            list << res + QStringLiteral("/tools/ffmpeg/bin/") + tool;
        list << app + QStringLiteral("/tools/ffmpeg/bin/") + tool << app + QStringLiteral("/ffmpeg/") + tool
             << app + QStringLiteral("/") + tool;
        return list;
    };

    // Both modes share one tree. The tools written in the first pass are removed at its end, so
    // the second pass also starts with nothing to find.
    for (const bool packaged : {true, false}) {
        SCOPED_TRACE(packaged ? "packaged" : "development");
        ForcedRuntime forced({packaged, app, res});
        AppConfig& config = get_config();

        // Both missing.
        {
            testsupport::LogCapture log;
            // The message names the base folder, never the resource folder, even when the resource
            // folder was searched first.
            const QString ffmpeg_message = not_found_message(QStringLiteral("FFmpeg"), app, candidates(QStringLiteral("ffmpeg"), packaged));
            EXPECT_EQ(thrown_not_found([&] { config.get_ffmpeg_path(); }), ffmpeg_message);
            // Asking for the bin folder fails with the same message as asking for ffmpeg itself.
            EXPECT_EQ(thrown_not_found([&] { get_ffmpeg_bin_dir(); }), ffmpeg_message);
            const QString ffprobe_message =
                not_found_message(QStringLiteral("ffprobe"), app, candidates(QStringLiteral("ffprobe"), packaged));
            EXPECT_EQ(thrown_not_found([&] { config.get_ffprobe_path(); }), ffprobe_message);
            EXPECT_EQ(thrown_not_found([] { FFProbe::get_ffprobe_path(); }), ffprobe_message);
            // is_ffmpeg_configured answers false instead of throwing when a tool is missing.
            EXPECT_FALSE(config.is_ffmpeg_configured());
            // The ffmpeg not-found message is logged at ERROR level as well as thrown.
            EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - ") + ffmpeg_message));
        }

        // ffmpeg present (in the last place searched), ffprobe missing.
        const QString ffmpeg = tree.write(QStringLiteral("app/ffmpeg"));
        EXPECT_EQ(config.get_ffmpeg_path(), ffmpeg);
        // ffmpeg sits directly in the base folder, so that folder is the bin folder.
        EXPECT_EQ(get_ffmpeg_bin_dir(), app);
        EXPECT_EQ(thrown_not_found([&] { config.get_ffprobe_path(); }),
            not_found_message(QStringLiteral("ffprobe"), app, candidates(QStringLiteral("ffprobe"), packaged)));
        // Being configured needs both tools; ffmpeg alone is not enough.
        EXPECT_FALSE(config.is_ffmpeg_configured());

        // No cache: a tool that appears is found at the next call, one that goes is missed.
        const QString ffprobe = tree.write(QStringLiteral("app/tools/ffmpeg/bin/ffprobe"));
        EXPECT_EQ(config.get_ffprobe_path(), ffprobe);
        EXPECT_TRUE(config.is_ffmpeg_configured());
        QFile::remove(ffmpeg);
        QFile::remove(ffprobe);
        // Once the files are removed, the answer turns false again at the very next call.
        EXPECT_FALSE(config.is_ffmpeg_configured());
    }
}

TEST(ToolDiscovery, PackagedWithoutKnownResourceFolderSearchesThreePlaces)
{
    FakeTree tree;
    const QString app = tree.path(QStringLiteral("app"));
    QDir().mkpath(app);
    // Packaged mode with an empty resource folder drops the first candidate, leaving only the
    // three places under the base folder.
    ForcedRuntime forced({true, app, QString()});
    EXPECT_EQ(thrown_not_found([] { get_config().get_ffmpeg_path(); }),
        not_found_message(QStringLiteral("FFmpeg"), app,
            {app + QStringLiteral("/tools/ffmpeg/bin/ffmpeg"), app + QStringLiteral("/ffmpeg/ffmpeg"),
                app + QStringLiteral("/ffmpeg")}));
}

TEST(ToolDiscovery, LinksAreResolvedAndTheBinFolderIsTheRealOne)
{
    FakeTree tree;
    const QString real = tree.write(QStringLiteral("real/bin/ffmpeg"));
    QDir().mkpath(tree.path(QStringLiteral("app/tools/ffmpeg/bin")));
    // If the link cannot be made, the test stops here.
    ASSERT_TRUE(QFile::link(real, tree.path(QStringLiteral("app/tools/ffmpeg/bin/ffmpeg"))));
    ForcedRuntime forced({false, tree.path(QStringLiteral("app")), std::nullopt});
    // The path reported is the link's target, not the link itself.
    EXPECT_EQ(get_ffmpeg_path_const(), real);
    // So the bin folder is where the real file lives, not the folder that holds the link.
    EXPECT_EQ(get_ffmpeg_bin_dir(), tree.path(QStringLiteral("real/bin")));
}

TEST(ToolDiscovery, DevelopmentModeFindsTheLinkedToolsOfTheSourceTree)
{
    // The tests work in a temporary folder: the tools are still looked for under the base folder.
    testsupport::ScopedWorkDir elsewhere;
    // Keeps the test meaningful: if the working folder were the source tree, a lookup relative to
    // it would also pass.
    ASSERT_NE(QDir::currentPath(), canonical(QStringLiteral(TAVELLO_SOURCE_DIR)));
    const QString ffmpeg = get_ffmpeg_path_const();
    EXPECT_TRUE(QFileInfo(ffmpeg).isExecutable());
    // Needs tools/ffmpeg/bin/ffmpeg to exist and be executable in the source tree; the expected
    // path is canonicalised, so a link there is reported as its target.
    EXPECT_EQ(ffmpeg, canonical(QStringLiteral(TAVELLO_SOURCE_DIR "/tools/ffmpeg/bin/ffmpeg")));
    EXPECT_TRUE(get_config().is_ffmpeg_configured());
}

// ---------------------------------------------------------------------------------------------
// Settings file

namespace {
// Relative, so it resolves under whatever working folder the test has set.
const QString kSettings = QStringLiteral("work/config/app_config.json");
}

TEST(AppConfigFile, NoFileMeansSpanishAndTheFirstChangeCreatesIt)
{
    testsupport::ScopedWorkDir work;
    testsupport::LogCapture log;
    // Construction reads the file at once. When the file is absent, the language defaults to es
    // and the config folder is still created, but the file itself is not.
    AppConfig config;
    EXPECT_EQ(config.config_path(), kSettings);
    EXPECT_EQ(config.get_language(), QStringLiteral("es"));
    EXPECT_TRUE(QFileInfo(work.file(QStringLiteral("work/config"))).isDir());
    EXPECT_FALSE(QFile::exists(work.file(kSettings)));
    EXPECT_TRUE(log.contains(QStringLiteral(" - INFO - Configuración no encontrada, usando valores por defecto")));

    config.set_language(QStringLiteral("en"));
    // The first change writes the file immediately, indented by two spaces and with no final
    // newline.
    EXPECT_EQ(mediatest::read_file(work.file(kSettings)), QByteArray("{\n  \"language\": \"en\"\n}"));
    EXPECT_TRUE(log.contains(QStringLiteral(" - INFO - Configuración guardada en work/config/app_config.json")));

    // A new object reads it back.
    testsupport::LogCapture second_log;
    AppConfig again;
    EXPECT_EQ(again.get_language(), QStringLiteral("en"));
    // The load is logged with the relative path, just as the save was.
    EXPECT_TRUE(second_log.contains(QStringLiteral(" - INFO - Configuración cargada desde work/config/app_config.json")));
}

TEST(AppConfigFile, OnlyEnglishOrSpanishAreKept)
{
    testsupport::ScopedWorkDir work;
    // Each stored document and the language it must yield: only the strings en and es are taken,
    // and any other string, a number, null or a missing key gives es.
    const struct {
        QByteArray content;
        const char* language;
    } reads[] = {
        {R"({"language": "fr"})", "es"}, {R"({"language": "en"})", "en"}, {R"({"language": "es"})", "es"},
        {R"({"language": 1})", "es"}, {R"({"language": null})", "es"}, {R"({"other": "en"})", "es"},
    };
    for (const auto& c : reads) {
        mediatest::write_file(work.file(kSettings), c.content);
        EXPECT_EQ(AppConfig().get_language(), QString::fromLatin1(c.language)) << c.content.constData();
    }

    QFile::remove(work.file(kSettings));
    AppConfig config;
    // Setting an unsupported language stores es, and that value is written to the file.
    config.set_language(QStringLiteral("fr"));
    EXPECT_EQ(config.get_language(), QStringLiteral("es"));
    EXPECT_EQ(mediatest::read_file(work.file(kSettings)), QByteArray("{\n  \"language\": \"es\"\n}"));
    // The check is case-sensitive: EN is refused and the stored value stays es.
    config.set_language(QStringLiteral("EN"));
    EXPECT_EQ(config.settings()["language"], "es");
}

TEST(AppConfigFile, UnknownKeysSurviveInTheirOrderWithRawUtf8)
{
    testsupport::ScopedWorkDir work;
    // Unknown keys at several depths, a decimal, a null, and a key and value with non-ASCII
    // letters.
    mediatest::write_file(work.file(kSettings),
        QByteArray(R"({"zeta": 1, "language": "es", "nested": {"b": [1, 2.5], "a": null}, "título": "Ñandú"})"));
    AppConfig config;
    config.set_language(QStringLiteral("en"));
    // After only the language changes, keys keep their original order, 2.5 stays as written and
    // non-ASCII text is written as raw UTF-8 rather than escaped.
    EXPECT_EQ(QString::fromUtf8(mediatest::read_file(work.file(kSettings))),
        QStringLiteral("{\n  \"zeta\": 1,\n  \"language\": \"en\",\n  \"nested\": {\n    \"b\": [\n      1,\n      2.5\n    ],\n"
                       "    \"a\": null\n  },\n  \"título\": \"Ñandú\"\n}"));
}

TEST(AppConfigFile, ExportChoicesRoundTripAndLeaveOtherKeysAlone)
{
    testsupport::ScopedWorkDir work;
    mediatest::write_file(work.file(kSettings), QByteArray(R"({"zeta": [1], "language": "en"})"));
    AppConfig config;
    EXPECT_EQ(config.get_export_choices(), std::nullopt);  // nothing stored yet

    struct Case {
        const char* what;
        ExportSettings choices;
    };
    // Three sets that together cover stream copy into mov, the light preset with an upscale
    // factor, and the lossless preset with a target size and an empty output name.
    ExportSettings copy;
    copy.output_name = QStringLiteral("vacaciones ñ");
    copy.container = QStringLiteral("mov");
    copy.stream_copy = true;
    ExportSettings light_factor;
    light_factor.output_name = QStringLiteral("clip");
    light_factor.container = QStringLiteral("mkv");
    light_factor.preset = ExportPreset::LIGHT;
    light_factor.upscale = true;
    light_factor.maintain_resolution = false;
    light_factor.upscale_factor = 4;
    ExportSettings lossless_target;
    lossless_target.output_name = QString();
    lossless_target.preset = ExportPreset::LOSSLESS;
    lossless_target.upscale = true;
    lossless_target.maintain_resolution = false;
    lossless_target.upscale_target = std::pair{1920, 1080};
    const Case cases[] = {{"copy into mov", copy}, {"light, factor 4", light_factor}, {"lossless, target", lossless_target}};
    for (const Case& c : cases) {
        config.set_export_choices(c.choices);
        EXPECT_EQ(config.get_export_choices(), c.choices) << c.what;
        // Written at once, and read back by the next start.
        EXPECT_EQ(AppConfig().get_export_choices(), c.choices) << c.what;
    }
    const QString written = QString::fromUtf8(mediatest::read_file(work.file(kSettings)));
    // The export object is appended after the keys already there, which keep their order and
    // values.
    EXPECT_TRUE(written.startsWith(QStringLiteral("{\n  \"zeta\": [\n    1\n  ],\n  \"language\": \"en\",\n  \"export\": {")))
        << written.toStdString();
    // Saving export choices leaves the language untouched.
    EXPECT_EQ(AppConfig().get_language(), QStringLiteral("en"));
    // Nothing but the settings file is left in its folder: it was replaced through a rename.
    EXPECT_EQ(QDir(work.file(QStringLiteral("work/config"))).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("app_config.json")});
}

TEST(AppConfigFile, ExportChoicesOutsideWhatTheDialogOffersAreIgnoredOneByOne)
{
    testsupport::ScopedWorkDir work;
    struct Case {
        const char* stored;
        std::function<void(ExportSettings&)> expected;
    };
    // Each field is checked on its own: a bad one falls back to its default and the good ones
    // beside it are kept. avi is dropped but light stays; original turns on stream copy; a name
    // with a line break and a non-boolean upscale are dropped; factor 3 is dropped though upscale
    // still applies; width 99999 drops the target but keeps factor 2; height 720.5 drops the
    // target; 1280 by 720 is kept without setting upscale.
    const Case cases[] = {
        {R"({"container": "avi", "preset": "light"})", [](ExportSettings& e) { e.preset = ExportPreset::LIGHT; }},
        {R"({"container": 3, "preset": "ultra"})", [](ExportSettings&) {}},
        {R"({"preset": "original"})", [](ExportSettings& e) { e.stream_copy = true; }},
        {R"({"output_name": "a\nb", "upscale": "yes"})", [](ExportSettings&) {}},
        {R"({"output_name": "mine", "upscale": true, "upscale_factor": 3})",
            [](ExportSettings& e) {
                e.output_name = QStringLiteral("mine");
                e.upscale = true;
                e.maintain_resolution = false;
            }},
        {R"({"upscale": true, "upscale_factor": 2, "upscale_width": 99999, "upscale_height": 1080})",
            [](ExportSettings& e) {
                e.upscale = true;
                e.maintain_resolution = false;
                e.upscale_factor = 2;
            }},
        {R"({"upscale_width": 1280, "upscale_height": 720.5})", [](ExportSettings&) {}},
        {R"({"upscale_width": 1280, "upscale_height": 720})",
            [](ExportSettings& e) { e.upscale_target = std::pair{1280, 720}; }},
    };
    for (const Case& c : cases) {
        mediatest::write_file(work.file(kSettings), QByteArray(R"({"export": )") + c.stored + "}");
        ExportSettings expected;
        // A stored export object with no usable output name reads back with default_output_name().
        expected.output_name = ExportSettings::default_output_name();
        c.expected(expected);
        EXPECT_EQ(AppConfig().get_export_choices(), expected) << c.stored;
    }
    // Not an object: nothing stored.
    mediatest::write_file(work.file(kSettings), QByteArray(R"({"export": "mp4"})"));
    EXPECT_EQ(AppConfig().get_export_choices(), std::nullopt);
}

TEST(AppConfigFile, BrokenOrNonObjectFileGivesDefaultsAndStaysUntilTheNextSave)
{
    // A cut-off object, an array, a bare string, a number, an empty file, and stray bytes that are
    // not valid text.
    const QByteArray contents[] = {"{\"language\": \"en\",", "[\"en\"]", "\"en\"", "42", "", "\xff\xfe{}"};
    for (const QByteArray& content : contents) {
        SCOPED_TRACE(content.toStdString());
        // A fresh working folder for each content, so one case cannot leave a file behind for the
        // next.
        testsupport::ScopedWorkDir work;
        mediatest::write_file(work.file(kSettings), content);
        testsupport::LogCapture log;
        AppConfig config;
        EXPECT_EQ(config.get_language(), QStringLiteral("es"));
        // The loaded settings are an empty object, so nothing from the bad file carries over.
        EXPECT_TRUE(config.settings().is_object() && config.settings().empty());
        EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error cargando configuración: ")));
        // Loading alone never rewrites the broken file.
        EXPECT_EQ(mediatest::read_file(work.file(kSettings)), content);

        config.set_language(QStringLiteral("en"));
        // The next save replaces it with only the new key.
        EXPECT_EQ(mediatest::read_file(work.file(kSettings)), QByteArray("{\n  \"language\": \"en\"\n}"));
    }
}

TEST(AppConfigFile, UnwritableSettingsAreLoggedAndThrownAndTheOldFileStays)
{
    testsupport::ScopedWorkDir work;
    {
        // The settings folder is taken by a plain file: nothing can be written there.
        mediatest::write_file(work.file(QStringLiteral("blocked")), "not a folder");
        testsupport::LogCapture log;
        // Constructing with a path under that plain file does not throw, and defaults are used.
        AppConfig config(QStringLiteral("blocked/app_config.json"));
        EXPECT_EQ(config.get_language(), QStringLiteral("es"));
        try {
            // Saving fails with a RuntimeError whose message names the path; the same message is
            // logged at ERROR level.
            config.set_language(QStringLiteral("en"));
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("No se pudo escribir blocked/app_config.json: ")))
                << e.message().toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - Error guardando configuración: ") + e.message()));
        }
        // The plain file keeps its content.
        EXPECT_EQ(mediatest::read_file(work.file(QStringLiteral("blocked"))), QByteArray("not a folder"));
    }
    {
        // The settings path is a folder: the old content is never replaced by half a file.
        QDir().mkpath(work.file(QStringLiteral("dir/app_config.json")));
        AppConfig config(QStringLiteral("dir/app_config.json"));
        // Writing where a folder stands throws, and the folder is left in place.
        EXPECT_THROW(config.set_language(QStringLiteral("en")), RuntimeError);
        EXPECT_TRUE(QFileInfo(work.file(QStringLiteral("dir/app_config.json"))).isDir());
    }
}

TEST(AppConfigFile, ProcessWideObjectIsMadeOnceInTheWorkingFolder)
{
    AppConfig& config = get_config();
    // Every call returns the same object.
    EXPECT_EQ(&config, &get_config());
    // The process-wide object uses the default relative path, so it resolves against the working
    // folder.
    EXPECT_EQ(config.config_path(), kSettings);
}
