#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QPolygonF>
#include <QSize>
#include <QString>
#include <functional>

class QApplication;
class QPainter;
class QRect;

namespace fav {

// The client's own look: one palette, a Korean font from the installed Nanum
// family, and button pictures painted once at start.

namespace skin {
inline const QColor kHeader{0x2B, 0x5C, 0x9E};
inline const QColor kHeaderText{0xFF, 0xFF, 0xFF};
inline const QColor kBody{0xF3, 0xF6, 0xFB};
inline const QColor kBorder{0x1E, 0x44, 0x7A};
inline const QColor kAccent{0xF0, 0x8A, 0x24};
inline const QColor kText{0x22, 0x2B, 0x38};
inline constexpr int kHeaderHeight = 30;
}  // namespace skin

// The first installed Korean family of the Nanum fonts, else the default.
QString KoreanFontFamily();
QFont SkinFont(int pointSize, bool bold = false);
// Gives the whole application the Korean font and the skin's palette.
void ApplySkin(QApplication& app);

// The two pictures of an image button.
struct ButtonPictures {
    QPixmap normal;
    QPixmap over;
};

enum class ButtonStyle { Primary, Secondary };
// What a button shows on its face, drawn over it in the "normal" copy and
// again in the "over" one.
using ButtonContent = std::function<void(QPainter& painter, bool over)>;
// The face every painted button shares (a rounded box shaded in the style's
// colours, lighter under the mouse) with `content` drawn on it.
ButtonPictures PaintedButtonPictures(QSize size, ButtonStyle style, const ButtonContent& content);
// A captioned push-button picture, of the designed size or as much larger as
// its caption needs.
ButtonPictures CaptionButtonPictures(const QString& caption, int designedWidth, int designedHeight,
                                     ButtonStyle style = ButtonStyle::Secondary);
// The size CaptionButtonPictures gives a caption.
QSize CaptionButtonSize(const QString& caption, int designedWidth, int designedHeight);

enum class TitleGlyph { Minimize, Close };
// The small buttons of a form's title band.
ButtonPictures TitleButtonPictures(TitleGlyph glyph);

// A five-pointed star, the sign of a favourite.
QPolygonF StarPolygon(QPointF centre, double outerRadius);

// The program's icon: a star on the skin's blue.
QIcon AppIcon();
// The icon drawn at one size; the install's hicolor icons are made from it.
QPixmap AppIconPixmap(int size);

// A form's background: the title band with its caption over the body, framed.
void PaintFormBackground(QPainter& painter, const QRect& rect, const QString& caption);

}  // namespace fav
