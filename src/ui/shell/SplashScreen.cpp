/*
 * Builds the start-up splash. create_splash_screen maps the two logo resources to files through
 * the caller's lookup, loads them and hands them to compose_splash_pixmap, which lays them out in
 * one centred row above a glow box and two shadowed lines of text. Any exception on that path
 * switches to the plain picture of compose_fallback_splash_pixmap. Either way the window is
 * centred by center_splash.
 */
#include "ui/shell/SplashScreen.h"

#include <algorithm>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QScreen>
#include <QSplashScreen>

#include "core/base/Errors.h"
#include "core/base/Logger.h"

namespace {

constexpr int APP_LOGO_BOX = 108;
constexpr int BRS_LOGO_BOX_WIDTH = 184;
constexpr int BRS_LOGO_BOX_HEIGHT = 108;
constexpr int LOGO_GAP = 44;
constexpr int LOGO_ROW_TOP = 82;
constexpr int GLOW_WIDTH = 264;
constexpr int GLOW_HEIGHT = 92;
constexpr int GLOW_RADIUS = 24;

const Qt::WindowFlags SPLASH_FLAGS = Qt::WindowStaysOnTopHint | Qt::SplashScreen | Qt::FramelessWindowHint;

// Division rounding towards negative infinity, so a splash larger than the screen still
// ends up symmetric around its centre.
int floor_div(int numerator, int denominator)
{
    // C++ division truncates towards zero, so the quotient steps down one when there is a
    // remainder and the signs differ: floor_div(-5, 2) is -2 here and then -3, while floor_div(5,
    // 2) stays 2.
    int quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0)))
        --quotient;
    return quotient;
}

void draw_shadowed_text(QPainter& painter, const QFont& font, const QString& text, int top, int box_height,
    const QColor& shadow)
{
    painter.setFont(font);
    painter.setPen(shadow);
    // The shadow sits one pixel right and down, and the white text is drawn after it at the box's
    // own place, so the white covers the shadow except along its lower right edge; swapping the
    // two calls would put the shadow on top.
    painter.drawText(QRect(1, top + 1, SPLASH_WIDTH, box_height), Qt::AlignHCenter, text);
    painter.setPen(QColor(QStringLiteral("#ffffff")));
    painter.drawText(QRect(0, top, SPLASH_WIDTH, box_height), Qt::AlignHCenter, text);
}

QImage load_logo(const QString& path, const QString& failure_prefix)
{
    // A QImage built from a path is null when the file is missing or cannot be decoded; that
    // becomes a RuntimeError carrying the path, which create_splash_screen catches to fall back.
    QImage image(path);
    if (image.isNull())
        throw RuntimeError(failure_prefix + path);
    return image;
}

} // namespace

QString app_logo_resource()
{
    return QStringLiteral("ui/assets/tavello_logo.png");
}

QString brs_logo_resource()
{
    return QStringLiteral("ui/assets/logoBRS.png");
}

QPixmap compose_splash_pixmap(const QImage& app_logo, const QImage& brs_logo)
{
    if (app_logo.isNull() || brs_logo.isNull())
        throw ValueError(QStringLiteral("El splash necesita los dos logos"));

    QImage canvas(SPLASH_WIDTH, SPLASH_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(QColor(QStringLiteral("#05070b")));

    // Scaling keeps the aspect ratio inside the box: a 400 x 200 logo becomes 108 x 54 in the
    // application box and 184 x 92 in the other.
    const QImage app_scaled =
        app_logo.scaled(APP_LOGO_BOX, APP_LOGO_BOX, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QImage brs_scaled =
        brs_logo.scaled(BRS_LOGO_BOX_WIDTH, BRS_LOGO_BOX_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const int app_w = app_scaled.width();
    const int app_h = app_scaled.height();
    const int brs_w = brs_scaled.width();
    const int brs_h = brs_scaled.height();
    const int row_width = brs_w + LOGO_GAP + app_w;
    // With a 184 x 92 and a 108 x 108 logo the row is 184 + 44 + 108 = 336 wide and starts at
    // floor_div(760 - 336, 2) = 212.
    const int x0 = floor_div(SPLASH_WIDTH - row_width, 2);
    // A shorter left logo is centred on the right one (92 against 108 puts it 8 lower); when the
    // left one is taller the offset clamps to zero and both sit on the row's top.
    painter.drawImage(QPoint(x0, LOGO_ROW_TOP + std::max(0, floor_div(app_h - brs_h, 2))), brs_scaled);
    painter.drawImage(QPoint(x0 + brs_w + LOGO_GAP, LOGO_ROW_TOP), app_scaled);
    const int logos_height = std::max(app_h, brs_h);
    // Everything below hangs from the taller logo's bottom: with 108 that is 190, so the glow box
    // spans 208 to 300 and the title and subtitle boxes start at 224 and 264.
    const int below = LOGO_ROW_TOP + logos_height;

    painter.setPen(QPen(QColor(67, 132, 255, 52)));
    painter.setBrush(QColor(67, 132, 255, 22));
    painter.drawRoundedRect(QRect(SPLASH_WIDTH / 2 - GLOW_WIDTH / 2, below + 18, GLOW_WIDTH, GLOW_HEIGHT),
        GLOW_RADIUS, GLOW_RADIUS);

    QFont title_font(QStringLiteral("Segoe UI"), 22);
    title_font.setBold(true);
    draw_shadowed_text(painter, title_font, QStringLiteral("Tavello"), below + 34, 34, QColor(36, 82, 158, 120));

    QFont subtitle_font(QStringLiteral("Segoe UI"), 15);
    subtitle_font.setBold(true);
    draw_shadowed_text(painter, subtitle_font, QStringLiteral("Brisolen"), below + 74, 28, QColor(36, 82, 158, 110));

    // Painting ends before the canvas is converted, so the pixmap gets the finished image.
    painter.end();
    return QPixmap::fromImage(canvas);
}

QPixmap compose_fallback_splash_pixmap()
{
    QPixmap canvas(FALLBACK_SPLASH_WIDTH, FALLBACK_SPLASH_HEIGHT);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    QFont font;
    font.setPointSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(canvas.rect(), Qt::AlignCenter, QStringLiteral("Tavello\nBrisolen"));
    painter.end();
    return canvas;
}

std::unique_ptr<QSplashScreen> create_splash_screen(QApplication& app, const ResourceLookup& resource_lookup)
{
    Log& log = get_logger();
    std::unique_ptr<QSplashScreen> splash;
    // The lookup, load_logo and compose_splash_pixmap can each throw; every std::exception lands
    // in the one handler below, so a missing file and an unreadable image give the same fallback.
    try {
        const QString app_logo_path = resource_lookup(app_logo_resource());
        const QString brs_logo_path = resource_lookup(brs_logo_resource());
        log.debug(QStringLiteral("Cargando logo app desde: ") + app_logo_path);
        log.debug(QStringLiteral("Cargando logo BRS desde: ") + brs_logo_path);
        const QImage app_logo = load_logo(app_logo_path, QStringLiteral("No se pudo cargar el logo de Tavello desde: "));
        const QImage brs_logo = load_logo(brs_logo_path, QStringLiteral("No se pudo cargar el logo de Brisolen desde: "));
        splash = std::make_unique<QSplashScreen>(compose_splash_pixmap(app_logo, brs_logo), SPLASH_FLAGS);
        log.debug(QStringLiteral("Splash screen compuesto creado"));
    } catch (const std::exception& e) {
        log.error(QStringLiteral("No se pudo cargar el splash compuesto: ") + error_text(e));
        splash = std::make_unique<QSplashScreen>(compose_fallback_splash_pixmap(), SPLASH_FLAGS);
        log.debug(QStringLiteral("Splash screen alternativo creado"));
    }
    center_splash(app, *splash);
    return splash;
}

QSplashScreen& center_splash(QApplication& app, QSplashScreen& splash)
{
    const QScreen* screen = app.primaryScreen();
    if (!screen)
        return splash;
    const QSize available = screen->availableGeometry().size();
    // Only the available area's size is used, so the position counts from 0,0: 1920 x 1040
    // available and a 760 x 360 splash give (580, 340).
    splash.move(floor_div(available.width() - splash.width(), 2), floor_div(available.height() - splash.height(), 2));
    return splash;
}
