/*
 * Builds the program's dark look from three parts and installs them in one place: a palette with a
 * colour for each role, an application-wide style sheet whose rules match widgets by type and by
 * object name, and the Fusion style with a fixed application font. apply_dark_theme sets the style
 * first, then the font, then the palette, then the sheet. The palette covers what the sheet does
 * not style, such as tooltips, links, placeholder text and highlighted text. The object-name rules
 * only take effect on widgets that are given those names elsewhere.
 */
#include "ui/shell/DarkTheme.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>

QPalette dark_palette()
{
    // setColor with no colour group sets the role for every group, so active, inactive and
    // disabled widgets all get the same colour for each role set here.
    QPalette palette;
    // Captures the palette by reference, so each call below writes into the one palette returned
    // at the end. Each literal goes through QColor's name parsing as "#rrggbb".
    const auto set = [&palette](QPalette::ColorRole role, const char* colour) {
        palette.setColor(role, QColor(QLatin1String(colour)));
    };
    set(QPalette::Window, "#12161d");
    set(QPalette::WindowText, "#e7ecf3");
    set(QPalette::Base, "#0f141b");
    set(QPalette::AlternateBase, "#171d26");
    set(QPalette::ToolTipBase, "#1d2430");
    set(QPalette::ToolTipText, "#e7ecf3");
    set(QPalette::Text, "#e7ecf3");
    set(QPalette::Button, "#1a2230");
    set(QPalette::ButtonText, "#e7ecf3");
    set(QPalette::BrightText, "#ffffff");
    set(QPalette::Highlight, "#3a7afe");
    set(QPalette::HighlightedText, "#ffffff");
    set(QPalette::Link, "#6aa3ff");
    set(QPalette::PlaceholderText, "#8290a3");
    // Returned by value. apply_dark_theme installs it for the whole application, and the header
    // also offers it on its own.
    return palette;
}

// Some sizes in the sheet are paired on purpose. The language button is fixed at 28×22 with radius
// 11, half its height, so its ends are fully round. The slider handle is 16 wide with radius 8 and
// a margin of -6 on a groove 6 high, so it stands out above and below the groove. The progress
// chunk uses radius 7 inside a bar with radius 8 and a 1px border, so it follows the inner curve.
// In the frameShape selectors, 1, 4 and 5 are QFrame::Box, HLine and VLine.
QString dark_style_sheet()
{
    // Rules in this order; later rules of equal weight win, object-name rules beat type rules.
    // The frame colour is limited to boxes and lines: a plain QFrame rule would also reach
    // labels and item views (both are frames) and darken their text. The combo box's pop-up
    // list is addressed through its combo box so that list widgets keep the field rule.
    return QStringLiteral(R"QSS(
QWidget {
    color: #e7ecf3;
    background-color: #12161d;
}
QMainWindow, QDialog {
    background-color: #12161d;
}
#mainSurface {
    background-color: #12161d;
}
#footerWidget {
    background: transparent;
    border: none;
    border-top: 1px solid #1a2330;
    border-radius: 0px;
}
QMenuBar {
    background-color: #11161f;
    border-bottom: 1px solid #253043;
    padding: 6px 10px;
}
QMenuBar::item {
    background: transparent;
    padding: 8px 10px;
    margin: 0px 3px;
    border-radius: 8px;
}
QMenuBar::item:selected {
    background-color: #1e2735;
}
QPushButton#languageToggleButton {
    min-width: 28px;
    max-width: 28px;
    min-height: 22px;
    max-height: 22px;
    padding: 0px;
    border-radius: 11px;
    background-color: #1b2431;
    border: 1px solid #2d394d;
    color: #9fb0c7;
    font-size: 10px;
    font-weight: 700;
}
QPushButton#languageToggleButton:hover {
    background-color: #223049;
    border: 1px solid #40567b;
}
QPushButton#languageToggleButton:checked {
    background-color: #1f6f3e;
    border: 1px solid #2ea85c;
    color: #f4fff8;
}
QMenu {
    background-color: #161c25;
    border: 1px solid #273246;
    padding: 8px;
}
QMenu::item {
    padding: 8px 12px;
    border-radius: 6px;
}
QMenu::item:selected {
    background-color: #223149;
}
QMenu::item:disabled {
    color: #5d6879;
}
QMenu::item:disabled:selected {
    background-color: transparent;
}
QMenuBar::item:disabled {
    color: #5d6879;
}
QLabel {
    color: #d8e0ea;
}
QStatusBar {
    background-color: #11161f;
    border-top: 1px solid #253043;
    color: #aab4c3;
}
QPushButton {
    background-color: #1b2431;
    border: 1px solid #2d394d;
    border-radius: 10px;
    padding: 10px 14px;
    min-height: 18px;
    color: #eef3fb;
}
QPushButton:hover {
    background-color: #223049;
    border: 1px solid #40567b;
}
QPushButton:pressed {
    background-color: #172131;
}
QPushButton:disabled {
    background-color: #141a23;
    color: #6f7d8f;
    border: 1px solid #242d3d;
}
QPushButton:checked {
    background-color: #264a7e;
    border: 1px solid #4b83d8;
}
QPushButton#primaryButton {
    background-color: #2f6fed;
    border: 1px solid #4f88f7;
    font-weight: 600;
}
QPushButton#primaryButton:hover {
    background-color: #3d7bfa;
}
QPushButton#dangerButton {
    background-color: #61232a;
    border: 1px solid #91414b;
}
QPushButton#dangerButton:hover {
    background-color: #733039;
}
QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox, QListWidget, QPlainTextEdit, QTextEdit {
    background-color: #0f141b;
    border: 1px solid #2a3548;
    border-radius: 10px;
    padding: 8px 10px;
    selection-background-color: #3a7afe;
}
QListWidget::item {
    padding: 8px 6px;
    margin: 2px 0px;
    border-radius: 8px;
}
QListWidget::item:selected {
    background-color: #223149;
}
QComboBox::drop-down {
    border: none;
    width: 26px;
}
QComboBox QAbstractItemView {
    background-color: #111822;
    border: 1px solid #2a3548;
    selection-background-color: #2a4d84;
    padding: 4px;
}
#sidePanel {
    background-color: #131922;
    border: 1px solid #273246;
    border-radius: 16px;
}
#clipControlsBar {
    background-color: #101722;
    border: 1px solid #273246;
    border-radius: 12px;
}
QScrollBar:vertical, QScrollBar:horizontal {
    background: #11161f;
    border: none;
    margin: 2px;
}
QScrollBar::handle:vertical, QScrollBar::handle:horizontal {
    background: #334157;
    border-radius: 6px;
}
QScrollBar::handle:vertical {
    min-height: 22px;
}
QScrollBar::handle:horizontal {
    min-width: 22px;
}
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover {
    background: #425372;
}
QScrollBar::add-line, QScrollBar::sub-line {
    background: none;
    border: none;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: none;
    border: none;
}
QSlider::groove:horizontal {
    background: #243041;
    height: 6px;
    border-radius: 3px;
}
QSlider::handle:horizontal {
    background: #7ea9ff;
    width: 16px;
    margin: -6px 0px;
    border-radius: 8px;
}
QFrame[frameShape="1"], QFrame[frameShape="4"], QFrame[frameShape="5"] {
    color: #273246;
}
QCheckBox {
    spacing: 10px;
}
QCheckBox::indicator {
    width: 18px;
    height: 18px;
    border-radius: 5px;
    border: 1px solid #42506a;
    background-color: #111822;
}
QCheckBox::indicator:checked {
    background-color: #3a7afe;
    border: 1px solid #5f95ff;
}
QGroupBox {
    border: 1px solid #273246;
    border-radius: 12px;
    margin-top: 12px;
    padding: 16px 14px 14px 14px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 12px;
    padding: 0px 6px;
    color: #aab4c3;
}
QSplitter::handle {
    background-color: #202a38;
}
QSplitter::handle:hover {
    background-color: #32415a;
}
QProgressBar {
    background-color: #10161f;
    border: 1px solid #263244;
    border-radius: 8px;
    text-align: center;
    min-height: 20px;
}
QProgressBar::chunk {
    background-color: #3a7afe;
    border-radius: 7px;
}
)QSS");
}

// Every widget created after this call starts with the font, palette and sheet already in place,
// so nothing needs restyling later.
void apply_dark_theme(QApplication& app)
{
    // Fusion draws its controls from the palette, which is why the palette roles also show in
    // parts the style sheet leaves alone.
    app.setStyle(QStringLiteral("Fusion"));
    // Point size 10. If the system lacks this family, Qt's font matching picks another one instead
    // of failing.
    app.setFont(QFont(QStringLiteral("Segoe UI"), 10));
    app.setPalette(dark_palette());
    app.setStyleSheet(dark_style_sheet());
}
