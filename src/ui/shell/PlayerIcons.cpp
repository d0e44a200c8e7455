/*
 * Draws the player's play, pause, volume and muted icons with QPainter on a 16-unit grid scaled to
 * each pixmap's side. It bundles pixmaps at five sizes into one QIcon per kind. icon() looks the
 * kind up in a process-wide cache by its integer value and builds the icon only on the first
 * request. The cache empties itself when the application shuts down.
 */
#include "ui/shell/PlayerIcons.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace player_icons {

namespace {

// Draws `kind` filling a square of side `side`.
void draw(QPainter& painter, Kind kind, qreal side, const QColor& colour)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // Coordinates are on a 16x16 design grid. At side 24, u is 1.5, so the play triangle's tip
    // lands at x = 21.
    const qreal u = side / 16.0;
    switch (kind) {
    case Kind::Play: {
        QPainterPath triangle;
        triangle.moveTo(4 * u, 2 * u);
        triangle.lineTo(14 * u, 8 * u);
        triangle.lineTo(4 * u, 14 * u);
        triangle.closeSubpath();
        painter.drawPath(triangle);
        break;
    }
    case Kind::Pause:
        // Two bars 3.5 units wide and 11 tall, from x 3.5 to 7 and from 9 to 12.5, leaving a
        // 2-unit gap between them.
        painter.drawRoundedRect(QRectF(3.5 * u, 2.5 * u, 3.5 * u, 11 * u), 0.8 * u, 0.8 * u);
        painter.drawRoundedRect(QRectF(9 * u, 2.5 * u, 3.5 * u, 11 * u), 0.8 * u, 0.8 * u);
        break;
    case Kind::Volume:
    case Kind::Muted: {
        QPainterPath speaker;
        speaker.moveTo(1.5 * u, 5.5 * u);
        speaker.lineTo(4.5 * u, 5.5 * u);
        speaker.lineTo(8.5 * u, 2 * u);
        speaker.lineTo(8.5 * u, 14 * u);
        speaker.lineTo(4.5 * u, 10.5 * u);
        speaker.lineTo(1.5 * u, 10.5 * u);
        speaker.closeSubpath();
        painter.drawPath(speaker);
        // Volume and muted share the filled speaker. The brush is then cleared so the waves or the
        // cross are only stroked, with a 1.4-unit round-capped pen.
        QPen pen(colour, 1.4 * u, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        if (kind == Kind::Volume) {
            // Qt arc angles are in sixteenths of a degree. Each wave starts at -50° and spans
            // 100°, so it opens to the right, centred on the horizontal.
            painter.drawArc(QRectF(6 * u, 5 * u, 6 * u, 6 * u), -50 * 16, 100 * 16);
            painter.drawArc(QRectF(5 * u, 2.5 * u, 10 * u, 11 * u), -50 * 16, 100 * 16);
        } else {
            painter.drawLine(QPointF(10.5 * u, 5.5 * u), QPointF(15 * u, 10.5 * u));
            painter.drawLine(QPointF(15 * u, 5.5 * u), QPointF(10.5 * u, 10.5 * u));
        }
        break;
    }
    }
}

QPixmap pixmap(Kind kind, int side, const QColor& colour)
{
    QPixmap picture(side, side);
    // A new QPixmap's contents are undefined, so it is cleared to transparent before drawing;
    // otherwise the area around the shape would show leftover pixels.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    draw(painter, kind, side, colour);
    return picture;
}

QIcon make_icon(Kind kind)
{
    QIcon result;
    for (const int side : {16, 20, 24, 32, 48}) {
        // Normal and Active share the light colour, so hovering changes nothing, and only Disabled
        // is dimmed. Each size is drawn exactly rather than scaled from one.
        result.addPixmap(pixmap(kind, side, light), QIcon::Normal);
        result.addPixmap(pixmap(kind, side, light), QIcon::Active);
        result.addPixmap(pixmap(kind, side, dimmed), QIcon::Disabled);
    }
    return result;
}

// One icon per kind for the application's lifetime, so that every button shares it (and
// comparing icons compares their kinds); dropped before the application goes away.
QHash<int, QIcon>& cache()
{
    static QHash<int, QIcon> icons;
    // The lambda runs once, on the first call, and registers the clear with qAddPostRoutine, which
    // runs while QCoreApplication is being destroyed.
    static const bool cleared_at_exit = [] {
        qAddPostRoutine([] { icons.clear(); });
        return true;
    }();
    Q_UNUSED(cleared_at_exit);
    return icons;
}

} // namespace

QIcon icon(Kind kind)
{
    QHash<int, QIcon>& icons = cache();
    const int key = static_cast<int>(kind);
    auto found = icons.find(key);
    if (found == icons.end())
        found = icons.insert(key, make_icon(kind));
    return *found;
}

} // namespace player_icons
