#pragma once

#include <memory>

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
    // Recreates the recorded items under the selected folder.
    void Paste();
    // What the last copy recorded; null before the first copy.
    const Clipboards* Contents() const;

private:
    struct State;
    frmMain& main_;
    std::unique_ptr<State> state_;
};

}  // namespace fav
