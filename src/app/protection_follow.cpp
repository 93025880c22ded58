/*
 * Stores the service's protection check and revision in the session's keys, then asks for the
 * protection password only when a check was already known, the new one differs and nothing seals
 * yet.
 */
#include "app/protection_follow.h"

#include <QPointer>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/site_protection.h"
#include "vault/protection_keys.h"

namespace fav {

Task<void> FollowServiceProtection(QWidget* window, AppContext& context, AccountProtection state) {
    ProtectionKeys& keys = SessionProtectionKeys();
    // Read before the set below; an empty optional returns early, so a first reading only records
    // the state.
    const std::optional<std::string> before = keys.ServiceCheck();
    keys.SetServiceCheck(state.check, state.revision);
    // Off, unchanged, or a key known that matches: nothing to ask.
    if (state.check.empty() || before == state.check || keys.Sealing() || !before ||
        context.prompts == nullptr)
        co_return;
    Task<bool> asking = AskProtectionPassword(
        window, context, {},
        before->empty()
            ? Ko("다른 PC에서 사이트 비밀번호 보호를 설정했습니다. 새 사이트 비밀번호를 보호해 "
                 "저장하려면 보호 비밀번호를 입력해 주세요.")
            : Ko("다른 PC에서 보호 비밀번호를 바꿨습니다. 새 사이트 비밀번호를 보호해 저장하려면 "
                 "지금의 보호 비밀번호를 입력해 주세요."));
    co_await asking;
}

}  // namespace fav
