// The X11 input probe against a real Xvfb, its input sent through XTest from
// a second connection as a user's devices would send it.
#include <gtest/gtest.h>

#include "platform_core/x11_input_probe.h"

// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

#include <memory>

#include "platform_core/x11_keys.h"
#include "xvfb_server.h"

namespace fav {
namespace {

using testing::XvfbServer;

// Fixture for the probe tests. The whole suite shares one Xvfb server through the static server_.
// Each test opens its own XTest sending connection, user_, and a fresh probe on that same display.
class X11InputProbeTest : public ::testing::Test {
protected:
    // The server is started once per suite. If it fails to start, display() stays empty, and every
    // SetUp then fails its assertion instead of hanging.
    static void SetUpTestSuite() { server_ = new XvfbServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // The skip comes before any connection is tried, so a machine without Xvfb reports skipped
    // tests, not failures.
    void SetUp() override {
        if (!XvfbServer::Installed())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        user_ = XOpenDisplay(server_->display().c_str());
        ASSERT_NE(user_, nullptr);
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        // Every input in these tests is faked through XTest, so the extension must be present. The
        // four out values are not used afterwards.
        ASSERT_TRUE(XTestQueryExtension(user_, &event, &error, &major, &minor));
        std::string note;
        // Open reports its problems through note. On a working server the note must stay empty.
        probe_ = X11InputProbe::Open(server_->display().c_str(), &note);
        ASSERT_NE(probe_, nullptr) << note;
        EXPECT_TRUE(note.empty()) << note;
        // Settling first keeps state left on the shared server by an earlier test out of this
        // test's first query.
        Settle();
    }

    void TearDown() override {
        // The probe is dropped before the sending connection is closed. user_ is still null when
        // SetUp skipped or failed before XOpenDisplay.
        probe_.reset();
        if (user_ != nullptr)
            XCloseDisplay(user_);
    }

    // Everything sent so far has reached the server, and the probe forgot it.
    void Settle() {
        // XSync returns only after the server has handled every request sent on user_, so the
        // faked events are in the server before the probe looks. The keys are then queried until
        // none is reported, which consumes every remembered press. Only call this with nothing
        // held down: a held key is reported on every query, so the loop would not end.
        XSync(user_, False);
        probe_->CursorPos();
        while (KeysSeen()) {
        }
    }

    // What one tick's key queries would see.
    bool KeysSeen() {
        // Returns true at the first polled key that reports down or tapped.
        for (VirtualKey key : PolledKeys()) {
            if (probe_->KeyState(key))
                return true;
        }
        return false;
    }

    void Tap(KeySym keysym) {
        // XKeysymToKeycode gives 0 when the keymap has no key for the keysym. The assertion stops
        // the test there.
        const KeyCode code = XKeysymToKeycode(user_, keysym);
        ASSERT_NE(code, 0) << "no key for keysym " << keysym;
        // Press and release are sent back to back with no delay, so the key is already up when the
        // probe looks. The tap can only be seen if the probe remembered the press.
        XTestFakeKeyEvent(user_, code, True, 0);
        XTestFakeKeyEvent(user_, code, False, 0);
        XSync(user_, False);
    }

    void Click(unsigned int button) {
        XTestFakeButtonEvent(user_, button, True, 0);
        XTestFakeButtonEvent(user_, button, False, 0);
        XSync(user_, False);
    }

    void MoveTo(int x, int y) {
        // Screen 0, in absolute coordinates on the 800x600 screen that XvfbServer asks for.
        XTestFakeMotionEvent(user_, 0, x, y, 0);
        XSync(user_, False);
    }

    static XvfbServer* server_;
    Display* user_ = nullptr;
    std::unique_ptr<X11InputProbe> probe_;
};

XvfbServer* X11InputProbeTest::server_ = nullptr;

// Two moves one pixel apart are both reported, so CursorPos returns the current position each
// time. A motion sets no key.
TEST_F(X11InputProbeTest, PointerMoveBetweenTwoTicksIsSeen) {
    MoveTo(100, 120);
    EXPECT_EQ(probe_->CursorPos(), (ScreenPoint{100, 120}));
    MoveTo(101, 120);
    EXPECT_EQ(probe_->CursorPos(), (ScreenPoint{101, 120}));
    EXPECT_FALSE(KeysSeen()) << "a move is no key";
}

// Pressed and released again before the next tick: still seen, once.
TEST_F(X11InputProbeTest, TappedPolledKeysBetweenTwoTicksAreSeenOnce) {
    const KeySym polled[] = {XK_a,       XK_Z,  XK_5,      XK_space,  XK_Return,
                             XK_Shift_L, XK_F1, XK_Delete, XK_Escape, XK_KP_Add};
    for (KeySym keysym : polled) {
        Tap(keysym);
        // The first query after a tap sees it and the second does not, so a press is reported
        // exactly once.
        EXPECT_TRUE(KeysSeen()) << "keysym " << keysym;
        EXPECT_FALSE(KeysSeen()) << "keysym " << keysym << " seen twice";
    }
    // Pointer buttons 1 to 3 count like keys.
    for (unsigned int button : {1u, 2u, 3u}) {
        Click(button);
        EXPECT_TRUE(KeysSeen()) << "button " << button;
        EXPECT_FALSE(KeysSeen());
    }
}

// Read as soon as the connection is readable, long before the next tick: the
// press waits as one bit.
TEST_F(X11InputProbeTest, PressReadEarlyIsKeptForTheNextTick) {
    Tap(XK_m);
    // Waits up to 5000 ms for the probe's connection to become readable, that is, for the m press
    // to arrive. A timeout makes poll return 0 and fails the assertion.
    pollfd readable{probe_->ConnectionFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 5000), 1);
    probe_->DrainEvents();
    // The comma is not polled. Draining its events must not wipe out the m press kept from the
    // first drain, so exactly one query sees a key.
    Tap(XK_comma);
    probe_->DrainEvents();
    EXPECT_TRUE(KeysSeen());
    EXPECT_FALSE(KeysSeen());
}

TEST_F(X11InputProbeTest, KeysOutsideTheTableAreNotSeen) {
    // Comma, Super_L, Menu and Scroll_Lock all have virtual keys in VirtualKeyOfKeysym (188, 91,
    // 93, 145), yet they are ignored here. The polled table is therefore narrower than the
    // mapping.
    const KeySym ignored[] = {XK_comma,   XK_period,      XK_slash,      XK_semicolon,
                              XK_minus,   XK_bracketleft, XK_apostrophe, XK_grave,
                              XK_Super_L, XK_Menu,        XK_Scroll_Lock};
    for (KeySym keysym : ignored) {
        // Keysyms missing from the Xvfb keymap are skipped rather than letting Tap assert.
        if (XKeysymToKeycode(user_, keysym) == 0)
            continue;  // not on this keymap
        Tap(keysym);
        EXPECT_FALSE(KeysSeen()) << "keysym " << keysym;
    }
    // Buttons 4 to 9 are not counted.
    for (unsigned int wheelOrSide : {4u, 5u, 6u, 7u, 8u, 9u}) {
        Click(wheelOrSide);
        EXPECT_FALSE(KeysSeen()) << "button " << wheelOrSide;
    }
}

TEST_F(X11InputProbeTest, KeyHeldDownCountsInEveryTick) {
    const KeyCode code = XKeysymToKeycode(user_, XK_b);
    // Pressed only. The key stays down across the three ticks, and it is reported on each of them.
    XTestFakeKeyEvent(user_, code, True, 0);
    XSync(user_, False);
    for (int tick = 0; tick < 3; ++tick) {
        probe_->CursorPos();
        EXPECT_TRUE(KeysSeen()) << "tick " << tick;
    }
    XTestFakeKeyEvent(user_, code, False, 0);
    // The release of b and the press of button 1 arrive in one batch. Both queries stay true
    // because the button is still held.
    XTestFakeButtonEvent(user_, 1, True, 0);
    XSync(user_, False);
    probe_->CursorPos();
    EXPECT_TRUE(KeysSeen());
    probe_->CursorPos();
    EXPECT_TRUE(KeysSeen()) << "the held button";
    XTestFakeButtonEvent(user_, 1, False, 0);
    // After the release, Settle consumes the button's remembered press, so the final query sees
    // nothing.
    Settle();
    EXPECT_FALSE(KeysSeen());
}

// The whole check over the real probe, with the clock in the test's hand.
TEST_F(X11InputProbeTest, IdleCheckSeesTheDesktop) {
    // Time moves only when the test sets now, so the 59, 60 and 120 second steps are exact.
    class StepClock final : public IdleClock {
    public:
        TimePoint Now() override { return now; }
        TimePoint now{0};
    } clock;
    IdleState state;
    // The first tick on a fresh IdleState reports Activity.
    EXPECT_EQ(IdleCheckTick(state, 1, *probe_, clock), IdleVerdict::Activity);
    clock.now = std::chrono::seconds(59);
    Tap(XK_comma);
    // The comma and wheel button 4 are both outside the polled table, so 59 seconds after the
    // start the tick reports only Idle.
    Click(4);
    EXPECT_EQ(IdleCheckTick(state, 1, *probe_, clock), IdleVerdict::Idle);
    clock.now = std::chrono::seconds(60);
    // q is polled, so this is activity at 60 seconds.
    Tap(XK_q);
    EXPECT_EQ(IdleCheckTick(state, 1, *probe_, clock), IdleVerdict::Activity);
    clock.now = std::chrono::seconds(120);
    // Sixty seconds after the q with no input in between, the verdict is LogOut. The 59-second gap
    // earlier was still Idle.
    EXPECT_EQ(IdleCheckTick(state, 1, *probe_, clock), IdleVerdict::LogOut);
    MoveTo(7, 8);
    // Pointer motion alone counts as activity, and the tick stores the new position in state.
    EXPECT_EQ(IdleCheckTick(state, 1, *probe_, clock), IdleVerdict::Activity);
    EXPECT_EQ(state.LastCursorPos, (ScreenPoint{7, 8}));
}

TEST(X11InputProbe, NoDisplayGivesNoProbe) {
    std::string note;
    // No server is expected on display :9999, so Open returns null with that note.
    EXPECT_EQ(X11InputProbe::Open(":9999", &note), nullptr);
    EXPECT_EQ(note, "no X11 display");
}

TEST(VirtualKeyOfKeysym, MapsToThePcKeys) {
    // Letters map to the ASCII code of their capital and digits to their own code: a to 65, Z to
    // 90, 0 to 48, 9 to 57. F1 to F24 run on from 112, so F16 is 127, F17 is 128 and F24 is 135.
    const std::pair<KeySym, int> cases[] = {
        {XK_a, 65},
        {XK_Z, 90},
        {XK_0, 48},
        {XK_9, 57},
        {XK_KP_0, 96},
        {XK_KP_End, 35},
        {XK_KP_Divide, 111},
        {XK_KP_Enter, 13},
        {XK_F1, 112},
        {XK_F16, 127},
        {XK_F17, 128},
        {XK_F24, 135},
        {XK_BackSpace, 8},
        {XK_ISO_Left_Tab, 9},
        {XK_KP_Begin, 12},
        {XK_Control_R, 17},
        {XK_ISO_Level3_Shift, 18},
        {XK_Pause, 19},
        {XK_Caps_Lock, 20},
        {XK_Prior, 33},
        {XK_Down, 40},
        {XK_Select, 41},
        {XK_Print, 44},
        {XK_Help, 47},
        {XK_Num_Lock, 144},
        {XK_Scroll_Lock, 145},
        {XK_Super_L, 91},
        {XK_Menu, 93},
        {XK_Hangul, 21},
        {XK_Hangul_Hanja, 25},
        {XK_comma, 188},
    };
    // The mapping takes a 32-bit keysym, while Xlib's KeySym is an unsigned long, hence the cast.
    for (auto [keysym, code] : cases)
        EXPECT_EQ(VirtualKeyOfKeysym(static_cast<std::uint32_t>(keysym)), code) << keysym;
    const KeySym unmapped[] = {XK_minus,     XK_equal,       XK_bracketleft,
                               XK_Multi_key, XK_Mode_switch, 0x1008ff13 /* volume up */};
    for (KeySym none : unmapped)
        EXPECT_FALSE(VirtualKeyOfKeysym(static_cast<std::uint32_t>(none))) << none;
    // Pointer buttons 1 to 3 are left, middle and right. Wheel buttons 4 to 7 have no virtual key.
    EXPECT_EQ(VirtualKeyOfPointerButton(1), vk::LeftButton);
    EXPECT_EQ(VirtualKeyOfPointerButton(2), vk::MiddleButton);
    EXPECT_EQ(VirtualKeyOfPointerButton(3), vk::RightButton);
    for (int wheel : {4, 5, 6, 7})
        EXPECT_FALSE(VirtualKeyOfPointerButton(wheel));
}

}  // namespace
}  // namespace fav
