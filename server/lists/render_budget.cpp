/*
 * Bounds the memory that large renders hold at once. Take blocks until a share fits under the
 * limit and counts it. The returned Share hands its bytes back through Give on destruction or
 * move-assignment, and Give wakes every waiter. Shares at or below the small size never wait and
 * are never counted. One mutex guards all the counters.
 */
#include "server/lists/render_budget.h"

#include <utility>

namespace fav::server {

RenderBudget::Share::Share(Share&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

RenderBudget::Share& RenderBudget::Share::operator=(Share&& other) noexcept {
    if (this != &other) {
        Release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

RenderBudget::Share::~Share() {
    Release();
}

void RenderBudget::Share::GrowTo(std::size_t bytes) {
    if (budget_ == nullptr || bytes <= bytes_)
        return;
    std::lock_guard lock(budget_->mutex_);
    budget_->used_ += budget_->Counted(bytes) - budget_->Counted(bytes_);
    bytes_ = bytes;
}

void RenderBudget::Share::Release() {
    if (budget_ != nullptr)
        budget_->Give(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

RenderBudget::Share RenderBudget::Take(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    if (Counted(bytes) > 0) {
        // Alone when it is larger than the whole bound; else beside what fits.
        ++waiting_;
        // With a limit of 256 MiB and 200 MiB in use, a 64 MiB share waits until used_ drops to
        // 192 MiB, while a 300 MiB share waits for used_ to reach zero.
        freed_.wait(lock, [&] { return bytes > limit_ ? used_ == 0 : used_ + bytes <= limit_; });
        --waiting_;
        used_ += bytes;
    }
    return Share(this, bytes);
}

std::size_t RenderBudget::used() const {
    std::lock_guard lock(mutex_);
    return used_;
}

std::size_t RenderBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void RenderBudget::Give(std::size_t bytes) {
    if (Counted(bytes) == 0)
        return;
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
    }
    freed_.notify_all();
}

}  // namespace fav::server
