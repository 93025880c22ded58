/*
 * Converts the main window's stored twips geometry, state and opacity into pixels and back, and
 * decides where the window opens. PlaceMainWindow reads the settings through TwipsToPixels and
 * StoredWindowState and checks the rectangle against every screen. When the rectangle is on no
 * screen, it centres the window on the primary screen. StoreMainWindowPlacement writes the other
 * way, through PixelsToTwips.
 */
#include "app_core/window_placement.h"

#include <algorithm>
#include <cmath>

namespace fav {
namespace {

// Far beyond any desktop, small enough that sums of two stay in an int.
constexpr int kMaxPixels = 1 << 20;

bool Intersects(const PixelRect& a, const PixelRect& b) {
    // Edges that merely touch do not count: a window whose left edge equals a screen's right edge
    // is off that screen.
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

PixelRect CentredOn(const PixelRect& screen, int width, int height) {
    // With a screen at 0,0 of 1920x1080 and a window of 800x600, this gives left 560 and top 240.
    return {screen.left + (screen.width - width) / 2, screen.top + (screen.height - height) / 2,
            width, height};
}

}  // namespace

int TwipsToPixels(float twips) {
    if (std::isnan(twips))
        return 0;
    // For example, 12000 twips / 15 gives 800 pixels, and 7 twips rounds to 0. Infinities are
    // clamped to the bound before the int cast, where they would be undefined.
    const double pixels = std::round(static_cast<double>(twips) / kTwipsPerPixel);
    return static_cast<int>(std::clamp(pixels, double{-kMaxPixels}, double{kMaxPixels}));
}

float PixelsToTwips(int pixels) {
    return static_cast<float>(pixels) * kTwipsPerPixel;
}

int EffectiveWindowAlpha(std::int32_t stored) {
    if (stored <= 0 || stored > kMaxWindowAlpha)
        return kMaxWindowAlpha;
    // A stored 10 gives 40, a stored 300 or -5 gives 255, and 128 stays 128.
    return std::max<int>(stored, kMinWindowAlpha);
}

WindowShowState StoredWindowState(std::int16_t stored) {
    switch (stored) {
        case 1:
            return WindowShowState::Minimized;
        case 2:
            return WindowShowState::Maximized;
        default:
            return WindowShowState::Normal;
    }
}

MainWindowPlacement PlaceMainWindow(const SettingsRecord& settings, int designedWidth,
                                    int designedHeight, const PixelRect& primaryScreen,
                                    const std::vector<PixelRect>& screens) {
    MainWindowPlacement placement;
    const int width = TwipsToPixels(settings.MainWidth);
    const int height = TwipsToPixels(settings.MainHeight);
    if (width <= 0 || height <= 0) {
        placement.firstRun = true;
        placement.geometry = CentredOn(primaryScreen, designedWidth, designedHeight);
        return placement;
    }
    placement.state = StoredWindowState(settings.MainWindowState);
    placement.geometry = {TwipsToPixels(settings.MainLeft), TwipsToPixels(settings.MainTop), width,
                          height};
    const bool visibleSomewhere = std::any_of(
        screens.begin(), screens.end(),
        [&](const PixelRect& screen) { return Intersects(placement.geometry, screen); });
    if (!visibleSomewhere) {
        placement.geometry =
            CentredOn(primaryScreen, std::min(width, std::max(primaryScreen.width, 1)),
                      std::min(height, std::max(primaryScreen.height, 1)));
    }
    return placement;
}

void StoreMainWindowPlacement(SettingsRecord& settings, WindowShowState state,
                              const PixelRect& normalGeometry) {
    if (state == WindowShowState::Normal) {
        settings.MainWidth = PixelsToTwips(normalGeometry.width);
        settings.MainHeight = PixelsToTwips(normalGeometry.height);
        settings.MainTop = PixelsToTwips(normalGeometry.top);
        settings.MainLeft = PixelsToTwips(normalGeometry.left);
    }
    settings.MainWindowState = static_cast<std::int16_t>(state);
}

}  // namespace fav
