/*
 * Paints the top menu's command pictures into a 30 by 26 face. TopMenuPictures hands
 * PaintedButtonPictures a painter callback that calls DrawGlyph, which picks one drawing per
 * command and leaves the face blank for any other command. The drawing helpers work in the face's
 * own pixel coordinates, so they depend on kWidth and kHeight staying as they are. The callback
 * ignores its bool argument, so every picture of a button gets the same glyph.
 */
#include "main/top_menu_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "main/node_icons.h"

namespace fav {
namespace {

// The face size in pixels. Every coordinate in the drawing helpers below assumes this 30 by 26
// space.
constexpr int kWidth = 30;
constexpr int kHeight = 26;

// A filled disc of radius 5 with a white cross whose arms reach 2.8 from the centre, leaving a
// margin inside the disc. The AddSite and AddFolder pictures draw it over the node icon's lower
// right corner.
void DrawPlus(QPainter& p, QPointF centre) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x8B, 0x3E));
    p.drawEllipse(centre, 5, 5);
    p.setPen(QPen(Qt::white, 1.6));
    p.drawLine(centre + QPointF(-2.8, 0), centre + QPointF(2.8, 0));
    p.drawLine(centre + QPointF(0, -2.8), centre + QPointF(0, 2.8));
}

// Draws the tray and a vertical arrow at x 15, and `down` flips the arrow. For down, the shaft
// runs from y 5 to its tip at 16 and the wings go back up by 4 to y 12, so the arrow points into
// the tray. For up, the tip is at 5 and the wings sit at 9.
void DrawArrow(QPainter& p, bool down) {
    p.setPen(QPen(skin::kHeader, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // A tray with an arrow going in (import) or out (export).
    p.drawPolyline(QPolygonF({QPointF(8, 15), QPointF(8, 20), QPointF(22, 20), QPointF(22, 15)}));
    const double tip = down ? 16 : 5;
    const double tail = down ? 5 : 16;
    p.drawLine(QPointF(15, tail), QPointF(15, tip));
    const double wing = down ? -4 : 4;
    p.drawLine(QPointF(15, tip), QPointF(11.5, tip + wing));
    p.drawLine(QPointF(15, tip), QPointF(18.5, tip + wing));
}

void DrawGear(QPainter& p) {
    QPainterPath gear;
    const QPointF c(15, 13);
    // Sixteen points around (15, 13) alternate between radius 8.5 and 6.2 every 22.5 degrees (pi /
    // 8), which gives an outline with eight teeth.
    for (int i = 0; i < 16; ++i) {
        const double r = i % 2 == 0 ? 8.5 : 6.2;
        const double a = i * std::numbers::pi / 8;
        const QPointF point = c + QPointF(r * std::cos(a), r * std::sin(a));
        if (i == 0)
            gear.moveTo(point);
        else
            gear.lineTo(point);
    }
    gear.closeSubpath();
    // The hole is a second subpath. Under QPainterPath's default odd-even fill, it stays unfilled.
    gear.addEllipse(c, 2.8, 2.8);
    p.setPen(QPen(skin::kBorder, 1));
    p.setBrush(QColor(0x8A, 0x9B, 0xB4));
    p.drawPath(gear);
}

void DrawLeave(QPainter& p) {
    // A door with an arrow going out of it.
    p.setPen(QPen(skin::kBorder, 1.4));
    p.setBrush(QColor(0xE8, 0xD9, 0xB5));
    p.drawRect(QRectF(6, 4, 10, 18));
    // The arrow starts inside the door at x 12 and ends past the door's right edge at x 24, with
    // its head pointing right.
    p.setPen(QPen(QColor(0xC6, 0x2E, 0x2E), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(12, 13), QPointF(24, 13));
    p.drawLine(QPointF(24, 13), QPointF(20.5, 9.5));
    p.drawLine(QPointF(24, 13), QPointF(20.5, 16.5));
}

// Each case paints over the button face that is already laid down. The default case adds nothing,
// so a command without a picture keeps the blank face.
void DrawGlyph(QPainter& p, MainCommand command) {
    switch (command) {
        case MainCommand::AddSite:
            // The icon is scaled into an 18 pixel square at the upper left, which leaves its lower
            // right corner for the plus at (22, 18) to overlap.
            NodeIcon(NodeImage::Site).paint(&p, QRect(5, 3, 18, 18));
            DrawPlus(p, QPointF(22, 18));
            break;
        case MainCommand::AddFolder:
            NodeIcon(NodeImage::ClosedFolder).paint(&p, QRect(4, 3, 19, 19));
            DrawPlus(p, QPointF(22, 18));
            break;
        case MainCommand::Edit: {
            // A pencil.
            p.setPen(QPen(QColor(0x8A, 0x5A, 0x10), 1));
            p.setBrush(QColor(0xF6, 0xC8, 0x4C));
            p.drawPolygon(
                QPolygonF({QPointF(19, 4), QPointF(23, 8), QPointF(11, 20), QPointF(7, 16)}));
            p.setBrush(skin::kText);
            // The tip triangle shares the body's lower edge from (7, 16) to (11, 20) and closes at
            // (6, 21).
            p.drawPolygon(QPolygonF({QPointF(7, 16), QPointF(11, 20), QPointF(6, 21)}));
            break;
        }
        case MainCommand::Delete:
            p.setPen(QPen(QColor(0xC6, 0x2E, 0x2E), 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(9, 7), QPointF(21, 19));
            p.drawLine(QPointF(21, 7), QPointF(9, 19));
            break;
        case MainCommand::Import:
            DrawArrow(p, true);
            break;
        case MainCommand::Export:
            DrawArrow(p, false);
            break;
        case MainCommand::Settings:
            DrawGear(p);
            break;
        case MainCommand::Logout:
            DrawLeave(p);
            break;
        default:
            break;
    }
}

}  // namespace

// The command is captured by value, so the callback does not depend on this call's frame.
ButtonPictures TopMenuPictures(MainCommand command) {
    return PaintedButtonPictures(QSize(kWidth, kHeight), ButtonStyle::Secondary,
                                 [command](QPainter& p, bool) { DrawGlyph(p, command); });
}

}  // namespace fav
