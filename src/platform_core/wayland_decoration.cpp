#include "platform_core/wayland_decoration.h"

#include <wayland-client.h>

#include <cstdint>
#include <string_view>

#include "xdg-decoration-unstable-v1-client-protocol.h"

namespace fav {

struct ClientSideDecoration::Parts {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    void* wrapper = nullptr;
    wl_registry* registry = nullptr;
    std::uint32_t managerName = 0;
    zxdg_decoration_manager_v1* manager = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    std::uint32_t mode = 0;  // as the compositor last configured it; 0 before

    ~Parts() {
        // The decoration first: the manager's going leaves it working, but
        // the protocol wants it gone before anything it belongs to.
        if (decoration != nullptr)
            zxdg_toplevel_decoration_v1_destroy(decoration);
        if (manager != nullptr)
            zxdg_decoration_manager_v1_destroy(manager);
        if (registry != nullptr)
            wl_registry_destroy(registry);
        if (wrapper != nullptr)
            wl_proxy_wrapper_destroy(wrapper);
        if (display != nullptr)
            wl_display_flush(display);
        // Configure events the compositor sent to the decoration wait on
        // this queue unread; destroying it frees them.
        if (queue != nullptr)
            wl_event_queue_destroy(queue);
    }
};

ClientSideDecoration::ClientSideDecoration(std::unique_ptr<Parts> parts)
    : parts_(std::move(parts)) {}

ClientSideDecoration::~ClientSideDecoration() = default;

bool ClientSideDecoration::CompositorDraws() const {
    return parts_->mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
}

bool ClientSideDecoration::Update() {
    const bool before = CompositorDraws();
    // The toolkit's thread reads the socket; what it read for this queue
    // waits here until dispatched.
    if (wl_display_dispatch_queue_pending(parts_->display, parts_->queue) < 0)
        return false;
    return CompositorDraws() != before;
}

std::unique_ptr<ClientSideDecoration> ClientSideDecoration::Ask(wl_display* display,
                                                                xdg_toplevel* toplevel,
                                                                std::string* note) {
    const auto fail = [note](const char* why) {
        if (note != nullptr)
            *note = why;
        return nullptr;
    };
    if (display == nullptr || toplevel == nullptr)
        return fail("no Wayland window");
    auto parts = std::make_unique<Parts>();
    parts->display = display;
    parts->queue = wl_display_create_queue(display);
    parts->wrapper = wl_proxy_create_wrapper(display);
    if (parts->queue == nullptr || parts->wrapper == nullptr)
        return fail("no queue of our own on the Wayland connection");
    wl_proxy_set_queue(static_cast<wl_proxy*>(parts->wrapper), parts->queue);
    parts->registry = wl_display_get_registry(static_cast<wl_display*>(parts->wrapper));
    static const wl_registry_listener listener = {
        .global =
            [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
                if (std::string_view(interface) == zxdg_decoration_manager_v1_interface.name)
                    *static_cast<std::uint32_t*>(data) = name;
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry_add_listener(parts->registry, &listener, &parts->managerName);
    if (wl_display_roundtrip_queue(display, parts->queue) < 0)
        return fail("the Wayland compositor did not list its globals");
    if (parts->managerName == 0)
        return fail("the Wayland compositor offers no decoration protocol");
    parts->manager = static_cast<zxdg_decoration_manager_v1*>(wl_registry_bind(
        parts->registry, parts->managerName, &zxdg_decoration_manager_v1_interface, 1));
    // The decoration is made on the manager's queue: ours.
    parts->decoration =
        zxdg_decoration_manager_v1_get_toplevel_decoration(parts->manager, toplevel);
    static const zxdg_toplevel_decoration_v1_listener decorationListener = {
        .configure = [](void* data, zxdg_toplevel_decoration_v1*,
                        std::uint32_t mode) { *static_cast<std::uint32_t*>(data) = mode; },
    };
    zxdg_toplevel_decoration_v1_add_listener(parts->decoration, &decorationListener, &parts->mode);
    zxdg_toplevel_decoration_v1_set_mode(parts->decoration,
                                         ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
    // The compositor answers with a configure of the decoration, which it
    // may send only once it has handled the request (wlroots waits for its
    // idle time): a second roundtrip catches that.
    for (int round = 0; round < 2 && parts->mode == 0; ++round) {
        if (wl_display_roundtrip_queue(display, parts->queue) < 0)
            return fail("the Wayland connection broke");
    }
    return std::unique_ptr<ClientSideDecoration>(new ClientSideDecoration(std::move(parts)));
}

}  // namespace fav
