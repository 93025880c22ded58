#pragma once

#include <chrono>

#include "app/request_task.h"
#include "main/favorite_node.h"

class QWidget;

namespace fav {

struct AppContext;

enum class LoginPart { Id, Password };

// Puts the selected site's login id or password on the system clipboard,
// for a page the auto-login does not fill. A protected password is opened
// first (the protection password asked once a session). A password is
// marked for clipboard managers not to keep, and taken off the clipboard
// after `clearAfter` unless something else was copied since. Neither text
// is ever written to the log.
inline constexpr std::chrono::milliseconds kPasswordClipboardTime = std::chrono::seconds(30);
Task<void> CopySiteLogin(QWidget* window, AppContext& context, FavoriteNode node, LoginPart part,
                         std::chrono::milliseconds clearAfter = kPasswordClipboardTime);

}  // namespace fav
