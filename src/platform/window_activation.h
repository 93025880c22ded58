#pragma once

#include <QString>
#include <chrono>
#include <functional>

class QWidget;

namespace fav {

// Whether the windows run on Wayland, where a program may not bring its own
// window to the front unasked: it needs an activation token.
bool WindowsOnWayland();

// Brings `window` to the front with the activation token a later start
// handed over, once the compositor shows the window (after it came out of
// the tray). False when this is not Wayland or the compositor cannot be
// asked; the window is then only raised, which Wayland ignores.
bool ActivateWithToken(QWidget* window, const QString& token);

// An activation token asked for on behalf of `window`, shown and in front,
// with the user's last input to it: what the compositor wants to see before
// it lets the focus pass to another program's window. Empty off Wayland or
// when the compositor gives none (a warning says why).
QString ActivationTokenFrom(QWidget* window);

// Runs `then` once `window` is no longer the active window (the compositor
// gave the focus to another), or after `limit` at the latest; at once when
// it is not active now. Returns at once: a focus change, the window's end or
// a timer runs `then`, exactly once.
void WhenFocusLeft(QWidget* window, std::chrono::milliseconds limit, std::function<void()> then);

}  // namespace fav
