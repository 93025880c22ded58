#pragma once

// Walks every widget, action and tree node of a window and lists those a
// screen reader would announce without a name, the way AT-SPI reads Qt:
// through QAccessible. Controls added to a window later are walked too, so a
// new control without a Korean name fails the test that walks its window.

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QTreeView>
#include <QWidget>
#include <vector>

namespace fav::testing {

inline bool HasHangul(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) ||
               (c.unicode() >= 0x3131 && c.unicode() <= 0x318E);
    });
}

// Roles of pure containers and decoration, which screen readers pass over.
inline bool IsContainerRole(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Client:
        case QAccessible::Pane:
        case QAccessible::Grouping:
        case QAccessible::Separator:
        case QAccessible::Border:
        case QAccessible::Whitespace:
        case QAccessible::LayeredPane:
        case QAccessible::NoRole:
            return true;
        default:
            return false;
    }
}

inline QString Describe(const QObject* object) {
    return QString::fromLatin1(object->metaObject()->className()) + QLatin1Char('"') +
           object->objectName() + QLatin1Char('"');
}

// The parts of Qt's own composite widgets (a scroll area's viewport and bars)
// are named by Qt, not by us.
inline bool IsPartOfQtWidget(const QWidget* widget, const QWidget* window) {
    for (const QWidget* p = widget->parentWidget(); p != nullptr && p != window;
         p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(p) != nullptr)
            return true;
    }
    return false;
}

// Controls of `window` without a name; a name must hold Korean unless it is
// the user's own text (`userTextNames` lists object names of such controls,
// such as the category tabs). Tree nodes need a name, whatever its language.
inline QStringList UnnamedControls(QWidget* window, const QStringList& userTextNames = {}) {
    QStringList unnamed;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        if (widget != window && (widget->isWindow() || IsPartOfQtWidget(widget, window)))
            continue;  // dialogs and menus of their own are walked on their own
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (accessible == nullptr) {
            unnamed << Describe(widget) + QStringLiteral(" (no accessible interface)");
            continue;
        }
        if (widget != window && IsContainerRole(accessible->role()))
            continue;
        const QString name = accessible->text(QAccessible::Name).trimmed();
        const bool userText = userTextNames.contains(widget->objectName());
        if (name.isEmpty() || (!userText && !HasHangul(name)))
            unnamed << Describe(widget) + QStringLiteral(" name [") + name + QLatin1Char(']');
        if (auto* tree = qobject_cast<QTreeView*>(widget); tree != nullptr && tree->model()) {
            // Every row of the model, opened or not, without recursion.
            const QAbstractItemModel& model = *tree->model();
            std::vector<QModelIndex> pending{QModelIndex()};
            while (!pending.empty()) {
                const QModelIndex parent = pending.back();
                pending.pop_back();
                for (int row = 0; row < model.rowCount(parent); ++row) {
                    const QModelIndex at = model.index(row, 0, parent);
                    const QString spoken = at.data(Qt::AccessibleTextRole).toString();
                    const QString text = spoken.isEmpty() ? at.data().toString() : spoken;
                    if (text.trimmed().isEmpty())
                        unnamed << Describe(tree) + QStringLiteral(" node without a name");
                    pending.push_back(at);
                }
            }
        }
    }
    QList<QMenu*> menus = window->findChildren<QMenu*>();
    for (QMenu* menu : menus) {
        if (!HasHangul(menu->title()))
            unnamed << Describe(menu) + QStringLiteral(" title [") + menu->title() +
                           QLatin1Char(']');
    }
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->isSeparator())
            continue;
        const QString text = action->text().remove(QLatin1Char('&'));
        if (!HasHangul(text))
            unnamed << Describe(action) + QStringLiteral(" text [") + text + QLatin1Char(']');
    }
    return unnamed;
}

}  // namespace fav::testing
