#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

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
// ticked. The caller runs the dialog modally and, when it was accepted, opens `selected_project()`.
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
        // The folder's bytes on the disk, and of those the video kept for an undo.
        qint64 size = 0;
        qint64 kept_size = 0;
    };
    // Reads `folder`/project.json as far as it can; what cannot be read keeps its default.
    static RowInfo read_row_info(const QString& folder, const QString& language, const Translator& translator);

    // The project the user opened with OK or a double-click; none before that and after a deletion.
    const std::optional<QString>& selected_project() const { return m_selected_project; }
    // Called with a project folder just before it is deleted (also for each one of a delete-all),
    // so the owner can stop what still works on it.
    void set_before_delete(std::function<void(const QString& folder)> hook) { m_before_delete = std::move(hook); }
    // The folders still listed, in display order.
    const QStringList& projects() const { return m_projects; }

    // --- Widgets ---
    QListWidget* project_list() const { return m_project_list; }
    QPushButton* delete_button() const { return m_delete_button; }
    QPushButton* delete_all_button() const { return m_delete_all_button; }
    QPushButton* ok_button() const { return m_ok_button; }
    QPushButton* cancel_button() const { return m_cancel_button; }
    // The delete-all confirmation panel.
    QFrame* delete_all_confirm_frame() const { return m_delete_all_confirm_frame; }
    QLabel* delete_all_warning_label() const { return m_delete_all_warning_label; }
    QCheckBox* delete_all_consent_check() const { return m_delete_all_consent_check; }
    QPushButton* delete_all_cancel_button() const { return m_delete_all_cancel_button; }
    QPushButton* delete_all_confirm_button() const { return m_delete_all_confirm_button; }
    // The confirmation panel of the current row's deletion.
    QFrame* delete_project_confirm_frame() const { return m_delete_project_confirm_frame; }
    QLabel* delete_project_warning_label() const { return m_delete_project_warning_label; }
    QCheckBox* delete_project_consent_check() const { return m_delete_project_consent_check; }
    QPushButton* delete_project_cancel_button() const { return m_delete_project_cancel_button; }
    QPushButton* delete_project_confirm_button() const { return m_delete_project_confirm_button; }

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

    std::optional<QString> m_selected_project;
    std::function<void(const QString& folder)> m_before_delete;
    QStringList m_projects;
    ProjectManager* m_project_manager = nullptr;

    QListWidget* m_project_list = nullptr;
    QPushButton* m_delete_button = nullptr;
    QPushButton* m_delete_all_button = nullptr;
    QDialogButtonBox* m_button_box = nullptr;
    QPushButton* m_ok_button = nullptr;
    QPushButton* m_cancel_button = nullptr;

    QFrame* m_delete_all_confirm_frame = nullptr;
    QLabel* m_delete_all_warning_label = nullptr;
    QCheckBox* m_delete_all_consent_check = nullptr;
    QPushButton* m_delete_all_cancel_button = nullptr;
    QPushButton* m_delete_all_confirm_button = nullptr;

    QFrame* m_delete_project_confirm_frame = nullptr;
    QLabel* m_delete_project_warning_label = nullptr;
    QCheckBox* m_delete_project_consent_check = nullptr;
    QPushButton* m_delete_project_cancel_button = nullptr;
    QPushButton* m_delete_project_confirm_button = nullptr;

    Translator m_translator;
    QString m_language;
    std::unique_ptr<ProjectManager> m_own_store;
};
