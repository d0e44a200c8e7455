/*
 * Builds a modal dialog that gathers clip export choices and shows the file names they would give,
 * without starting any export. Each control that affects names or containers is wired to _update.
 * _update rebuilds the container list for the chosen mode, enables the preset only for
 * re-encoding, refreshes the name preview and shows the snapped ranges only in lossless mode.
 * choices() reads the widgets directly, so chosen_clips and file_names always follow the current
 * widget state.
 */
#include "ui/export/ClipExportDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/model/ClipNames.h"
#include "ui/timeline/TimelineMath.h"

namespace {

// Most names shown below the pattern; the rest are summed up.
constexpr int kShownNames = 4;

}  // namespace

ClipExportDialog::ClipExportDialog(QWidget* parent, Translator translator, std::vector<Clip> clips,
    std::vector<Clip> snapped, QString project_name, QString exports_dir, QString lossless_container)
    : QDialog(parent), m_translator(std::move(translator)), m_clips(std::move(clips)), m_snapped(std::move(snapped)),
      m_project_name(std::move(project_name)), m_exports_dir(std::move(exports_dir)),
      m_lossless_container(std::move(lossless_container))
{
    setObjectName(QStringLiteral("clipExportDialog"));
    setWindowTitle(_tr(QStringLiteral("export_clips")));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    m_per_clip = new QRadioButton(_tr(QStringLiteral("export_clips_one_per_clip")), this);
    m_per_clip->setObjectName(QStringLiteral("clipsPerClip"));
    m_one_file = new QRadioButton(_tr(QStringLiteral("export_clips_one_file")), this);
    m_one_file->setObjectName(QStringLiteral("clipsOneFile"));
    // Only m_per_clip's toggled signal is connected. It fires for both choices, since the two
    // exclusive radio buttons in one parent uncheck each other.
    m_per_clip->setChecked(true);
    layout->addWidget(m_per_clip);
    layout->addWidget(m_one_file);

    auto* form = new QFormLayout();
    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("clipsMode"));
    // Each item stores its Mode as an int in item data and choices() casts it back, so item
    // positions do not matter.
    m_mode->addItem(_tr(QStringLiteral("export_clips_mode_exact")), int(ClipExportWorker::Mode::exact));
    // The lossless item exists only when snapped clips exist, so chosen_clips never returns an
    // empty snapped list.
    if (!m_snapped.empty())
        m_mode->addItem(_tr(QStringLiteral("export_clips_mode_lossless")), int(ClipExportWorker::Mode::lossless));
    m_mode->addItem(_tr(QStringLiteral("export_clips_mode_reencode")), int(ClipExportWorker::Mode::reencode));
    form->addRow(_tr(QStringLiteral("export_clips_mode")), m_mode);
    m_preset = new QComboBox(this);
    m_preset->setObjectName(QStringLiteral("clipsPreset"));
    m_preset->addItem(_tr(QStringLiteral("export_preset_lossless")), int(ExportPreset::LOSSLESS));
    m_preset->addItem(_tr(QStringLiteral("export_preset_high_quality")), int(ExportPreset::HIGH_QUALITY));
    m_preset->addItem(_tr(QStringLiteral("export_preset_light")), int(ExportPreset::LIGHT));
    // Index 1 is the high quality item, which matches the Choices default.
    m_preset->setCurrentIndex(1);
    form->addRow(_tr(QStringLiteral("export_preset")), m_preset);
    m_container = new QComboBox(this);
    m_container->setObjectName(QStringLiteral("clipsContainer"));
    // The container box is left empty here; the _update call at the end of the constructor fills
    // it.
    form->addRow(_tr(QStringLiteral("export_container")), m_container);
    m_pattern = new QLineEdit(QString::fromLatin1(clip_names::default_pattern), this);
    m_pattern->setObjectName(QStringLiteral("clipsPattern"));
    form->addRow(_tr(QStringLiteral("export_clips_pattern")), m_pattern);
    layout->addLayout(form);

    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("clipsPreview"));
    m_preview->setWordWrap(true);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_preview);
    m_snapped_label = new QLabel(this);
    m_snapped_label->setObjectName(QStringLiteral("clipsSnapped"));
    m_snapped_label->setWordWrap(true);
    layout->addWidget(m_snapped_label);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(_tr(QStringLiteral("export_start")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_per_clip, &QRadioButton::toggled, this, &ClipExportDialog::_update);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &ClipExportDialog::_update);
    connect(m_container, &QComboBox::currentIndexChanged, this, &ClipExportDialog::_update);
    connect(m_pattern, &QLineEdit::textChanged, this, &ClipExportDialog::_update);
    // One run at the end fills the container list, the preset state and both previews before the
    // dialog shows.
    _update();
}

QString ClipExportDialog::_tr(const QString& key, const QVariantMap& values) const
{
    // Without a translator the key itself is shown and the values are ignored.
    return m_translator ? m_translator(key, values) : key;
}

ClipExportDialog::Choices ClipExportDialog::choices() const
{
    Choices choices;
    choices.one_file = m_one_file->isChecked();
    choices.mode = ClipExportWorker::Mode(m_mode->currentData().toInt());
    choices.preset = ExportPreset(m_preset->currentData().toInt());
    choices.container = m_container->currentText();
    choices.pattern = m_pattern->text();
    return choices;
}

const std::vector<Clip>& ClipExportDialog::chosen_clips() const
{
    // This returns a reference to a member, valid for as long as the dialog lives.
    return choices().mode == ClipExportWorker::Mode::lossless ? m_snapped : m_clips;
}

QStringList ClipExportDialog::file_names() const
{
    const Choices chosen = choices();
    // Names come from the pattern for the chosen clips and are then made unique against the
    // exports folder.
    return clip_names::unique_in(m_exports_dir,
        clip_names::file_names(chosen.pattern, m_project_name, chosen_clips(), chosen.one_file, chosen.container));
}

void ClipExportDialog::_update()
{
    // A stream copy keeps the video's own container; an encoded clip goes into any of these.
    const bool lossless = choices().mode == ClipExportWorker::Mode::lossless;
    const QStringList containers = lossless ? QStringList{m_lossless_container}
                                            : QStringList{QStringLiteral("mp4"), QStringLiteral("mkv"), QStringLiteral("mov")};
    QStringList offered;
    for (int i = 0; i < m_container->count(); ++i)
        offered << m_container->itemText(i);
    // The list is rebuilt only when the offered set differs, so switching between exact and
    // re-encode keeps the user's container.
    if (offered != containers) {
        const QString current = m_container->currentText();
        // Blocking signals keeps clear() and addItems() from running _update again in the middle
        // of the rebuild.
        const QSignalBlocker block(m_container);
        m_container->clear();
        m_container->addItems(containers);
        // indexOf gives -1 when the current container is not in the new list, and max clamps it to
        // 0. For example, "mkv" chosen before a switch to lossless selects the lossless container.
        m_container->setCurrentIndex(std::max(0, static_cast<int>(containers.indexOf(current))));
    }
    // In the other modes the preset is disabled but keeps its value, which choices() still
    // reports.
    m_preset->setEnabled(choices().mode == ClipExportWorker::Mode::reencode);

    const QStringList names = file_names();
    QStringList shown = names.mid(0, kShownNames);
    // With 6 names the preview shows the first 4 and then "… (6)", the total count, not the number
    // left out.
    if (names.size() > kShownNames)
        shown << QStringLiteral("… (%1)").arg(names.size());
    m_preview->setText(_tr(QStringLiteral("export_clips_preview"), {{QStringLiteral("name"), shown.join(QLatin1Char('\n'))}}));

    QStringList ranges;
    // The ranges text is built in every mode but shown only in lossless mode.
    for (const Clip& clip : m_snapped)
        ranges << QStringLiteral("%1 – %2").arg(timeline_math::format_time_detailed(clip.first), timeline_math::format_time_detailed(clip.second));
    m_snapped_label->setText(_tr(QStringLiteral("export_clips_snapped")) + QLatin1Char('\n') + ranges.join(QLatin1Char('\n')));
    m_snapped_label->setVisible(lossless);
}
