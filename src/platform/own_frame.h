#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace fav {

class ClientSideDecoration;

// What a borderless window that draws its own title band needs of the
// desktop. On Wayland it asks the compositor to draw no title bar of its own
// while the window is shown (X11 window managers take the borderless hint
// as that already). The window calls Shown() right after it was shown and
// Hiding() right before it hides, since the toolkit drops the compositor's
// side of a hidden window and the request must go first.
class OwnFrame final {
public:
    // `compositorDraws` runs after each show with whether the compositor
    // draws its own title bar over the window all the same, so the window
    // can leave its band out.
    explicit OwnFrame(QWidget& window, std::function<void(bool)> compositorDraws = {});
    ~OwnFrame();
    OwnFrame(const OwnFrame&) = delete;
    OwnFrame& operator=(const OwnFrame&) = delete;

    void Shown();
    void Hiding();

private:
    void Tell();

    QWidget& window_;
    std::function<void(bool)> compositorDraws_;
    std::unique_ptr<ClientSideDecoration> decoration_;
};

// Whether a window's minimise button can do anything here: false on a
// Wayland compositor that keeps no minimised windows (sway, whose tiling
// has no such state and ignores the request).
bool WindowsCanBeMinimized();

}  // namespace fav
