#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/request_task.h"
#include "model/site_info.h"
#include "vault/guarded_key.h"
#include "vault/site_seal.h"

class QWidget;

namespace fav {

struct AppContext;

// What the windows tell about the protection password.
inline constexpr const char* kWrongProtectionPassword =
    "보호 비밀번호가 맞지 않습니다. 저장된 비밀번호를 열 수 없습니다.";
// A sealed value made for another site's host (or account), or changed: it
// is never opened, so the password cannot reach the host it was moved to.
inline constexpr const char* kMovedProtectedPassword =
    "이 사이트의 보호된 비밀번호는 다른 사이트나 다른 주소(호스트)를 위해 저장된 것입니다. "
    "누군가 비밀번호를 이 사이트로 옮겼거나 사이트의 주소를 바꿨을 수 있습니다. 열면 "
    "비밀번호가 이 사이트의 주소(%1)로 보내질 수 있어 열지 않았습니다. 이 사이트의 "
    "비밀번호를 다시 입력해 저장해 주세요.";

// Where the session's user uses the password of a site at `siteUrl`.
SealPlace SessionSealPlace(const std::string& siteUrl);

// The key of `password` for the session's user and the service, derived on a
// transfer thread (it takes about a second and 64 MiB) while the window
// holds the input. Null when it could not be derived, which is told.
Task<std::shared_ptr<const GuardedKey>> DeriveKeyFor(QWidget* window, AppContext& context,
                                                     QString password);

// Which protection password a question asks for.
enum class AskedKey {
    Current,  // seals from now on: checked against the service's check when it keeps one
    Earlier,  // opens values sealed before a change; never seals
};

// Asks the protection password and keeps its key for the session once it
// made `sample` (a sealed value) or, with an empty sample, once it matches
// the service's check. False when the user cancelled or the password is not
// the one (told; nothing kept).
Task<bool> AskProtectionPassword(QWidget* window, AppContext& context, std::string sample,
                                 QString prompt, AskedKey asked = AskedKey::Current);

enum class ProtectionProof { Right, Wrong, Cancelled };

// Asks the protection password now in force, as proof before it is changed,
// turned off or a stored password is shown: checked against the service's
// check, else the key the session seals with, else `sample` (a value sealed
// under it). A right one is kept for the session as the current key. Nothing
// is told: the caller asks again or gives up.
Task<ProtectionProof> AskCurrentProtectionProof(QWidget* window, AppContext& context,
                                                QString prompt, std::string sample);

// AskCurrentProtectionProof until the right password or a cancel, at most
// three times, saying after each wrong one that it was wrong. True with the
// right one; false (told after the last wrong one) otherwise.
Task<bool> ProveCurrentProtection(QWidget* window, AppContext& context, QString prompt,
                                  std::string sample);

struct OpenedPassword {
    std::string plain;
    bool unboundForm = false;  // opened from the form bound to no site: to be sealed again
};

// A stored site password as the browser or the editor needs it at the site
// `siteUrl`: a plain one as it is; a sealed one opened with the session's
// keys, after asking the protection password once a session. None when it
// stays closed; a value bound to another host or account is refused, told
// with the risk it carries.
Task<std::optional<OpenedPassword>> OpenSitePassword(QWidget* window, AppContext& context,
                                                     std::string stored, std::string siteUrl);

// Runs `then` with `site` whose password is opened (OpenSitePassword), and
// wipes that copy afterwards; runs nothing when it stays closed. A value of
// the unbound form goes to `reseal` as well, to be stored in the bound form.
// For the auto-login, which goes on after a correct answer.
Task<void> WithOpenedPassword(QWidget* window, AppContext& context, siteinfo site,
                              std::function<void(const siteinfo&)> then,
                              std::function<void(const siteinfo&)> reseal = {});

// True when new site passwords of this session are to be sealed: the service
// says protection is on; or, from a service that does not say, a key is
// known or the shown category holds a sealed password. `sample` gets that
// password when no key is known yet, to check the one the user types.
bool ProtectionInUse(std::string* sample = nullptr);

}  // namespace fav
