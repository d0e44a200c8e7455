#pragma once

#include <vector>

#include <QDialog>

#include "core/model/EditGraph.h"
#include "ui/shell/Translator.h"

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

// Asks the user to confirm a destructive cut: a summary line (number of clips, kept duration),
// the clips in a scrolling list, and the choice between the exact cut (re-encoded from the very
// frame) and a lossless cut by stream copy whose edges move to key frames; with the lossless
// choice the list and the summary show the moved times. However many clips there are, the box
// fits on the screen and its buttons stay in view.
class CutConfirmDialog final : public QDialog {
    Q_OBJECT

public:
    // `snapped`: the clips as the lossless cut would make them; empty when that cut is not
    // possible (no key frame could be read), which disables the choice.
    CutConfirmDialog(const std::vector<Clip>& segments, const std::vector<Clip>& snapped, Translator tr,
        QWidget* parent = nullptr);

    bool lossless() const;
    void set_lossless(bool lossless);
    // The clips the chosen cut keeps.
    const std::vector<Clip>& chosen_segments() const;

    QLabel* summary_label() const { return m_summary; }
    QListWidget* clip_list() const { return m_list; }
    QPushButton* accept_button() const { return m_accept; }
    // Says what becomes of the current video (kept for an undo, or why not) in place of "This
    // action cannot be undone."; a non-empty `accept_text` renames the cut button.
    void set_undo_note(const QString& note, const QString& accept_text = QString());
    QPushButton* cancel_button() const { return m_cancel; }

private:
    void _refresh();
    QString _t(const char* key, const QVariantMap& values = {}) const;

    std::vector<Clip> m_segments;
    std::vector<Clip> m_snapped;
    Translator m_tr;
    QLabel* m_summary = nullptr;
    QLabel* m_undo_note = nullptr;
    QListWidget* m_list = nullptr;
    QRadioButton* m_exact = nullptr;
    QRadioButton* m_lossless = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_cancel = nullptr;
};
