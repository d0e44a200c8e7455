/*
 * Tests the startup splash. `compose_splash_pixmap` lays two logo images, a faint glow box and two
 * white text lines out on a 760 x 360 canvas, with the maker logo on the left and the application
 * logo on the right. `create_splash_screen` resolves both logos through a `ResourceLookup` and
 * builds a frameless, stay-on-top splash centred on the primary screen. If either logo cannot be
 * found or decoded, it logs one error and shows a 600 x 400 black splash with two lines of text
 * instead. The helpers give flat-colour images whose pixels are easy to find and a way to locate
 * white text.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QSplashScreen>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "TestSupport.h"
#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "ui/shell/SplashScreen.h"

namespace {

// Every canvas pixel not covered by a logo, the glow or text must match this colour exactly.
const QColor BACKGROUND(QStringLiteral("#05070b"));

// Looks resources up the way the development build does: "ui/..." lives under src/.
QString source_lookup(const QString& relative)
{
    // The macro and "/src" join into one literal at compile time, so a relative name such as
    // ui/assets/logoBRS.png resolves under the source tree.
    const QString path = QDir(QStringLiteral(TAVELLO_SOURCE_DIR "/src")).filePath(relative);
    // The fallback test expects this exact message to reappear after the splash's own prefix in
    // the logged error.
    if (!QFile::exists(path))
        throw FileNotFoundError(QStringLiteral("Recurso no encontrado: ") + relative);
    return path;
}

QImage solid_image(int width, int height, const QColor& colour)
{
    // A 32-bit format filled with an opaque colour reads back exactly, so the layout checks can
    // compare pixels for equality.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Horizontal centre of the nearly white pixels in rows [top, bottom), or -1 when there are none.
double white_centre(const QImage& image, int top, int bottom)
{
    double sum = 0;
    int count = 0;
    // A pixel counts only when all three channels exceed 235, so the tinted glow, the coloured
    // logos and most antialiased glyph edges are left out.
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 235 && c.green() > 235 && c.blue() > 235) {
                sum += x;
                ++count;
            }
        }
    // The mean x of the counted pixels, so white at x 370 and x 390 gives 380. A real centre is
    // never negative, so tests use `< 0` for "no text" and `> 0` for "some text".
    return count ? sum / count : -1;
}

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Logging is set to Debug for each test and asserted, so that checks for " - DEBUG - "
        // lines do not fail merely because the level filtered them out.
        ASSERT_EQ(Logger::instance().setup(QString(), Log::Level::Debug).level(), Log::Level::Debug)
            << "the splash's debug lines must reach the log";
    }

    static void expect_centred(const QSplashScreen& splash)
    {
        // The expected position uses the available area and floors half the leftover space. For
        // example, 1920 x 1040 with a 760 x 360 splash gives (580, 340). With a leftover of -1,
        // floor gives -1 where integer division would give 0.
        const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
        EXPECT_EQ(splash.pos(),
            QPoint(static_cast<int>(std::floor((available.width() - splash.width()) / 2.0)),
                static_cast<int>(std::floor((available.height() - splash.height()) / 2.0))));
    }
};

} // namespace

TEST_F(SplashTest, ComposedLayoutPlacesMakerLeftAppRightAndTextsInTheGlow)
{
    struct Layout {
        const char* name;
        QSize app_source, brs_source;
        QRect app, brs;  // expected placement of the scaled logos
    };
    // The logos are scaled to fit 184 x 108 (maker) and 108 x 108 (app), with a 44 px gap, and the
    // row is centred from y 82. In the first case 368x108 becomes 184x54 and 200x200 becomes
    // 108x108. The row is 336 wide, so x0 = (760 - 336) / 2 = 212, the app sits at 440, and the
    // maker is centred at 82 + 27 = 109.
    const Layout layouts[] = {
        // Maker logo shorter: centred vertically on the application logo.
        {"wide maker logo", QSize(200, 200), QSize(368, 108), QRect(440, 82, 108, 108), QRect(212, 109, 184, 54)},
        // Maker logo taller: both hang from the top of the row.
        {"tall maker logo", QSize(300, 100), QSize(100, 200), QRect(375, 82, 108, 36), QRect(277, 82, 54, 108)},
    };
    // Pure red and green tell each logo's box apart from the other by exact colour.
    const QColor red(255, 0, 0), green(0, 255, 0);
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const QImage image = compose_splash_pixmap(solid_image(l.app_source.width(), l.app_source.height(), red),
            solid_image(l.brs_source.width(), l.brs_source.height(), green))
                                 .toImage();
        ASSERT_EQ(image.size(), QSize(760, 360));

        // The inside corners must carry the logo and the pixel just past each edge must be
        // background, which pins each scaled logo to the exact rectangle without overlap.
        for (const auto& [rect, colour] : {std::pair{l.app, red}, std::pair{l.brs, green}}) {
            EXPECT_EQ(image.pixelColor(rect.center()), colour);
            EXPECT_EQ(image.pixelColor(rect.topLeft()), colour);
            EXPECT_EQ(image.pixelColor(rect.bottomRight()), colour);
            EXPECT_EQ(image.pixelColor(rect.topLeft() - QPoint(1, 0)), BACKGROUND);
            EXPECT_EQ(image.pixelColor(rect.topLeft() - QPoint(0, 1)), BACKGROUND);
            EXPECT_EQ(image.pixelColor(rect.bottomRight() + QPoint(1, 0)), BACKGROUND);
            EXPECT_EQ(image.pixelColor(rect.bottomRight() + QPoint(0, 1)), BACKGROUND);
        }
        // The four canvas corners, plus a point left of where either layout's row starts (212 or
        // 277).
        for (const QPoint corner : {QPoint(0, 0), QPoint(759, 0), QPoint(0, 359), QPoint(759, 359), QPoint(100, 150)})
            EXPECT_EQ(image.pixelColor(corner), BACKGROUND);

        // The glow box: 264 x 92 at x 248, 18 px below the taller logo, a faint blue fill.
        const int glow_top = 82 + 108 + 18;
        // x 256 lies inside the glow, which spans 248 to 511, and sits left of the centred text.
        // The expected channels are the background blended toward a blue at alpha 22/255, for
        // example red 5 + 62 * 22 / 255 ≈ 10.3.
        const QColor glow = image.pixelColor(256, glow_top + 40);
        EXPECT_NEAR(glow.red(), 5 + (67 - 5) * 22 / 255.0, 2);
        EXPECT_NEAR(glow.green(), 7 + (132 - 7) * 22 / 255.0, 2);
        EXPECT_NEAR(glow.blue(), 11 + (255 - 11) * 22 / 255.0, 2);
        // These four probes sit just outside the glow's left, right, top and bottom edges.
        EXPECT_EQ(image.pixelColor(246, glow_top + 40), BACKGROUND);
        EXPECT_EQ(image.pixelColor(514, glow_top + 40), BACKGROUND);
        EXPECT_EQ(image.pixelColor(380, glow_top - 2), BACKGROUND);
        EXPECT_EQ(image.pixelColor(380, glow_top + 92 + 1), BACKGROUND);

        // White title and subtitle, centred on the canvas, inside the glow box.
        const int below = 82 + 108;
        // The title rows and the subtitle rows must each have their white pixels centred on x 380,
        // half of 760, within 6 px.
        EXPECT_NEAR(white_centre(image, below + 34, below + 72), 380, 6);
        EXPECT_NEAR(white_centre(image, below + 74, below + 108), 380, 6);
        // The logos are pure red or green and never pass the white test, so any white found above
        // or below the box would be stray text.
        EXPECT_LT(white_centre(image, 0, glow_top), 0) << "no text above the glow box";
        EXPECT_LT(white_centre(image, glow_top + 92, 360), 0) << "no text below the glow box";
    }
}

TEST_F(SplashTest, SplashFromTheShippedLogosIsComposedAndCentred)
{
    testsupport::LogCapture log;
    // The real source-tree lookup is used, so both shipped logo files must exist and decode.
    const std::unique_ptr<QSplashScreen> splash = create_splash_screen(*qApp, source_lookup);
    ASSERT_TRUE(splash);
    const QImage image = splash->pixmap().toImage();
    ASSERT_EQ(image.size(), QSize(760, 360));
    EXPECT_EQ(splash->size(), QSize(760, 360));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    expect_centred(*splash);

    // Both shipped logos are real pictures: something is drawn in each logo's box.
    const QImage app_logo(source_lookup(app_logo_resource()));
    const QImage brs_logo(source_lookup(brs_logo_resource()));
    ASSERT_FALSE(app_logo.isNull());
    ASSERT_FALSE(brs_logo.isNull());
    // A wider-than-tall maker logo puts this splash in the "wide maker logo" arrangement that the
    // probes below assume.
    EXPECT_GT(brs_logo.width(), brs_logo.height()) << "the maker's logo is the wide one";
    // The test repeats the splash's scaling boxes and gap to predict where each shipped logo
    // lands, then probes inside each one.
    const QSize app = app_logo.size().scaled(108, 108, Qt::KeepAspectRatio);
    const QSize brs = brs_logo.size().scaled(184, 108, Qt::KeepAspectRatio);
    const int x0 = (760 - (brs.width() + 44 + app.width())) / 2;
    EXPECT_NE(image.pixelColor(x0 + brs.width() + 44 + app.width() / 2, 82 + app.height() / 2), BACKGROUND);
    EXPECT_NE(image.pixelColor(x0 + brs.width() / 4, 82 + (app.height() - brs.height()) / 2 + brs.height() / 2),
        BACKGROUND);

    // The log names the resolved paths, not the relative resource names.
    EXPECT_TRUE(log.contains(QStringLiteral("Cargando logo app desde: ") + source_lookup(app_logo_resource())));
    EXPECT_TRUE(log.contains(QStringLiteral("Cargando logo BRS desde: ") + source_lookup(brs_logo_resource())));
    EXPECT_TRUE(log.contains(QStringLiteral(" - DEBUG - Splash screen compuesto creado")));
    EXPECT_EQ(log.count(Log::Level::Error), 0);
}

TEST_F(SplashTest, MissingOrUnreadableLogoGivesTheFallback)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file has a picture's name but text contents, so the lookup succeeds and only decoding
    // fails, unlike the missing cases, where the lookup throws.
    const QString broken = dir.filePath(QStringLiteral("logoBRS.png"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    struct Case {
        const char* name;
        ResourceLookup lookup;
        QString expected_error;
    };
    // Each case breaks exactly one logo and resolves the other normally, covering both failure
    // kinds for both logos.
    const Case cases[] = {
        {"maker logo missing",
            [](const QString& relative) {
                if (relative == brs_logo_resource())
                    throw FileNotFoundError(QStringLiteral("Recurso no encontrado: ") + relative);
                return source_lookup(relative);
            },
            QStringLiteral("No se pudo cargar el splash compuesto: Recurso no encontrado: ui/assets/logoBRS.png")},
        {"application logo missing",
            [](const QString& relative) {
                if (relative == app_logo_resource())
                    throw FileNotFoundError(QStringLiteral("Recurso no encontrado: ") + relative);
                return source_lookup(relative);
            },
            QStringLiteral("No se pudo cargar el splash compuesto: Recurso no encontrado: ui/assets/tavello_logo.png")},
        {"maker logo unreadable",
            [&broken](const QString& relative) {
                return relative == brs_logo_resource() ? broken : source_lookup(relative);
            },
            QStringLiteral("No se pudo cargar el splash compuesto: No se pudo cargar el logo de Brisolen desde: ")
                + broken},
        {"application logo unreadable",
            [&broken](const QString& relative) {
                return relative == app_logo_resource() ? broken : source_lookup(relative);
            },
            QStringLiteral("No se pudo cargar el splash compuesto: No se pudo cargar el logo de Tavello desde: ")
                + broken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        const std::unique_ptr<QSplashScreen> splash = create_splash_screen(*qApp, c.lookup);
        ASSERT_TRUE(splash);
        const QImage image = splash->pixmap().toImage();
        ASSERT_EQ(image.size(), QSize(600, 400));
        EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        expect_centred(*splash);

        // Exactly one error is logged per failed composition, and its text shows which failure was
        // met.
        EXPECT_EQ(log.count(Log::Level::Error), 1);
        EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - ") + c.expected_error)) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral(" - DEBUG - Splash screen alternativo creado")));
        // The composed-splash message must be absent, so the fallback replaces the composed splash
        // rather than following it.
        EXPECT_FALSE(log.contains(QStringLiteral("Splash screen compuesto creado")));

        // White text on black, two lines centred in the canvas.
        EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::black));
        // The fallback's two lines straddle the canvas middle (rows 150–200 and 200–250), are
        // centred near x 300, and leave the top 120 and bottom 120 rows empty.
        EXPECT_NEAR(white_centre(image, 0, 400), 300, 8);
        EXPECT_GT(white_centre(image, 150, 200), 0) << "first line above the middle";
        EXPECT_GT(white_centre(image, 200, 250), 0) << "second line below the middle";
        EXPECT_LT(white_centre(image, 0, 120), 0);
        EXPECT_LT(white_centre(image, 280, 400), 0);
    }
}

TEST_F(SplashTest, ComposingWithoutAnImageIsRefused)
{
    // A null image for either logo makes composition throw rather than draw an empty box.
    EXPECT_THROW(compose_splash_pixmap(QImage(), solid_image(10, 10, Qt::red)), ValueError);
    EXPECT_THROW(compose_splash_pixmap(solid_image(10, 10, Qt::red), QImage()), ValueError);
}
