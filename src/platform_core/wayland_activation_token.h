#pragma once

#include <chrono>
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
