#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QString>
#include <QStringList>

#include "ui/shell/Translator.h"

class ProjectManager;
class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QDialogButtonBox;

// Lets the user pick a saved project, or delete one or all of them. Each deletion is confirmed
// in a panel inside the dialog whose confirm button stays disabled until the consent box is
// ticked. The caller runs the dialog modally and, when it was accepted, opens `selected_project`.
//
// Deleting the last listed project closes the dialog as rejected. Message boxes go through the
// prompt seam with the dialog as parent.
class OpenProjectDialog final : public QDialog {
    Q_OBJECT

public:
    // `projects`: project folders in display order (the store lists the newest first).
    // `project_manager` may be null: a store with its default folder is made at the first
    // deletion. `language` picks the project titles ("es" when empty); the translator gives the
    // dialog's own texts (the key itself when none is given).
    OpenProjectDialog(QStringList projects, ProjectManager* project_manager, QWidget* parent = nullptr,
        Translator translator = identity_translator(), QString language = QStringLiteral("es"));
    ~OpenProjectDialog() override;

    // What one row shows for a project folder.
    struct RowInfo {
        QString display_name;
        QString description;
        QString created = QStringLiteral("-");
        QString updated = QStringLiteral("-");
        QString tooltip;
    };
    // Reads `folder`/project.json as far as it can; what cannot be read keeps its default.
    static RowInfo read_row_info(const QString& folder, const QString& language, const Translator& translator);

    std::optional<QString> selected_project;
    // Called with a project folder just before it is deleted (also for each one of a delete-all),
    // so the owner can stop what still works on it.
    std::function<void(const QString& folder)> before_delete;
    QStringList projects;
    ProjectManager* project_manager = nullptr;

    QListWidget* project_list = nullptr;
    QPushButton* delete_button = nullptr;
    QPushButton* delete_all_button = nullptr;
    QDialogButtonBox* button_box = nullptr;
    QPushButton* ok_button = nullptr;
    QPushButton* cancel_button = nullptr;

    QFrame* delete_all_confirm_frame = nullptr;
    QLabel* delete_all_warning_label = nullptr;
    QCheckBox* delete_all_consent_check = nullptr;
    QPushButton* delete_all_cancel_button = nullptr;
    QPushButton* delete_all_confirm_button = nullptr;

    QFrame* delete_project_confirm_frame = nullptr;
    QLabel* delete_project_warning_label = nullptr;
    QCheckBox* delete_project_consent_check = nullptr;
    QPushButton* delete_project_cancel_button = nullptr;
    QPushButton* delete_project_confirm_button = nullptr;

    // OK and double-click: opens the current row, or warns when there is none.
    void accept() override;

    // The dialog's smallest size where the screen has room for it; a shown panel may need more.
    static constexpr int kMinimumWidth = 500;
    static constexpr int kMinimumHeight = 400;
    void on_delete_clicked();
    void hide_delete_project_confirmation();
    void confirm_delete_project();
    void on_delete_all_clicked();
    void hide_delete_all_confirmation();
    void confirm_delete_all_projects();

private:
    QString tr_key(const QString& key, const QVariantMap& values = {}) const;
    void setup_ui();
    void add_row(const QString& folder);
    // A confirmation panel: frame, warning label, consent box, cancel and confirm buttons.
    QFrame* make_confirm_panel(const QString& consent_key, const QString& confirm_key, QLabel*& warning,
        QCheckBox*& consent, QPushButton*& cancel, QPushButton*& confirm);
    void set_browsing_enabled(bool enabled);
    void restore_browsing();
    // Grows the dialog (within the screen) until every text of a shown panel has its room: the
    // warning its wrapped height, the consent box its whole line.
    void fit_to_contents();
    ProjectManager& store();

    Translator m_translator;
    QString m_language;
    std::unique_ptr<ProjectManager> m_own_store;
};
