#include "main/node_disposal.h"

#include <chrono>
#include <system_error>

#include "system/free_memory.h"

namespace fav {

NodeDisposal::~NodeDisposal() {
    Finish();
}

void NodeDisposal::Finish() {
    for (std::future<void>& deletion : running_)
        deletion.wait();
    running_.clear();
}

void NodeDisposal::Release(std::shared_ptr<const void> held) {
    if (!held)
        return;
    ForgetFinished();
    try {
        running_.push_back(std::async(std::launch::async, [held = std::move(held)]() mutable {
            held.reset();
            ReturnFreeMemory();
        }));
    } catch (const std::system_error&) {
        // No thread to be had: `held` goes here and now, with this frame.
    }
}

void NodeDisposal::ForgetFinished() {
    // Finished deletions are forgotten; one still running is never waited
    // for here, so loads in quick succession do not queue behind each other.
    std::erase_if(running_, [](const std::future<void>& deletion) {
        return deletion.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
}

}  // namespace fav
