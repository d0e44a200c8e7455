/*
 * Builds the cut confirmation box: a warning heading, a summary label, a list of the clips, the
 * exact and lossless radio buttons, an undo note and the cancel and cut buttons. _refresh fills
 * the summary and the list from chosen_segments, which reads m_snapped or m_segments depending on
 * which radio button is checked. _refresh runs once while the box is built and again on every
 * toggle of m_exact, so switching the choice swaps the times shown. After exec the caller reads
 * lossless() or chosen_segments(); set_undo_note may replace the note and the button text before
 * that.
 */
#include "ui/timeline/CutConfirmDialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/timeline/TimelineWidget.h"

namespace {

// One list row; _refresh passes index starting at 1, so the first clip reads "1. start -> end"
// with both times formatted by TimelineWidget::format_time_detailed.
QString clip_line(int index, const Clip& clip)
{
    return QStringLiteral("%1. %2 -> %3")
        .arg(index)
        .arg(TimelineWidget::format_time_detailed(clip.first), TimelineWidget::format_time_detailed(clip.second));
}

// Sum of end minus start over the clips, and 0 for an empty list: clips 1–3 and 5–6 give 3
// seconds.
double kept_length(const std::vector<Clip>& clips)
{
    double total = 0.0;
    for (const Clip& clip : clips)
        total += clip.second - clip.first;
    return total;
}

// Rows the list shows before it scrolls.
constexpr int kVisibleRows = 10;

} // namespace

CutConfirmDialog::CutConfirmDialog(
    const std::vector<Clip>& segments, const std::vector<Clip>& snapped, Translator tr, QWidget* parent)
    : QDialog(parent), m_segments(segments), m_snapped(snapped), m_tr(std::move(tr))
{
    setObjectName(QStringLiteral("cutConfirmDialog"));
    setWindowTitle(_t("timeline_cut_confirm_title"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(this);
    const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(icon_size, icon_size));
    icon->setAlignment(Qt::AlignTop);
    heading->addWidget(icon);
    auto* text = new QLabel(_t("timeline_cut_confirm_text"), this);
    text->setObjectName(QStringLiteral("cutConfirmText"));
    text->setWordWrap(true);
    heading->addWidget(text, 1);
    layout->addLayout(heading);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("cutConfirmSummary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("cutConfirmList"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    // Row height is estimated as font height plus 4 px. With a 16 px font a row is 20 px, so the
    // list is 60 px at least and 200 px plus both frame edges at most; past kVisibleRows clips it
    // scrolls instead of growing.
    const int row = m_list->fontMetrics().height() + 4;
    m_list->setMinimumHeight(row * 3);
    m_list->setMaximumHeight(row * kVisibleRows + 2 * m_list->frameWidth());
    // Stretch 1 makes the list the only widget that takes or gives up extra height.
    layout->addWidget(m_list, 1);

    m_exact = new QRadioButton(_t("timeline_cut_mode_exact"), this);
    m_exact->setObjectName(QStringLiteral("cutModeExact"));
    m_lossless = new QRadioButton(_t("timeline_cut_mode_lossless"), this);
    m_lossless->setObjectName(QStringLiteral("cutModeLossless"));
    m_exact->setChecked(true);
    // With no snapped clips the lossless button cannot be chosen, so the exact button, checked
    // above, stays the choice.
    m_lossless->setEnabled(!m_snapped.empty());
    layout->addWidget(m_exact);
    layout->addWidget(m_lossless);

    m_undo_note = new QLabel(_t("timeline_cut_confirm_undo"), this);
    m_undo_note->setObjectName(QStringLiteral("cutConfirmUndo"));
    m_undo_note->setWordWrap(true);
    layout->addWidget(m_undo_note);

    auto* buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(_t("timeline_cancel"), QDialogButtonBox::RejectRole);
    m_accept = buttons->addButton(_t("timeline_cut_confirm_action"), QDialogButtonBox::AcceptRole);
    m_accept->setObjectName(QStringLiteral("cutConfirmAccept"));
    // As the default button, the cut button is pressed by Enter.
    m_accept->setDefault(true);
    m_accept->setAutoDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The two radio buttons share a parent and are auto-exclusive, so checking either one toggles
    // m_exact; this one connection covers both directions.
    connect(m_exact, &QRadioButton::toggled, this, &CutConfirmDialog::_refresh);
    _refresh();
    m_accept->setFocus();

    // Never taller than the screen: only the list gives way.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // primaryScreen can be null when no screen exists; the height limit is then skipped.
    if (screen)
        setMaximumHeight(screen->availableGeometry().height());
}

QString CutConfirmDialog::_t(const char* key, const QVariantMap& values) const
{
    return m_tr(QString::fromLatin1(key), values);
}

bool CutConfirmDialog::lossless() const
{
    return m_lossless->isChecked();
}

void CutConfirmDialog::set_lossless(bool lossless)
{
    // A lossless request while that button is disabled checks the exact cut instead.
    if (lossless && m_lossless->isEnabled())
        m_lossless->setChecked(true);
    else
        m_exact->setChecked(true);
}

const std::vector<Clip>& CutConfirmDialog::chosen_segments() const
{
    // The returned reference points into this dialog and is only valid while the dialog lives.
    return lossless() ? m_snapped : m_segments;
}

void CutConfirmDialog::_refresh()
{
    const std::vector<Clip>& clips = chosen_segments();
    // Count and kept duration go to the translator as named values for the summary text.
    m_summary->setText(_t("timeline_cut_confirm_summary",
        {{QStringLiteral("count"), static_cast<int>(clips.size())},
            {QStringLiteral("duration"), TimelineWidget::format_time_detailed(kept_length(clips))}}));
    // The list is emptied first so that rows from the other choice do not remain.
    m_list->clear();
    for (std::size_t i = 0; i < clips.size(); ++i)
        m_list->addItem(clip_line(static_cast<int>(i) + 1, clips[i]));
}

void CutConfirmDialog::set_undo_note(const QString& note, const QString& accept_text)
{
    m_undo_note->setText(note);
    // An empty accept_text keeps the button's current label.
    if (!accept_text.isEmpty())
        m_accept->setText(accept_text);
}
