#pragma once

#include <cstdint>
#include <optional>

#include "app_core/idle_check.h"

namespace fav {

// The virtual key of an X keysym (xkb keysyms are the same numbers, so
// Wayland key events map through here too), or none for a keysym that has
// no such key. Keypad keys map alike with Num Lock on or off.
std::optional<VirtualKey> VirtualKeyOfKeysym(std::uint32_t keysym);

// The virtual key of an X pointer button: 1 left, 2 middle, 3 right, 8 and 9
// the side buttons; 4 to 7 are the wheel, which has none.
std::optional<VirtualKey> VirtualKeyOfPointerButton(int button);

}  // namespace fav
