/*
 * Draws the tree's four node pictures at run time with antialiasing, each on a transparent
 * 32-pixel square. NodeIcon picks a drawing routine by NodeImage. Sites get a round page, with a
 * small key added when a login is stored. Folders get a folder shape that differs between open and
 * closed.
 */
#include "main/node_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace fav {
namespace {

constexpr int kSize = 32;

QPixmap Canvas() {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The back panel with its tab is drawn first. The front panel drawn over it is a slanted
// four-sided shape when open and a rectangle when closed, and both end at y=26 so the bottom edges
// meet.
void DrawFolder(QPainter& p, bool open) {
    const QColor back(0xE0, 0xA8, 0x30);
    const QColor front(0xF6, 0xC8, 0x4C);
    p.setPen(QPen(QColor(0xA0, 0x70, 0x10), 1.5));
    p.setBrush(back);
    QPainterPath tab;
    tab.moveTo(3, 9);
    tab.lineTo(3, 6);
    tab.lineTo(12, 6);
    tab.lineTo(15, 9);
    tab.lineTo(29, 9);
    tab.lineTo(29, 26);
    tab.lineTo(3, 26);
    tab.closeSubpath();
    p.drawPath(tab);
    p.setBrush(front);
    if (open) {
        QPolygonF lid({QPointF(7, 14), QPointF(31, 14), QPointF(27, 26), QPointF(3, 26)});
        p.drawPolygon(lid);
    } else {
        p.drawRect(QRectF(3, 12, 26, 14));
    }
}

// A circle, an inner ellipse and a middle line make the page. The key is drawn last, so it lies
// over the lower right.
void DrawPage(QPainter& p, bool withKey) {
    p.setPen(QPen(QColor(0x3A, 0x6E, 0xA5), 1.5));
    p.setBrush(QColor(0xF4, 0xF8, 0xFF));
    p.drawEllipse(QRectF(4, 4, 24, 24));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(11, 4, 10, 24));
    p.drawLine(QPointF(4, 16), QPointF(28, 16));
    if (withKey) {
        // A small key: the site has a stored login.
        p.setPen(QPen(QColor(0x2E, 0x8B, 0x3E), 2.5));
        p.setBrush(QColor(0x4C, 0xC0, 0x5A));
        p.drawEllipse(QRectF(16, 17, 9, 9));
        p.drawLine(QPointF(20, 22), QPointF(30, 30));
    }
}

}  // namespace

QIcon NodeIcon(NodeImage image) {
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
        case NodeImage::Site:
            DrawPage(p, false);
            break;
        case NodeImage::SiteWithLogin:
            DrawPage(p, true);
            break;
        case NodeImage::OpenFolder:
            DrawFolder(p, true);
            break;
        case NodeImage::ClosedFolder:
            DrawFolder(p, false);
            break;
    }
    // The painter is ended before the pixmap is turned into the icon.
    p.end();
    return QIcon(pixmap);
}

}  // namespace fav
