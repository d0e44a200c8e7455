#include "ui/export/ExportDialog.h"

#include <algorithm>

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
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include "core/base/Errors.h"
#include "core/jobs/Exporter.h"
#include "core/base/Logger.h"
#include "core/platform/Platform.h"
#include "ui/shell/Prompter.h"

namespace {

QSpinBox* target_spin(QWidget* parent, const QString& name, int maximum, int value)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // 0 is "no target": the factor applies then.
    spin->setRange(0, maximum);
    spin->setSpecialValueText(ExportDialog::auto_target_text());
    spin->setValue(value);
    spin->setEnabled(false);
    return spin;
}

} // namespace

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
    setMinimumSize(600, 500);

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

    output_name_edit = new QLineEdit(QStringLiteral("exported_video"), left);
    output_name_edit->setObjectName(QStringLiteral("output_name_edit"));
    form->addRow(_tr(QStringLiteral("export_output_name")), output_name_edit);

    container_combo = new QComboBox(left);
    container_combo->setObjectName(QStringLiteral("container_combo"));
    container_combo->addItems({QStringLiteral("mp4"), QStringLiteral("mkv"), QStringLiteral("mov")});
    form->addRow(_tr(QStringLiteral("export_container")), container_combo);

    preset_combo = new QComboBox(left);
    preset_combo->setObjectName(QStringLiteral("preset_combo"));
    preset_combo->addItems({_tr(QStringLiteral("export_preset_lossless")), _tr(QStringLiteral("export_preset_high_quality")),
        _tr(QStringLiteral("export_preset_light"))});
    form->addRow(_tr(QStringLiteral("export_preset")), preset_combo);

    maintain_res_check = new QCheckBox(left);
    maintain_res_check->setObjectName(QStringLiteral("maintain_res_check"));
    maintain_res_check->setChecked(true);
    form->addRow(_tr(QStringLiteral("export_maintain_resolution")), maintain_res_check);

    upscale_check = new QCheckBox(left);
    upscale_check->setObjectName(QStringLiteral("upscale_check"));
    upscale_check->setChecked(false);
    connect(upscale_check, &QCheckBox::toggled, this, &ExportDialog::on_upscale_toggled);
    form->addRow(_tr(QStringLiteral("export_upscale")), upscale_check);

    upscale_factor_combo = new QComboBox(left);
    upscale_factor_combo->setObjectName(QStringLiteral("upscale_factor_combo"));
    upscale_factor_combo->addItems({QStringLiteral("2x"), QStringLiteral("4x")});
    upscale_factor_combo->setEnabled(false);
    form->addRow(_tr(QStringLiteral("export_upscale_factor")), upscale_factor_combo);

    target_width_spin = target_spin(left, QStringLiteral("target_width_spin"), 7680, 3840);
    form->addRow(_tr(QStringLiteral("export_target_width")), target_width_spin);
    target_height_spin = target_spin(left, QStringLiteral("target_height_spin"), 4320, 2160);
    form->addRow(_tr(QStringLiteral("export_target_height")), target_height_spin);

    if (m_metadata) {
        auto* resolution = new QLabel(_tr(QStringLiteral("export_current_resolution"),
                                          {{QStringLiteral("width"), m_metadata->width},
                                              {QStringLiteral("height"), m_metadata->height}}),
            left);
        resolution->setObjectName(QStringLiteral("current_resolution_label"));
        // The form's field column is narrow beside the exports list: the text wraps there.
        resolution->setWordWrap(true);
        form->addRow(QString(), resolution);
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
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 1);
}

void ExportDialog::on_upscale_toggled(bool checked)
{
    upscale_factor_combo->setEnabled(checked);
    target_width_spin->setEnabled(checked);
    target_height_spin->setEnabled(checked);
}

ExportSettings ExportDialog::get_settings() const
{
    ExportSettings settings;
    switch (preset_combo->currentIndex()) {
    case 0:
        settings.preset = ExportPreset::LOSSLESS;
        break;
    case 2:
        settings.preset = ExportPreset::LIGHT;
        break;
    default:
        settings.preset = ExportPreset::HIGH_QUALITY;
        break;
    }
    settings.upscale = upscale_check->isChecked();
    if (settings.upscale) {
        const int width = target_width_spin->value();
        const int height = target_height_spin->value();
        if (width > 0 && height > 0) {
            settings.upscale_target = std::pair{width, height};
        } else {
            QString factor = upscale_factor_combo->currentText();
            factor.remove(QLatin1Char('x'));
            settings.upscale_factor = factor.toInt();
        }
    }
    settings.output_name = output_name_edit->text();
    settings.container = container_combo->currentText();
    settings.maintain_resolution = maintain_res_check->isChecked();
    return settings;
}

void ExportDialog::refresh_exports_list()
{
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
            const QString name = info.fileName().toLower();
            const bool is_video = std::any_of(video_extensions().begin(), video_extensions().end(),
                [&](const QString& extension) { return name.endsWith(extension) && name.size() > extension.size(); });
            if (is_video)
                entries.push_back({info, info.lastModified().toLocalTime()});
        }
        std::stable_sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
        for (const Entry& entry : entries) {
            auto* item = new QListWidgetItem(entry.info.fileName() + QLatin1Char('\n')
                + entry.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            item->setData(Qt::UserRole, entry.info.absoluteFilePath());
            exports_list->addItem(item);
        }
    } catch (const std::exception& e) {
        get_logger().error(QStringLiteral("Error refrescando lista de exportaciones: ") + error_text(e));
    }
}

void ExportDialog::open_export_folder()
{
    if (m_exports_dir.isEmpty()) {
        prompter().warning(this, _tr(QStringLiteral("export_no_folder_title")), _tr(QStringLiteral("export_no_folder_message")));
        return;
    }
    // Absolute: the file manager does not share this process's working folder.
    const QString folder = QDir(m_exports_dir).absolutePath();
    QString error;
    bool opened = false;
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        error = QStringLiteral("No se pudo crear la carpeta: ") + folder;
    else
        opened = platform::open_folder(folder, &error);
    if (!opened) {
        get_logger().error(QStringLiteral("Error abriendo carpeta de exportación: ") + error);
        prompter().warning(this, _tr(QStringLiteral("dialog_error")),
            _tr(QStringLiteral("export_open_folder_error"), {{QStringLiteral("error"), error}}));
    }
}
