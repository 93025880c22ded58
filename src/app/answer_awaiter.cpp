#include "app/answer_awaiter.h"

namespace fav::answer_detail {

AnswerGuard::AnswerGuard(QObject* owner, std::function<void()> abandon)
    : QObject(owner), abandon_(std::move(abandon)) {
    setObjectName(QStringLiteral("AnswerGuard"));
}

AnswerGuard::~AnswerGuard() {
    // Taken out first: the frame that goes may hold what deletes this guard.
    if (std::function<void()> abandon = std::exchange(abandon_, nullptr))
        abandon();
}

void AnswerGuard::Settle() {
    abandon_ = nullptr;
}

}  // namespace fav::answer_detail
