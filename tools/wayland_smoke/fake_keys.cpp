// Types keys on KWin through its fake-input protocol, as a user at the
// keyboard would, into whichever window has the focus: KWin offers no
// virtual keyboard to ordinary clients, so wtype cannot reach it.
//
//   favorite-fake-keys TEXT          types TEXT (a-z, 0-9, space)
//   favorite-fake-keys -k KEY[+KEY]  presses keys together, e.g. alt+F4
//   favorite-fake-keys -m X Y        moves the pointer to X, Y on the screen
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fake-input-client-protocol.h"

namespace {

constexpr std::uint32_t kNeededVersion = 4;  // the first with keyboard_key

struct Found {
    std::uint32_t name = 0;
    std::uint32_t version = 0;
};

const std::map<std::string, std::uint32_t>& NamedKeys() {
    static const std::map<std::string, std::uint32_t> keys = {
        {"Return", KEY_ENTER},  {"Escape", KEY_ESC},
        {"Tab", KEY_TAB},       {"alt", KEY_LEFTALT},
        {"ctrl", KEY_LEFTCTRL}, {"shift", KEY_LEFTSHIFT},
        {"F4", KEY_F4},         {"space", KEY_SPACE},
        {"End", KEY_END},       {"BackSpace", KEY_BACKSPACE},
    };
    return keys;
}

bool KeyOfChar(char c, std::uint32_t* key) {
    static const char* const kLetters = "abcdefghijklmnopqrstuvwxyz";
    static const std::uint32_t kLetterKeys[] = {
        KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
        KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    static const std::uint32_t kDigitKeys[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4,
                                               KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
    if (const char* at = std::strchr(kLetters, c); c != '\0' && at != nullptr) {
        *key = kLetterKeys[at - kLetters];
        return true;
    }
    if (c >= '0' && c <= '9') {
        *key = kDigitKeys[c - '0'];
        return true;
    }
    if (c == ' ') {
        *key = KEY_SPACE;
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::vector<std::uint32_t>> strokes;  // keys pressed together, one stroke each
    std::optional<std::pair<double, double>> pointerTo;
    if (argc == 4 && std::string_view(argv[1]) == "-m") {
        pointerTo = {std::strtod(argv[2], nullptr), std::strtod(argv[3], nullptr)};
    } else if (argc == 3 && std::string_view(argv[1]) == "-k") {
        std::vector<std::uint32_t> chord;
        std::string names = argv[2];
        for (std::size_t start = 0; start <= names.size();) {
            const std::size_t plus = names.find('+', start);
            const std::string name = names.substr(start, plus - start);
            const auto it = NamedKeys().find(name);
            std::uint32_t key = 0;
            if (it != NamedKeys().end()) {
                key = it->second;
            } else if (name.size() != 1 || !KeyOfChar(name[0], &key)) {
                std::fprintf(stderr, "favorite-fake-keys: unknown key %s\n", name.c_str());
                return 2;
            }
            chord.push_back(key);
            if (plus == std::string::npos)
                break;
            start = plus + 1;
        }
        strokes.push_back(chord);
    } else if (argc == 2) {
        for (const char c : std::string_view(argv[1])) {
            std::uint32_t key = 0;
            if (!KeyOfChar(c, &key)) {
                std::fprintf(stderr, "favorite-fake-keys: cannot type '%c'\n", c);
                return 2;
            }
            strokes.push_back({key});
        }
    } else {
        std::fprintf(stderr, "usage: favorite-fake-keys TEXT | -k KEY[+KEY...] | -m X Y\n");
        return 2;
    }

    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "favorite-fake-keys: no Wayland compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    Found found;
    static const wl_registry_listener listener = {
        .global =
            [](void* data, wl_registry*, std::uint32_t name, const char* interface,
               std::uint32_t version) {
                if (std::string_view(interface) == org_kde_kwin_fake_input_interface.name)
                    *static_cast<Found*>(data) = {name, version};
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, &found);
    wl_display_roundtrip(display);
    if (found.name == 0 || found.version < kNeededVersion) {
        std::fprintf(stderr, "favorite-fake-keys: the compositor offers no fake keyboard\n");
        wl_registry_destroy(registry);
        wl_display_disconnect(display);
        return 1;
    }
    auto* input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, found.name, &org_kde_kwin_fake_input_interface, kNeededVersion));
    org_kde_kwin_fake_input_authenticate(input, "favorite smoke test", "types keys for a test");
    if (pointerTo) {
        org_kde_kwin_fake_input_pointer_motion_absolute(
            input, wl_fixed_from_double(pointerTo->first), wl_fixed_from_double(pointerTo->second));
        wl_display_roundtrip(display);
    }
    for (const auto& chord : strokes) {
        for (const std::uint32_t key : chord)
            org_kde_kwin_fake_input_keyboard_key(input, key, WL_KEYBOARD_KEY_STATE_PRESSED);
        for (auto it = chord.rbegin(); it != chord.rend(); ++it)
            org_kde_kwin_fake_input_keyboard_key(input, *it, WL_KEYBOARD_KEY_STATE_RELEASED);
        wl_display_roundtrip(display);
        // A stroke at a typist's pace: the receiving toolkit repeats a key
        // it sees held across a stall.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    org_kde_kwin_fake_input_destroy(input);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
