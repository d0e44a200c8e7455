// The layout checks themselves: each fault they exist for is found, and a sound window passes.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "LayoutTestSupport.h"

namespace {

using layoutcheck::show_and_check;

// One row of the table-driven test: a label for SCOPED_TRACE, a builder that fills a fresh window,
// and the fragment that the single reported fault must contain.
struct Case {
    const char* name;
    // Builds the window's children; the window is 400x300 unless the builder resizes it.
    std::function<void(QWidget&)> build;
    // A piece of the one expected report; empty when the window must pass.
    const char* expected;
};

// Sets absolute geometry with no layout, so overlaps, spills past the parent and too-small boxes
// can be staged to the pixel.
void fixed(QWidget* widget, int x, int y, int width, int height)
{
    widget->setGeometry(x, y, width, height);
}

} // namespace

// Inherits the themed fixture, so every case is measured with the dark theme's fonts and paddings,
// and the laptop-screen size is asserted in SetUp.
class LayoutChecks : public layouttest::ThemedLayoutTest {};

TEST_F(LayoutChecks, FindEveryKindOfFaultAndPassASoundWindow)
{
    // Each faulty case is built to produce exactly one fault. For example, buttons at
    // (10,10,100,40) and (60,30,100,40) share the rectangle x 60..110 by y 30..50. A button at
    // (350,280) of size 100x40 reaches x=450 and y=320, past the 400x300 window.
    const Case cases[] = {
        {"sound window",
            [](QWidget& window) {
                auto* layout = new QVBoxLayout(&window);
                layout->addWidget(new QLabel(QStringLiteral("Una etiqueta corta"), &window));
                auto* wrapped = new QLabel(QStringLiteral("Un texto largo que se parte en varias líneas. ").repeated(6), &window);
                wrapped->setWordWrap(true);
                layout->addWidget(wrapped);
                layout->addWidget(new QCheckBox(QStringLiteral("Entiendo"), &window));
                layout->addWidget(new QPushButton(QStringLiteral("Aceptar"), &window));
            },
            ""},
        {"overlapping siblings",
            [](QWidget& window) {
                fixed(new QPushButton(QStringLiteral("A"), &window), 10, 10, 100, 40);
                fixed(new QPushButton(QStringLiteral("B"), &window), 60, 30, 100, 40);
            },
            "overlaps"},
        {"child outside its parent",
            [](QWidget& window) { fixed(new QPushButton(QStringLiteral("Fuera"), &window), 350, 280, 100, 40); },
            "lies outside its parent"},
        {"cut label",
            [](QWidget& window) {
                fixed(new QLabel(QStringLiteral("Esta etiqueta no cabe en su sitio"), &window), 10, 10, 60, 30);
            },
            "text needs"},
        {"wrapped label without its height",
            [](QWidget& window) {
                auto* label = new QLabel(QStringLiteral("Una línea tras otra sin sitio para todas. ").repeated(8), &window);
                label->setWordWrap(true);
                fixed(label, 10, 10, 200, 40);
            },
            "wrapped text needs"},
        {"cut check box",
            [](QWidget& window) {
                fixed(new QCheckBox(QStringLiteral("Entiendo que esta acción es permanente"), &window), 10, 10, 90, 30);
            },
            "text needs"},
        {"cut button",
            [](QWidget& window) {
                fixed(new QPushButton(QStringLiteral("Abrir carpeta de exportación"), &window), 10, 10, 70, 40);
            },
            "text needs"},
        {"window larger than the screen", [](QWidget& window) { window.resize(1400, 900); }, "larger than"},
    };
    // Each case gets its own window, so widgets left by one builder cannot add faults to the next
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 300);
        c.build(window);
        // Checked at the window's current size, which the builder may have changed: 1400x900 is
        // larger than the 1366x768 screen.
        const QStringList found = show_and_check(window, window.size());
        if (QByteArray(c.expected).isEmpty()) {
            EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
        } else {
            // ASSERT, not EXPECT, so found[0] is never read from an empty list. A wrong count
            // therefore ends the whole test, and the remaining cases do not run.
            ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(found[0].contains(QLatin1String(c.expected))) << found[0].toStdString();
        }
    }
}

// A widget meant to lie over its siblings (a message over a picture) is left out of the overlap
// check when it is named so, and only then.
TEST_F(LayoutChecks, NamedOverlaysMayCoverTheirSiblings)
{
    QWidget window;
    window.resize(400, 300);
    // A plain child covering the whole 400x300 window, so the label placed next lies entirely over
    // it.
    fixed(new QWidget(&window), 0, 0, 400, 300);
    auto* message = new QLabel(QStringLiteral("Mensaje"), &window);
    message->setObjectName(QStringLiteral("message"));
    fixed(message, 100, 100, 200, 50);
    // With no options, the label's overlap with the full-size child is the one fault reported.
    EXPECT_EQ(show_and_check(window).size(), 1);
    layoutcheck::Options options;
    // Overlays are matched by object name, so the label set up above is now excluded and nothing
    // is reported.
    options.overlays << QStringLiteral("message");
    EXPECT_TRUE(layoutcheck::problems(window, options).isEmpty());
}
