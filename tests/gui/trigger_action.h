#pragma once

// Tests reach the main window's commands by their actions' names, the way
// every button, menu item and key of the window reaches them.

#include <QAction>
#include <QObject>

#include "gui_test_support.h"

namespace fav::testing {

// Triggers the action named `name` below `window`. False, with nothing run,
// when the action is disabled or hidden, as a user could not reach it then.
[[nodiscard]] inline bool TriggerAction(const QObject& window, const char* name) {
    QAction* action = Child<QAction>(window, name);
    if (!action->isEnabled() || !action->isVisible())
        return false;
    action->trigger();
    return true;
}

}  // namespace fav::testing
