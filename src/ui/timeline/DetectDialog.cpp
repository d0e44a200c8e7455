/*
 * Builds the settings box for one kind of detection: a label with range_text, a threshold spin box
 * whose range, step and decimals depend on the kind, a minimum-length spin box, and a choice
 * between marking what was found and marking the stretches between. The scene kind hides the
 * "between" choice. The fields start from an AppConfig::DetectChoices passed in, and choices()
 * reads them back after the box closes. defaults and kind_key give each kind its starting values
 * and a fixed name.
 */
#include "ui/timeline/DetectDialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

struct Limits {
    double low;
    double high;
    double step;
    int decimals;
};

// Silence goes from -90 to -5 in whole steps, black from 0 to 1 in hundredths, and scene from 1 to
// 100 in whole steps; the final return covers a value outside the listed cases.
Limits threshold_limits(DetectKind kind)
{
    switch (kind) {
    case DetectKind::silence:
        return {-90.0, -5.0, 1.0, 0};
    case DetectKind::black:
        return {0.0, 1.0, 0.01, 2};
    case DetectKind::scene:
        return {1.0, 100.0, 1.0, 0};
    }
    return {0.0, 1.0, 0.01, 2};
}

} // namespace

DetectDialog::DetectDialog(DetectKind kind, const AppConfig::DetectChoices& initial, const QString& range_text,
    Translator tr, QWidget* parent)
    : QDialog(parent), m_kind(kind), m_tr(std::move(tr))
{
    setObjectName(QStringLiteral("detectDialog"));
    const char* title = kind == DetectKind::silence ? "menu_detect_silences"
        : kind == DetectKind::black                 ? "menu_detect_black"
                                                    : "menu_detect_scenes";
    // The menu text for the kind becomes the title with every "…" removed.
    setWindowTitle(_t(title).remove(QStringLiteral("…")));
    auto* layout = new QVBoxLayout(this);
    auto* range = new QLabel(range_text, this);
    range->setObjectName(QStringLiteral("detectRange"));
    range->setWordWrap(true);
    layout->addWidget(range);

    auto* form = new QFormLayout;
    const Limits limits = threshold_limits(kind);
    m_threshold = new QDoubleSpinBox(this);
    m_threshold->setObjectName(QStringLiteral("detectThreshold"));
    m_threshold->setRange(limits.low, limits.high);
    m_threshold->setSingleStep(limits.step);
    m_threshold->setDecimals(limits.decimals);
    // The value is set after the range and decimals, so it is clamped to this kind's range: an
    // initial silence threshold of -100 shows as -90.
    m_threshold->setValue(initial.threshold);
    const char* threshold_label = kind == DetectKind::silence ? "dialog_detect_threshold_silence"
        : kind == DetectKind::black                           ? "dialog_detect_threshold_black"
                                                              : "dialog_detect_threshold_scene";
    form->addRow(_t(threshold_label), m_threshold);
    m_min_length = new QDoubleSpinBox(this);
    m_min_length->setObjectName(QStringLiteral("detectMinLength"));
    m_min_length->setRange(0.05, 600.0);
    m_min_length->setSingleStep(0.1);
    m_min_length->setDecimals(2);
    // The value is likewise clamped into 0.05..600 and rounded to two decimals.
    m_min_length->setValue(initial.min_length);
    form->addRow(_t(kind == DetectKind::scene ? "dialog_detect_min_scene" : "dialog_detect_min_length"), m_min_length);
    layout->addLayout(form);

    m_found = new QRadioButton(_t(kind == DetectKind::scene ? "dialog_detect_mark_scenes" : "dialog_detect_mark_found"), this);
    m_found->setObjectName(QStringLiteral("detectMarkFound"));
    // For the scene kind the "between" button is hidden and never checked, so found is the only
    // choice there.
    m_between = new QRadioButton(_t("dialog_detect_mark_between"), this);
    m_between->setObjectName(QStringLiteral("detectMarkBetween"));
    layout->addWidget(m_found);
    layout->addWidget(m_between);
    // Scene cuts are points: the scenes between them are the only stretches there are.
    m_between->setVisible(kind != DetectKind::scene);
    (initial.between && kind != DetectKind::scene ? m_between : m_found)->setChecked(true);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(_t("timeline_cancel"), QDialogButtonBox::RejectRole);
    m_run = buttons->addButton(_t("dialog_detect_run"), QDialogButtonBox::AcceptRole);
    m_run->setObjectName(QStringLiteral("detectRun"));
    // The run button is the default, so Enter starts the detection.
    m_run->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Per-kind starting values in the order threshold, minimum length, between; the last return gives
// a default-constructed set.
AppConfig::DetectChoices DetectDialog::defaults(DetectKind kind)
{
    switch (kind) {
    case DetectKind::silence:
        return {-35.0, 0.5, true};  // keep what is said, drop the pauses
    case DetectKind::black:
        return {0.1, 0.5, true};
    case DetectKind::scene:
        return {10.0, 1.0, false};
    }
    return {};
}

// A fixed lowercase name per kind, and an empty string for a value outside the cases.
QString DetectDialog::kind_key(DetectKind kind)
{
    switch (kind) {
    case DetectKind::silence:
        return QStringLiteral("silence");
    case DetectKind::black:
        return QStringLiteral("black");
    case DetectKind::scene:
        return QStringLiteral("scene");
    }
    return {};
}

AppConfig::DetectChoices DetectDialog::choices() const
{
    // Between is reported as false for scene whatever the button holds.
    return {m_threshold->value(), m_min_length->value(), m_kind != DetectKind::scene && m_between->isChecked()};
}

QString DetectDialog::_t(const char* key, const QVariantMap& values) const
{
    // The Latin-1 key is handed to the translator with the values; with identity_translator the
    // key itself comes back.
    return m_tr(QString::fromLatin1(key), values);
}
