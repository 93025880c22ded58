/*
 * Tests how stored twips become pixels and back, at 15 twips per pixel. It also tests which
 * opacity is applied, how a SettingsRecord's stored rectangle and state become the main window's
 * placement, and how a window's placement is written back into the record.
 */
#include "app_core/window_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fav {
namespace {

// The only screen passed to every placement call: 1920 by 1080 at the origin.
const PixelRect kScreen{0, 0, 1920, 1080};

// Twips are divided by 15, so 4500 gives 300 and -150 gives -10. NaN gives 0, and infinities or
// 3e38 clamp to plus or minus 2^20 pixels, so a damaged value cannot overflow the int.
TEST(TwipsToPixels, DamagedValuesStayWithinBounds) {
    EXPECT_EQ(TwipsToPixels(0), 0);
    EXPECT_EQ(TwipsToPixels(4500), 300);
    EXPECT_EQ(TwipsToPixels(-150), -10);
    EXPECT_EQ(TwipsToPixels(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(TwipsToPixels(std::numeric_limits<float>::infinity()), 1 << 20);
    EXPECT_EQ(TwipsToPixels(-std::numeric_limits<float>::infinity()), -(1 << 20));
    EXPECT_EQ(TwipsToPixels(3.0e38f), 1 << 20);
    EXPECT_EQ(PixelsToTwips(300), 4500.0f);
}

// A value outside 1 to 255 becomes fully opaque, so a stored 0 never hides the window. Values from
// 40 up are kept, and 39 or less is raised to kMinWindowAlpha.
TEST(EffectiveWindowAlpha, NoStoredValueHidesTheWindow) {
    const std::pair<int, int> cases[] = {{255, 255},
                                         {0, 255},
                                         {-3, 255},
                                         {256, 255},
                                         {180, 180},
                                         {40, 40},
                                         {39, kMinWindowAlpha},
                                         {1, kMinWindowAlpha}};
    for (auto [stored, applied] : cases)
        EXPECT_EQ(EffectiveWindowAlpha(stored), applied) << stored;
}

// If width or height is not above 0, the stored rectangle and state are ignored. The designed 400
// by 600 window is centred, (1920-400)/2 = 760 and (1080-600)/2 = 240, and shown Normal.
TEST(PlaceMainWindow, FirstRunIsCentredWithTheDesignedSize) {
    for (float width : {0.0f, -15.0f, 4500.0f}) {
        SettingsRecord s;
        s.MainWidth = width;
        s.MainHeight = width == 4500.0f ? 0.0f : 6000.0f;  // one of the two not above 0
        s.MainWindowState = 2;
        const MainWindowPlacement p = PlaceMainWindow(s, 400, 600, kScreen, {kScreen});
        EXPECT_TRUE(p.firstRun);
        EXPECT_EQ(p.geometry, (PixelRect{760, 240, 400, 600}));
        EXPECT_EQ(p.state, WindowShowState::Normal);
    }
}

// Stored twips divide by 15: 1500 gives 100, 3000 gives 200, and 6000 by 9000 gives 400 by 600.
// State 2 is Maximized, and an unknown 77 falls back to Normal.
TEST(PlaceMainWindow, StoredRectangleAndStateAreUsed) {
    SettingsRecord s;
    s.MainLeft = 1500;
    s.MainTop = 3000;
    s.MainWidth = 6000;
    s.MainHeight = 9000;
    s.MainWindowState = 2;
    const MainWindowPlacement p = PlaceMainWindow(s, 400, 600, kScreen, {kScreen});
    EXPECT_FALSE(p.firstRun);
    EXPECT_EQ(p.geometry, (PixelRect{100, 200, 400, 600}));
    EXPECT_EQ(p.state, WindowShowState::Maximized);

    s.MainWindowState = 77;
    EXPECT_EQ(PlaceMainWindow(s, 400, 600, kScreen, {kScreen}).state, WindowShowState::Normal);
}

// A left edge of 5000 pixels lies off the only screen. The window is centred across, (1920-400)/2
// = 760, and its 3000-pixel height is cut to 1080 at top 0. A second monitor spanning 3840 to 5760
// keeps the stored left edge.
TEST(PlaceMainWindow, WindowOffEveryScreenIsBroughtBack) {
    SettingsRecord s;
    s.MainLeft = PixelsToTwips(5000);  // on a second monitor that is gone
    s.MainTop = PixelsToTwips(100);
    s.MainWidth = PixelsToTwips(400);
    s.MainHeight = PixelsToTwips(3000);
    const MainWindowPlacement p = PlaceMainWindow(s, 300, 500, kScreen, {kScreen});
    EXPECT_EQ(p.geometry, (PixelRect{760, 0, 400, 1080}));

    const PixelRect second{3840, 0, 1920, 1080};
    EXPECT_EQ(PlaceMainWindow(s, 300, 500, kScreen, {kScreen, second}).geometry.left, 5000)
        << "still visible when the second monitor is there";
}

// A normal window stores its pixels as twips, left 10 becoming 150, with state 0. A maximized or
// minimized window stores only its state and keeps the last normal rectangle.
TEST(StoreMainWindowPlacement, OnlyANormalWindowStoresItsRectangle) {
    SettingsRecord s;
    StoreMainWindowPlacement(s, WindowShowState::Normal, {10, 20, 300, 400});
    EXPECT_EQ(s.MainLeft, 150.0f);
    EXPECT_EQ(s.MainTop, 300.0f);
    EXPECT_EQ(s.MainWidth, 4500.0f);
    EXPECT_EQ(s.MainHeight, 6000.0f);
    EXPECT_EQ(s.MainWindowState, 0);

    for (WindowShowState state : {WindowShowState::Maximized, WindowShowState::Minimized}) {
        SettingsRecord kept = s;
        StoreMainWindowPlacement(kept, state, {0, 0, 1920, 1080});
        EXPECT_EQ(kept.MainWidth, 4500.0f);
        EXPECT_EQ(kept.MainLeft, 150.0f);
        EXPECT_EQ(kept.MainWindowState, static_cast<std::int16_t>(state));
    }
}

}  // namespace
}  // namespace fav
