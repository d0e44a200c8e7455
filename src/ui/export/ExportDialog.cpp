/*
 * Builds and drives the export settings dialog: a form on the left of a splitter, whose widgets
 * get_settings reads back into an ExportSettings, and on the right a list of video files already
 * in the exports folder. A change to the container, preset, upscale way, factor or target size
 * reruns _update_summary, which asks export_plan for the output frame size and a byte estimate.
 * Container and upscale changes first run _update_copy_choice, which inserts or removes the
 * stream-copy item at the top of the preset list. m_prefer_copy decides whether a newly offered
 * copy becomes current, and only the user's own preset pick and restore_choices set it. The
 * keep-resolution and upscale boxes mirror each other through a pair of toggled connections.
 */
#include "ui/export/ExportDialog.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include "core/base/Errors.h"
#include "core/jobs/ExportPlan.h"
#include "core/jobs/Exporter.h"
#include "core/base/Logger.h"
#include "core/platform/Platform.h"
#include "ui/shell/Prompter.h"

namespace {

// Builds one target-size box limited to 1..maximum. QSpinBox clamps the starting value into that
// range, so a default above the maximum starts at the maximum.
QSpinBox* target_spin(QWidget* parent, const QString& name, int maximum, int value)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(1, maximum);
    spin->setValue(value);
    return spin;
}

} // namespace

// An empty translator falls back to identity_translator, so _tr always has something to call. The
// widgets are built before the exports list is filled, because refresh_exports_list writes into
// exports_list.
ExportDialog::ExportDialog(QWidget* parent, std::optional<VideoMetadata> metadata, std::optional<EditGraph> edit_graph,
    QString exports_dir, Translator translator)
    : QDialog(parent), _translator(translator ? std::move(translator) : identity_translator()),
      m_metadata(std::move(metadata)), m_edit_graph(std::move(edit_graph)), m_exports_dir(std::move(exports_dir))
{
    _build_ui();
    refresh_exports_list();
}

const QStringList& ExportDialog::video_extensions()
{
    // The extensions are lowercase and keep their dot, because refresh_exports_list lowercases
    // each file name before matching its ending against them.
    static const QStringList extensions{QStringLiteral(".mp4"), QStringLiteral(".mkv"), QStringLiteral(".mov"),
        QStringLiteral(".avi"), QStringLiteral(".flv"), QStringLiteral(".webm")};
    return extensions;
}

QString ExportDialog::_tr(const QString& key, const QVariantMap& values) const
{
    return _translator(key, values);
}

void ExportDialog::_build_ui()
{
    setWindowTitle(_tr(QStringLiteral("export_video")));
    // Tall enough for the form with its output summary below it.
    setMinimumSize(600, 580);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(14);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter);

    // Settings.
    auto* left = new QWidget(splitter);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->setSpacing(12);
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(12);

    output_name_edit = new QLineEdit(ExportSettings::default_output_name(), left);
    output_name_edit->setObjectName(QStringLiteral("output_name_edit"));
    form->addRow(_tr(QStringLiteral("export_output_name")), output_name_edit);

    container_combo = new QComboBox(left);
    container_combo->setObjectName(QStringLiteral("container_combo"));
    container_combo->addItems(ExportSettings::containers());
    form->addRow(_tr(QStringLiteral("export_container")), container_combo);

    preset_combo = new QComboBox(left);
    preset_combo->setObjectName(QStringLiteral("preset_combo"));
    preset_combo->addItem(_tr(QStringLiteral("export_preset_lossless")), export_preset_value(ExportPreset::LOSSLESS));
    preset_combo->addItem(
        _tr(QStringLiteral("export_preset_high_quality")), export_preset_value(ExportPreset::HIGH_QUALITY));
    preset_combo->addItem(_tr(QStringLiteral("export_preset_light")), export_preset_value(ExportPreset::LIGHT));
    // Only the user's own pick changes the preference; the list offering or withdrawing the copy
    // does not.
    connect(preset_combo, &QComboBox::activated, this,
        [this](int index) { m_prefer_copy = preset_combo->itemData(index).toString() == copy_choice_value(); });
    form->addRow(_tr(QStringLiteral("export_preset")), preset_combo);

    maintain_res_check = new QCheckBox(left);
    maintain_res_check->setObjectName(QStringLiteral("maintain_res_check"));
    maintain_res_check->setChecked(true);
    form->addRow(_tr(QStringLiteral("export_maintain_resolution")), maintain_res_check);

    upscale_check = new QCheckBox(left);
    upscale_check->setObjectName(QStringLiteral("upscale_check"));
    upscale_check->setChecked(false);
    // Through on_upscale_toggled the upscale box sets keep-resolution to its opposite, and the
    // connection below does the reverse. The loop stops because setChecked with an unchanged state
    // emits no toggled.
    connect(upscale_check, &QCheckBox::toggled, this, &ExportDialog::on_upscale_toggled);
    form->addRow(_tr(QStringLiteral("export_upscale")), upscale_check);
    // Keeping the resolution and scaling it are opposites: exactly one of the two is on.
    connect(
        maintain_res_check, &QCheckBox::toggled, upscale_check, [this](bool on) { upscale_check->setChecked(!on); });

    // The upscale goes either by a factor or to a size the frame is fitted into: one of the two,
    // chosen by its button, and only its own fields take input.
    upscale_by_factor_radio = new QRadioButton(_tr(QStringLiteral("export_upscale_factor")), left);
    upscale_by_factor_radio->setObjectName(QStringLiteral("upscale_by_factor_radio"));
    upscale_to_size_radio = new QRadioButton(_tr(QStringLiteral("export_upscale_to_size")), left);
    upscale_to_size_radio->setObjectName(QStringLiteral("upscale_to_size_radio"));
    upscale_to_size_radio->setChecked(true);
    // The group makes the two radio buttons exclusive. Its buttonToggled connection is made at the
    // end of _build_ui, after the first summary.
    auto* upscale_way = new QButtonGroup(this);
    upscale_way->addButton(upscale_by_factor_radio);
    upscale_way->addButton(upscale_to_size_radio);

    upscale_factor_combo = new QComboBox(left);
    upscale_factor_combo->setObjectName(QStringLiteral("upscale_factor_combo"));
    // The texts must keep the number-then-x form: get_settings strips the x to read the factor,
    // and restore_choices rebuilds the text from a number to find it.
    upscale_factor_combo->addItems({QStringLiteral("2x"), QStringLiteral("4x")});
    form->addRow(upscale_by_factor_radio, upscale_factor_combo);

    // The size's two fields keep rows of their own: side by side they would not fit the form's
    // field column beside the exports list.
    form->addRow(upscale_to_size_radio);
    // The starting target is 3840 by 2160, which target_spin clamps to the settings' maxima.
    target_width_spin = target_spin(left, QStringLiteral("target_width_spin"), ExportSettings::target_width_max, 3840);
    form->addRow(_tr(QStringLiteral("export_target_width")), target_width_spin);
    target_height_spin = target_spin(left, QStringLiteral("target_height_spin"), ExportSettings::target_height_max, 2160);
    form->addRow(_tr(QStringLiteral("export_target_height")), target_height_spin);
    // Runs once all upscale widgets exist. Because the upscale box starts off, this disables the
    // radio buttons, the factor list and both size boxes.
    _update_upscale_fields();

    // Without metadata the resolution, output size and estimate labels are never created.
    // _update_summary and the two text getters check for those null pointers.
    if (m_metadata) {
        auto* resolution = new QLabel(_tr(QStringLiteral("export_current_resolution"),
                                          {{QStringLiteral("width"), m_metadata->width},
                                              {QStringLiteral("height"), m_metadata->height}}),
            left);
        resolution->setObjectName(QStringLiteral("current_resolution_label"));
        // The form's field column is narrow beside the exports list: the text wraps there.
        resolution->setWordWrap(true);
        form->addRow(QString(), resolution);

        output_size_label = new QLabel(left);
        output_size_label->setObjectName(QStringLiteral("output_size_label"));
        output_size_label->setWordWrap(true);
        form->addRow(QString(), output_size_label);
        size_estimate_label = new QLabel(left);
        size_estimate_label->setObjectName(QStringLiteral("size_estimate_label"));
        size_estimate_label->setWordWrap(true);
        form->addRow(QString(), size_estimate_label);
    }
    left_layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel_button = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
        _tr(QStringLiteral("timeline_cancel")), left);
    cancel_button->setObjectName(QStringLiteral("cancel_button"));
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_button);
    auto* export_button = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton),
        _tr(QStringLiteral("export_start")), left);
    export_button->setObjectName(QStringLiteral("primaryButton"));
    connect(export_button, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(export_button);
    left_layout->addLayout(buttons);
    left_layout->addStretch();

    // Previous exports.
    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(12);
    auto* title = new QLabel(_tr(QStringLiteral("export_previous_exports")), right);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12px;"));
    right_layout->addWidget(title);
    exports_list = new QListWidget(right);
    exports_list->setObjectName(QStringLiteral("exports_list"));
    exports_list->setMinimumWidth(250);
    right_layout->addWidget(exports_list);
    auto* open_button = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon),
        _tr(QStringLiteral("export_open_folder")), right);
    open_button->setObjectName(QStringLiteral("open_folder_button"));
    connect(open_button, &QPushButton::clicked, this, &ExportDialog::open_export_folder);
    right_layout->addWidget(open_button);
    auto* refresh_button = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload),
        _tr(QStringLiteral("export_refresh_list")), right);
    refresh_button->setObjectName(QStringLiteral("refresh_list_button"));
    connect(refresh_button, &QPushButton::clicked, this, &ExportDialog::refresh_exports_list);
    right_layout->addWidget(refresh_button);

    splitter->addWidget(left);
    splitter->addWidget(right);
    // Extra width is shared two to one, so the settings side grows twice as fast as the exports
    // list.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 1);

    // The first copy offer and the first summary run before the change connections below exist, so
    // they are called directly and fire none of those handlers.
    _update_copy_choice();
    _update_summary();
    const auto follow = [this] {
        _update_copy_choice();
        _update_summary();
    };
    // A container change reruns the copy decision, because copy_possible weighs the container
    // text.
    connect(container_combo, &QComboBox::currentIndexChanged, this, follow);
    connect(preset_combo, &QComboBox::currentIndexChanged, this, &ExportDialog::_update_summary);
    connect(upscale_factor_combo, &QComboBox::currentIndexChanged, this, &ExportDialog::_update_summary);
    // buttonToggled fires both for the button turning off and for the one turning on. Only the one
    // turning on acts, so each switch updates once.
    connect(upscale_way, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool checked) {
        if (!checked)
            return;
        _update_upscale_fields();
        _update_summary();
    });
    connect(target_width_spin, &QSpinBox::valueChanged, this, &ExportDialog::_update_summary);
    connect(target_height_spin, &QSpinBox::valueChanged, this, &ExportDialog::_update_summary);
}

// The radio buttons follow the upscale box. The factor list and the size boxes also need their own
// way chosen. Example: with upscale on and the size way chosen, both spin boxes are enabled and
// the factor list is not.
void ExportDialog::_update_upscale_fields()
{
    const bool upscale = upscale_check->isChecked();
    upscale_by_factor_radio->setEnabled(upscale);
    upscale_to_size_radio->setEnabled(upscale);
    upscale_factor_combo->setEnabled(upscale && upscale_by_factor_radio->isChecked());
    target_width_spin->setEnabled(upscale && upscale_to_size_radio->isChecked());
    target_height_spin->setEnabled(upscale && upscale_to_size_radio->isChecked());
}

// An upscale rules out the stream copy, so the copy offer is decided again before the summary,
// which reads the preset that offer may have changed.
void ExportDialog::on_upscale_toggled(bool checked)
{
    _update_upscale_fields();
    maintain_res_check->setChecked(!checked);
    _update_copy_choice();
    _update_summary();
}

// With no project graph, a default-constructed EditGraph stands in for the size and byte figures.
// The copy decision does not use it and requires the real graph.
EditGraph ExportDialog::_graph_for_plan() const
{
    return m_edit_graph.value_or(EditGraph{});
}

bool ExportDialog::copy_offered() const
{
    // Looked up by item data rather than position, since the copy item comes and goes at index 0.
    return preset_combo->findData(copy_choice_value()) >= 0;
}

void ExportDialog::_select_preset_value(const QString& value)
{
    // A value not in the list leaves the current choice unchanged.
    const int index = preset_combo->findData(value);
    if (index >= 0)
        preset_combo->setCurrentIndex(index);
}

void ExportDialog::_update_copy_choice()
{
    // Without the project's edit graph nothing says the video is untouched: no copy then.
    const bool possible = m_metadata && m_edit_graph && !upscale_check->isChecked()
        && export_plan::copy_possible(*m_metadata, *m_edit_graph, container_combo->currentText());
    const int index = preset_combo->findData(copy_choice_value());
    // Inserting only when absent and removing only when present lets repeated calls change
    // nothing. The new item becomes current only while m_prefer_copy holds, so a user who picked a
    // quality preset keeps it when the copy returns.
    if (possible && index < 0) {
        preset_combo->insertItem(0, _tr(QStringLiteral("export_preset_original")), copy_choice_value());
        if (m_prefer_copy)
            preset_combo->setCurrentIndex(0);
    } else if (!possible && index >= 0) {
        // Recorded before removal, because removing the current item changes the combo's current
        // index by itself. In that case lossless is selected explicitly.
        const bool was_current = preset_combo->currentIndex() == index;
        preset_combo->removeItem(index);
        if (was_current)
            _select_preset_value(export_preset_value(ExportPreset::LOSSLESS));
    }
}

void ExportDialog::_update_summary()
{
    // Also reached from signals during setup and restore. With no metadata there are no labels to
    // fill.
    if (!m_metadata || !output_size_label || !size_estimate_label)
        return;
    const ExportSettings settings = get_settings();
    const EditGraph graph = _graph_for_plan();
    try {
        // Both figures come from get_settings, so they match the widgets as they stand when this
        // runs.
        const auto [width, height] = export_plan::output_size(*m_metadata, graph, settings);
        output_size_label->setText(_tr(QStringLiteral("export_output_size"),
            {{QStringLiteral("width"), width}, {QStringLiteral("height"), height}}));
    } catch (const std::exception&) {
        // A crop the frame cannot hold: the export reports it when it starts.
        output_size_label->setText(_tr(QStringLiteral("export_output_size"),
            {{QStringLiteral("width"), QStringLiteral("?")}, {QStringLiteral("height"), QStringLiteral("?")}}));
    }
    // An empty optional shows the unknown-size text instead of a formatted size.
    const auto bytes = export_plan::estimated_bytes(*m_metadata, graph, settings);
    size_estimate_label->setText(bytes
            ? _tr(QStringLiteral("export_size_estimate"), {{QStringLiteral("size"), export_plan::format_bytes(*bytes)}})
            : _tr(QStringLiteral("export_size_unknown")));
}

QString ExportDialog::output_size_text() const
{
    // The label is null when the dialog had no metadata, and the text is then empty.
    return output_size_label ? output_size_label->text() : QString();
}

QString ExportDialog::size_estimate_text() const
{
    return size_estimate_label ? size_estimate_label->text() : QString();
}

// Order matters. The container is set first so its change signal decides the copy offer. Then the
// factor, target and radio buttons are set, then the upscale box, whose toggle decides the copy
// again. Only then is the preset chosen, against the final offer.
void ExportDialog::restore_choices(const ExportSettings& choices)
{
    output_name_edit->setText(choices.output_name);
    if (const int container = container_combo->findText(choices.container); container >= 0)
        container_combo->setCurrentIndex(container);
    if (choices.upscale_factor) {
        // Example: a factor of 4 looks for "4x" and selects index 1. A factor not in the list,
        // such as 3, leaves the list as it was.
        const int factor = upscale_factor_combo->findText(QString::number(*choices.upscale_factor) + QLatin1Char('x'));
        if (factor >= 0)
            upscale_factor_combo->setCurrentIndex(factor);
    }
    // A remembered target size wins, as it did when the target boxes overrode the factor.
    if (choices.upscale_target) {
        // Values outside 1..maximum are clamped by the spin boxes.
        target_width_spin->setValue(choices.upscale_target->first);
        target_height_spin->setValue(choices.upscale_target->second);
        upscale_to_size_radio->setChecked(true);
    } else if (choices.upscale_factor) {
        upscale_by_factor_radio->setChecked(true);
    }
    // on_upscale_toggled runs only if this changes the box. The explicit call below sets the field
    // enabling even when no signal fired.
    upscale_check->setChecked(choices.upscale);
    _update_upscale_fields();
    // Set before _update_copy_choice, so an offered copy becomes current on insertion. A restored
    // quality preset instead keeps later offers from taking over.
    m_prefer_copy = choices.stream_copy;
    _update_copy_choice();
    // There are three cases. A remembered copy that is offered is chosen. A remembered copy that
    // is not possible falls back to lossless. Otherwise the remembered preset is selected by its
    // value.
    if (choices.stream_copy && copy_offered())
        _select_preset_value(copy_choice_value());
    else if (choices.stream_copy)
        _select_preset_value(export_preset_value(ExportPreset::LOSSLESS));
    else
        _select_preset_value(export_preset_value(choices.preset));
    _update_summary();
}

ExportSettings ExportDialog::get_settings() const
{
    ExportSettings settings;
    // The current item's data is either copy_choice_value or an export_preset_value string.
    const QString choice = preset_combo->currentData().toString();
    // The copy keeps the middle preset for an export that finds it cannot copy after all.
    settings.stream_copy = choice == copy_choice_value();
    settings.preset = export_preset_from_value(choice).value_or(ExportPreset::HIGH_QUALITY);
    settings.upscale = upscale_check->isChecked();
    // While upscaling, exactly one of target and factor is filled, matching the chosen radio
    // button. With upscale off, neither is set here.
    if (settings.upscale && upscale_to_size_radio->isChecked()) {
        settings.upscale_target = std::pair{target_width_spin->value(), target_height_spin->value()};
    } else if (settings.upscale) {
        // Example: "4x" loses its x and toInt gives 4.
        QString factor = upscale_factor_combo->currentText();
        factor.remove(QLatin1Char('x'));
        settings.upscale_factor = factor.toInt();
    }
    settings.output_name = output_name_edit->text();
    settings.container = container_combo->currentText();
    // Read from its own box, although the two boxes are kept opposite.
    settings.maintain_resolution = maintain_res_check->isChecked();
    return settings;
}

void ExportDialog::refresh_exports_list()
{
    // Cleared first, so an unset or missing folder shows an empty list instead of stale rows.
    exports_list->clear();
    try {
        if (m_exports_dir.isEmpty() || !QFileInfo(m_exports_dir).isDir())
            return;
        struct Entry {
            QFileInfo info;
            QDateTime modified;
        };
        std::vector<Entry> entries;
        const QFileInfoList files =
            QDir(m_exports_dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo& info : files) {
            // An export that failed keeps its partial file; it is not a previous export.
            if (Exporter::is_partial_name(info.fileName()))
                continue;
            // Matching ignores case because the name is lowercased. The name must also be longer
            // than the extension, so "Clip.MP4" is listed but a file named only ".mp4" is not.
            const QString name = info.fileName().toLower();
            const bool is_video = std::any_of(video_extensions().begin(), video_extensions().end(),
                [&](const QString& extension) { return name.endsWith(extension) && name.size() > extension.size(); });
            if (is_video)
                entries.push_back({info, info.lastModified().toLocalTime()});
        }
        // Sorted newest modification first. stable_sort keeps the listing's order among equal
        // times.
        std::stable_sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
        for (const Entry& entry : entries) {
            // Each row shows the name and, on a second line, the local modification time. The
            // absolute path is stored under Qt::UserRole.
            auto* item = new QListWidgetItem(entry.info.fileName() + QLatin1Char('\n')
                + entry.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            item->setData(Qt::UserRole, entry.info.absoluteFilePath());
            exports_list->addItem(item);
        }
    } catch (const std::exception& e) {
        // Any std::exception is only logged, and rows added so far stay.
        get_logger().error(QStringLiteral("Error refrescando lista de exportaciones: ") + error_text(e));
    }
}

void ExportDialog::open_export_folder()
{
    // With no folder configured, only a warning is shown and nothing is created.
    if (m_exports_dir.isEmpty()) {
        prompter().warning(this, _tr(QStringLiteral("export_no_folder_title")), _tr(QStringLiteral("export_no_folder_message")));
        return;
    }
    // Absolute: the file manager does not share this process's working folder.
    const QString folder = QDir(m_exports_dir).absolutePath();
    QString error;
    bool opened = false;
    // A missing folder is created, parents included. If that fails, the platform is never asked
    // and the error text names the folder.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        error = QStringLiteral("No se pudo crear la carpeta: ") + folder;
    else
        opened = platform::open_folder(folder, &error);
    // Both failure paths end here: the error text is logged and shown to the user.
    if (!opened) {
        get_logger().error(QStringLiteral("Error abriendo carpeta de exportación: ") + error);
        prompter().warning(this, _tr(QStringLiteral("dialog_error")),
            _tr(QStringLiteral("export_open_folder_error"), {{QStringLiteral("error"), error}}));
    }
}
