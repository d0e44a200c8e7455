#pragma once

#include <vector>

#include <QString>
#include <QWidget>

#include "core/model/EditGraph.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QSlider;

// The editor of one effect: an enable box and the effect's sliders (or, for the 3D LUT, a file
// label and a load button). Slider positions map onto the record's parameters; the control keeps
// the record it edits and notifies every change through `emit_changed`.
//
// Effects: "sharpen", "denoise", "deband", "color", "lut3d". Any other name gives a control with
// an enable box and no parameters.
class EffectControl final : public QWidget {
    Q_OBJECT

public:
    explicit EffectControl(const QString& effect_name, QWidget* parent = nullptr);

    const QString& effect_name() const { return m_effect_name; }

    EffectSettings get_settings() const { return m_effect_settings; }

    // Adopts a record: the enable box takes its flag and the sliders take the parameters present
    // (truncated toward zero to slider steps); absent parameters leave their sliders alone. The
    // record is kept as given and nothing is notified: loading is not an edit.
    void set_settings(const EffectSettings& settings);

    // The record a new control starts with: disabled, with the effect's initial parameters.
    static EffectSettings initial_settings(const QString& effect_name);

    // The enable box's text: the effect name title-cased ("Sharpen", "Lut3D").
    static QString title_case(const QString& effect_name);

    QCheckBox* enable_check() const { return m_enable_check; }
    QFormLayout* params_layout() const { return m_params_layout; }
    // The effect's sliders in form order (none for lut3d).
    const std::vector<QSlider*>& sliders() const { return m_sliders; }
    QLabel* lut_path_label() const { return m_lut_path_label; }
    QPushButton* load_btn() const { return m_load_btn; }

signals:
    // Any change of the record made through the control.
    void emit_changed();

public slots:
    void on_enabled_changed(bool checked);
    void on_param_changed();
    // Asks for a .cube file through the prompt seam and stores its full path.
    void load_lut();

private:
    // One slider row of the parameter form, already at its start position and not yet connected.
    QSlider* add_slider(const QString& object_name, const QString& label, int minimum, int maximum, int start);
    void build_lut_rows();
    // Every slider and the load button follow the record's enabled flag.
    void apply_enablement();
    // The record's parameters from the sliders' positions (sharpen and denoise add their companions).
    void write_params_from_sliders();
    void read_params_into_sliders();

    QSlider* slider(const char* object_name) const;

    const QString m_effect_name;
    EffectSettings m_effect_settings;
    QCheckBox* m_enable_check = nullptr;
    QFormLayout* m_params_layout = nullptr;
    std::vector<QSlider*> m_sliders;
    QLabel* m_lut_path_label = nullptr;
    QPushButton* m_load_btn = nullptr;
};
