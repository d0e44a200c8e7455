#include <algorithm>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>

#include "QtPrinters.h"
#include "ui/shell/DarkTheme.h"
#include "ui/timeline/TimelineWidget.h"

namespace {

// Installs the theme for one test and puts the application's previous look back afterwards.
class DarkThemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_style = QApplication::style()->name();
        m_palette = QApplication::palette();
        m_font = QApplication::font();
        m_sheet = qApp->styleSheet();
        apply_dark_theme(*qApp);
    }
    void TearDown() override
    {
        qApp->setStyleSheet(m_sheet);
        QApplication::setPalette(m_palette);
        QApplication::setFont(m_font);
        if (!m_style.isEmpty())
            QApplication::setStyle(m_style);
    }

private:
    QString m_style;
    QPalette m_palette;
    QFont m_font;
    QString m_sheet;
};

// Renders `widget` inside a plain host so that pixels outside its rounded corners show the
// host's background, and returns the widget's part of the picture.
QImage render_in_host(QWidget* widget, QSize size)
{
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget);
    widget->setFixedSize(size);
    host.resize(size);
    host.ensurePolished();
    widget->ensurePolished();
    host.show();
    QImage image = host.grab().toImage();
    host.hide();
    widget->setParent(nullptr);
    return image.copy(widget->geometry());
}

bool contains_colour_near(const QImage& image, const QColor& colour, int tolerance)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                return true;
        }
    return false;
}

} // namespace

TEST_F(DarkThemeTest, InstallsFusionTheFontAndTheDarkPalette)
{
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(QApplication::font().pointSize(), 10);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(QStringLiteral("#12161d")));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(QStringLiteral("#3a7afe")));
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    // The sheet wraps the style; without it the widget style itself shows.
    qApp->setStyleSheet(QString());
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
}

TEST_F(DarkThemeTest, ButtonsRenderTheirThemeColours)
{
    struct Case {
        const char* name;
        const char* object_name;
        bool checkable;
        bool checked;
        bool enabled;
        const char* background;
        const char* text;
    };
    const Case cases[] = {
        {"plain", "", false, false, true, "#1b2431", "#eef3fb"},
        {"primary", "primaryButton", false, false, true, "#2f6fed", nullptr},
        {"danger", "dangerButton", false, false, true, "#61232a", nullptr},
        {"disabled", "", false, false, false, "#141a23", "#6f7d8f"},
        {"checked", "", true, true, true, "#264a7e", nullptr},
        {"language active", "languageToggleButton", true, true, true, "#1f6f3e", "#f4fff8"},
        {"language inactive", "languageToggleButton", true, false, true, "#1b2431", "#9fb0c7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool language = QString::fromLatin1(c.object_name) == QStringLiteral("languageToggleButton");
        auto* button = new QPushButton(language ? QStringLiteral("ES") : QStringLiteral("OK"));
        button->setObjectName(QString::fromLatin1(c.object_name));
        button->setCheckable(c.checkable);
        button->setChecked(c.checked);
        button->setEnabled(c.enabled);
        const QSize size = language ? QSize(30, 24) : QSize(120, 44);
        const QImage image = render_in_host(button, size);
        ASSERT_EQ(image.size(), size);

        // Well inside the border, away from the centred caption.
        EXPECT_EQ(image.pixelColor(5, size.height() / 2).name(), QString::fromLatin1(c.background));
        // The rounded corner shows the host, not the button.
        EXPECT_NE(image.pixelColor(0, 0).name(), QString::fromLatin1(c.background));
        if (c.text) {
            // The palette carries the enabled and disabled colours; checked ones exist only when painted.
            const QPalette::ColorGroup group = c.enabled ? QPalette::Active : QPalette::Disabled;
            if (!c.checked) {
                EXPECT_EQ(button->palette().color(group, QPalette::ButtonText).name(), QString::fromLatin1(c.text));
            }
            EXPECT_TRUE(contains_colour_near(image, QColor(QString::fromLatin1(c.text)), 24)) << "caption colour";
        }
        delete button;
    }
}

TEST_F(DarkThemeTest, NamedButtonsKeepTheCommonPaddingAndSize)
{
    QPushButton plain(QStringLiteral("Exportar"));
    QPushButton primary(QStringLiteral("Exportar"));
    primary.setObjectName(QStringLiteral("primaryButton"));
    QPushButton danger(QStringLiteral("Exportar"));
    danger.setObjectName(QStringLiteral("dangerButton"));
    QPushButton language(QStringLiteral("EN"));
    language.setObjectName(QStringLiteral("languageToggleButton"));
    for (QPushButton* button : {&plain, &primary, &danger, &language})
        button->ensurePolished();

    // 10 px padding above and below and a one-pixel border around at least 18 px of content.
    EXPECT_GE(plain.sizeHint().height(), 18 + 2 * 10 + 2);
    EXPECT_EQ(primary.sizeHint().height(), plain.sizeHint().height());
    EXPECT_EQ(danger.sizeHint().height(), plain.sizeHint().height());
    EXPECT_EQ(danger.sizeHint().width(), plain.sizeHint().width());
    // The language switch is 28 x 22 inside its one-pixel border, whatever its caption.
    QPushButton long_language(QStringLiteral("ESPAÑOL"));
    long_language.setObjectName(QStringLiteral("languageToggleButton"));
    long_language.ensurePolished();
    EXPECT_EQ(language.sizeHint(), QSize(28 + 2, 22 + 2));
    EXPECT_EQ(long_language.sizeHint(), QSize(28 + 2, 22 + 2));
    EXPECT_TRUE(primary.font().bold() || primary.font().weight() >= QFont::DemiBold);
}

TEST_F(DarkThemeTest, TextColoursOfLabelsListsAndLines)
{
    QLabel label(QStringLiteral("Texto"));
    QListWidget list;
    QFrame line;
    line.setFrameShape(QFrame::HLine);
    QCheckBox check(QStringLiteral("Entiendo"));
    for (QWidget* widget : std::initializer_list<QWidget*>{&label, &list, &line, &check})
        widget->ensurePolished();

    EXPECT_EQ(label.palette().color(QPalette::WindowText).name(), QStringLiteral("#d8e0ea"));
    EXPECT_EQ(list.palette().color(QPalette::Text).name(), QStringLiteral("#e7ecf3"));
    EXPECT_EQ(list.palette().color(QPalette::Base).name(), QStringLiteral("#0f141b"));
    EXPECT_EQ(check.palette().color(QPalette::WindowText).name(), QStringLiteral("#e7ecf3"));
    EXPECT_EQ(line.palette().color(QPalette::WindowText).name(), QStringLiteral("#273246"));
}

// The zoom buttons are narrow by design; under the theme's padding their texts must still fit
// ("Reset" was cut to "Rese" and "+" to a sliver).
TEST_F(DarkThemeTest, TimelineZoomButtonsShowTheirWholeText)
{
    TimelineWidget timeline;
    timeline.resize(900, 160);
    timeline.show();
    for (QPushButton* button : {timeline.zoom_out_btn(), timeline.zoom_reset_btn(), timeline.zoom_in_btn()}) {
        button->ensurePolished();
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_LE(button->sizeHint().width(), button->width());
        EXPECT_LE(button->width(), button->maximumWidth());
    }
}

// A menu item that cannot be chosen ("Exportar Video" with no project) must look so: its text
// is drawn clearly darker than an enabled item's.
TEST_F(DarkThemeTest, DisabledMenuItemsLookDisabled)
{
    QMenu menu;
    QAction* enabled = menu.addAction(QStringLiteral("Nuevo Proyecto"));
    QAction* disabled = menu.addAction(QStringLiteral("Exportar Video"));
    disabled->setEnabled(false);
    menu.ensurePolished();
    menu.resize(menu.sizeHint());
    const QImage picture = menu.grab().toImage();
    const auto brightest = [&picture](const QRect& area) {
        int best = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (picture.rect().contains(x, y))
                    best = std::max(best, picture.pixelColor(x, y).lightness());
        return best;
    };
    const int enabled_text = brightest(menu.actionGeometry(enabled));
    const int disabled_text = brightest(menu.actionGeometry(disabled));
    EXPECT_GT(enabled_text, 180);
    EXPECT_LT(disabled_text, enabled_text - 60) << "enabled " << enabled_text << ", disabled " << disabled_text;
}
