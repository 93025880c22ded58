#pragma once

#include <QSize>
#include <filesystem>
#include <string>

namespace fav {

struct AppContext;
class SkinnedDialog;

// The windows.ini beside favorite.ini; empty without a settings file (a
// test's context), where nothing is kept.
std::filesystem::path WindowSizesFile(const AppContext& context);

// Makes a window that holds a list resizable from its edges and a grip in its
// bottom-right corner, at least `smallest` and what its content needs, and
// keeps the size the user gave it under `name` in `sizesFile` (read now,
// written whenever the window is hidden). A failed write is logged: the
// window works the same, only the next one opens at its designed size.
void KeepWindowSize(SkinnedDialog& window, const std::filesystem::path& sizesFile, std::string name,
                    QSize smallest);

}  // namespace fav
