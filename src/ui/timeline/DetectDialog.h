#pragma once

#include <QDialog>

#include "core/media/commands/DetectCommands.h"
#include "core/store/AppConfig.h"
#include "ui/shell/Translator.h"

class QDoubleSpinBox;
class QPushButton;
class QRadioButton;

// What to look for and what to make of it: the threshold and the shortest stretch of one kind
// of detection, and whether the stretches found become clips or the parts between them. Scene
// cuts make the scenes between them into clips.
class DetectDialog final : public QDialog {
    Q_OBJECT

public:
    // `range_text` says what is looked through (the clip being edited or the whole video).
    DetectDialog(DetectKind kind, const AppConfig::DetectChoices& initial, const QString& range_text, Translator tr,
        QWidget* parent = nullptr);

    // The sensible start for each kind before anything is remembered.
    static AppConfig::DetectChoices defaults(DetectKind kind);
    // "silence", "black", "scene": the key the choices are remembered under.
    static QString kind_key(DetectKind kind);

    AppConfig::DetectChoices choices() const;
    QPushButton* run_button() const { return m_run; }

private:
    QString _t(const char* key, const QVariantMap& values = {}) const;

    DetectKind m_kind;
    Translator m_tr;
    QDoubleSpinBox* m_threshold = nullptr;
    QDoubleSpinBox* m_min_length = nullptr;
    QRadioButton* m_found = nullptr;
    QRadioButton* m_between = nullptr;
    QPushButton* m_run = nullptr;
};
