/*
 * Checks the project store's round trip between Project objects and project.json. A save must
 * match a golden text byte for byte, and doubles must be written without exponents. json_text must
 * match the JSON library's own layout. Edit-graph fields must read back field for field, with
 * defaults for missing members and lenient reading of loose values. The descriptive block must
 * fall back when parts are missing. Creating a project copies the video with its time and
 * permissions and adds a suffix on name clashes. Listing repairs legacy folders and sorts newest
 * first, and deleting or saving without a project is handled. Store pins the manager's clock, so
 * every timestamp and every generated name follows store.now.
 */
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/base/Errors.h"
#include "core/base/JsonText.h"
#include "core/store/ProjectManager.h"
#include "core/store/ProjectSerializer.h"
#include "ProjectTestHelpers.h"
#include "TestSupport.h"

using nlohmann::ordered_json;
using projecttest::at;
using projecttest::read_bytes;
using projecttest::write_bytes;

namespace {

// This is the exact text a save must produce. It uses two-space indents and keys in a fixed order.
// Non-ASCII text is kept unescaped, and unset optionals are written as null. Doubles always carry
// a decimal part, as 0.0 and 30.0 show, while integers do not. There is no trailing newline. The
// value 2.200000000000001 is the double that 12.3 - 10.1 yields, written with all the digits it
// needs to read back the same.
const char* const golden_text = R"({
  "name": "project_20250131_140509",
  "input_path": "work/projects/project_20250131_140509/input/vídeo ñ.mp4",
  "project_metadata": {
    "title": {
      "es": "Mi vídeo",
      "en": "My video"
    },
    "description": {
      "es": "Creado desde el archivo vídeo ñ.mp4",
      "en": "Created from file vídeo ñ.mp4"
    },
    "source_file": "vídeo ñ.mp4",
    "created_at": "2025-01-31T14:05:09",
    "updated_at": "2025-01-31T15:00:00"
  },
  "edit_graph": {
    "input_path": "work/projects/project_20250131_140509/input/vídeo ñ.mp4",
    "in_time": 0.0,
    "out_time": 12.5,
    "cut_start": 1.0,
    "cut_end": null,
    "cut_segments": [
      [
        0.0,
        2.200000000000001
      ],
      [
        3.0,
        4.5
      ]
    ],
    "crop": {
      "preset": "16:9",
      "x": 10,
      "y": 0,
      "width": null,
      "height": 1080,
      "maintain_aspect": true
    },
    "effects": [
      {
        "name": "sharpen",
        "enabled": true,
        "params": {
          "luma_amount": 1.5,
          "luma_msize_x": 7,
          "luma_msize_y": 7
        }
      },
      {
        "name": "lut3d",
        "enabled": false,
        "params": {
          "lut_path": "C:\\luts\\a b.cube"
        }
      },
      {
        "name": "color",
        "enabled": false,
        "params": {}
      }
    ]
  },
  "metadata": {
    "duration": 12.345,
    "fps": 30.0,
    "width": 1920,
    "height": 1080,
    "codec_video": "h264",
    "codec_audio": null,
    "bitrate": 8000000,
    "size": 12345678,
    "format_name": "mov,mp4,m4a,3gp,3g2,mj2"
  }
})";

EffectSettings effect(const char* name, bool enabled, ordered_json params)
{
    EffectSettings e;
    e.name = QString::fromUtf8(name);
    e.enabled = enabled;
    e.params = std::move(params);
    return e;
}

// updated_at is a placeholder that the save must replace with the pinned clock time, as the golden
// text shows. in_time is left at its default, which is written as 0.0.
Project known_project()
{
    Project p;
    p.name = QStringLiteral("project_20250131_140509");
    p.project_path = QStringLiteral("work/projects/project_20250131_140509");
    p.input_path = p.project_path + QStringLiteral("/input/vídeo ñ.mp4");
    p.project_metadata.title = {QStringLiteral("Mi vídeo"), QStringLiteral("My video")};
    p.project_metadata.description = {QStringLiteral("Creado desde el archivo vídeo ñ.mp4"),
        QStringLiteral("Created from file vídeo ñ.mp4")};
    p.project_metadata.source_file = QStringLiteral("vídeo ñ.mp4");
    p.project_metadata.created_at = QStringLiteral("2025-01-31T14:05:09");
    p.project_metadata.updated_at = QStringLiteral("2000-01-01T00:00:00");
    EditGraph& g = p.edit_graph;
    g.input_path = p.input_path;
    g.out_time = 12.5;
    g.cut_start = 1.0;
    // 12.3 - 10.1 is not exactly 2.2. It forces the writer to keep the full round-trip digits
    // instead of a short form.
    g.cut_segments = {{0.0, 12.3 - 10.1}, {3.0, 4.5}};
    g.crop.preset = CropPreset::WIDE_16_9;
    g.crop.x = 10;
    g.crop.height = 1080;
    g.effects = {effect("sharpen", true, {{"luma_amount", 1.5}, {"luma_msize_x", 7}, {"luma_msize_y", 7}}),
        effect("lut3d", false, {{"lut_path", "C:\\luts\\a b.cube"}}), effect("color", false, ordered_json::object())};
    VideoMetadata m;
    // metadata.path is set but the golden text has no path key, so this field is not written.
    m.path = p.input_path;
    m.duration = 12.345;
    m.fps = 30.0;
    m.width = 1920;
    m.height = 1080;
    m.codec_video = QStringLiteral("h264");
    m.bitrate = 8000000;
    m.size = 12345678;
    m.format_name = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    p.metadata = m;
    return p;
}

// A store in a temporary working folder with its clock pinned.
struct Store {
    // work is declared before manager, so the working folder is set up before the manager is built
    // and torn down after it.
    testsupport::ScopedWorkDir work;
    ProjectManager manager;
    QDateTime now = at("2025-01-31T15:00:00");
    Store()
    {
        // The lambda reads now on every call, so a test that assigns store.now changes the stamps
        // of later saves and new project names.
        manager.set_clock([this] { return now; });
    }
    QString project_dir(const QString& name) const { return QStringLiteral("work/projects/") + name; }
    QString file_of(const QString& name) const { return project_dir(name) + QStringLiteral("/project.json"); }
};

} // namespace

TEST(ProjectStore, SavedFileIsTheExactFormat)
{
    Store store;
    auto project = std::make_shared<Project>(known_project());
    // The project folder is made here because known_project only sets the path.
    ASSERT_TRUE(QDir().mkpath(project->project_path));
    store.manager.save_project(project);
    EXPECT_EQ(read_bytes(project->project_file()).toStdString(), golden_text);
    // The project holds the completed block it was saved with.
    EXPECT_EQ(project->project_metadata.updated_at, QStringLiteral("2025-01-31T15:00:00"));
    // to_text must give the same text as the file, now with the renewed updated_at that the save
    // put into the project.
    EXPECT_EQ(ProjectSerializer::to_text(*project).toStdString(), golden_text);
}

// Doubles in the file take the same fixed text as on command lines; everything else stays as
// the JSON library writes it.
TEST(ProjectStore, NumbersInTheFileAreWrittenWithoutExponent)
{
    Store store;
    auto project = std::make_shared<Project>(known_project());
    EditGraph& g = project->edit_graph;
    g.in_time = 5e-05;
    g.out_time = 101.00244;
    g.cut_start = 1e15;
    g.cut_end = 1e16;
    g.cut_segments = {{0.1 + 0.2, 6e-05}, {-2.5e-07, 0.0}};
    g.effects = {effect("deband", true, {{"threshold", 3e-05}, {"nested", ordered_json::array({1e-07, 2, "x"})}})};
    project->metadata->duration = 1e-05;
    ASSERT_TRUE(QDir().mkpath(project->project_path));
    store.manager.save_project(project);

    const std::string text = read_bytes(project->project_file()).toStdString();
    // Each expected piece is a double traced from the values set above. 5e-05 becomes 0.00005,
    // 1e15 becomes 1000000000000000.0, 0.1+0.2 becomes 0.30000000000000004, and -2.5e-07 becomes
    // -0.00000025. The integer 2 inside the nested params stays 2 and gets no decimal part.
    for (const char* expected : {"\"in_time\": 0.00005,", "\"out_time\": 101.00244,", "\"cut_start\": 1000000000000000.0,",
             "\"cut_end\": 10000000000000000.0,", "        0.30000000000000004,\n        0.00006\n",
             "        -0.00000025,\n        0.0\n", "\"threshold\": 0.00003,", "            0.0000001,\n            2,\n",
             "\"duration\": 0.00001,"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // Any digit followed by e or E and a digit would be exponent notation, and no such pattern may
    // appear anywhere in the file.
    EXPECT_FALSE(std::regex_search(text, std::regex("[0-9][eE][-+]?[0-9]"))) << text;

    // Apart from the numbers' text the file is what the library writes, and it reads back the same.
    const ordered_json written = ProjectSerializer::to_json(*project);
    // Parsing the fixed-form text gives the same JSON as to_json, so the decimal forms stand for
    // the very same doubles.
    EXPECT_EQ(ordered_json::parse(text), written);
    auto loaded = store.manager.load_project(project->project_path);
    EXPECT_EQ(loaded->edit_graph, g);
}

// The cases cover every JSON kind: empty and nested containers, the 64-bit extremes, escapes and
// control characters, and invalid UTF-8. json_text must equal the library dump with ensure_ascii
// off and bad bytes replaced, at indent 2, at indent 4 and compact (-1).
TEST(JsonText, MatchesTheLibrarysLayoutForEveryKindOfValue)
{
    const ordered_json nested = ordered_json::parse(R"({"a": {}, "b": [], "c": [[], {}, [1, [2, {"d": null}]]],
        "e": {"f": {"g": [true, false]}}})");
    const ordered_json cases[] = {
        ordered_json::object(),
        ordered_json::array(),
        nested,
        ordered_json::array({1, -2, 18446744073709551615ULL, -9223372036854775807LL - 1, 0.5, 30.0, -12.25}),
        {{"texto", "ñ \"comillas\" \\ / \t\n\x01 €"}, {"clave \"rara\"\n", nullptr}},
        ordered_json("\xff\xfe invalid UTF-8"),
        ordered_json(12.5),
        ordered_json(7),
        ordered_json(true),
        ordered_json(nullptr),
    };
    for (const ordered_json& value : cases) {
        const std::string library = value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
        EXPECT_EQ(json_text(value, 2), library);
        EXPECT_EQ(json_text(value, 4), value.dump(4, ' ', false, ordered_json::error_handler_t::replace));
        EXPECT_EQ(json_text(value, -1), value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    }
    // Numbers that the library would write with an exponent, and values without a decimal form.
    const ordered_json numbers = ordered_json::array({1e-05, 1e21, std::nan(""), HUGE_VAL, -0.0});
    // These values show where json_text differs from the library. 1e-05 becomes 0.00001, and 1e21
    // is spelled out in full with .0. NaN and infinity become null, and -0.0 loses its sign and
    // becomes 0.0.
    EXPECT_EQ(json_text(numbers, -1), "[0.00001,1000000000000000000000.0,null,null,0.0]");
}

TEST(ProjectStore, WrittenGraphReadsBackFieldForField)
{
    Store store;
    auto project = std::make_shared<Project>(known_project());
    EditGraph& g = project->edit_graph;
    // 0.1 + 0.2 is 0.30000000000000004, so the equality checks below need an exact round trip, not
    // a close one.
    g.in_time = 0.1 + 0.2;
    g.out_time.reset();
    g.cut_end = 1e-05;
    // 1e300 needs hundreds of digits when written without an exponent, and -0.0 comes back as 0.0.
    // The later equality holds because -0.0 compares equal to 0.0.
    g.cut_segments.push_back({1e300, -0.0});
    // The crop holds the int extremes and a negative x, so the writer and reader must keep the
    // full int range.
    g.crop = {CropPreset::CUSTOM, -40, INT_MAX, INT_MIN, 0, false};
    g.effects.push_back(effect("Deband", true,
        {{"threshold", 0.001}, {"blur", false}, {"nested", {{"a", ordered_json::array({1, "ñ", nullptr})}}}}));
    ASSERT_TRUE(QDir().mkpath(project->project_path));
    store.manager.save_project(project);

    auto loaded = store.manager.load_project(project->project_path);
    EXPECT_EQ(loaded->edit_graph, g);
    EXPECT_EQ(loaded->edit_graph.input_path, g.input_path);
    EXPECT_EQ(loaded->edit_graph.in_time, g.in_time);
    EXPECT_EQ(loaded->edit_graph.out_time, g.out_time);
    EXPECT_EQ(loaded->edit_graph.cut_start, g.cut_start);
    EXPECT_EQ(loaded->edit_graph.cut_end, g.cut_end);
    EXPECT_EQ(loaded->edit_graph.cut_segments, g.cut_segments);
    EXPECT_EQ(loaded->edit_graph.crop, g.crop);
    EXPECT_EQ(loaded->edit_graph.effects, g.effects);
    EXPECT_EQ(loaded->name, project->name);
    EXPECT_EQ(loaded->input_path, project->input_path);
    EXPECT_EQ(loaded->project_metadata, project->project_metadata);
    // The probe result is never read back, and the rewrite after the load drops it.
    EXPECT_FALSE(loaded->metadata.has_value());
    EXPECT_FALSE(ordered_json::parse(read_bytes(project->project_file())).contains("metadata"));
    EXPECT_EQ(store.manager.current_project, loaded);
}

TEST(ProjectStore, LoadKeepsCreatedAtAndRenewsUpdatedAt)
{
    Store store;
    const QString name = QStringLiteral("p");
    // created_at and updated_at start equal and older than the clock, so the test can see which
    // one the load keeps and which one it renews.
    write_bytes(store.file_of(name), R"({"name": "p", "input_path": "work/projects/p/input/clip.mov", "project_metadata": {
        "title": {"es": "Título", "en": "Title"}, "description": {"es": "d", "en": "e"},
        "source_file": "clip.mov", "created_at": "2020-05-06T07:08:09", "updated_at": "2020-05-06T07:08:09"}})");
    testsupport::LogCapture log;
    auto project = store.manager.load_project(store.project_dir(name));
    EXPECT_EQ(project->project_metadata.created_at, QStringLiteral("2020-05-06T07:08:09"));
    EXPECT_EQ(project->project_metadata.updated_at, QStringLiteral("2025-01-31T15:00:00"));
    const ordered_json saved = ordered_json::parse(read_bytes(store.file_of(name)));
    EXPECT_EQ(saved["project_metadata"]["created_at"], "2020-05-06T07:08:09");
    EXPECT_EQ(saved["project_metadata"]["updated_at"], "2025-01-31T15:00:00");
    EXPECT_EQ(saved["project_metadata"]["title"]["es"], "Título");
    EXPECT_TRUE(log.contains(QStringLiteral("INFO - Proyecto cargado: p")));
    // The DEBUG save line shows that loading also saves the project, which is how the renewed
    // updated_at reaches the file.
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG - Proyecto guardado: p")));
    // The load makes the missing sub-folders, thumbs under cache included.
    for (const char* dir : {"input", "cache", "cache/thumbs", "exports", "logs"})
        EXPECT_TRUE(QFileInfo(store.project_dir(name) + QLatin1Char('/') + QLatin1String(dir)).isDir()) << dir;

    // A later save renews updated_at again and keeps the creation time.
    store.now = at("2025-02-01T00:00:01");
    // With no argument, save_project saves current_project, which the load above set.
    store.manager.save_project();
    EXPECT_EQ(project->project_metadata.updated_at, QStringLiteral("2025-02-01T00:00:01"));
    EXPECT_EQ(project->project_metadata.created_at, QStringLiteral("2020-05-06T07:08:09"));
}

TEST(ProjectStore, DescriptiveBlockFallbacks)
{
    const QString now = QStringLiteral("2025-01-31T15:00:00");
    const QString default_es = QStringLiteral("Creado desde el archivo clip.final.mov");
    const QString default_en = QStringLiteral("Created from file clip.final.mov");
    const struct {
        const char* label;
        const char* block; // JSON text of project_metadata, or nullptr for none
        ProjectMetadata expected;
    } cases[] = {
        {"missing block", nullptr,
            {{QStringLiteral("clip.final"), QStringLiteral("clip.final")}, {default_es, default_en},
                QStringLiteral("clip.final.mov"), now, now}},
        {"not an object", R"("texto")",
            {{QStringLiteral("clip.final"), QStringLiteral("clip.final")}, {default_es, default_en},
                QStringLiteral("clip.final.mov"), now, now}},
        {"only en title, empty es", R"({"title": {"es": "", "en": "Holiday"}, "created_at": "2021-01-01T00:00:00"})",
            {{QStringLiteral("Holiday"), QStringLiteral("Holiday")}, {default_es, default_en},
                QStringLiteral("clip.final.mov"), QStringLiteral("2021-01-01T00:00:00"), now}},
        {"only es description; falsy values count as absent",
            R"({"title": {"es": null, "en": false}, "description": {"es": "Viaje", "en": 0}, "source_file": "",
                "created_at": null})",
            {{QStringLiteral("clip.final"), QStringLiteral("clip.final")}, {QStringLiteral("Viaje"), QStringLiteral("Viaje")},
                QStringLiteral("clip.final.mov"), now, now}},
        {"title not an object", R"({"title": "Hola", "source_file": "orig.avi", "updated_at": "1999-01-01T00:00:00"})",
            {{QStringLiteral("clip.final"), QStringLiteral("clip.final")}, {default_es, default_en},
                QStringLiteral("orig.avi"), now, now}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Store store;
        QByteArray text = R"({"name": "proj", "input_path": "work/projects/proj/input/clip.final.mov")";
        if (c.block)
            text += QByteArray(R"(, "project_metadata": )") + c.block;
        text += "}";
        write_bytes(store.file_of(QStringLiteral("proj")), text);
        auto project = store.manager.load_project(store.project_dir(QStringLiteral("proj")));
        EXPECT_EQ(project->project_metadata, c.expected);
    }

    // The title falls back to the project name when the input has no file name.
    const ProjectMetadata block = ProjectMetadata::make_default(QString(), QStringLiteral("nombre"),
        at("2025-01-31T14:05:09"));
    EXPECT_EQ(block.title.es, QStringLiteral("nombre"));
    EXPECT_EQ(block.created_at, QStringLiteral("2025-01-31T14:05:09"));
    // A leading dot does not start an extension, so .hidden stays whole.
    EXPECT_EQ(ProjectMetadata::make_default(QStringLiteral("a/.hidden"), QStringLiteral("n"), QDateTime()).title.en,
        QStringLiteral(".hidden"));
    // A trailing slash is ignored, so a/clip/ gives clip.
    EXPECT_EQ(ProjectMetadata::make_default(QStringLiteral("a/clip/"), QStringLiteral("n"), QDateTime()).title.en,
        QStringLiteral("clip"));
}

TEST(ProjectStore, EditGraphReadBackDefaultsAndLooseValues)
{
    Store store;
    const QString folder = store.project_dir(QStringLiteral("g"));
    const QString file = store.file_of(QStringLiteral("g"));

    // No edit_graph (or an empty one): a fresh graph on the project's input, which crops nothing.
    for (const char* graph : {"", R"(, "edit_graph": {})", R"(, "edit_graph": null)"}) {
        write_bytes(file, QByteArray(R"({"name": "g", "input_path": "work/projects/g/input/v.mp4")") + graph + "}");
        auto project = store.manager.load_project(folder);
        EditGraph expected;
        expected.input_path = QStringLiteral("work/projects/g/input/v.mp4");
        EXPECT_EQ(project->edit_graph, expected) << graph;
        EXPECT_EQ(project->edit_graph.build_ffmpeg_filtergraph(1920, 1080), QString());
    }

    // A graph without crop reads as "original"; missing members take their defaults; numbers
    // written as texts are read; segments that are not pairs are dropped.
    write_bytes(file, R"({"name": "g", "input_path": "work/projects/g/input/v.mp4", "edit_graph": {
        "in_time": "1.5", "cut_start": " 2 ", "cut_end": 7,
        "cut_segments": [[1, 2], [1, 2, 3], ["1.5", "+2.5"], [4], "x", [], [5.5, 6]],
        "effects": [{"name": "sharpen"}, {"name": "color", "enabled": true, "params": {"gamma": "1.2"}}]}})");
    auto project = store.manager.load_project(folder);
    const EditGraph& g = project->edit_graph;
    EXPECT_EQ(g.input_path, QStringLiteral("work/projects/g/input/v.mp4"));
    EXPECT_EQ(g.in_time, 1.5);
    EXPECT_EQ(g.out_time, std::nullopt);
    EXPECT_EQ(g.cut_start, 2.0);
    EXPECT_EQ(g.cut_end, 7.0);
    EXPECT_EQ(g.cut_segments, (std::vector<Clip>{{1.0, 2.0}, {1.5, 2.5}, {5.5, 6.0}}));
    // A graph without crop reads as preset original, unlike a new project, which is saved with
    // preset custom.
    EXPECT_EQ(g.crop, (CropSettings{CropPreset::ORIGINAL, 0, 0, std::nullopt, std::nullopt, true}));
    ASSERT_EQ(g.effects.size(), 2u);
    // An effect without enabled reads as disabled with empty params. The filtergraph below
    // therefore has only the enabled color effect, with its gamma read from the text "1.2".
    EXPECT_EQ(g.effects[0], (EffectSettings{QStringLiteral("sharpen"), false, ordered_json::object()}));
    EXPECT_EQ(g.build_ffmpeg_filtergraph(1920, 1080), QStringLiteral("eq=gamma=1.2"));

    write_bytes(file, R"({"name": "g", "input_path": "work/projects/g/input/v.mp4", "edit_graph": {"input_path": "other.mp4",
        "crop": {"preset": "custom", "x": "12", "y": 3.9, "width": "640", "height": 480.0, "maintain_aspect": false}}})");
    project = store.manager.load_project(folder);
    // The graph's own path must be the project's video; any other is replaced by it.
    EXPECT_EQ(project->edit_graph.input_path, QStringLiteral("work/projects/g/input/v.mp4"));
    EXPECT_EQ(project->edit_graph.crop, (CropSettings{CropPreset::CUSTOM, 12, 3, 640, 480, false}));
}

TEST(ProjectStore, CreateCopiesTheVideoWithTimeAndPermissions)
{
    Store store;
    const QString source = store.work.file(QStringLiteral("mi vídeo.mp4"));
    ASSERT_TRUE(QFile::copy(testsupport::clip({160, 120, 1.0, 5, false, {}}), source));
    // The source's time has a sub-second part, so the equality check below fails if the copy keeps
    // only whole seconds.
    const auto old_time = std::filesystem::file_time_type(std::chrono::seconds(1600000000)) + std::chrono::microseconds(123457);
    std::filesystem::last_write_time(source.toStdString(), old_time);
    std::filesystem::permissions(source.toStdString(), std::filesystem::perms(0640));

    testsupport::LogCapture log;
    auto project = store.manager.create_project_from_video(source);
    // The name is project_ followed by the pinned clock's date and time, down to the second.
    EXPECT_EQ(project->name, QStringLiteral("project_20250131_150000"));
    EXPECT_EQ(project->project_path, QStringLiteral("work/projects/project_20250131_150000"));
    EXPECT_EQ(project->input_path, QStringLiteral("work/projects/project_20250131_150000/input/mi vídeo.mp4"));
    EXPECT_EQ(project->edit_graph.input_path, project->input_path);
    EXPECT_EQ(store.manager.current_project, project);
    EXPECT_EQ(read_bytes(project->input_path), read_bytes(source));
    EXPECT_EQ(std::filesystem::last_write_time(project->input_path.toStdString()), old_time);
    EXPECT_EQ(std::filesystem::status(project->input_path.toStdString()).permissions(), std::filesystem::perms(0640));
    // The source is copied, not moved.
    EXPECT_TRUE(QFile::exists(source));

    const ordered_json saved = ordered_json::parse(read_bytes(project->project_file()));
    // A new project's file has no probe metadata, even though the clip is a real video.
    EXPECT_FALSE(saved.contains("metadata"));
    EXPECT_EQ(saved["project_metadata"]["title"]["es"], "mi vídeo");
    EXPECT_EQ(saved["project_metadata"]["source_file"], "mi vídeo.mp4");
    EXPECT_EQ(saved["project_metadata"]["created_at"], "2025-01-31T15:00:00");
    EXPECT_EQ(saved["edit_graph"]["crop"]["preset"], "custom");
    for (const QString& dir : {project->input_dir(), project->cache_dir(), project->thumbs_dir(),
             project->exports_dir(), project->logs_dir()})
        EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("INFO - Copiando video a ") + project->input_path));
    EXPECT_TRUE(log.contains(QStringLiteral("INFO - Proyecto creado: project_20250131_150000 en ") + project->project_path));
}

// Both first and second are made in the same second, so second gets the suffix _1.
TEST(ProjectStore, SameSecondGetsCounterSuffixes)
{
    Store store;
    const QString video = store.work.file(QStringLiteral("v.mkv"));
    write_bytes(video, "not really a video");
    auto first = store.manager.create_project_from_video(video, false);
    auto second = store.manager.create_project_from_video(video, false);
    store.now = store.now.addSecs(1);
    // This folder takes the unsuffixed name for the next second, so the third project needs a
    // suffix too, after the clock has moved on.
    ASSERT_TRUE(QDir().mkpath(store.project_dir(QStringLiteral("project_20250131_150001"))));
    auto third = store.manager.create_project_from_video(video, false);
    EXPECT_EQ(first->name, QStringLiteral("project_20250131_150000"));
    EXPECT_EQ(second->name, QStringLiteral("project_20250131_150000_1"));
    // The counter grows per try and the stamp is taken again on every try.
    EXPECT_EQ(third->name, QStringLiteral("project_20250131_150001_1"));
    // Without a copy the project points at the video where it is.
    EXPECT_EQ(second->input_path, video);
    // second was made without a copy, so its input folder stays empty.
    EXPECT_TRUE(QDir(second->input_dir()).isEmpty());
    EXPECT_EQ(store.manager.current_project, third);
}

TEST(ProjectStore, CreateFromAMissingVideoFailsWithoutAFolder)
{
    Store store;
    // The missing source is detected before any project folder is made.
    EXPECT_THROW(store.manager.create_project_from_video(store.work.file(QStringLiteral("nada.mp4"))), FileNotFoundError);
    EXPECT_TRUE(QDir(QStringLiteral("work/projects")).isEmpty());
    EXPECT_EQ(store.manager.current_project, nullptr);
}

TEST(ProjectStore, ListRepairsLegacyFoldersAndSortsNewestFirst)
{
    Store store;
    const QString base = QStringLiteral("work/projects");
    // notes.txt is a plain file, empty_dir is empty, and no_files holds only folders. None of the
    // three is listed, and no project.json is written in them.
    write_bytes(base + QStringLiteral("/notes.txt"), "plain file");
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/empty_dir")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/no_files/input/sub")));
    // legacy has input files but no project.json, so listing writes one for it. a.mp4 is picked
    // over b.mov, although b.mov was written first.
    write_bytes(base + QStringLiteral("/legacy/input/b.mov"), "b");
    write_bytes(base + QStringLiteral("/legacy/input/a.mp4"), "a");
    write_bytes(base + QStringLiteral("/old/project.json"), "{}");
    // older is listed even though its project.json is not JSON, so listing checks only that the
    // file exists.
    write_bytes(base + QStringLiteral("/older/project.json"), "not even json");
    // Folder times are set after the files are written, so the writes cannot change them. The
    // order newest first is then legacy, freshly repaired, followed by old and older.
    std::filesystem::last_write_time(QString(base + QStringLiteral("/old")).toStdString(),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    std::filesystem::last_write_time(QString(base + QStringLiteral("/older")).toStdString(),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));

    const QStringList listed = store.manager.list_projects();
    EXPECT_EQ(listed, (QStringList{base + QStringLiteral("/legacy"), base + QStringLiteral("/old"),
                          base + QStringLiteral("/older")}));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/empty_dir/project.json")));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/no_files/project.json")));

    const QByteArray repaired = read_bytes(base + QStringLiteral("/legacy/project.json"));
    EXPECT_FALSE(repaired.endsWith('\n'));
    const ordered_json json = ordered_json::parse(repaired);
    EXPECT_EQ(json["name"], "legacy");
    EXPECT_EQ(json["input_path"], "work/projects/legacy/input/a.mp4");
    EXPECT_EQ(json["project_metadata"]["title"]["en"], "a");
    EXPECT_EQ(json["project_metadata"]["updated_at"], "2025-01-31T15:00:00");
    EXPECT_EQ(json["edit_graph"], ordered_json::parse(R"({"input_path": "work/projects/legacy/input/a.mp4",
        "in_time": 0.0, "out_time": null, "cut_start": null, "cut_end": null, "cut_segments": [],
        "crop": {"preset": "custom", "x": 0, "y": 0, "width": null, "height": null, "maintain_aspect": true},
        "effects": []})"));
    EXPECT_FALSE(json.contains("metadata"));
    // The repaired file holds exactly these four keys in this order, with no metadata key.
    EXPECT_EQ(std::vector<std::string>({"name", "input_path", "project_metadata", "edit_graph"}),
        [&] {
            std::vector<std::string> keys;
            for (auto it = json.begin(); it != json.end(); ++it)
                keys.push_back(it.key());
            return keys;
        }());

    // The repaired project loads.
    auto project = store.manager.load_project(base + QStringLiteral("/legacy"));
    EXPECT_EQ(project->input_path, QStringLiteral("work/projects/legacy/input/a.mp4"));
}

// The list is ordered by the folders' modification times; opening or saving a project rewrites
// its file (and may add missing sub-folders) without moving it in that order.
TEST(ProjectStore, OpeningOrSavingAProjectKeepsTheListOrder)
{
    Store store;
    const QString base = QStringLiteral("work/projects");
    const auto now = std::filesystem::file_time_type::clock::now();
    const struct {
        const char* name;
        int hours_ago;
    } projects[] = {{"middle", 24}, {"oldest", 48}, {"newest", 1}};
    for (const auto& p : projects) {
        const QString folder = base + QLatin1Char('/') + QLatin1String(p.name);
        write_bytes(folder + QStringLiteral("/project.json"),
            QByteArray(R"({"name": ")") + p.name + R"(", "input_path": ")" + folder.toUtf8() + R"(/input/clip.mp4"})");
        // Folder times are set after each file is written, so list order follows hours_ago alone.
        std::filesystem::last_write_time(folder.toStdString(), now - std::chrono::hours(p.hours_ago));
    }
    const QStringList expected{base + QStringLiteral("/newest"), base + QStringLiteral("/middle"),
        base + QStringLiteral("/oldest")};
    ASSERT_EQ(store.manager.list_projects(), expected);

    const QString oldest = base + QStringLiteral("/oldest");
    // Making sub-folders and rewriting the file would normally change the folder's modification
    // time. The check below shows that the load keeps the old time, so the list order does not
    // move.
    const auto oldest_time = std::filesystem::last_write_time(oldest.toStdString());
    auto project = store.manager.load_project(oldest);
    // The load made the missing sub-folders and rewrote the file.
    EXPECT_TRUE(QFileInfo(oldest + QStringLiteral("/cache/thumbs")).isDir());
    EXPECT_EQ(ordered_json::parse(read_bytes(oldest + QStringLiteral("/project.json")))["project_metadata"]["updated_at"],
        "2025-01-31T15:00:00");
    EXPECT_EQ(store.manager.list_projects(), expected);
    EXPECT_EQ(std::filesystem::last_write_time(oldest.toStdString()), oldest_time);

    // The explicit save and the argument-less save of a different current project must both leave
    // the order unchanged.
    store.manager.save_project(project);
    store.manager.load_project(base + QStringLiteral("/middle"));
    store.manager.save_project();
    EXPECT_EQ(store.manager.list_projects(), expected);
}

TEST(ProjectStore, ListOfAMissingBaseIsEmpty)
{
    testsupport::ScopedWorkDir work;
    // The constructor makes the base folder. Removing it afterwards checks that listing a missing
    // base gives an empty list instead of an error.
    ProjectManager manager(QStringLiteral("some/base"));
    EXPECT_TRUE(QFileInfo(QStringLiteral("some/base")).isDir());
    ASSERT_TRUE(QDir(QStringLiteral("some")).removeRecursively());
    EXPECT_TRUE(manager.list_projects().isEmpty());
}

TEST(ProjectStore, DeleteProjects)
{
    Store store;
    const QString video = store.work.file(QStringLiteral("v.mp4"));
    write_bytes(video, "v");
    auto first = store.manager.create_project_from_video(video, false);
    store.now = store.now.addSecs(5);
    auto second = store.manager.create_project_from_video(video, false);
    ASSERT_EQ(store.manager.current_project, second);

    testsupport::LogCapture log;
    // Deleting a project that is not current keeps current_project and logs no current-project
    // message.
    EXPECT_TRUE(store.manager.delete_project(first->project_path));
    EXPECT_EQ(store.manager.current_project, second);
    EXPECT_FALSE(log.contains(QStringLiteral("Eliminando proyecto actual")));
    EXPECT_FALSE(QFileInfo::exists(first->project_path));

    // The current project, named by an equivalent path.
    EXPECT_TRUE(store.manager.delete_project(QDir::currentPath() + QStringLiteral("/./") + second->project_path));
    EXPECT_EQ(store.manager.current_project, nullptr);
    EXPECT_FALSE(QFileInfo::exists(second->project_path));
    EXPECT_TRUE(log.contains(QStringLiteral("INFO - Eliminando proyecto actual, limpiando referencia")));
    EXPECT_TRUE(log.contains(QStringLiteral("INFO - Proyecto eliminado exitosamente: ")));
    // The video was not copied into either project, so deleting them must leave the source in
    // place.
    EXPECT_TRUE(QFile::exists(video));

    // Not a project: untouched.
    write_bytes(QStringLiteral("work/projects/keep/input/a.mp4"), "a");
    // A folder without project.json is refused and left untouched, and the call returns false.
    EXPECT_FALSE(store.manager.delete_project(QStringLiteral("work/projects/keep")));
    EXPECT_TRUE(QFile::exists(QStringLiteral("work/projects/keep/input/a.mp4")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("WARNING - No es un proyecto válido (no tiene project.json): work/projects/keep")));
    EXPECT_FALSE(store.manager.delete_project(QStringLiteral("work/projects/ghost")));
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING - El proyecto no existe: work/projects/ghost")));
}

TEST(ProjectStore, SaveWithoutAProjectWritesNothing)
{
    Store store;
    testsupport::LogCapture log;
    store.manager.save_project();
    store.manager.save_project(std::shared_ptr<Project>());
    // There is one warning for the missing current project and one for the null pointer, and
    // nothing is written under the base folder.
    EXPECT_EQ(log.count(Log::Level::Warning), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING - No hay proyecto para guardar")));
    EXPECT_TRUE(QDir(QStringLiteral("work/projects")).isEmpty());
}
