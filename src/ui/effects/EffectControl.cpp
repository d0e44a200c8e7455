/*
 * Builds the editor for one named effect: an enable checkbox, the slider rows the SLIDERS table
 * lists for that name, and for lut3d a path label and a load button. The EffectSettings record
 * starts from the table's start positions. Edits flow from the widgets into the record, through
 * write_params_from_sliders for sliders and load_lut for the button, and each edit emits
 * emit_changed. set_settings works the other way with signals blocked, so loading reports nothing.
 * Sliders are matched to table rows by object name, so each object_name must be unique within its
 * effect.
 */
#include "ui/effects/EffectControl.h"

#include <climits>
#include <cmath>
#include <optional>

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "ui/shell/Prompter.h"

namespace {

// One slider: parameter = (position + offset) / divisor, and back again when a record is loaded.
struct SliderRow {
    const char* effect;
    const char* object_name;
    const char16_t* label;
    int minimum;
    int maximum;
    int start;
    // The key under which the value is stored in the record's params object.
    const char* param;
    // Scales the position into the stored value; for example, deband's start position 20 divided
    // by 1000 is stored as threshold 0.02.
    double divisor;
    // Added to the position before dividing. Only black uses it: its 0..200 slider maps to
    // -1.0..1.0, and its start position 100 maps to 0.0.
    int offset;
};

// Rows are listed in the order their sliders are added; an effect with no rows gets no sliders.
// For example, denoise's start position 40 is stored as luma_spatial 4.0.
constexpr SliderRow SLIDERS[] = {
    {"sharpen", "amount_slider", u"Intensidad:", 0, 200, 100, "luma_amount", 100.0, 0},
    {"denoise", "spatial_slider", u"Fuerza:", 0, 100, 40, "luma_spatial", 10.0, 0},
    {"deband", "threshold_slider", u"Umbral:", 1, 100, 20, "threshold", 1000.0, 0},
    {"color", "brightness_slider", u"Brillo:", -100, 100, 0, "brightness", 100.0, 0},
    {"color", "contrast_slider", u"Contraste:", 0, 200, 100, "contrast", 100.0, 0},
    {"color", "saturation_slider", u"Saturación:", 0, 200, 100, "saturation", 100.0, 0},
    {"color", "gamma_slider", u"Gamma:", 10, 300, 100, "gamma", 100.0, 0},
    {"color", "red_slider", u"Rojo:", -100, 100, 0, "red", 100.0, 0},
    {"color", "green_slider", u"Verde:", -100, 100, 0, "green", 100.0, 0},
    {"color", "blue_slider", u"Azul:", -100, 100, 0, "blue", 100.0, 0},
    {"color", "white_slider", u"Blancos:", 0, 200, 100, "white", 100.0, 0},
    {"color", "black_slider", u"Negros:", 0, 200, 100, "black", 100.0, -100},
};

const QString LUT_EFFECT = QStringLiteral("lut3d");
const char* const LUT_PATH_KEY = "lut_path";

double param_of(const SliderRow& row, int position)
{
    // Gamma's 10..300 slider, for example, gives 0.1..3.0.
    return (position + row.offset) / row.divisor;
}

// The slider position for a stored value, rounded to the nearest step; nullopt when the value is
// not a usable number (a hand-edited project file may hold anything). Rounding, not cutting: a
// stored 0.29 times 100 is 28.999999999999996, and the slider must come back on 29.
std::optional<int> position_of(const SliderRow& row, const nlohmann::ordered_json& value)
{
    if (!value.is_number())
        return std::nullopt;
    // This inverts param_of: for black, a stored 0.5 gives 0.5 * 100 - (-100) = 150.
    const double position = std::round(value.get<double>() * row.divisor - row.offset);
    if (!std::isfinite(position))
        return std::nullopt;
    // The slider clamps into its range; keep the conversion to int defined for huge values.
    if (position > INT_MAX / 2)
        return INT_MAX / 2;
    if (position < INT_MIN / 2)
        return INT_MIN / 2;
    return static_cast<int>(position);
}

void ensure_object(nlohmann::ordered_json& params)
{
    // A params value that is not an object (null, or a number read from a file) is replaced by an
    // empty object before keys are written, so its old content is discarded.
    if (!params.is_object())
        params = nlohmann::ordered_json::object();
}

// The values sharpen and denoise always write next to their slider's parameter.
void write_companions(const QString& effect_name, nlohmann::ordered_json& params)
{
    if (effect_name == QLatin1String("sharpen")) {
        params["luma_msize_x"] = 7;
        params["luma_msize_y"] = 7;
    } else if (effect_name == QLatin1String("denoise")) {
        params["chroma_spatial"] = 3.0;
        params["luma_temporal"] = 6.0;
        params["chroma_temporal"] = 4.5;
    }
}

} // namespace

EffectControl::EffectControl(const QString& effect_name, QWidget* parent)
    : QWidget(parent), m_effect_name(effect_name), m_effect_settings(initial_settings(effect_name))
{
    setObjectName(effect_name);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    // The checkbox label comes from the effect name, for example color becomes Color.
    m_enable_check = new QCheckBox(title_case(effect_name), this);
    m_enable_check->setObjectName(QStringLiteral("enable_check"));
    layout->addWidget(m_enable_check);

    m_params_layout = new QFormLayout();
    m_params_layout->setHorizontalSpacing(12);
    m_params_layout->setVerticalSpacing(10);
    layout->addLayout(m_params_layout);
    layout->addStretch();

    // The start positions are set before anything is connected, so building emits nothing.
    for (const SliderRow& row : SLIDERS) {
        if (effect_name == QLatin1String(row.effect))
            add_slider(QLatin1String(row.object_name), QString::fromUtf16(row.label), row.minimum, row.maximum,
                row.start);
    }
    if (effect_name == LUT_EFFECT)
        build_lut_rows();

    connect(m_enable_check, &QCheckBox::toggled, this, &EffectControl::on_enabled_changed);
    // Every slider shares one handler, which rewrites all of the effect's parameters, not only the
    // one that moved.
    for (QSlider* s : m_sliders)
        connect(s, &QSlider::valueChanged, this, &EffectControl::on_param_changed);
    if (m_load_btn)
        connect(m_load_btn, &QPushButton::clicked, this, &EffectControl::load_lut);

    // The record starts disabled, so the sliders and the load button start greyed out.
    apply_enablement();
}

EffectSettings EffectControl::initial_settings(const QString& effect_name)
{
    EffectSettings settings;
    settings.name = effect_name;
    settings.enabled = false;
    // The values match the sliders' start positions, so a fresh control's record agrees with its
    // widgets. The companion values for sharpen and denoise are only added on the first slider
    // change, and lut3d gets no parameters here.
    for (const SliderRow& row : SLIDERS) {
        if (effect_name == QLatin1String(row.effect))
            settings.params[row.param] = param_of(row, row.start);
    }
    return settings;
}

QString EffectControl::title_case(const QString& effect_name)
{
    // A letter starts a word unless a letter stands before it: "lut3d" -> "Lut3D".
    QString text = effect_name;
    bool after_letter = false;
    for (QChar& c : text) {
        const bool letter = c.isLetter();
        if (letter)
            c = after_letter ? c.toLower() : c.toUpper();
        after_letter = letter;
    }
    return text;
}

QSlider* EffectControl::add_slider(const QString& object_name, const QString& label, int minimum, int maximum,
    int start)
{
    auto* s = new QSlider(Qt::Horizontal, this);
    s->setObjectName(object_name);
    // The range is set before the value, so a start such as 200 is not clamped by the slider's
    // default range.
    s->setRange(minimum, maximum);
    s->setValue(start);
    m_params_layout->addRow(label, s);
    // m_sliders keeps creation order, which is the order of the rows in SLIDERS.
    m_sliders.push_back(s);
    return s;
}

void EffectControl::build_lut_rows()
{
    m_lut_path_label = new QLabel(QStringLiteral("Ningún LUT cargado"), this);
    m_lut_path_label->setObjectName(QStringLiteral("lut_path_label"));
    m_load_btn = new QPushButton(QStringLiteral("Cargar LUT (.cube)"), this);
    m_load_btn->setObjectName(QStringLiteral("load_btn"));
    // The label and the button each take a full-width row with no field label.
    m_params_layout->addRow(m_lut_path_label);
    m_params_layout->addRow(m_load_btn);
}

QSlider* EffectControl::slider(const char* object_name) const
{
    for (QSlider* s : m_sliders) {
        // Linear search by object name; returns null when this effect has no slider with that
        // name.
        if (s->objectName() == QLatin1String(object_name))
            return s;
    }
    return nullptr;
}

void EffectControl::apply_enablement()
{
    const bool enabled = m_effect_settings.enabled;
    for (QSlider* s : m_sliders)
        s->setEnabled(enabled);
    if (m_load_btn)
        m_load_btn->setEnabled(enabled);
}

void EffectControl::write_params_from_sliders()
{
    ensure_object(m_effect_settings.params);
    bool wrote = false;
    for (const SliderRow& row : SLIDERS) {
        if (m_effect_name != QLatin1String(row.effect))
            continue;
        // A row whose slider is missing is skipped. The companions are written only if at least
        // one slider value was written.
        if (QSlider* s = slider(row.object_name)) {
            m_effect_settings.params[row.param] = param_of(row, s->value());
            wrote = true;
        }
    }
    if (wrote)
        write_companions(m_effect_name, m_effect_settings.params);
}

void EffectControl::read_params_into_sliders()
{
    const nlohmann::ordered_json& params = m_effect_settings.params;
    if (!params.is_object())
        return;
    for (const SliderRow& row : SLIDERS) {
        if (m_effect_name != QLatin1String(row.effect))
            continue;
        QSlider* s = slider(row.object_name);
        const auto found = params.find(row.param);
        // Missing keys and unusable values leave the slider where it was, so a partial record
        // keeps the previous positions for the other sliders.
        if (!s || found == params.end())
            continue;
        if (const auto position = position_of(row, *found))
            s->setValue(*position);
    }
    if (m_lut_path_label) {
        const auto found = params.find(LUT_PATH_KEY);
        // Only the file name is shown; a missing or non-string path leaves the label as it was.
        if (found != params.end() && found->is_string())
            m_lut_path_label->setText(QFileInfo(QString::fromStdString(found->get<std::string>())).fileName());
    }
}

void EffectControl::set_settings(const EffectSettings& settings)
{
    m_effect_settings = settings;
    // The name is forced to this control's effect, whatever the incoming record contains.
    m_effect_settings.name = m_effect_name;

    // Loading is not an edit: the widgets follow the record without running the change handlers,
    // which would rewrite the record from the sliders and report a change.
    {
        const QSignalBlocker block_check(m_enable_check);
        m_enable_check->setChecked(m_effect_settings.enabled);
        // One blocker per slider is kept in the vector, so all of them stay alive until the end of
        // the scope, after read_params_into_sliders has run.
        std::vector<QSignalBlocker> block_sliders;
        block_sliders.reserve(m_sliders.size());
        for (QSlider* s : m_sliders)
            block_sliders.emplace_back(s);
        read_params_into_sliders();
    }
    // Runs after the blockers are gone; it must follow the loaded enabled flag, and enabling
    // widgets does not emit valueChanged.
    apply_enablement();
}

void EffectControl::on_enabled_changed(bool checked)
{
    m_effect_settings.enabled = checked;
    apply_enablement();
    // Toggling the checkbox reports a change without touching params.
    emit emit_changed();
}

void EffectControl::on_param_changed()
{
    write_params_from_sliders();
    emit emit_changed();
}

void EffectControl::load_lut()
{
    const QString chosen = prompter().get_open_file_name(this, QStringLiteral("Cargar LUT 3D"), QString(),
        QStringLiteral("LUT Files (*.cube);;Todos los archivos (*)"));
    // A cancelled file dialog returns an empty string and leaves the record unchanged.
    if (chosen.isEmpty())
        return;
    const QFileInfo file(chosen);
    ensure_object(m_effect_settings.params);
    // Stored as an absolute path, while the label shows only the file name.
    m_effect_settings.params[LUT_PATH_KEY] = file.absoluteFilePath().toStdString();
    if (m_lut_path_label)
        m_lut_path_label->setText(file.fileName());
    // lut3d has no slider rows, so this only makes sure params is an object and emits a single
    // change.
    on_param_changed();
}
