#include "main/tree_clipboard.h"

namespace fav {

struct TreeClipboard::State {};

TreeClipboard::TreeClipboard(frmMain& main) : main_(main), state_(std::make_unique<State>()) {}

TreeClipboard::~TreeClipboard() = default;

void TreeClipboard::Copy() {
    // Not built yet.
}

void TreeClipboard::Paste() {
    // Not built yet.
}

}  // namespace fav
