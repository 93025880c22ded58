#include "main/node_disposal.h"

#include <QTreeWidgetItem>
#include <chrono>
#include <system_error>

#include "system/free_memory.h"

namespace fav {
namespace {

void DeleteAll(const std::vector<QTreeWidgetItem*>& items) {
    // A detached item touches no view and no model when it goes, so the
    // deletion needs nothing of the window's thread.
    for (QTreeWidgetItem* item : items)
        delete item;
    // The next tree is built once this deletion has ended; the pages of
    // this one go back now, so loads one after another do not keep adding
    // to the program's memory.
    ReturnFreeMemory();
}

}  // namespace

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

void NodeDisposal::Dispose(std::vector<QTreeWidgetItem*> items) {
    if (items.empty())
        return;
    ForgetFinished();
    try {
        // A copy of the few top items: should no thread start, they are
        // still here to be deleted.
        running_.push_back(std::async(std::launch::async, [items] { DeleteAll(items); }));
    } catch (const std::system_error&) {
        // No thread to be had: the items go here and now.
        DeleteAll(items);
    }
}

}  // namespace fav
