#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/request_task.h"
#include "model/site_info.h"
#include "vault/guarded_key.h"

class QWidget;

namespace fav {

struct AppContext;

// What the windows tell about the protection password.
inline constexpr const char* kWrongProtectionPassword =
    "보호 비밀번호가 맞지 않습니다. 저장된 비밀번호를 열 수 없습니다.";

// The key of `password` for the session's user and the service, derived on a
// transfer thread (it takes about a second and 64 MiB) while the window
// holds the input. Null when it could not be derived, which is told.
Task<std::shared_ptr<const GuardedKey>> DeriveKeyFor(QWidget* window, AppContext& context,
                                                     QString password);

// Asks the protection password and keeps its key for the session once it
// opens `sample`, a sealed value. False when the user cancelled or the
// password does not open it (told; nothing kept).
Task<bool> AskProtectionPassword(QWidget* window, AppContext& context, std::string sample,
                                 QString prompt);

// A stored site password as the browser or the editor needs it: a plain one
// as it is; a sealed one opened with the session's keys, after asking the
// protection password once a session. None when it stays closed.
Task<std::optional<std::string>> OpenSitePassword(QWidget* window, AppContext& context,
                                                  std::string stored);

// Runs `then` with `site` whose password is opened (OpenSitePassword), and
// wipes that copy afterwards; runs nothing when it stays closed. For the
// auto-login, which goes on after a correct answer.
Task<void> WithOpenedPassword(QWidget* window, AppContext& context, siteinfo site,
                              std::function<void(const siteinfo&)> then);

// True when new site passwords of this session are to be sealed: a key is
// known, or the shown category holds a sealed password. `sample` gets that
// password when no key is known yet, to check the one the user types.
bool ProtectionInUse(std::string* sample = nullptr);

}  // namespace fav
