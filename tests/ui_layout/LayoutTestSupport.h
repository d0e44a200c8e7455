#pragma once

#include <ostream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QScreen>
#include <QStyle>

#include "LayoutChecks.h"
#include "ui/shell/DarkTheme.h"

namespace layouttest {

// The program's two languages, for tests that run once per language.
inline const char* const kLanguages[] = {"es", "en"};

// Windows are checked as the program shows them: with the dark theme (its paddings and fonts make
// widgets larger than the plain style does), on this area's 1366x768 screen.
class ThemedLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_style = QApplication::style()->name();
        s_palette = QApplication::palette();
        s_font = QApplication::font();
        s_sheet = qApp->styleSheet();
        apply_dark_theme(*qApp);
    }
    static void TearDownTestSuite()
    {
        qApp->setStyleSheet(s_sheet);
        QApplication::setPalette(s_palette);
        QApplication::setFont(s_font);
        if (!s_style.isEmpty())
            QApplication::setStyle(s_style);
    }
    void SetUp() override
    {
        // The checks mean what they say only on the laptop screen this area is run with.
        const QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->availableGeometry().size(), layoutcheck::laptop_screen)
            << "run with QT_QPA_PLATFORM=offscreen:configfile=tests/ui_layout/laptop_screen.json";
    }

private:
    static inline QString s_style;
    static inline QPalette s_palette;
    static inline QFont s_font;
    static inline QString s_sheet;
};

} // namespace layouttest

// Every fault on its own line in a failure message.
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << "\n  " << list.join(QStringLiteral("\n  ")).toStdString();
}
