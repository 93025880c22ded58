/*
 * Keeps the byte tallies behind AnswerBudget and HeadBudget. Hold, Sent and Release move one
 * connection's answer bytes in and out of the total, counting each shared body once through a
 * per-body holder count. HeadBudget::Count adjusts both the total and the address's share, and
 * Over checks them against their bounds.
 */
#include "server/front/answer_budget.h"

namespace fav::server {

void AnswerBudget::Hold(AnswerHold& hold, std::size_t owned,
                        const std::shared_ptr<const std::string>& body) {
    if (!hold.holding) {
        hold.holding = true;
        ++answers_;
    }
    // Replaces the hold's old count rather than adding to it: owned_ 100, hold.owned 40, owned 30
    // gives 90.
    owned_ = owned_ - hold.owned + owned;
    hold.owned = owned;
    if (body != nullptr && hold.sharedBody == nullptr) {
        hold.sharedBody = body;
        // Only the body's first holder adds its size.
        if (holdersOf_[body.get()]++ == 0)
            shared_ += body->size();
    }
}

void AnswerBudget::Sent(AnswerHold& hold, std::size_t owned) {
    // Equal or larger counts change nothing.
    if (owned >= hold.owned)
        return;
    owned_ -= hold.owned - owned;
    freed_ += hold.owned - owned;
    hold.owned = owned;
}

void AnswerBudget::Release(AnswerHold& hold) {
    if (hold.holding) {
        hold.holding = false;
        --answers_;
    }
    owned_ -= hold.owned;
    freed_ += hold.owned;
    hold.owned = 0;
    if (hold.sharedBody != nullptr) {
        const auto it = holdersOf_.find(hold.sharedBody.get());
        // The body leaves the total only with its last holder.
        if (it != holdersOf_.end() && --it->second == 0) {
            shared_ -= hold.sharedBody->size();
            freed_ += hold.sharedBody->size();
            holdersOf_.erase(it);
        }
        hold.sharedBody.reset();
    }
}

void HeadBudget::Count(const std::string& address, std::size_t& counted, std::size_t bytes) {
    if (bytes == counted)
        return;
    // held_ 500, counted 100, bytes 300 gives 700.
    held_ = held_ - counted + bytes;
    if (!address.empty()) {
        std::size_t& mine = heldBy_[address];
        mine = mine - counted + bytes;
        // Zero shares are erased, so the map keeps only addresses that hold bytes.
        if (mine == 0)
            heldBy_.erase(address);
    }
    if (bytes < counted)
        freed_ += counted - bytes;
    counted = bytes;
}

bool HeadBudget::Over(const std::string& address) const {
    if (held_ > limit_)
        return true;
    if (address.empty())
        return false;
    const auto mine = heldBy_.find(address);
    return mine != heldBy_.end() && mine->second > limitPerAddress_;
}

}  // namespace fav::server
