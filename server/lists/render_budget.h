#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace fav::server {

// What the lists being rendered at once may hold unless the operator says.
inline constexpr std::size_t kDefaultRenderMemory = std::size_t{256} << 20;

// The memory of the favorite_list renders running at once, all users
// together, against one bound, as the answers waiting for their clients are
// bounded: a render takes a share of its list's size before it starts and
// waits while the renders running hold too much. A render larger than the
// whole bound waits until it runs alone among the large ones; a small one
// (up to `smallBytes`) neither waits nor counts, so a short list is never
// held up behind large ones: the workers bound what small ones hold
// together.
class RenderBudget final {
public:
    class Share final {
    public:
        Share() = default;
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

        std::size_t bytes() const { return bytes_; }
        // The render needs `bytes` after all (its list grew since it was
        // measured): counted without waiting, it is running already.
        void GrowTo(std::size_t bytes);

    private:
        friend class RenderBudget;
        Share(RenderBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
        void Release();

        RenderBudget* budget_ = nullptr;
        std::size_t bytes_ = 0;
    };

    explicit RenderBudget(std::size_t limit, std::size_t smallBytes = std::size_t{1} << 20)
        : limit_(limit), small_(smallBytes) {}

    // Waits until `bytes` fit beside the renders running, then counts them
    // until the share goes.
    Share Take(std::size_t bytes);

    std::size_t limit() const { return limit_; }
    // What the large renders running hold.
    std::size_t used() const;
    // Renders waiting for room.
    std::size_t waiting() const;

private:
    // What a share of `bytes` counts: nothing when it is small.
    std::size_t Counted(std::size_t bytes) const { return bytes > small_ ? bytes : 0; }
    void Give(std::size_t bytes);

    const std::size_t limit_;
    const std::size_t small_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t used_ = 0;  // by the large renders
    std::size_t waiting_ = 0;
};

}  // namespace fav::server
