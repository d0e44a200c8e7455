#pragma once

#include <vector>

#include <QDialog>
#include <QString>

#include "core/jobs/ClipExportWorker.h"
#include "core/media/Clip.h"
#include "core/media/ExportPreset.h"
#include "ui/shell/Translator.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The modal dialog in which the user chooses how the marked clips become files: one file per
// clip or all in one, the way they are made (exact; lossless, with the key-frame times it will
// use; or re-encoded with a quality preset, the crop and the effects), the container and a name
// pattern whose result shows below it. It starts nothing itself.
class ClipExportDialog final : public QDialog {
    Q_OBJECT

public:
    struct Choices {
        bool one_file = false;
        ClipExportWorker::Mode mode = ClipExportWorker::Mode::exact;
        ExportPreset preset = ExportPreset::HIGH_QUALITY;
        QString container = QStringLiteral("mp4");
        QString pattern;
    };

    // `snapped` are the clips moved onto key frames (empty: no lossless choice); `lossless_container`
    // is the only container a stream copy goes into (the video's own).
    ClipExportDialog(QWidget* parent, Translator translator, std::vector<Clip> clips, std::vector<Clip> snapped,
        QString project_name, QString exports_dir, QString lossless_container);

    Choices choices() const;
    // The clips the chosen mode writes.
    const std::vector<Clip>& chosen_clips() const;
    // The file names the choices give now, as shown below the pattern (unique in the folder).
    QStringList file_names() const;

private:
    void _update();
    QString _tr(const QString& key, const QVariantMap& values = {}) const;

    Translator m_translator;
    std::vector<Clip> m_clips;
    std::vector<Clip> m_snapped;
    QString m_project_name;
    QString m_exports_dir;
    QString m_lossless_container;
    QRadioButton* m_per_clip = nullptr;
    QRadioButton* m_one_file = nullptr;
    QComboBox* m_mode = nullptr;
    QComboBox* m_preset = nullptr;
    QComboBox* m_container = nullptr;
    QLineEdit* m_pattern = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_snapped_label = nullptr;
};
