#pragma once

#include <future>
#include <memory>
#include <vector>

namespace fav {

// Deletes the node stores that no view shows any more, and other large
// leftovers of a load, on threads of their own, so the window need not spend
// the deletion's time itself while the next list is on its way. The window
// waits for a deletion still running when it builds the next
// large tree (Finish) or is destroyed (the destructor waits as well).
class NodeDisposal final {
public:
    NodeDisposal() = default;
    NodeDisposal(const NodeDisposal&) = delete;
    NodeDisposal& operator=(const NodeDisposal&) = delete;
    ~NodeDisposal();

    // Lets go of `held` on a thread of its own: when it was the last owner,
    // the object is destroyed there, beside the window's own work.
    void Release(std::shared_ptr<const void> held);
    // Returns once every deletion handed over so far has ended.
    void Finish();

private:
    void ForgetFinished();

    std::vector<std::future<void>> running_;
};

}  // namespace fav
