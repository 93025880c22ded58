/*
 * Keeps a per-keycode table of which keys count as polled, built from the keyboard mapping at
 * start and rebuilt on each MappingNotify. Read samples the pointer position, its button mask and
 * the keymap, and records whether any polled key or button is held. DrainEvents then turns queued
 * XInput2 raw presses into notes on latch_. KeyState reuses a reading younger than
 * kReadingLifetime, so many queries in one tick cost one round of X requests. A key counts as down
 * if it is held now or a press was latched.
 */
#include "platform_core/x11_input_probe.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "platform_core/x11_keys.h"

namespace fav {
namespace {

// The core asks up to a hundred keys in one tick; one reading serves them all.
constexpr auto kReadingLifetime = std::chrono::milliseconds(50);

int SelectRawPresses(Display* display) {
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return -1;
    // 2.1 and later deliver raw events also while another client holds a grab.
    int major = 2;
    // The client offers 2.2 and the server overwrites major and minor with what it supports; a
    // reply of 2.0 is refused.
    int minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1))
        return -1;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{};
    // Selecting on the root window for all master devices catches presses whichever window has the
    // focus.
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // The flush sends the selection now rather than with some later request.
    XFlush(display);
    return opcode;
}

}  // namespace

void X11InputProbe::DisplayCloser::operator()(_XDisplay* display) const {
    XCloseDisplay(display);
}

std::unique_ptr<X11InputProbe> X11InputProbe::Open(const char* displayName, std::string* note) {
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        if (note != nullptr)
            *note = "no X11 display";
        return nullptr;
    }
    const int opcode = SelectRawPresses(display);
    if (opcode < 0 && note != nullptr)
        *note = "no XInput2 on the X11 display: keys tapped between two checks are missed";
    return std::unique_ptr<X11InputProbe>(new X11InputProbe(display, opcode));
}

X11InputProbe::X11InputProbe(_XDisplay* display, int xiOpcode)
    : display_(display), xiOpcode_(xiOpcode) {
    LoadKeyboardMapping();
}

X11InputProbe::~X11InputProbe() = default;

void X11InputProbe::LoadKeyboardMapping() {
    // Cleared first, so a key remapped away no longer counts.
    polledKeycode_.fill(false);
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display_.get(), &minKeycode, &maxKeycode);
    int perKeycode = 0;
    // For example, keycodes 8 to 255 give a count of 248. Row i of keysyms starts at i *
    // perKeycode.
    const int count = maxKeycode - minKeycode + 1;
    KeySym* keysyms =
        XGetKeyboardMapping(display_.get(), static_cast<KeyCode>(minKeycode), count, &perKeycode);
    if (keysyms == nullptr)
        return;  // no keys known: only the pointer counts until the next mapping
    for (int i = 0; i < count; ++i) {
        // The first two levels: a digit that needs Shift (as on AZERTY) is
        // still the digit key, as the key's PC code says.
        for (int level = 0; level < perKeycode && level < 2; ++level) {
            const auto key =
                VirtualKeyOfKeysym(static_cast<std::uint32_t>(keysyms[i * perKeycode + level]));
            if (key && IsPolledKey(*key))
                polledKeycode_[static_cast<std::size_t>(minKeycode + i)] = true;
        }
    }
    XFree(keysyms);
}

void X11InputProbe::Read() {
    Display* display = display_.get();
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY,
                  &mask);
    cursor_ = {rootX, rootY};
    char keys[32] = {};
    XQueryKeymap(display, keys);
    // Of the pointer buttons, only the first three count as held.
    bool down = (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
    // The keymap holds one bit per keycode: keycode 38 is bit 6 of byte 4. The scan stops at the
    // first polled key held down.
    for (std::size_t code = 0; code < 256 && !down; ++code) {
        if ((keys[code / 8] >> (code % 8)) & 1)
            down = polledKeycode_[code];
    }
    polledDownNow_ = down;
    readAt_ = std::chrono::steady_clock::now();
    // Raw presses queued so far go to the latch, so a tap already released before this reading
    // still counts.
    DrainEvents();
}

void X11InputProbe::DrainEvents() {
    Display* display = display_.get();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // A layout change refreshes Xlib's cached mapping first, then rebuilds the polled table
        // from it.
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            LoadKeyboardMapping();
            continue;
        }
        // Only XInput cookies whose data could be fetched go on; the rest are dropped.
        if (event.type != GenericEvent || event.xcookie.extension != xiOpcode_ ||
            !XGetEventData(display, &event.xcookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        if (event.xcookie.evtype == XI_RawKeyPress) {
            // Keycodes outside the table, or not polled, are ignored.
            if (raw->detail >= 0 && raw->detail < 256 &&
                polledKeycode_[static_cast<std::size_t>(raw->detail)])
                latch_.Note(vk::A);  // stands for any polled key
        } else if (event.xcookie.evtype == XI_RawButtonPress) {
            if (const auto key = VirtualKeyOfPointerButton(raw->detail))
                latch_.Note(*key);
        }
        // Reached only after XGetEventData succeeded, so there is always data to free.
        XFreeEventData(display, &event.xcookie);
    }
}

int X11InputProbe::ConnectionFd() const {
    return ConnectionNumber(display_.get());
}

ScreenPoint X11InputProbe::CursorPos() {
    Read();
    return cursor_;
}

bool X11InputProbe::KeyState(VirtualKey key) {
    if (!IsPolledKey(key))
        return false;
    // For example, a reading 30 ms old is reused with a drain only; one 60 ms old is taken again.
    if (std::chrono::steady_clock::now() - readAt_ > kReadingLifetime)
        Read();
    else
        DrainEvents();
    // Because of ||, Take is not called while a polled key is held now, so a latched press waits
    // for a later query.
    return polledDownNow_ || latch_.Take();
}

}  // namespace fav
