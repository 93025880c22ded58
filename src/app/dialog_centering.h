#pragma once

class QWidget;

namespace fav {

// Opens `dialog` centred over its owner (the window of its parent widget at
// the time it is shown), or over the screen when it has none or the owner
// is hidden or minimized, and always inside that screen's free area. The
// position is set explicitly, so the window manager's own placement policy
// cannot put the dialog in a corner. Applies to every later showing too.
void CenterWhenShown(QWidget* dialog);

}  // namespace fav
