#pragma once

#include <optional>

#include <QDialog>
#include <QString>

#include "core/model/EditGraph.h"
#include "core/model/ExportSettings.h"
#include "core/media/VideoMetadata.h"
#include "ui/shell/Translator.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;

// The modal dialog in which the user chooses how the project is exported (name, container,
// quality, resolution, upscale), beside the list of videos already in the exports folder. It
// starts nothing itself: the caller reads `get_settings` after it was accepted.
//
// The upscale goes by a factor or to a target size, one of the two chosen by its radio button;
// only the chosen way's fields are enabled, and none while the upscale is off.
//
// The dialog says what the export will do. The preset list starts with "Original, no re-encode"
// (a stream copy) only while a copy is possible: a project without a crop, effects or a range,
// streams the container can hold, and no upscale; it is then chosen unless the user picked a
// quality preset. Every quality preset encodes. "Keep resolution" and "Upscale" are each other's
// opposite. Below the form, the output's frame size and an estimate of the file's size follow
// every change.
class ExportDialog final : public QDialog {
    Q_OBJECT

public:
    explicit ExportDialog(QWidget* parent = nullptr, std::optional<VideoMetadata> metadata = std::nullopt,
        std::optional<EditGraph> edit_graph = std::nullopt, QString exports_dir = QString(),
        Translator translator = {});

    ExportSettings get_settings() const;
    // Fills the form with earlier choices (see AppConfig::get_export_choices). A remembered copy
    // is chosen only when a copy is possible; a container the dialog does not offer is ignored.
    void restore_choices(const ExportSettings& choices);

    // Whether the preset list offers the stream copy now.
    bool copy_offered() const;
    // The texts below the form, as shown.
    QString output_size_text() const;
    QString size_estimate_text() const;

    // The enabling of the upscale controls follows the upscale box.
    void on_upscale_toggled(bool checked);
    // Lists the videos of the exports folder, newest first.
    void refresh_exports_list();
    // Creates the exports folder when missing and shows it in the desktop's file manager.
    void open_export_folder();

    const std::optional<VideoMetadata>& metadata() const { return m_metadata; }
    const std::optional<EditGraph>& edit_graph() const { return m_edit_graph; }
    const QString& exports_dir() const { return m_exports_dir; }

    // The preset list's item data: the copy, or the preset's value (export_preset_value).
    static QString copy_choice_value() { return QStringLiteral("original"); }

    static const QStringList& video_extensions();

private:
    QString _tr(const QString& key, const QVariantMap& values = {}) const;
    void _build_ui();
    // Offers or withdraws the copy as it becomes possible or not.
    void _update_copy_choice();
    // The output size and the size estimate.
    void _update_summary();
    // The edit graph the export uses: the project's, or an untouched one.
    EditGraph _graph_for_plan() const;
    void _select_preset_value(const QString& value);
    // Enables the upscale's fields that apply: the way's buttons while it is on, the chosen way's
    // own fields.
    void _update_upscale_fields();

    Translator _translator;
    const std::optional<VideoMetadata> m_metadata;
    // Kept for the caller; the dialog does not read it.
    const std::optional<EditGraph> m_edit_graph;
    const QString m_exports_dir;

    QLineEdit* output_name_edit = nullptr;
    QComboBox* container_combo = nullptr;
    QComboBox* preset_combo = nullptr;
    QCheckBox* maintain_res_check = nullptr;
    QCheckBox* upscale_check = nullptr;
    QRadioButton* upscale_by_factor_radio = nullptr;
    QRadioButton* upscale_to_size_radio = nullptr;
    QComboBox* upscale_factor_combo = nullptr;
    QSpinBox* target_width_spin = nullptr;
    QSpinBox* target_height_spin = nullptr;
    QListWidget* exports_list = nullptr;
    QLabel* output_size_label = nullptr;
    QLabel* size_estimate_label = nullptr;
    // The copy is chosen whenever it is offered, until the user picks a quality preset.
    bool m_prefer_copy = true;
};
