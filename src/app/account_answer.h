#pragma once

#include <QString>
#include <string_view>

#include "service/account_care.h"

namespace fav {

// What a window of the account's care says for an answer that did not do
// what was asked: `what` names the action ("비밀번호를 바꾸지", …) as it ends
// the sentence "…못했습니다". Empty for Done and NoSession (the session's
// end is told by the logout it starts).
QString AccountAnswerProblem(AccountCareOutcome outcome, std::string_view answer,
                             const QString& what);

}  // namespace fav
