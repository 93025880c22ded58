#pragma once

#include <memory>

#include "app/request_task.h"

namespace fav {

class Clipboards;
class frmMain;

// Copy and paste of the main tree's nodes through the program's own
// clipboard (never the system's), which lives as long as the main window.
class TreeClipboard final {
public:
    explicit TreeClipboard(frmMain& main);
    ~TreeClipboard();
    TreeClipboard(const TreeClipboard&) = delete;
    TreeClipboard& operator=(const TreeClipboard&) = delete;

    // Records the selected node and everything below it.
    void Copy();
    // Recreates the recorded items under the selected folder. The requests
    // run on a transfer thread while the window shows each stored item and
    // the progress; the window's cancel stops before the next item. Returns
    // at once; the paste ends when the main window's requests are over.
    void Paste();
    // What the last copy recorded; null before the first copy.
    const Clipboards* Contents() const;

private:
    struct State;
    Task<void> PasteJob();
    frmMain& main_;
    std::unique_ptr<State> state_;
};

}  // namespace fav
