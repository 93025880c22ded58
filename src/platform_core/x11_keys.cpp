/*
 * Translates X keysyms and X pointer button numbers into the program's VirtualKey codes, or none
 * where a key has no counterpart. Consecutive keysym runs (letters, digits, keypad digits,
 * function keys) become offsets from the first code of the matching run, and every other key goes
 * through one switch; both functions are pure lookups with no state.
 */
#include "platform_core/x11_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace fav {

std::optional<VirtualKey> VirtualKeyOfKeysym(std::uint32_t keysym) {
    // Both letter cases give the same key: XK_a and XK_A both yield vk::A, and XK_c gives vk::A +
    // 2. This arithmetic needs the VirtualKey letters, digits and function keys numbered
    // consecutively like the keysyms.
    if (keysym >= XK_a && keysym <= XK_z)
        return static_cast<VirtualKey>(vk::A + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z)
        return static_cast<VirtualKey>(vk::A + (keysym - XK_A));
    if (keysym >= XK_0 && keysym <= XK_9)
        return static_cast<VirtualKey>(vk::Digit0 + (keysym - XK_0));
    // Only the keypad digit keysyms sent with Num Lock on land here; the keypad navigation keysyms
    // sent with Num Lock off fall to the switch and share the main keys' codes.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return static_cast<VirtualKey>(vk::Numpad0 + (keysym - XK_KP_0));
    // F1 to F24 run consecutively in keysym.h, so XK_F5 gives vk::F1 + 4.
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return static_cast<VirtualKey>(vk::F1 + (keysym - XK_F1));
    switch (keysym) {
        case XK_KP_Multiply:
            return vk::Multiply;
        case XK_KP_Add:
            return vk::Add;
        case XK_KP_Separator:
            return vk::Separator;
        case XK_KP_Subtract:
            return vk::Subtract;
        case XK_KP_Decimal:
            return vk::Decimal;
        case XK_KP_Divide:
            return vk::Divide;
        case XK_BackSpace:
            return vk::Backspace;
        case XK_Tab:
        // ISO_Left_Tab is what X reports for Shift+Tab, so it still counts as the Tab key.
        case XK_ISO_Left_Tab:
            return vk::Tab;
        case XK_Clear:
        // KP_Begin is the keypad's centre key with Num Lock off, reported as Clear.
        case XK_KP_Begin:
            return vk::Clear;
        case XK_Return:
        case XK_KP_Enter:
            return vk::Enter;
        case XK_Shift_L:
        case XK_Shift_R:
            return vk::Shift;
        case XK_Control_L:
        case XK_Control_R:
            return vk::Control;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_ISO_Level3_Shift:
            return vk::Alt;  // AltGr is Ctrl+Alt on a PC
        case XK_Pause:
            return vk::Pause;
        case XK_Caps_Lock:
            return vk::CapsLock;
        case XK_Escape:
            return vk::Escape;
        case XK_space:
        case XK_KP_Space:
            return vk::Space;
        case XK_Prior:
        case XK_KP_Prior:
            return vk::PageUp;
        case XK_Next:
        case XK_KP_Next:
            return vk::PageDown;
        case XK_End:
        case XK_KP_End:
            return vk::End;
        case XK_Home:
        case XK_KP_Home:
            return vk::Home;
        case XK_Left:
        case XK_KP_Left:
            return vk::Left;
        case XK_Up:
        case XK_KP_Up:
            return vk::Up;
        case XK_Right:
        case XK_KP_Right:
            return vk::Right;
        case XK_Down:
        case XK_KP_Down:
            return vk::Down;
        case XK_Select:
            return vk::Select;
        case XK_Execute:
            return vk::Execute;
        case XK_Print:
            return vk::PrintScreen;
        case XK_Insert:
        case XK_KP_Insert:
            return vk::Insert;
        case XK_Delete:
        case XK_KP_Delete:
            return vk::Delete;
        case XK_Help:
            return vk::Help;
        case XK_Num_Lock:
            return vk::NumLock;
        // Keys with a code of their own that the idle check leaves out.
        case XK_Super_L:
            return vk::LeftWindows;
        case XK_Super_R:
            return vk::RightWindows;
        case XK_Menu:
            return vk::Menu;
        case XK_Scroll_Lock:
            return vk::ScrollLock;
        case XK_Hangul:
            return vk::Hangul;
        case XK_Hangul_Hanja:
            return vk::Hanja;
        // The one XF86 media keysym mapped; other media keys give none.
        case XF86XK_AudioMute:
            return vk::VolumeMute;
        case XK_comma:
            return vk::Comma;
        case XK_period:
            return vk::Period;
        case XK_slash:
            return vk::Slash;
        case XK_semicolon:
            return vk::Semicolon;
        // Any keysym not listed, other punctuation included, yields none rather than a near key.
        default:
            return std::nullopt;
    }
}

std::optional<VirtualKey> VirtualKeyOfPointerButton(int button) {
    // Buttons 4 to 7 and any other number fall to the default and give none.
    switch (button) {
        case 1:
            return vk::LeftButton;
        case 2:
            return vk::MiddleButton;
        case 3:
            return vk::RightButton;
        case 8:
            return vk::XButton1;
        case 9:
            return vk::XButton2;
        default:
            return std::nullopt;
    }
}

}  // namespace fav
