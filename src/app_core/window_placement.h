#pragma once

#include <cstdint>
#include <vector>

#include "app_core/settings.h"

namespace fav {

// favorite.ini keeps the window in twips; at the 96 dpi the format was made
// for, a pixel is 15 twips. A fixed factor keeps a stored window where it was
// whatever the screen's scaling is today.
inline constexpr int kTwipsPerPixel = 15;

// Pixels for a stored twips value; NaN, infinities and values beyond any
// screen (a damaged file) give 0 or the nearest sane bound instead of
// undefined behaviour.
int TwipsToPixels(float twips);
float PixelsToTwips(int pixels);

// The lower end of the opacity slider: the window stays visible.
inline constexpr int kMinWindowAlpha = 40;
inline constexpr int kMaxWindowAlpha = 255;

// The opacity to apply for a stored value: 0 and anything outside 1..255
// (not writable by the program) give opaque; a value below the slider's lower
// end gives that end, so no stored value can make the window vanish.
int EffectiveWindowAlpha(std::int32_t stored);

struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

struct MainWindowPlacement {
    PixelRect geometry;
    WindowShowState state = WindowShowState::Normal;
    bool firstRun = false;  // no stored size: designed size, centred
};

// Where the main window opens. A stored size that is not above 0 (a first
// run) keeps the designed size and centres it on the primary screen; a stored
// rectangle is used as it is unless it lies wholly off every screen (a
// monitor since removed), in which case it is centred on the primary screen
// with the same size, shrunk to that screen where it is larger.
MainWindowPlacement PlaceMainWindow(const SettingsRecord& settings, int designedWidth,
                                    int designedHeight, const PixelRect& primaryScreen,
                                    const std::vector<PixelRect>& screens);

// Called when the main window really unloads: the rectangle is stored only for
// a normal window, so a maximized or minimized one keeps its last normal
// position; the state is always stored.
void StoreMainWindowPlacement(SettingsRecord& settings, WindowShowState state,
                              const PixelRect& normalGeometry);

// A stored state outside 0..2 counts as normal.
WindowShowState StoredWindowState(std::int16_t stored);

}  // namespace fav
