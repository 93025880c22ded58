/*
 * Paints the client's look with QPainter: the application font and palette, two-state button
 * pictures, title-band glyphs, the star icon and a form's background. PaintButton fills a rounded
 * box with a vertical gradient, outlines it, and then lets the caller's content callback draw over
 * it. PaintedButtonPictures runs it once plain and once hovered, so each button holds two ready
 * pixmaps. Caption buttons take their size from the bold skin font, so the text fits whatever
 * family is installed.
 */
#include "app/skin.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace fav {
namespace {

// Room on either side of a button's caption.
constexpr int kCaptionPadding = 12;

// Filled transparent so that only what is painted shows; a fresh QPixmap's pixels are otherwise
// undefined.
QPixmap Blank(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

struct FaceColours {
    QColor top;
    QColor bottom;
};

// Primary lightens both gradient ends under the mouse. Secondary keeps its white top and changes
// only the bottom colour.
FaceColours ColoursOf(ButtonStyle style, bool over) {
    if (style == ButtonStyle::Primary) {
        const QColor top{0x4A, 0x82, 0xCC}, bottom{0x2B, 0x5C, 0x9E};
        return over ? FaceColours{top.lighter(115), bottom.lighter(120)} : FaceColours{top, bottom};
    }
    return {QColor(0xFF, 0xFF, 0xFF), over ? QColor(0xC9, 0xDA, 0xF2) : QColor(0xDD, 0xE4, 0xEE)};
}

QPixmap PaintButton(QSize size, ButtonStyle style, bool over, const ButtonContent& content) {
    QPixmap pixmap = Blank(size.width(), size.height());
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const FaceColours colours = ColoursOf(style, over);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, colours.top);
    fill.setColorAt(1, colours.bottom);
    QPainterPath shape;
    // Inset half a pixel and drawn one pixel smaller, so the one-pixel antialiased outline sits on
    // pixel centres inside the pixmap.
    shape.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
    painter.fillPath(shape, fill);
    painter.setPen(colours.bottom.darker(130));
    painter.drawPath(shape);
    // The content is drawn last, over both the face and the outline, with antialiasing still on.
    content(painter, over);
    return pixmap;
}

QPixmap PaintTitleGlyph(TitleGlyph glyph, const QColor& background, const QColor& stroke) {
    constexpr int kSize = 20;
    QPixmap pixmap = Blank(kSize, kSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A fully transparent background, as in the normal state, skips the box so only the stroke
    // shows.
    if (background.alpha() > 0) {
        painter.setBrush(background);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, kSize, kSize), 3, 3);
    }
    painter.setPen(QPen(stroke, 2));
    // Minimise is a bar near the bottom of the 20-pixel square; any other glyph gets a cross.
    if (glyph == TitleGlyph::Minimize) {
        painter.drawLine(QPointF(5, 14), QPointF(15, 14));
    } else {
        painter.drawLine(QPointF(6, 6), QPointF(14, 14));
        painter.drawLine(QPointF(14, 6), QPointF(6, 14));
    }
    return pixmap;
}

}  // namespace

QString KoreanFontFamily() {
    const QStringList installed = QFontDatabase::families();
    // The first installed family in this order wins; with only Noto Sans CJK KR installed, that is
    // the one returned.
    for (const char* family :
         {"NanumGothic", "NanumBarunGothic", "NanumSquare", "Noto Sans CJK KR"}) {
        if (installed.contains(QLatin1String(family)))
            return QLatin1String(family);
    }
    return QApplication::font().family();
}

QFont SkinFont(int pointSize, bool bold) {
    QFont font(KoreanFontFamily(), pointSize);
    font.setBold(bold);
    return font;
}

void ApplySkin(QApplication& app) {
    app.setFont(SkinFont(10));
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, skin::kBody);
    palette.setColor(QPalette::WindowText, skin::kText);
    palette.setColor(QPalette::Highlight, skin::kHeader);
    app.setPalette(palette);
}

ButtonPictures PaintedButtonPictures(QSize size, ButtonStyle style, const ButtonContent& content) {
    return {PaintButton(size, style, false, content), PaintButton(size, style, true, content)};
}

// For example, a caption 60 pixels wide and 17 high with a designed size of 80x24 gives width
// max(80, 60+24) = 84 and height max(24, 17+6) = 24.
QSize CaptionButtonSize(const QString& caption, int width, int height) {
    const QFontMetrics metrics(SkinFont(10, true));
    return {std::max(width, metrics.horizontalAdvance(caption) + 2 * kCaptionPadding),
            std::max(height, metrics.height() + kCaptionPadding / 2)};
}

ButtonPictures CaptionButtonPictures(const QString& caption, int designedWidth, int designedHeight,
                                     ButtonStyle style) {
    // The designed size is the least: a caption never runs past the face,
    // whatever font is installed.
    const QSize size = CaptionButtonSize(caption, designedWidth, designedHeight);
    const int width = size.width();
    const int height = size.height();
    return PaintedButtonPictures(QSize(width, height), style,
                                 [&caption, width, height, style](QPainter& painter, bool over) {
                                     if (style == ButtonStyle::Primary)
                                         painter.setPen(Qt::white);
                                     else
                                         painter.setPen(over ? skin::kHeader : skin::kText);
                                     painter.setFont(SkinFont(10, true));
                                     painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter,
                                                      caption);
                                 });
}

ButtonPictures TitleButtonPictures(TitleGlyph glyph) {
    // Close hovers on a red box and minimise on a lighter header blue. The normal picture has no
    // box, only the glyph.
    const QColor hover =
        glyph == TitleGlyph::Close ? QColor(0xD9, 0x3B, 0x3B) : skin::kHeader.lighter(130);
    return {PaintTitleGlyph(glyph, Qt::transparent, skin::kHeaderText),
            PaintTitleGlyph(glyph, hover, skin::kHeaderText)};
}

QPixmap AppIconPixmap(int size) {
    QPixmap pixmap = Blank(size, size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(skin::kHeader);
    painter.setPen(Qt::NoPen);
    // Everything scales with size. At 48 pixels, the corners are 8, the star sits 2 lower than
    // centre with radius about 20, and the pen is 2 wide. At 16 and 24 pixels, the pen stays at
    // its 1-pixel floor.
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    painter.setBrush(skin::kAccent);
    painter.setPen(QPen(Qt::white, std::max(1.0, size / 24.0)));
    painter.drawPolygon(StarPolygon(QPointF(size / 2.0, size / 2.0 + size / 24.0), size * 0.42));
    painter.end();
    return pixmap;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(AppIconPixmap(size));
    return icon;
}

// Ten points alternate between the outer radius and 0.42 of it, 36 degrees apart. The first point
// is at -pi/2, which is straight up because y grows downward, so the star's first tip is at
// (centre.x, centre.y - outerRadius).
QPolygonF StarPolygon(QPointF centre, double outerRadius) {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? outerRadius : outerRadius * 0.42;
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        star << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    return star;
}

void PaintFormBackground(QPainter& painter, const QRect& rect, const QString& caption) {
    painter.fillRect(rect, skin::kBody);
    const QRect band(rect.left(), rect.top(), rect.width(), skin::kHeaderHeight);
    QLinearGradient header(band.topLeft(), band.bottomLeft());
    header.setColorAt(0, skin::kHeader.lighter(115));
    header.setColorAt(1, skin::kHeader);
    painter.fillRect(band, header);
    painter.setPen(skin::kHeaderText);
    painter.setFont(SkinFont(10, true));
    // The caption is kept 10 pixels from the left and clear of the band's right 60 pixels, where
    // the title buttons sit.
    painter.drawText(band.adjusted(10, 0, -60, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
    painter.setPen(skin::kBorder);
    painter.setBrush(Qt::NoBrush);
    // Shrunk by one on the right and bottom because a one-pixel pen's rectangle reaches one pixel
    // past its width and height; this keeps the frame within rect.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

}  // namespace fav
