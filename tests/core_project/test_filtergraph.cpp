/*
 * Tests EditGraph::build_ffmpeg_filtergraph, which turns a crop and an ordered list of effects
 * into one comma-joined ffmpeg filter chain for a given frame size. A table of cases fixes the
 * exact text, the fitting of crops, the clamping and parsing of parameters, and the warnings
 * logged when a setting is refused or replaced. Other tests check the debug line logged per
 * filter, the ValueError for a ratio preset on a zero side, and the handling of LUT paths and
 * extensions. Two tests pass the chains to the real ffmpeg in one run, to show the tool accepts
 * every chain built from legal, extreme or wrong settings.
 */
#include <climits>
#include <functional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/model/EditGraph.h"
#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "TestSupport.h"

using nlohmann::ordered_json;

namespace {

// Every test of this executable sees debug records.
class DebugLogging : public ::testing::Environment {
public:
    // Runs before any test of the executable: logging is set up with no path and at Debug level,
    // so the debug records the tests look for are produced.
    void SetUp() override { Logger::instance().setup(QString(), Log::Level::Debug); }
};
// Registered during static initialisation, so gtest has it before the tests run; gtest owns the
// environment object.
[[maybe_unused]] auto* const debug_logging = ::testing::AddGlobalTestEnvironment(new DebugLogging);

// Effects are enabled with empty params unless a test says otherwise.
EffectSettings effect(const QString& name, ordered_json params = ordered_json::object(), bool enabled = true)
{
    EffectSettings e;
    e.name = name;
    e.enabled = enabled;
    e.params = std::move(params);
    return e;
}

// An empty width or height means no size was given, and in the table a CUSTOM crop without a size
// builds no crop.
CropSettings crop(CropPreset preset, int x = 0, int y = 0, std::optional<int> w = std::nullopt,
    std::optional<int> h = std::nullopt)
{
    CropSettings c;
    c.preset = preset;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    return c;
}

// The input path is fixed; each case names only its crop and its effects, in order.
EditGraph graph(CropSettings c, std::vector<EffectSettings> effects = {})
{
    EditGraph g;
    g.input_path = QStringLiteral("in.mp4");
    g.crop = c;
    g.effects = std::move(effects);
    return g;
}

// A 3D LUT of size 2 that maps every colour to pure red.
void write_red_lut(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    QByteArray text = "TITLE \"red\"\nLUT_3D_SIZE 2\n";
    // A size-2 LUT has 2*2*2 = 8 entries, and each one maps to 1.0 0.0 0.0.
    for (int i = 0; i < 8; ++i)
        text += "1.0 0.0 0.0\n";
    file.write(text);
}

// Runs one ffmpeg over `clip` with one output per chain (ffmpeg starts slowly, so all chains share
// one run); `outputs` gives each output's destination arguments. On failure each chain is run
// alone to name the ones the tool refused.
void expect_ffmpeg_accepts(const QString& clip, const QStringList& chains, const std::vector<QStringList>& outputs)
{
    // Each chosen chain adds its own -vf, -frames:v 1 and output group, so every output applies
    // its own chain to the same input.
    auto args_for = [&](const std::vector<size_t>& which) {
        QStringList args{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-v"),
            QStringLiteral("error"), QStringLiteral("-i"), clip};
        for (size_t i : which)
            args << QStringLiteral("-vf") << chains[i] << QStringLiteral("-frames:v") << QStringLiteral("1")
                 << outputs[i];
        return args;
    };
    // Indices 0 to n-1, which select every chain for the shared run.
    std::vector<size_t> all(chains.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    QString err;
    if (testsupport::run_tool(QStringLiteral("ffmpeg"), args_for(all), nullptr, &err) == 0)
        return;
    ADD_FAILURE() << "ffmpeg refused a chain:\n" << err.toStdString();
    for (size_t i : all) {
        // err is overwritten by each lone run, so each failure shows that chain's own text.
        const int code = testsupport::run_tool(QStringLiteral("ffmpeg"), args_for({i}), nullptr, &err);
        EXPECT_EQ(code, 0) << chains[i].toStdString() << "\n" << err.toStdString();
    }
}

} // namespace

TEST(FilterGraph, PresetValuesAndRatios)
{
    const struct {
        CropPreset preset;
        const char* value;
        std::optional<double> ratio;
    } cases[] = {
        {CropPreset::ORIGINAL, "original", std::nullopt}, {CropPreset::WIDE_16_9, "16:9", 16.0 / 9.0},
        {CropPreset::VERTICAL_9_16, "9:16", 0.5625}, {CropPreset::SQUARE_1_1, "1:1", 1.0},
        {CropPreset::CLASSIC_4_3, "4:3", 4.0 / 3.0}, {CropPreset::CUSTOM, "custom", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each preset turns into its text value and parses back from it.
        EXPECT_EQ(crop_preset_value(c.preset), QLatin1String(c.value));
        EXPECT_EQ(crop_preset_from_value(QLatin1String(c.value)), c.preset);
        // Only the four ratio presets have a ratio: 9:16 is 0.5625, while ORIGINAL and CUSTOM have
        // none.
        EXPECT_EQ(crop(c.preset).get_aspect_ratio(), c.ratio) << c.value;
    }
    // Parsing is exact, so an unknown ratio and a different letter case both give nullopt.
    EXPECT_EQ(crop_preset_from_value(QStringLiteral("5:4")), std::nullopt);
    EXPECT_EQ(crop_preset_from_value(QStringLiteral("Original")), std::nullopt);
    // A fresh crop applies nothing.
    EXPECT_EQ(CropSettings().preset, CropPreset::CUSTOM);
    // With no crop and no effects, the chain is empty.
    EXPECT_EQ(EditGraph().build_ffmpeg_filtergraph(1920, 1080), QString());
}

TEST(FilterGraph, ChainTable)
{
    const ordered_json no_params = ordered_json::object();
    // Each case builds one chain for a frame size and gives the exact text. Where a setting is
    // refused, it also gives a warning that must appear in the log; a case with no warning must
    // log no Warning record at all.
    const struct {
        const char* label;
        EditGraph graph;
        // Custom crops are fitted inside the frame with even sides. 801x451 becomes 800x450. An x
        // of 2000 is pulled back to 1918, keeping 2 columns. An x of 1919 leaves 1 column, which
        // rounds down to 0 and drops the crop. A width of 1 is raised to 2. A negative corner goes
        // to 0, and an oversize is cut to the frame, on 1921x1081 from 1,1 to 1920x1080.
        int width;
        // Ratio presets take the largest even box of their ratio and clamp the corner. 9:16 on
        // 1920x1080 gives 1080*9/16 = 607.5, cut to 606. 1:1 is 1080 wide with x at most 1920-1080
        // = 840. On 321x241 the side is 240, with x at most 81. 16:9 on a portrait 1080x1920 gives
        // 1080x606, with y at most 1314.
        int height;
        // Effects follow the crop in list order, and their names match in any case. A number keeps
        // the JSON form it came in (5, 9.0, 2). Texts such as " 9 ", "+0.1" or "false" are read as
        // values. Within color, eq, colorbalance and curves come in that order, each with its
        // parts in a fixed order whatever the params order, and parts left at their defaults are
        // omitted.
        const char* expected;
        // An enabled effect that yields no filter (unknown name, colour at its defaults, LUT
        // missing or without a path) logs a warning and is dropped, while later effects still
        // appear. A value of the wrong kind logs its name and JSON form and takes the default.
        // Some out-of-range values are clamped quietly (white 1.5 to 1.0, black -0.2 to 0.0),
        // others with a warning (luma_msize_y 22.5 becomes 3, a deband threshold of 0 becomes
        // 0.00003).
        const char* warning;
    } cases[] = {
        {"original, no effects", graph(crop(CropPreset::ORIGINAL)), 1920, 1080, "", nullptr},
        {"custom without size", graph(crop(CropPreset::CUSTOM, 10, 10)), 1920, 1080, "", nullptr},
        {"custom width 0", graph(crop(CropPreset::CUSTOM, 0, 0, 0, 100)), 1920, 1080, "", nullptr},
        {"disabled effects are silent",
            graph(crop(CropPreset::ORIGINAL), {effect(QStringLiteral("sharpen"), no_params, false)}), 1920, 1080, "",
            nullptr},
        {"custom 801x451 at 100,50", graph(crop(CropPreset::CUSTOM, 100, 50, 801, 451)), 1920, 1080,
            "crop=800:450:100:50", nullptr},
        {"x beyond the frame", graph(crop(CropPreset::CUSTOM, 2000, 0, 100, 100)), 1920, 1080,
            "crop=2:100:1918:0", nullptr},
        {"x on the last column leaves 1 pixel", graph(crop(CropPreset::CUSTOM, 1919, 0, 100, 100)), 1920, 1080, "",
            nullptr},
        {"width 1 becomes 2", graph(crop(CropPreset::CUSTOM, 0, 0, 1, 100)), 1920, 1080, "crop=2:100:0:0", nullptr},
        {"negative corner and oversize", graph(crop(CropPreset::CUSTOM, -5, -7, 5000, 5000)), 1920, 1080,
            "crop=1920:1080:0:0", nullptr},
        {"odd room left", graph(crop(CropPreset::CUSTOM, 1, 1, 5000, 5000)), 1921, 1081, "crop=1920:1080:1:1",
            nullptr},
        {"16:9 ignores the corner", graph(crop(CropPreset::WIDE_16_9, 500, 300, 10, 10)), 1920, 1080,
            "crop=1920:1080:0:0", nullptr},
        {"1:1 clamps x", graph(crop(CropPreset::SQUARE_1_1, 1000, 0)), 1920, 1080, "crop=1080:1080:840:0", nullptr},
        {"4:3", graph(crop(CropPreset::CLASSIC_4_3)), 1920, 1080, "crop=1440:1080:0:0", nullptr},
        // The encoder takes even sides only: 607 is cut down to 606.
        {"9:16 is made even", graph(crop(CropPreset::VERTICAL_9_16)), 1920, 1080, "crop=606:1080:0:0", nullptr},
        {"16:9 on a portrait frame", graph(crop(CropPreset::WIDE_16_9, 0, 5000)), 1080, 1920,
            "crop=1080:606:0:1314", nullptr},
        {"1:1 on an odd frame keeps both sides even", graph(crop(CropPreset::SQUARE_1_1, 5000, 0)), 321, 241,
            "crop=240:240:81:0", nullptr},
        {"crop, denoise, colour in order",
            graph(crop(CropPreset::CUSTOM, 100, 50, 801, 451),
                {effect(QStringLiteral("denoise")), effect(QStringLiteral("color"), {{"gamma", 1.2}})}),
            1920, 1080, "crop=800:450:100:50,hqdn3d=4.0:3.0:6.0:4.5,eq=gamma=1.2", nullptr},
        {"Sharpen with a capital", graph(crop(CropPreset::ORIGINAL), {effect(QStringLiteral("Sharpen"))}), 1920,
            1080, "unsharp=7:7:1.0", nullptr},
        {"sharpen keeps integer and double forms",
            graph(crop(CropPreset::ORIGINAL),
                {effect(QStringLiteral("sharpen"), {{"luma_msize_x", 5}, {"luma_msize_y", 9.0}, {"luma_amount", 2}})}),
            1920, 1080, "unsharp=5:9.0:2", nullptr},
        {"deband defaults", graph(crop(CropPreset::ORIGINAL), {effect(QStringLiteral("deband"))}), 1920, 1080,
            "deband=1thr=0.02:2thr=0.02:3thr=0.02:blur=1", nullptr},
        {"deband blur false",
            graph(crop(CropPreset::ORIGINAL), {effect(QStringLiteral("deband"), {{"threshold", 0.05}, {"blur", false}})}),
            1920, 1080, "deband=1thr=0.05:2thr=0.05:3thr=0.05:blur=0", nullptr},
        {"eq parts in order",
            graph(crop(CropPreset::ORIGINAL),
                {effect(QStringLiteral("color"), {{"saturation", 1.5}, {"brightness", 0.1}})}),
            1920, 1080, "eq=brightness=0.1:saturation=1.5", nullptr},
        {"white alone gives curves",
            graph(crop(CropPreset::ORIGINAL), {effect(QStringLiteral("color"), {{"white", 0.9}})}), 1920, 1080,
            "curves=all='0/0.0 1/0.9'", nullptr},
        {"all three colour filters, levels clamped",
            graph(crop(CropPreset::ORIGINAL),
                {effect(QStringLiteral("color"),
                    {{"blue", -0.3}, {"red", 0.2}, {"contrast", 1.1}, {"white", 1.5}, {"black", -0.2}})}),
            1920, 1080, "eq=contrast=1.1,colorbalance=rs=0.2:bs=-0.3,curves=all='0/0.0 1/1.0'", nullptr},
        {"colour at its defaults yields nothing",
            graph(crop(CropPreset::ORIGINAL),
                {effect(QStringLiteral("color"), {{"brightness", 0.0}, {"contrast", 1}, {"white", 1.0}})}),
            1920, 1080, "", "Efecto color activado pero no generó filtro válido"},
        {"unknown effect", graph(crop(CropPreset::ORIGINAL), {effect(QStringLiteral("vignette"))}), 1920, 1080, "",
            "Efecto vignette activado pero no generó filtro válido"},
        {"missing LUT file",
            graph(crop(CropPreset::ORIGINAL),
                {effect(QStringLiteral("lut3d"), {{"lut_path", "/no/such/dir/look.cube"}}),
                    effect(QStringLiteral("sharpen"))}),
            1920, 1080, "unsharp=7:7:1.0", "Efecto lut3d activado pero no generó filtro válido"},
        {"LUT without a path", graph(crop(CropPreset::ORIGINAL), {effect(QStringLiteral("lut3d"))}), 1920, 1080, "",
            "Efecto lut3d activado pero no generó filtro válido"},
        {"numeric texts are numbers",
            graph(crop(CropPreset::ORIGINAL),
                {effect(QStringLiteral("sharpen"), {{"luma_msize_x", " 9 "}, {"luma_amount", "1.5"}}),
                    effect(QStringLiteral("deband"), {{"threshold", "+0.1"}, {"blur", "false"}})}),
            1920, 1080, "unsharp=9:7:1.5,deband=1thr=0.1:2thr=0.1:3thr=0.1:blur=0", nullptr},
        {"other texts take the default",
            graph(crop(CropPreset::ORIGINAL),
                {effect(QStringLiteral("denoise"), {{"luma_spatial", "fuerte"}, {"chroma_temporal", nullptr}})}),
            1920, 1080, "hqdn3d=4.0:3.0:6.0:4.5",
            "Parámetro luma_spatial del efecto denoise no válido (\"fuerte\"), se usa 4.0"},
        {"a flag where a number belongs",
            graph(crop(CropPreset::ORIGINAL), {effect(QStringLiteral("color"), {{"gamma", true}, {"red", "0.5"}})}),
            1920, 1080, "colorbalance=rs=0.5", "Parámetro gamma del efecto color no válido (true), se usa 1.0"},
        {"unsharp sizes the tool accepts",
            graph(crop(CropPreset::ORIGINAL),
                {effect(QStringLiteral("sharpen"), {{"luma_msize_x", 23}, {"luma_msize_y", 22.5}, {"luma_amount", 9}})}),
            1920, 1080, "unsharp=23:3:5.0", "Parámetro luma_msize_y del efecto sharpen fuera de rango"},
        {"ranges of deband and colorbalance",
            graph(crop(CropPreset::ORIGINAL),
                {effect(QStringLiteral("deband"), {{"threshold", 0}}), effect(QStringLiteral("color"), {{"green", -4}})}),
            1920, 1080, "deband=1thr=0.00003:2thr=0.00003:3thr=0.00003:blur=1,colorbalance=gs=-1.0",
            "Parámetro threshold del efecto deband fuera de rango (0), se usa 0.00003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::LogCapture log;
        EXPECT_EQ(c.graph.build_ffmpeg_filtergraph(c.width, c.height).toStdString(), c.expected);
        // The warning is matched as a substring of any captured line.
        if (c.warning)
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.warning))) << log.lines().join(u'\n').toStdString();
        else
            EXPECT_EQ(log.count(Log::Level::Warning), 0) << log.lines().join(u'\n').toStdString();
        // Only a non-empty chain is checked for the final debug record.
        if (*c.expected) {
            EXPECT_TRUE(log.contains(QStringLiteral("DEBUG - Filtergraph final: ") + QString::fromUtf8(c.expected)));
        }
    }
}

TEST(FilterGraph, LogLinesNameEachFilter)
{
    testsupport::LogCapture log;
    // Denoise is written with a capital, deband is disabled and "nada" is unknown. 1:1 on 640x480
    // gives 480x480 at 0,0.
    const EditGraph g = graph(crop(CropPreset::SQUARE_1_1),
        {effect(QStringLiteral("Denoise")), effect(QStringLiteral("deband"), {}, false), effect(QStringLiteral("nada"))});
    EXPECT_EQ(g.build_ffmpeg_filtergraph(640, 480), QStringLiteral("crop=480:480:0:0,hqdn3d=4.0:3.0:6.0:4.5"));
    const QStringList lines = log.lines();
    // Exactly four records, in order: a debug line for each filter added, under the effect's name
    // as written, the warning for the unknown effect, and the final chain. The disabled effect
    // logs nothing.
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" - DEBUG - Filtro crop agregado: crop=480:480:0:0")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" - DEBUG - Filtro Denoise agregado: hqdn3d=4.0:3.0:6.0:4.5")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" - WARNING - Efecto nada activado pero no generó filtro válido")));
    EXPECT_TRUE(lines[3].endsWith(
        QStringLiteral(" - DEBUG - Filtergraph final: crop=480:480:0:0,hqdn3d=4.0:3.0:6.0:4.5")));
}

TEST(FilterGraph, RatioPresetOnZeroHeightFailsWithMessage)
{
    for (CropPreset preset :
        {CropPreset::WIDE_16_9, CropPreset::VERTICAL_9_16, CropPreset::SQUARE_1_1, CropPreset::CLASSIC_4_3}) {
        try {
            // Each ratio preset must throw a ValueError whose message holds "altura de 0" and the
            // preset's value; reaching the next line means it did not.
            graph(crop(preset)).build_ffmpeg_filtergraph(1920, 0);
            ADD_FAILURE() << "no error for " << crop_preset_value(preset).toStdString();
        } catch (const ValueError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("altura de 0"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(crop_preset_value(preset)));
        }
    }
    // A zero width throws as well.
    EXPECT_THROW(graph(crop(CropPreset::WIDE_16_9)).build_ffmpeg_filtergraph(0, 1080), ValueError);
    // Crops without a ratio have nothing to divide.
    EXPECT_EQ(graph(crop(CropPreset::CUSTOM, 0, 0, 100, 100)).build_ffmpeg_filtergraph(1920, 0), QString());
    // ORIGINAL builds nothing, even on a 0x0 frame.
    EXPECT_EQ(graph(crop(CropPreset::ORIGINAL)).build_ffmpeg_filtergraph(0, 0), QString());
}

// Every chain the builder makes from settings that are legal, extreme or plain wrong is one the
// real ffmpeg accepts.
TEST(FilterGraph, FfmpegAcceptsEveryChainTheBuilderMakes)
{
    QTemporaryDir dir;
    const QString lut = dir.filePath(QStringLiteral("look.cube"));
    write_red_lut(lut);

    // The extremes are 1e300, the largest unsigned 64-bit value and the smallest signed one.
    // Alongside them come nulls, arrays, flags, and texts such as "nan", "inf" and "", pushing
    // each parameter past its range or out of its type.
    const double huge = 1e300;
    const ordered_json big_int = 18446744073709551615ULL;
    const ordered_json small_int = INT64_MIN;
    const std::vector<ordered_json> sharpen_sets = {
        ordered_json::object(),
        {{"luma_msize_x", 0}, {"luma_msize_y", -5}, {"luma_amount", -huge}},
        {{"luma_msize_x", big_int}, {"luma_msize_y", huge}, {"luma_amount", huge}},
        {{"luma_msize_x", 22}, {"luma_msize_y", 8}, {"luma_amount", 1e-300}},
        {{"luma_msize_x", 7.9}, {"luma_msize_y", "15"}, {"luma_amount", "x"}},
        {{"luma_msize_x", nullptr}, {"luma_msize_y", ordered_json::array()}, {"luma_amount", small_int}},
    };
    const std::vector<ordered_json> denoise_sets = {
        ordered_json::object(),
        {{"luma_spatial", -1}, {"chroma_spatial", -huge}, {"luma_temporal", small_int}, {"chroma_temporal", -0.0}},
        {{"luma_spatial", huge}, {"chroma_spatial", big_int}, {"luma_temporal", 1e-300}, {"chroma_temporal", "1e3"}},
        {{"luma_spatial", "nan"}, {"chroma_spatial", "inf"}, {"luma_temporal", true}, {"chroma_temporal", ""}},
    };
    const std::vector<ordered_json> deband_sets = {
        ordered_json::object(),
        {{"threshold", -1}, {"blur", 0}},
        {{"threshold", huge}, {"blur", "yes"}},
        {{"threshold", 1e-300}, {"blur", "false"}},
        {{"threshold", "0.3"}, {"blur", nullptr}},
    };
    const std::vector<ordered_json> color_sets = {
        {{"brightness", 0.1}},
        {{"brightness", -huge}, {"contrast", -huge}, {"saturation", -huge}, {"gamma", -huge}, {"red", -huge},
            {"green", -huge}, {"blue", -huge}, {"white", -huge}, {"black", -huge}},
        {{"brightness", huge}, {"contrast", huge}, {"saturation", huge}, {"gamma", huge}, {"red", huge},
            {"green", huge}, {"blue", huge}, {"white", huge}, {"black", huge}},
        {{"brightness", 1e-300}, {"contrast", 0}, {"saturation", 0}, {"gamma", 0}, {"red", 1e-300},
            {"green", big_int}, {"blue", small_int}, {"white", 0}, {"black", 1}},
        {{"brightness", "-0.5"}, {"contrast", "abc"}, {"gamma", "1e-5"}, {"white", "0.5"}, {"black", "0.5"}},
    };
    const std::vector<CropSettings> crops = {
        crop(CropPreset::ORIGINAL), crop(CropPreset::CUSTOM), crop(CropPreset::CUSTOM, -50, -50, INT_MAX, INT_MAX),
        crop(CropPreset::CUSTOM, INT_MAX, INT_MAX, 1, 1), crop(CropPreset::CUSTOM, INT_MIN, 3, INT_MIN, 7),
        crop(CropPreset::CUSTOM, 1, 1, 3, 3), crop(CropPreset::WIDE_16_9, INT_MAX, INT_MAX),
        crop(CropPreset::VERTICAL_9_16, INT_MIN, INT_MIN), crop(CropPreset::SQUARE_1_1, 7, 7),
        crop(CropPreset::CLASSIC_4_3, 31, 17),
    };

    // There is one chain per entry of the longest list; shorter lists wrap with i % size, so every
    // set and every crop is used at least once.
    const size_t runs = std::max({sharpen_sets.size(), denoise_sets.size(), deband_sets.size(), color_sets.size(),
        crops.size()});
    // The same settings are built for a landscape frame and a portrait frame, each against its own
    // 1 s clip of that size.
    for (const auto& options : {testsupport::ClipOptions{320, 240, 1.0, 5, false, {}},
             testsupport::ClipOptions{240, 320, 1.0, 5, false, {}}}) {
        const QString clip = testsupport::clip(options);
        ASSERT_FALSE(clip.isEmpty());
        QStringList chains;
        for (size_t i = 0; i < runs; ++i) {
            const EditGraph g = graph(crops[i % crops.size()],
                {effect(QStringLiteral("sharpen"), sharpen_sets[i % sharpen_sets.size()]),
                    effect(QStringLiteral("DENOISE"), denoise_sets[i % denoise_sets.size()]),
                    effect(QStringLiteral("deband"), deband_sets[i % deband_sets.size()]),
                    effect(QStringLiteral("color"), color_sets[i % color_sets.size()]),
                    effect(QStringLiteral("lut3d"), {{"lut_path", lut.toStdString()}})});
            const QString chain = g.build_ffmpeg_filtergraph(options.width, options.height);
            // With every set here, each of these four effects still yields its filter, so bad
            // values are replaced rather than dropping the effect.
            for (const char* filter : {"unsharp=", "hqdn3d=", "deband=", "lut3d="})
                EXPECT_TRUE(chain.contains(QLatin1String(filter))) << chain.toStdString();
            chains << chain;
        }
        // Output goes to the null muxer: only the tool's acceptance of each chain is checked.
        expect_ffmpeg_accepts(clip, chains,
            std::vector<QStringList>(chains.size(), {QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")}));
    }
}

// The LUT path passes both of FFmpeg's parsing levels untouched, whatever its characters.
TEST(FilterGraph, Lut3dPathWithSpecialCharactersReachesFfmpegLiterally)
{
    const QString clip = testsupport::clip({160, 120, 1.0, 5, false, {}});
    ASSERT_FALSE(clip.isEmpty());
    QTemporaryDir root;
    // Folder names carry characters that ffmpeg's option and graph parsers treat specially: a
    // colon, backslash, quote, comma, brackets, semicolon, spaces, an equals sign, a tab and a
    // newline, a mix of these, and % and $.
    const QStringList folders = {
        QStringLiteral("dos:puntos"), QStringLiteral("barra\\invertida"), QStringLiteral("comilla'simple"),
        QStringLiteral("coma,aquí"), QStringLiteral("[corchetes]"), QStringLiteral("punto;y;coma"),
        QStringLiteral("  espacios  "), QStringLiteral("igual=signo"), QStringLiteral("tab\tnueva\nlínea"),
        QStringLiteral("a\\'b:c,d[e];f 'g'"), QStringLiteral("%porcentaje$HOME"),
    };
    QStringList chains;
    std::vector<QStringList> outputs;
    QStringList frames;
    for (const QString& folder : folders) {
        const QString dir = QDir(root.path()).filePath(folder);
        ASSERT_TRUE(QDir().mkpath(dir)) << folder.toStdString();
        // The file name itself adds a leading space, a quote, a colon, a comma, brackets and a
        // semicolon.
        const QString lut = QDir(dir).filePath(QStringLiteral(" l'u:t,[1];x .cube"));
        write_red_lut(lut);
        const EditGraph g = graph(crop(CropPreset::ORIGINAL), {effect(QStringLiteral("lut3d"), {{"lut_path", lut.toStdString()}})});
        const QString chain = g.build_ffmpeg_filtergraph(160, 120);
        ASSERT_TRUE(chain.startsWith(QStringLiteral("lut3d="))) << chain.toStdString();
        // Each chain writes its own raw frame file, numbered by its position.
        frames << root.filePath(QStringLiteral("out%1.rgb").arg(frames.size()));
        // Scaling to 2x2 in rgb24 after the LUT makes each frame 2*2*3 = 12 bytes.
        chains << chain + QStringLiteral(",scale=2:2,format=rgb24");
        outputs.push_back({QStringLiteral("-f"), QStringLiteral("rawvideo"), frames.last()});
    }
    expect_ffmpeg_accepts(clip, chains, outputs);

    // Every frame after its LUT is red: each filter read its very file.
    for (qsizetype n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE(folders[n].toStdString());
        QFile frame(frames[n]);
        ASSERT_TRUE(frame.open(QIODevice::ReadOnly));
        const QByteArray pixels = frame.readAll();
        ASSERT_EQ(pixels.size(), 12);
        for (int i = 0; i < 12; i += 3) {
            // In each of the four pixels, red is near 255 and green and blue are near 0, which
            // shows that the red LUT at that path was read.
            EXPECT_GT(static_cast<unsigned char>(pixels[i]), 240);
            EXPECT_LT(static_cast<unsigned char>(pixels[i + 1]), 16);
            EXPECT_LT(static_cast<unsigned char>(pixels[i + 2]), 16);
        }
    }
}

TEST(FilterGraph, LutWithAnExtensionFfmpegCannotReadIsSkipped)
{
    QTemporaryDir dir;
    const QString lut = dir.filePath(QStringLiteral("look.txt"));
    write_red_lut(lut);
    testsupport::LogCapture log;
    const EditGraph g = graph(crop(CropPreset::ORIGINAL), {effect(QStringLiteral("lut3d"), {{"lut_path", lut.toStdString()}})});
    // The file holds a valid LUT, but with the extension .txt instead of .cube the effect is
    // dropped with a warning and the chain is empty.
    EXPECT_EQ(g.build_ffmpeg_filtergraph(320, 240), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("Efecto lut3d activado pero no generó filtro válido")));
    // A folder is not a LUT file either.
    const EditGraph folder = graph(crop(CropPreset::ORIGINAL),
        {effect(QStringLiteral("lut3d"), {{"lut_path", dir.filePath(QStringLiteral("x.cube")).toStdString()}})});
    // The folder is made after the graph is set up but before the chain is built, so the path is
    // checked at build time, and a folder is refused like a missing file.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("x.cube"))));
    EXPECT_EQ(folder.build_ffmpeg_filtergraph(320, 240), QString());
}
