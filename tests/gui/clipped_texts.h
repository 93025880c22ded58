#pragma once

// What of a shown window's texts the user cannot read whole: a label or a
// button smaller than its text needs at the size it was given, or a control
// that lies partly outside the window. Picture buttons draw their caption
// into their picture, which CaptionButtonPictures sizes to the caption.

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include "app/image_button.h"

namespace fav::testing {

inline QString DescribeClipped(const QWidget* widget, const QString& text, const QString& why) {
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
           widget->objectName() + QStringLiteral(" [") + text + QStringLiteral("] ") + why;
}

inline QStringList ClippedTexts(const QWidget& window) {
    QStringList clipped;
    const QRect inside = window.rect();
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || widget->window() != &window)
            continue;
        // Inside the parts of Qt's own composite widgets (a list's viewport),
        // scrolling decides what shows.
        if (widget->parentWidget() != nullptr &&
            widget->parentWidget()->inherits("QAbstractScrollArea"))
            continue;
        const QRect where(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        const auto* label = qobject_cast<const QLabel*>(widget);
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        const QString text = label != nullptr    ? label->text()
                             : button != nullptr ? button->text()
                                                 : QString();
        if (!inside.contains(where))
            clipped << DescribeClipped(widget, text, QStringLiteral("lies outside the window"));
        if (label != nullptr && !text.isEmpty()) {
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height())
                    clipped << DescribeClipped(widget, text,
                                               QStringLiteral("needs %1 px of height, has %2")
                                                   .arg(label->heightForWidth(label->width()))
                                                   .arg(label->height()));
            } else if (label->sizeHint().width() > label->width() ||
                       label->sizeHint().height() > label->height()) {
                clipped << DescribeClipped(widget, text,
                                           QStringLiteral("needs %1x%2, has %3x%4")
                                               .arg(label->sizeHint().width())
                                               .arg(label->sizeHint().height())
                                               .arg(label->width())
                                               .arg(label->height()));
            }
        }
        if (button != nullptr && qobject_cast<const ImageButton*>(button) == nullptr &&
            !text.isEmpty() &&
            (button->sizeHint().width() > button->width() ||
             button->sizeHint().height() > button->height())) {
            clipped << DescribeClipped(widget, text,
                                       QStringLiteral("needs %1x%2, has %3x%4")
                                           .arg(button->sizeHint().width())
                                           .arg(button->sizeHint().height())
                                           .arg(button->width())
                                           .arg(button->height()));
        }
    }
    return clipped;
}

}  // namespace fav::testing
