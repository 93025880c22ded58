#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace fav {

// Asks the Wayland compositor for an activation token (`xdg_activation_v1`)
// for the program `appId`, so that a running instance can bring its window
// to the front on this start's behalf. Whether the compositor then lets the
// window take the focus is its own decision (a start the user asked for has
// usually its launcher's token in XDG_ACTIVATION_TOKEN instead). Nothing when
// there is no compositor, no activation protocol or no answer in `timeout`;
// `note` says why.
std::optional<std::string> RequestActivationToken(const char* displayName, const std::string& appId,
                                                  std::chrono::milliseconds timeout,
                                                  std::string* note);

}  // namespace fav

struct wl_display;
struct wl_seat;
struct wl_surface;

namespace fav {

// Hands `token` to the compositor of `display` to bring `surface` to the
// front (xdg_activation_v1.activate), on a queue of its own so the
// connection's owner (the windows' toolkit) sees none of it. False when the
// compositor offers no activation or does not answer; whether it then
// activates the surface is its own decision.
bool ActivateSurface(wl_display* display, wl_surface* surface, const std::string& token,
                     std::string* note);

// Asks the compositor of `display` for an activation token on behalf of a
// window of ours, `surface`, naming the user's last input to it (`serial` on
// `seat`; 0 and null when unknown): the focus the user gave that window is
// then handed on, which mutter and KWin grant where they refuse a token asked
// for without a window. On a queue of its own, like ActivateSurface. Nothing
// when the compositor offers no activation or gives no token; `note` says
// why.
std::optional<std::string> RequestActivationTokenFor(wl_display* display, wl_surface* surface,
                                                     wl_seat* seat, std::uint32_t serial,
                                                     const std::string& appId, std::string* note);

}  // namespace fav
