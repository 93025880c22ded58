#include "server/storage/durability.h"

#include <algorithm>
#include <utility>

namespace fav::server {
namespace {

thread_local DurableAnswer* tlsAnswer = nullptr;

}  // namespace

DurableAnswer::DurableAnswer() : outer_(tlsAnswer) {
    tlsAnswer = this;
}

DurableAnswer::~DurableAnswer() {
    tlsAnswer = outer_;
    // Left without Then (the serving broke off): the change was answered to
    // nobody, but whoever asks next must find it durable.
    if (log_ != nullptr)
        log_->WaitDurable(number_);
}

bool DurableAnswer::Defer(DurableLog& log, std::uint64_t number) {
    DurableAnswer* answer = tlsAnswer;
    // A second store would need a second wait; there is one per server, so
    // that never happens, but should it, the store waits as it always did.
    if (answer == nullptr || (answer->log_ != nullptr && answer->log_ != &log))
        return false;
    answer->log_ = &log;
    answer->number_ = std::max(answer->number_, number);
    return true;
}

bool DurableAnswer::HeldOnThisThread() {
    return tlsAnswer != nullptr && tlsAnswer->held();
}

void DurableAnswer::Then(std::function<void()> then) {
    if (log_ == nullptr) {
        then();
        return;
    }
    DurableLog* const log = log_;
    log_ = nullptr;
    log->AfterDurable(number_, std::move(then));
}

}  // namespace fav::server
