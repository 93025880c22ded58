/*
 * Turns the outcome of an account-care answer into the sentence a window shows. Each failure
 * sentence takes `what` through %1, so one function serves every account action.
 */
#include "app/account_answer.h"

#include "app/form_controls.h"
#include "app_core/login_rules.h"

namespace fav {

QString AccountAnswerProblem(AccountCareOutcome outcome, std::string_view answer,
                             const QString& what) {
    switch (outcome) {
        case AccountCareOutcome::Done:
        case AccountCareOutcome::NoSession:
            return {};
        case AccountCareOutcome::WrongPassword:
            return Ko("비밀번호가 맞지 않습니다. 다시 입력해 주세요.");
        case AccountCareOutcome::RetryLater:
            // Only when RetryLaterOf finds a wait in the answer does it get its own message.
            // Otherwise the case breaks out and, like Failed, ends in the general failure sentence
            // below.
            if (const auto retry = RetryLaterOf(answer))
                return QString::fromStdString(RetryLaterMessage(*retry));
            break;
        case AccountCareOutcome::NotOffered:
            return Ko("이 서비스는 이 기능을 제공하지 않아 %1 못했습니다.").arg(what);
        case AccountCareOutcome::NoConnection:
            return Ko("서비스에 연결할 수 없어 %1 못했습니다. 네트워크 연결을 확인해 주세요.")
                .arg(what);
        case AccountCareOutcome::Failed:
            break;
    }
    return Ko("서비스가 요청을 처리하지 못해 %1 못했습니다. 잠시 뒤에 다시 시도해 주세요.")
        .arg(what);
}

}  // namespace fav
