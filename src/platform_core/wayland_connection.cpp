/*
 * Opens a private Wayland connection and records every global the registry announces into globals_
 * through the OnGlobal and OnGlobalRemove callbacks. Open's bounded Roundtrip must finish before
 * Offers, Bind or Seat mean anything, since globals_ fills only as registry events are dispatched.
 * DispatchPending is a read cycle that never blocks: claim the read, flush, read only if poll says
 * data is there, then dispatch. Roundtrip repeats that cycle until a sync callback fires or the
 * deadline passes.
 */
#include "platform_core/wayland_connection.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fav {
namespace {

// Waits until the connection is readable or `until` passes.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point until) {
    // The remaining time is worked out again on each pass, so a poll cut short by a signal (EINTR)
    // resumes with only what is left. For example, with 5000 ms asked and EINTR after 1200 ms, the
    // next poll waits about 3800 ms.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // A deadline already passed, or less than a millisecond away (the cast truncates), counts
        // as a timeout.
        if (left.count() <= 0)
            return false;
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0)
            return true;
        // n == 0 is poll's own timeout; the next pass then finds no time left and returns false.
        if (n < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::Open(const char* displayName,
                                                           std::string* note) {
    wl_display* display = wl_display_connect(displayName);
    if (display == nullptr) {
        if (note != nullptr)
            *note = std::string("no Wayland compositor to connect to: ") + std::strerror(errno);
        return nullptr;
    }
    // The constructor is private, hence new rather than make_unique.
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection);
    connection->display_ = display;
    static const wl_registry_listener listener = {
        .global = &WaylandConnection::OnGlobal,
        .global_remove = &WaylandConnection::OnGlobalRemove,
    };
    connection->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(connection->registry_, &listener, connection.get());
    // The sync's answer comes after the compositor's initial burst of globals, so they are all in
    // globals_ once this succeeds. On failure the unique_ptr's destructor disconnects.
    if (!connection->Roundtrip(std::chrono::seconds(5))) {
        if (note != nullptr)
            *note = "the Wayland compositor did not list its globals";
        return nullptr;
    }
    // Only the first wl_seat announced is bound, at version 1.
    if (connection->Offers(wl_seat_interface.name))
        connection->seat_ = static_cast<wl_seat*>(connection->Bind(&wl_seat_interface));
    return connection;
}

WaylandConnection::~WaylandConnection() {
    if (seat_ != nullptr)
        wl_seat_destroy(seat_);
    if (registry_ != nullptr)
        wl_registry_destroy(registry_);
    if (display_ != nullptr)
        wl_display_disconnect(display_);
}

void WaylandConnection::OnGlobal(void* data, wl_registry*, std::uint32_t name,
                                 const char* interface, std::uint32_t version) {
    // The name is kept as a std::string, so Offers and Bind compare by content, not by pointer.
    static_cast<WaylandConnection*>(data)->globals_.push_back({name, interface, version});
}

void WaylandConnection::OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto& globals = static_cast<WaylandConnection*>(data)->globals_;
    // A name that is not in the list leaves it unchanged.
    std::erase_if(globals, [name](const Global& g) { return g.name == name; });
}

bool WaylandConnection::Offers(const char* interfaceName) const {
    return std::any_of(globals_.begin(), globals_.end(),
                       [interfaceName](const Global& g) { return g.interface == interfaceName; });
}

void* WaylandConnection::Bind(const wl_interface* interface) const {
    const auto found = std::find_if(globals_.begin(), globals_.end(), [interface](const Global& g) {
        return g.interface == interface->name;
    });
    if (found == globals_.end())
        return nullptr;
    // Version 1 is used whatever version the compositor announced; when several globals share the
    // interface, the first announced wins.
    return wl_registry_bind(registry_, found->name, interface, 1);
}

int WaylandConnection::Fd() const {
    return wl_display_get_fd(display_);
}

bool WaylandConnection::DispatchPending() {
    // prepare_read fails while events already wait on the default queue. They are dispatched
    // first, and the loop repeats until the read can be claimed.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0)
            return false;
    }
    // A full socket buffer only delays the requests; they go with the next call.
    wl_display_flush(display_);
    pollfd p{.fd = Fd(), .events = POLLIN, .revents = 0};
    // A zero timeout reads only what is already on the socket. A claimed read must end in exactly
    // one of read_events or cancel_read.
    if (::poll(&p, 1, 0) > 0) {
        if (wl_display_read_events(display_) < 0)
            return false;
    } else {
        wl_display_cancel_read(display_);
    }
    return wl_display_dispatch_pending(display_) >= 0;
}

bool WaylandConnection::Roundtrip(std::chrono::milliseconds timeout) {
    // wl_display_roundtrip would wait for ever on a compositor that hangs.
    bool done = false;
    static const wl_callback_listener listener = {
        .done = [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; },
    };
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &listener, &done);
    const auto until = std::chrono::steady_clock::now() + timeout;
    bool ok = true;
    while (!done && ok) {
        if (!DispatchPending()) {
            ok = false;
            break;
        }
        // The loop waits only while the sync answer is still missing; a timeout or a poll error
        // ends it.
        if (!done && !WaitReadable(Fd(), until))
            ok = false;
    }
    // Destroyed even on timeout, so a late done event cannot write to `done` after this frame is
    // gone.
    wl_callback_destroy(callback);
    return ok && done;
}

}  // namespace fav
