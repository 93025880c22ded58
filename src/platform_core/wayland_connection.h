#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;

namespace fav {

// A connection of our own to the Wayland compositor, apart from the one the
// windows use, with the globals the adapters need looked up once. The
// objects bound from it are the caller's to release before the connection
// goes.
class WaylandConnection final {
public:
    // Connects to `displayName` (null: $WAYLAND_DISPLAY) and reads the
    // compositor's globals. Null when there is no compositor; `note` says why.
    static std::unique_ptr<WaylandConnection> Open(const char* displayName, std::string* note);
    ~WaylandConnection();

    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* Display() const { return display_; }
    // The first seat the compositor named, or null.
    wl_seat* Seat() const { return seat_; }
    // Whether the compositor offers the interface, and binds it (version 1).
    bool Offers(const char* interfaceName) const;
    void* Bind(const wl_interface* interface) const;

    int Fd() const;
    // Reads and handles what the compositor has sent, without waiting.
    // False once the connection is broken.
    bool DispatchPending();
    // Sends the requests made so far and handles the answers, waiting at
    // most `timeout` for them. False on a broken connection or the timeout.
    bool Roundtrip(std::chrono::milliseconds timeout);

private:
    struct Global {
        std::uint32_t name;
        std::string interface;
        std::uint32_t version;
    };
    WaylandConnection() = default;
    static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name,
                         const char* interface, std::uint32_t version);
    static void OnGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::vector<Global> globals_;
};

}  // namespace fav
