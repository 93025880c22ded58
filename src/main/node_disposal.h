#pragma once

#include <future>
#include <vector>

class QTreeWidgetItem;

namespace fav {

// Deletes node hierarchies that no view shows any more on a thread of its
// own: taking down a category of 100 000 sites then costs the window only
// the moment it takes to let go of them. The owner's destruction waits for
// the deletions still running.
class NodeDisposal final {
public:
    NodeDisposal() = default;
    NodeDisposal(const NodeDisposal&) = delete;
    NodeDisposal& operator=(const NodeDisposal&) = delete;
    ~NodeDisposal();

    // Takes the items, each detached from any view and parent, and deletes
    // them with everything below them.
    void Dispose(std::vector<QTreeWidgetItem*> items);
    // Returns once every deletion handed over so far has ended.
    void Finish();

private:
    std::vector<std::future<void>> running_;
};

}  // namespace fav
