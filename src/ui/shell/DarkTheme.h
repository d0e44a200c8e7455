#pragma once

#include <QString>

class QApplication;
class QPalette;

// The application's one dark look: Fusion style, "Segoe UI" 10 pt, a dark palette and the
// application-wide style sheet. Called once, before any window exists. Widgets opt into the
// named rules through their object names (primaryButton, dangerButton, sidePanel, ...).
void apply_dark_theme(QApplication& app);

// The palette and style sheet that apply_dark_theme installs.
QPalette dark_palette();
QString dark_style_sheet();
