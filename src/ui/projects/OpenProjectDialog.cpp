/*
 * Builds the project chooser: each saved project folder becomes one list row, and the dialog
 * returns the chosen folder or deletes one or all projects. Row text comes from read_row_info,
 * which sums the folder's bytes on disk and reads project.json for titles, dates and the size of
 * the kept video. A deletion first shows a confirmation panel and locks the list and the delete
 * buttons. The store is called only after the consent box is ticked. A deletion that succeeds
 * updates both the list widget and m_projects, and the dialog closes as rejected once nothing is
 * left.
 */
#include "ui/projects/OpenProjectDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "core/base/JsonFile.h"
#include "core/jobs/ExportPlan.h"
#include "core/store/KeptVersion.h"
#include "core/store/ProjectManager.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/ScreenFit.h"

namespace {

using json = nlohmann::ordered_json;

// Where a row keeps the sizes it shows, for the deletion's question.
constexpr int SizeRole = Qt::UserRole + 1;
// Qt::UserRole itself holds the row's folder path, which accept and both deletions read back.
constexpr int KeptSizeRole = Qt::UserRole + 2;

// The text of a JSON member that should be a string; empty for anything else.
QString json_text(const json& object, const char* key)
{
    if (!object.is_object())
        return QString();
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>());
}

// A member that should be an object (language -> text); an empty object when missing or null.
json json_object(const json& object, const char* key)
{
    if (!object.is_object())
        return json::object();
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return json::object();
    return *it;
}

// Returns the first text that is not empty, in the order given, and an empty text when all of them
// are empty.
QString first_non_empty(std::initializer_list<QString> texts)
{
    for (const QString& text : texts)
        if (!text.isEmpty())
            return text;
    return QString();
}

// The bytes of every file under `folder`, links not followed.
qint64 folder_size(const QString& folder)
{
    // Hidden and system files count too, and subfolders are walked. An unreadable or missing
    // folder yields no entries, so its size is 0.
    qint64 total = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        total += files.fileInfo().size();
    }
    return total;
}

QString row_text(const OpenProjectDialog::RowInfo& info, const Translator& translator)
{
    QString size = translator(QStringLiteral("dialog_project_size"), {}) + QLatin1Char(' ') + export_plan::format_bytes(info.size);
    if (info.kept_size > 0)
        size += QStringLiteral(" (") + translator(QStringLiteral("dialog_project_size_kept"), {}) + QLatin1Char(' ')
            + export_plan::format_bytes(info.kept_size) + QLatin1Char(')');
    return info.display_name + QLatin1Char('\n') + translator(QStringLiteral("dialog_project_created_at"), {})
        + QLatin1Char(' ') + info.created + QLatin1Char('\n')
        + translator(QStringLiteral("dialog_project_updated_at"), {}) + QLatin1Char(' ') + info.updated
        + QLatin1Char('\n') + size;
}

} // namespace

OpenProjectDialog::OpenProjectDialog(QStringList projects_, ProjectManager* project_manager_, QWidget* parent,
    Translator translator, QString language)
    : QDialog(parent), m_projects(std::move(projects_)), m_project_manager(project_manager_),
      m_translator(translator ? std::move(translator) : identity_translator()),
      m_language(language.isEmpty() ? QStringLiteral("es") : std::move(language))
{
    setup_ui();
}

OpenProjectDialog::~OpenProjectDialog() = default;

QString OpenProjectDialog::tr_key(const QString& key, const QVariantMap& values) const
{
    return m_translator(key, values);
}

OpenProjectDialog::RowInfo OpenProjectDialog::read_row_info(const QString& folder, const QString& language,
    const Translator& translator)
{
    RowInfo info;
    const QFileInfo folder_info(folder);
    info.display_name = folder_info.fileName();
    info.tooltip = folder;
    info.size = folder_size(folder);

    const QString file_path = QDir(folder).filePath(QStringLiteral("project.json"));
    if (!QFileInfo::exists(file_path))
        return info;

    // Whatever was derived before a fault stays; the rest keeps its default.
    try {
        // Never waits on a named pipe; a file nested too deeply is as unreadable as a broken one.
        const json root = json_file::parse(json_file::read_regular_file(file_path), file_path);

        const json metadata = json_object(root, "project_metadata");
        const json title = json_object(metadata, "title");
        const json description = json_object(metadata, "description");

        // metadata, title and description stay empty objects when root is not an object, so this
        // throw is the first point where a bad root is rejected.
        if (!root.is_object())
            throw std::runtime_error("project file is not an object");
        // input_path defaults to the folder itself when the key is absent. A present value that is
        // not a string throws, so kept_size, dates and title stay at their defaults.
        QString input = folder;
        if (const auto it = root.find("input_path"); it != root.end()) {
            if (!it->is_string())
                throw std::runtime_error("input_path is not a text");
            input = QString::fromStdString(it->get<std::string>());
        }
        const QFileInfo input_info(input);
        const QString input_name = input_info.fileName();
        // The Project is given only the two paths the kept-version size lookup reads.
        Project project;
        project.project_path = folder;
        project.input_path = input;
        info.kept_size = kept_version::size_on_disk(project);
        // For input "/v/clip.final.mp4" this is "clip.final". A name with an empty base such as
        // ".mp4" falls to the file name, and an empty input name falls to the folder name.
        const QString fallback_title =
            first_non_empty({input_info.completeBaseName(), input_name, folder_info.fileName()});
        // Only "es" gets the Spanish sentence; every other language gets the English one.
        const QString fallback_description = language == QLatin1String("es")
            ? QStringLiteral("Creado desde el archivo ") + input_name
            : QStringLiteral("Created from file ") + input_name;

        const std::string lang = language.toStdString();
        // With language "fr" and title {"en":"Trip"}, "fr" and "es" are empty, so "Trip" is shown.
        // With no usable titles at all, the fallback title is shown.
        info.display_name = first_non_empty(
            {json_text(title, lang.c_str()), json_text(title, "es"), json_text(title, "en"), fallback_title});
        info.description = first_non_empty({json_text(description, lang.c_str()), json_text(description, "es"),
            json_text(description, "en"), fallback_description});
        const QString created = json_text(metadata, "created_at");
        const QString updated = json_text(metadata, "updated_at");
        info.created = created.isEmpty() ? QStringLiteral("-") : created;
        info.updated = updated.isEmpty() ? QStringLiteral("-") : updated;
        // The tooltip is rebuilt from the description and dates, replacing the folder path set at
        // the start.
        info.tooltip = info.description + QLatin1Char('\n')
            + translator(QStringLiteral("dialog_project_created_at"), {}) + QLatin1Char(' ') + info.created
            + QLatin1Char('\n') + translator(QStringLiteral("dialog_project_updated_at"), {}) + QLatin1Char(' ')
            + info.updated;
    } catch (const std::exception&) {
    }
    return info;
}

void OpenProjectDialog::setup_ui()
{
    setWindowTitle(tr_key(QStringLiteral("dialog_open_project")));
    // The minimum size is capped by the room the screen has, so a small screen can still fit the
    // dialog.
    setMinimumSize(screen_fit::bounded(QSize(kMinimumWidth, kMinimumHeight), screen_fit::room_for(this)));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr_key(QStringLiteral("dialog_select_project")), this));

    m_project_list = new QListWidget(this);
    for (const QString& folder : m_projects)
        add_row(folder);
    // The first row is preselected, so OK or Delete works without a click.
    if (m_project_list->count() > 0)
        m_project_list->setCurrentRow(0);
    connect(m_project_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { accept(); });
    layout->addWidget(m_project_list);

    const QIcon trash = style()->standardIcon(QStyle::SP_TrashIcon);
    auto* destructive_row = new QHBoxLayout();
    m_delete_button = new QPushButton(trash, tr_key(QStringLiteral("dialog_delete_project")), this);
    m_delete_button->setObjectName(QStringLiteral("dangerButton"));
    connect(m_delete_button, &QPushButton::clicked, this, &OpenProjectDialog::on_delete_clicked);
    m_delete_all_button = new QPushButton(trash, tr_key(QStringLiteral("dialog_delete_all_projects")), this);
    m_delete_all_button->setObjectName(QStringLiteral("dangerButton"));
    // The single-delete button stays enabled even with no rows, because on_delete_clicked warns
    // when there is no current item.
    m_delete_all_button->setEnabled(m_project_list->count() > 0);
    connect(m_delete_all_button, &QPushButton::clicked, this, &OpenProjectDialog::on_delete_all_clicked);
    destructive_row->addWidget(m_delete_button);
    destructive_row->addWidget(m_delete_all_button);
    destructive_row->addStretch();
    layout->addLayout(destructive_row);

    // Both panels start hidden (make_confirm_panel hides them), and at most one is shown at a
    // time, since opening one disables both delete buttons.
    m_delete_all_confirm_frame = make_confirm_panel(QStringLiteral("dialog_delete_all_projects_consent"),
        QStringLiteral("dialog_delete_all_projects"), m_delete_all_warning_label, m_delete_all_consent_check,
        m_delete_all_cancel_button, m_delete_all_confirm_button);
    connect(m_delete_all_cancel_button, &QPushButton::clicked, this, &OpenProjectDialog::hide_delete_all_confirmation);
    connect(m_delete_all_confirm_button, &QPushButton::clicked, this, &OpenProjectDialog::confirm_delete_all_projects);
    layout->addWidget(m_delete_all_confirm_frame);

    m_delete_project_confirm_frame = make_confirm_panel(QStringLiteral("dialog_delete_project_consent"),
        QStringLiteral("dialog_delete_project"), m_delete_project_warning_label, m_delete_project_consent_check,
        m_delete_project_cancel_button, m_delete_project_confirm_button);
    connect(m_delete_project_cancel_button, &QPushButton::clicked, this,
        &OpenProjectDialog::hide_delete_project_confirmation);
    connect(m_delete_project_confirm_button, &QPushButton::clicked, this, &OpenProjectDialog::confirm_delete_project);
    layout->addWidget(m_delete_project_confirm_frame);

    m_button_box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok_button = m_button_box->button(QDialogButtonBox::Ok);
    m_ok_button->setText(QStringLiteral("OK"));
    m_cancel_button = m_button_box->button(QDialogButtonBox::Cancel);
    m_cancel_button->setText(tr_key(QStringLiteral("timeline_cancel")));
    connect(m_button_box, &QDialogButtonBox::accepted, this, &OpenProjectDialog::accept);
    connect(m_button_box, &QDialogButtonBox::rejected, this, &OpenProjectDialog::reject);
    layout->addWidget(m_button_box);
}

void OpenProjectDialog::add_row(const QString& folder)
{
    const RowInfo info = read_row_info(folder, m_language, m_translator);
    // The item is parented to the list, which owns and deletes it.
    auto* item = new QListWidgetItem(row_text(info, m_translator), m_project_list);
    item->setData(Qt::UserRole, folder);
    item->setData(SizeRole, info.size);
    item->setData(KeptSizeRole, info.kept_size);
    item->setToolTip(info.tooltip);
}

QFrame* OpenProjectDialog::make_confirm_panel(const QString& consent_key, const QString& confirm_key,
    QLabel*& warning, QCheckBox*& consent, QPushButton*& cancel, QPushButton*& confirm)
{
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("sidePanel"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    warning = new QLabel(frame);
    warning->setWordWrap(true);
    warning->setTextFormat(Qt::RichText);
    layout->addWidget(warning);

    consent = new QCheckBox(tr_key(consent_key), frame);
    layout->addWidget(consent);

    auto* row = new QHBoxLayout();
    row->addStretch();
    cancel = new QPushButton(tr_key(QStringLiteral("timeline_cancel")), frame);
    confirm = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), tr_key(confirm_key), frame);
    confirm->setObjectName(QStringLiteral("dangerButton"));
    // The confirm button starts disabled. The toggled connection below keeps it enabled exactly
    // while the consent box is ticked, so every setChecked(false) disables it again.
    confirm->setEnabled(false);
    row->addWidget(cancel);
    row->addWidget(confirm);
    layout->addLayout(row);

    QPushButton* confirm_button = confirm;
    connect(consent, &QCheckBox::toggled, confirm_button, &QPushButton::setEnabled);
    frame->hide();
    return frame;
}

// The warning texts hold line breaks and <b> tags; the labels render rich text.
static QString rich_text(const QString& text)
{
    // Plain newlines do not break lines in rich text, so they become <br>. Callers escape the
    // substituted values but not the template, which keeps its <b> tags.
    QString html = text;
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

void OpenProjectDialog::fit_to_contents()
{
    QLayout* main = layout();
    main->activate();
    const QSize room = screen_fit::room_for(this);
    const QSize least = main->totalMinimumSize();
    // Example: width 520, layout minimum 480 and room 1200 give 520. The result is never wider
    // than the screen's room.
    const int wide = std::min(std::max({width(), least.width(), kMinimumWidth}), room.width());
    // The list gives way to the panel down to its own minimum; the wrapped warning never does.
    const int needed = main->hasHeightForWidth() ? main->totalHeightForWidth(wide) : main->totalSizeHint().height();
    // The list's slack is how far it can shrink from its preferred height to its minimum. With a
    // hint of 190 and a minimum of 70 the slack is 120, so a needed height of 600 gives a least
    // height of max(least, 480, 400), capped by the room.
    const int list_slack = std::max(0, m_project_list->sizeHint().height() - m_project_list->minimumSizeHint().height());
    const int least_height = std::min(std::max({least.height(), needed - list_slack, kMinimumHeight}), room.height());
    setMinimumSize(std::min(std::max(least.width(), kMinimumWidth), room.width()), least_height);
    // The window only grows to the needed height and never shrinks below its current height.
    resize(wide, std::min(std::max(height(), needed), room.height()));
}

void OpenProjectDialog::set_browsing_enabled(bool enabled)
{
    // While a panel is open, the list is locked so the current row cannot change between the
    // question and the confirmation.
    m_delete_button->setEnabled(enabled);
    m_delete_all_button->setEnabled(enabled);
    m_project_list->setEnabled(enabled);
}

void OpenProjectDialog::restore_browsing()
{
    // Controls come back only while rows remain, so an empty list keeps both delete buttons off.
    set_browsing_enabled(m_project_list->count() > 0);
}

ProjectManager& OpenProjectDialog::store()
{
    // Without a manager from the caller, a dialog-owned one is made at the first call and kept in
    // m_own_store for later calls.
    if (!m_project_manager) {
        m_own_store = std::make_unique<ProjectManager>();
        m_project_manager = m_own_store.get();
    }
    return *m_project_manager;
}

void OpenProjectDialog::accept()
{
    QListWidgetItem* item = m_project_list->currentItem();
    if (!item) {
        prompter().warning(this, tr_key(QStringLiteral("dialog_no_selection")),
            tr_key(QStringLiteral("dialog_select_project_warning")));
        return;
    }
    // The folder path comes from Qt::UserRole, not from the displayed text.
    m_selected_project = item->data(Qt::UserRole).toString();
    QDialog::accept();
}

void OpenProjectDialog::on_delete_clicked()
{
    QListWidgetItem* item = m_project_list->currentItem();
    if (!item) {
        prompter().warning(this, tr_key(QStringLiteral("dialog_no_selection")),
            tr_key(QStringLiteral("dialog_select_project_delete_warning")));
        return;
    }
    const QString project_name = item->text().section(QLatin1Char('\n'), 0, 0);
    // Unticking also disables the confirm button through the toggled connection, so each opening
    // of the panel needs a fresh consent.
    m_delete_project_consent_check->setChecked(false);
    // What the deletion frees, the kept earlier version of the video included (as the row read it).
    const qint64 kept = item->data(KeptSizeRole).toLongLong();
    // Both sizes are the ones read when the row was built, not measured again now.
    const QVariantMap sizes{{QStringLiteral("size"), export_plan::format_bytes(item->data(SizeRole).toLongLong())},
        {QStringLiteral("kept"), export_plan::format_bytes(kept)}};
    const QString frees = tr_key(
        kept > 0 ? QStringLiteral("dialog_delete_project_frees_kept") : QStringLiteral("dialog_delete_project_frees"), sizes);
    // The project name and the size sentence are HTML-escaped because the label renders rich text.
    m_delete_project_warning_label->setText(rich_text(
        tr_key(QStringLiteral("dialog_delete_project_warning"),
            {{QStringLiteral("project_name"), project_name.toHtmlEscaped()}})
        + QStringLiteral("\n\n") + frees.toHtmlEscaped()));
    m_delete_project_confirm_frame->show();
    set_browsing_enabled(false);
    fit_to_contents();
}

void OpenProjectDialog::hide_delete_project_confirmation()
{
    m_delete_project_consent_check->setChecked(false);
    m_delete_project_confirm_frame->hide();
    restore_browsing();
}

void OpenProjectDialog::confirm_delete_project()
{
    QListWidgetItem* item = m_project_list->currentItem();
    // Checks the consent box again, so a call without a ticked box does nothing.
    if (!item || !m_delete_project_consent_check->isChecked())
        return;
    const QString folder = item->data(Qt::UserRole).toString();
    const QString project_name = item->text().section(QLatin1Char('\n'), 0, 0);
    const QVariantMap name_value{{QStringLiteral("project_name"), project_name}};

    // The hook runs before the store deletes the folder, so the owner can stop using it first.
    if (m_before_delete)
        m_before_delete(folder);
    if (!store().delete_project(folder)) {
        hide_delete_project_confirmation();
        prompter().critical(this, tr_key(QStringLiteral("dialog_error")),
            tr_key(QStringLiteral("dialog_delete_project_error"), name_value));
        return;
    }

    // takeItem removes the row and hands back ownership, so the item must be deleted here. folder
    // and project_name were copied out of it beforehand.
    delete m_project_list->takeItem(m_project_list->row(item));
    m_projects.removeAll(folder);
    m_selected_project.reset();
    hide_delete_project_confirmation();
    prompter().information(this, tr_key(QStringLiteral("dialog_project_deleted")),
        tr_key(QStringLiteral("dialog_project_deleted_message"), name_value));
    if (m_project_list->count() == 0) {
        m_delete_all_button->setEnabled(false);
        prompter().information(this, tr_key(QStringLiteral("dialog_no_projects")),
            tr_key(QStringLiteral("dialog_no_projects_remaining")));
        // With no projects left, the dialog closes as rejected, so the caller opens nothing.
        reject();
    }
}

void OpenProjectDialog::on_delete_all_clicked()
{
    if (m_project_list->count() == 0) {
        prompter().information(this, tr_key(QStringLiteral("dialog_no_projects")),
            tr_key(QStringLiteral("dialog_no_projects_remaining")));
        return;
    }
    m_delete_all_consent_check->setChecked(false);
    m_delete_all_warning_label->setText(rich_text(tr_key(
        QStringLiteral("dialog_delete_all_projects_warning"), {{QStringLiteral("count"), m_project_list->count()}})));
    m_delete_all_confirm_frame->show();
    set_browsing_enabled(false);
    fit_to_contents();
}

void OpenProjectDialog::hide_delete_all_confirmation()
{
    m_delete_all_consent_check->setChecked(false);
    m_delete_all_confirm_frame->hide();
    restore_browsing();
}

void OpenProjectDialog::confirm_delete_all_projects()
{
    if (!m_delete_all_consent_check->isChecked())
        return;
    ProjectManager& manager = store();
    QStringList failed;
    // Each folder gets the hook and then one delete attempt. The names of failed folders are
    // gathered into one error message instead of stopping at the first failure.
    for (const QString& folder : std::as_const(m_projects)) {
        if (m_before_delete)
            m_before_delete(folder);
        if (!manager.delete_project(folder))
            failed.append(QFileInfo(folder).fileName());
    }

    // On any failure the rows are kept and the dialog stays open.
    if (!failed.isEmpty()) {
        hide_delete_all_confirmation();
        prompter().critical(this, tr_key(QStringLiteral("dialog_error")),
            tr_key(QStringLiteral("dialog_delete_all_projects_error"),
                {{QStringLiteral("projects"), failed.join(QStringLiteral(", "))}}));
        return;
    }

    m_project_list->clear();
    m_projects.clear();
    m_selected_project.reset();
    hide_delete_all_confirmation();
    m_delete_button->setEnabled(false);
    m_delete_all_button->setEnabled(false);
    prompter().information(this, tr_key(QStringLiteral("dialog_project_deleted")),
        tr_key(QStringLiteral("dialog_delete_all_projects_success")));
    // After a full deletion there is nothing to open, so the dialog closes as rejected.
    reject();
}
