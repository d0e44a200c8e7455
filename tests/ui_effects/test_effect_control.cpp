/*
 * Exercises EffectControl, the widget that turns one effect's enable box and sliders into an
 * EffectSettings record and back. Each test builds a control from an effect name and drives it as
 * a user would (clicks, key presses, setValue) or loads a record with set_settings. It then reads
 * the record back with get_settings and counts emit_changed with a QSignalSpy. The cases pin down
 * the starting state, slider ranges and labels, how each slider position maps onto its parameter,
 * and rounding on load. They also cover the LUT loader, which asks whichever Prompter set_prompter
 * installed, so a test installs one before clicking and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "EffectsTestSupport.h"
#include "ui/effects/EffectControl.h"
#include "ui/shell/Prompter.h"

using namespace effects_test;

namespace {

// Shows the control so that clicks land as they do for a user.
void show(QWidget& widget)
{
    widget.show();
    // A failed ASSERT here returns only from this helper; gtest still marks the calling test as
    // failed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

void click(QWidget* widget)
{
    // Fails the test with a message instead of handing a null widget to QTest.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
}

// Finds the label the form layout pairs with field. Gives an empty string when the row has no
// label or the label is not a QLabel.
QString row_label(const EffectControl& control, QWidget* field)
{
    auto* label = qobject_cast<QLabel*>(control.params_layout()->labelForField(field));
    return label ? label->text() : QString();
}

} // namespace

// The expected params are compared as dump() text, so key order and number formatting (1.0, not 1)
// are part of what is checked.
TEST(EffectControl, NewControlsStartDisabledWithTheirInitialParameters)
{
    struct Case {
        const char* name;
        const char* title;
        const char* params;
    };
    const Case cases[] = {
        {"sharpen", "Sharpen", R"({"luma_amount":1.0})"},
        {"denoise", "Denoise", R"({"luma_spatial":4.0})"},
        {"deband", "Deband", R"({"threshold":0.02})"},
        {"color", "Color",
            R"({"brightness":0.0,"contrast":1.0,"saturation":1.0,"gamma":1.0,"red":0.0,"green":0.0,"blue":0.0,"white":1.0,"black":0.0})"},
        {"lut3d", "Lut3D", R"({})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectControl control(QLatin1String(c.name));
        // The spy starts after construction; reading the settings and the widgets below must not
        // emit.
        QSignalSpy changed(&control, &EffectControl::emit_changed);
        const EffectSettings settings = control.get_settings();
        EXPECT_EQ(settings.name, QLatin1String(c.name));
        EXPECT_FALSE(settings.enabled);
        EXPECT_EQ(settings.params.dump(), c.params);
        EXPECT_EQ(control.enable_check()->text(), QLatin1String(c.title));
        EXPECT_FALSE(control.enable_check()->isChecked());
        // With the box unchecked, every slider of the control starts disabled, whatever their
        // number.
        for (QSlider* s : control.findChildren<QSlider*>())
            EXPECT_FALSE(s->isEnabled()) << s->objectName().toStdString();
        // The button is checked only where findChild finds one; the lut3d control is the one with
        // a load button.
        if (auto* button = control.findChild<QPushButton*>(QStringLiteral("load_btn"))) {
            EXPECT_FALSE(button->isEnabled());
        }
        EXPECT_EQ(changed.count(), 0);
    }
}

TEST(EffectControl, SlidersHaveTheirLabelsRangesAndStartPositions)
{
    struct Row {
        const char* effect;
        const char* slider;
        const char16_t* label;
        int minimum;
        int maximum;
        int start;
    };
    // start is the position that matches the initial parameter: sharpen 100 for luma_amount 1.0,
    // deband 20 for threshold 0.02, colour 100 for the parameters that start at 1.0.
    const Row rows[] = {
        {"sharpen", "amount_slider", u"Intensidad:", 0, 200, 100},
        {"denoise", "spatial_slider", u"Fuerza:", 0, 100, 40},
        {"deband", "threshold_slider", u"Umbral:", 1, 100, 20},
        {"color", "brightness_slider", u"Brillo:", -100, 100, 0},
        {"color", "contrast_slider", u"Contraste:", 0, 200, 100},
        {"color", "saturation_slider", u"Saturación:", 0, 200, 100},
        {"color", "gamma_slider", u"Gamma:", 10, 300, 100},
        {"color", "red_slider", u"Rojo:", -100, 100, 0},
        {"color", "green_slider", u"Verde:", -100, 100, 0},
        {"color", "blue_slider", u"Azul:", -100, 100, 0},
        {"color", "white_slider", u"Blancos:", 0, 200, 100},
        {"color", "black_slider", u"Negros:", 0, 200, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slider);
        EffectControl control(QLatin1String(row.effect));
        QSlider* s = slider_of(&control, row.slider);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->orientation(), Qt::Horizontal);
        EXPECT_EQ(s->minimum(), row.minimum);
        EXPECT_EQ(s->maximum(), row.maximum);
        EXPECT_EQ(s->value(), row.start);
        // Each slider sits in a form row whose label is the Spanish text given.
        EXPECT_EQ(row_label(control, s), QString::fromUtf16(row.label));
    }
    EffectControl color(QStringLiteral("color"));
    // Nine sliders, one per key of the colour record.
    EXPECT_EQ(color.findChildren<QSlider*>().size(), 9);

    EffectControl lut(QStringLiteral("lut3d"));
    // lut3d has no sliders; its form holds the path label and the load button instead.
    EXPECT_TRUE(lut.findChildren<QSlider*>().isEmpty());
    ASSERT_NE(lut.lut_path_label(), nullptr);
    EXPECT_EQ(lut.lut_path_label()->text(), QStringLiteral("Ningún LUT cargado"));
    EXPECT_EQ(lut.load_btn()->text(), QStringLiteral("Cargar LUT (.cube)"));
    EXPECT_EQ(lut.params_layout()->horizontalSpacing(), 12);
    EXPECT_EQ(lut.params_layout()->verticalSpacing(), 10);
}

TEST(EffectControl, EnableBoxEnablesTheSlidersAndReportsTheChange)
{
    EffectControl control(QStringLiteral("sharpen"));
    // Shown first so the simulated clicks reach the check box as a user's would.
    show(control);
    QSignalSpy changed(&control, &EffectControl::emit_changed);
    QSlider* amount = slider_of(&control, "amount_slider");

    // Each toggle emits emit_changed once and switches the sliders' enabled state with the box.
    click_check(control.enable_check());
    EXPECT_TRUE(control.get_settings().enabled);
    EXPECT_TRUE(amount->isEnabled());
    EXPECT_EQ(changed.count(), 1);
    // Only the flag changed: the companions wait for the first slider move.
    EXPECT_EQ(control.get_settings().params.dump(), R"({"luma_amount":1.0})");

    click_check(control.enable_check());
    EXPECT_FALSE(control.get_settings().enabled);
    EXPECT_FALSE(amount->isEnabled());
    EXPECT_EQ(changed.count(), 2);
}

TEST(EffectControl, SlidersWriteTheirParametersAndFixedCompanions)
{
    EffectControl sharpen(QStringLiteral("sharpen"));
    QSignalSpy sharpen_changed(&sharpen, &EffectControl::emit_changed);
    // The slider is still disabled, but setValue works programmatically. 150 becomes 150 / 100 =
    // 1.5, and both mask sizes of 7 are written with it.
    slider_of(&sharpen, "amount_slider")->setValue(150);
    EXPECT_EQ(sharpen.get_settings().params.dump(), R"({"luma_amount":1.5,"luma_msize_x":7,"luma_msize_y":7})");
    EXPECT_EQ(sharpen_changed.count(), 1);

    EffectControl denoise(QStringLiteral("denoise"));
    // 55 is divided by 10, giving luma_spatial 5.5. The three other strengths come out at the
    // values listed.
    slider_of(&denoise, "spatial_slider")->setValue(55);
    EXPECT_EQ(denoise.get_settings().params.dump(),
        R"({"luma_spatial":5.5,"chroma_spatial":3.0,"luma_temporal":6.0,"chroma_temporal":4.5})");

    // The lowest threshold a user can reach is one step, never zero.
    EffectControl deband(QStringLiteral("deband"));
    show(deband);
    // Keyboard input reaches only an enabled slider, so the effect is switched on first.
    click_check(deband.enable_check());
    QSlider* threshold = slider_of(&deband, "threshold_slider");
    threshold->setFocus();
    // Home moves a focused QSlider to its minimum. For deband that is 1, stored as 1 / 1000 =
    // 0.001.
    QTest::keyClick(threshold, Qt::Key_Home);
    EXPECT_EQ(threshold->value(), 1);
    EXPECT_EQ(deband.get_settings().params.dump(), R"({"threshold":0.001})");
}

TEST(EffectControl, ColorSlidersMapOntoTheirParameters)
{
    EffectControl color(QStringLiteral("color"));
    QSignalSpy changed(&color, &EffectControl::emit_changed);
    // Reads a fresh record on each call; at() throws if the key is missing.
    const auto param = [&color](const char* key) { return color.get_settings().params.at(key).get<double>(); };

    // Black is offset from the centre: position / 100 - 1. So 50 gives -0.5, 100 gives 0.0 and 200
    // gives 1.0.
    slider_of(&color, "black_slider")->setValue(50);
    EXPECT_EQ(param("black"), -0.5);
    slider_of(&color, "black_slider")->setValue(100);
    EXPECT_EQ(param("black"), 0.0);
    slider_of(&color, "black_slider")->setValue(200);
    EXPECT_EQ(param("black"), 1.0);

    slider_of(&color, "brightness_slider")->setValue(-35);
    slider_of(&color, "gamma_slider")->setValue(10);
    // White has no offset: 90 / 100 = 0.9. Gamma 10 gives 0.1 and brightness -35 gives -0.35.
    slider_of(&color, "white_slider")->setValue(90);
    // The comparisons are exact, so the control's division must give the same double as the
    // literal.
    EXPECT_EQ(param("brightness"), -0.35);
    EXPECT_EQ(param("gamma"), 0.1);
    EXPECT_EQ(param("white"), 0.9);
    // Each of the six setValue calls moves its slider off its current position. QSlider emits
    // nothing when set to the value it already holds.
    EXPECT_EQ(changed.count(), 6);
    // Colour has no companions: still exactly its nine parameters.
    EXPECT_EQ(color.get_settings().params.size(), 9u);
}

TEST(EffectControl, LoadingARecordMovesTheSlidersWithoutReportingAChange)
{
    EffectControl color(QStringLiteral("color"));
    QSignalSpy changed(&color, &EffectControl::emit_changed);
    const EffectSettings loaded = record("color", true,
        {{"brightness", 0.0}, {"contrast", 1.0}, {"saturation", 1.0}, {"gamma", 1.0}, {"red", 0.0}, {"green", 0.0},
            {"blue", 0.0}, {"white", 1.0}, {"black", -0.5}});
    // Loading moves the sliders but emits nothing, so a loaded project does not look edited.
    color.set_settings(loaded);
    EXPECT_EQ(slider_of(&color, "black_slider")->value(), 50);
    EXPECT_EQ(slider_of(&color, "contrast_slider")->value(), 100);
    EXPECT_TRUE(color.enable_check()->isChecked());
    // The record's enabled flag also enables the sliders.
    EXPECT_TRUE(slider_of(&color, "black_slider")->isEnabled());
    // The record comes back exactly as loaded, not rebuilt from the slider positions.
    EXPECT_EQ(color.get_settings(), loaded);
    EXPECT_EQ(changed.count(), 0);
}

TEST(EffectControl, LoadedValuesAreRoundedToTheNearestStep)
{
    struct Case {
        const char* effect;
        const char* key;
        double value;
        const char* slider;
        int position;
    };
    // Positions are the scaled value rounded to nearest. For sharpen, 1.559 * 100 = 155.9 gives
    // 156 and 1.551 gives 155. For black, 1 is added first: (-0.504 + 1) * 100 = 49.6 gives 50.
    // Values out of range stop at the slider's ends: 7.0 gives 700, so 200; gamma 0.0 gives 0, so
    // 10.
    const Case cases[] = {
        {"sharpen", "luma_amount", 1.559, "amount_slider", 156},
        {"sharpen", "luma_amount", 1.551, "amount_slider", 155},
        {"denoise", "luma_spatial", 4.99, "spatial_slider", 50},
        {"deband", "threshold", 0.0259, "threshold_slider", 26},
        {"color", "red", -0.559, "red_slider", -56},
        {"color", "red", 0.29, "red_slider", 29},
        {"color", "black", -0.504, "black_slider", 50},
        {"color", "black", 0.254, "black_slider", 125},
        {"sharpen", "luma_amount", 7.0, "amount_slider", 200},   // beyond the range: the slider's end
        {"color", "gamma", 0.0, "gamma_slider", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        EffectControl control(QLatin1String(c.effect));
        // The record holds just the one key, so the other sliders stay at their starts.
        control.set_settings(record(c.effect, false, {{c.key, c.value}}));
        EXPECT_EQ(slider_of(&control, c.slider)->value(), c.position);
        // The record keeps the exact value until the user moves a slider.
        EXPECT_EQ(control.get_settings().params.at(c.key).get<double>(), c.value);
    }
}

// Every position a user can choose comes back on the same step after the record is stored and
// loaded again (the stored value is the position divided by 100 or 1000, which a float product
// does not always turn back into the whole position).
TEST(EffectControl, EveryStoredPositionReadsBackOnItsOwnStep)
{
    const std::pair<const char*, const char*> sliders[] = {{"sharpen", "amount_slider"}, {"denoise", "spatial_slider"},
        {"deband", "threshold_slider"}, {"color", "brightness_slider"}, {"color", "contrast_slider"},
        {"color", "saturation_slider"}, {"color", "gamma_slider"}, {"color", "red_slider"}, {"color", "green_slider"},
        {"color", "blue_slider"}, {"color", "white_slider"}, {"color", "black_slider"}};
    for (const auto& [effect, name] : sliders) {
        // Two controls, so the reader's sliders start untouched and only the record carries the
        // position across.
        EffectControl writer{QLatin1String(effect)};
        EffectControl reader{QLatin1String(effect)};
        QSlider* written = slider_of(&writer, name);
        QSlider* read = slider_of(&reader, name);
        ASSERT_NE(written, nullptr);
        ASSERT_NE(read, nullptr);
        QStringList wrong;
        for (int position = written->minimum(); position <= written->maximum(); ++position) {
            written->setValue(position);
            // For example, 0.29 * 100 is 28.999999999999996 in double arithmetic. Without rounding
            // it would read back as 28.
            reader.set_settings(writer.get_settings());
            // Mismatches are gathered as position->read, so one failure lists every wrong step.
            if (read->value() != position)
                wrong << QStringLiteral("%1->%2").arg(position).arg(read->value());
        }
        EXPECT_TRUE(wrong.isEmpty()) << name << ": " << wrong.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(EffectControl, AbsentOrUnusableParametersLeaveTheSlidersAlone)
{
    EffectControl color(QStringLiteral("color"));
    slider_of(&color, "contrast_slider")->setValue(150);
    slider_of(&color, "red_slider")->setValue(20);

    // "mucho" is a string and green is null; neither is a number, so red keeps 20 and green keeps
    // 0. Blue 0.4 moves its slider to 40, but the record is disabled, so the slider is too.
    color.set_settings(record("color", false, {{"red", "mucho"}, {"green", nullptr}, {"blue", 0.4}}));
    // contrast is absent from the record, so its slider keeps 150.
    EXPECT_EQ(slider_of(&color, "contrast_slider")->value(), 150);
    EXPECT_EQ(slider_of(&color, "red_slider")->value(), 20);
    EXPECT_EQ(slider_of(&color, "green_slider")->value(), 0);
    EXPECT_EQ(slider_of(&color, "blue_slider")->value(), 40);
    EXPECT_FALSE(slider_of(&color, "blue_slider")->isEnabled());

    // A record without parameters: the sliders stay, the record stays empty.
    color.set_settings(record("color", false));
    // The empty record changes no slider.
    EXPECT_EQ(slider_of(&color, "blue_slider")->value(), 40);
    EXPECT_TRUE(color.get_settings().params.empty());

    // The next move rewrites every colour parameter from the sliders as they stand.
    slider_of(&color, "gamma_slider")->setValue(120);
    const json& params = color.get_settings().params;
    // Moving one slider writes all nine keys from the current positions, not from the loaded
    // record.
    EXPECT_EQ(params.size(), 9u);
    // 150 and 20 come from the sliders set at the start of the test; the loaded record never
    // contained them.
    EXPECT_EQ(params.at("contrast").get<double>(), 1.5);
    EXPECT_EQ(params.at("red").get<double>(), 0.2);
    EXPECT_EQ(params.at("blue").get<double>(), 0.4);
    EXPECT_EQ(params.at("gamma").get<double>(), 1.2);
}

namespace {

// Records the arguments of each open-file request and answers with answer. An empty answer acts as
// a cancel.
class LutPrompter final : public Prompter {
public:
    QString answer;
    QString caption;
    // Starts non-empty so the test can tell an empty directory passed by the control from a
    // request that never came.
    QString dir = QStringLiteral("unset");
    QString filter;
    int asked = 0;

    QString get_open_file_name(QWidget*, const QString& c, const QString& d, const QString& f) override
    {
        ++asked;
        caption = c;
        dir = d;
        filter = f;
        return answer;
    }
};

// Installs a prompter for its lifetime and clears it on destruction, so later code never calls
// into a destroyed prompter.
class ScopedPrompter {
public:
    explicit ScopedPrompter(Prompter* p) { set_prompter(p); }
    ~ScopedPrompter() { set_prompter(nullptr); }
};

} // namespace

TEST(EffectControl, LoadLutStoresTheChosenFile)
{
    LutPrompter prompts;
    // Declared after prompts, so it is destroyed first and clears the pointer before prompts goes
    // away.
    ScopedPrompter installed(&prompts);
    EffectControl lut(QStringLiteral("lut3d"));
    show(lut);
    QSignalSpy changed(&lut, &EffectControl::emit_changed);

    click_check(lut.enable_check());
    // The load button follows the enable box, like the sliders of other effects.
    ASSERT_TRUE(lut.load_btn()->isEnabled());
    EXPECT_EQ(changed.count(), 1);

    // Cancelled: nothing changes.
    click(lut.load_btn());
    EXPECT_EQ(prompts.asked, 1);
    EXPECT_EQ(prompts.caption, QStringLiteral("Cargar LUT 3D"));
    // The control asks with an empty starting directory.
    EXPECT_TRUE(prompts.dir.isEmpty());
    EXPECT_EQ(prompts.filter, QStringLiteral("LUT Files (*.cube);;Todos los archivos (*)"));
    // An empty answer emits nothing and leaves the label as it was.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(lut.lut_path_label()->text(), QStringLiteral("Ningún LUT cargado"));

    // The file is neither read nor required to exist.
    prompts.answer = QStringLiteral("/tmp/luts/cine cálido.cube");
    click(lut.load_btn());
    EXPECT_EQ(changed.count(), 2);
    // The record holds only the chosen path.
    EXPECT_EQ(lut.get_settings().params.dump(), R"({"lut_path":"/tmp/luts/cine cálido.cube"})");
    // The label shows the file name alone; the directories stay in the record.
    EXPECT_EQ(lut.lut_path_label()->text(), QStringLiteral("cine cálido.cube"));

    // Loading a record shows its file name; one without a path keeps the label.
    EffectControl other(QStringLiteral("lut3d"));
    // Loading sets the label from the record's path and enables the button because the record is
    // enabled.
    other.set_settings(record("lut3d", true, {{"lut_path", "/x/y/film.cube"}}));
    EXPECT_EQ(other.lut_path_label()->text(), QStringLiteral("film.cube"));
    EXPECT_TRUE(other.load_btn()->isEnabled());
    other.set_settings(record("lut3d", false));
    // With no lut_path in the record, the label keeps the previous file name while the button
    // follows the disabled flag.
    EXPECT_EQ(other.lut_path_label()->text(), QStringLiteral("film.cube"));
    EXPECT_FALSE(other.load_btn()->isEnabled());
}
