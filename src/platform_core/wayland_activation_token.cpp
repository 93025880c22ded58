#include "platform_core/wayland_activation_token.h"

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform_core/wayland_connection.h"
#include "xdg-activation-v1-client-protocol.h"

namespace fav {

std::optional<std::string> RequestActivationToken(const char* displayName, const std::string& appId,
                                                  std::chrono::milliseconds timeout,
                                                  std::string* note) {
    auto connection = WaylandConnection::Open(displayName, note);
    if (connection == nullptr)
        return std::nullopt;
    if (!connection->Offers(xdg_activation_v1_interface.name)) {
        if (note != nullptr)
            *note = "the Wayland compositor offers no window activation";
        return std::nullopt;
    }
    auto* activation =
        static_cast<xdg_activation_v1*>(connection->Bind(&xdg_activation_v1_interface));
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation);
    std::string token;
    static const xdg_activation_token_v1_listener listener = {
        .done =
            [](void* data, xdg_activation_token_v1*, const char* text) {
                *static_cast<std::string*>(data) = text != nullptr ? text : "";
            },
    };
    xdg_activation_token_v1_add_listener(request, &listener, &token);
    if (!appId.empty())
        xdg_activation_token_v1_set_app_id(request, appId.c_str());
    xdg_activation_token_v1_commit(request);
    // The token comes as an event of its own, before the answer to a sync
    // sent after the commit.
    connection->Roundtrip(timeout);
    xdg_activation_token_v1_destroy(request);
    xdg_activation_v1_destroy(activation);
    wl_display_flush(connection->Display());
    if (token.empty()) {
        if (note != nullptr)
            *note = "the Wayland compositor gave no activation token";
        return std::nullopt;
    }
    return token;
}

}  // namespace fav

namespace fav {
namespace {

struct QueueDeleter {
    void operator()(wl_event_queue* queue) const { wl_event_queue_destroy(queue); }
};
struct WrapperDeleter {
    void operator()(void* proxy) const { wl_proxy_wrapper_destroy(proxy); }
};

struct ActivationGlobal {
    std::uint32_t name = 0;
};

}  // namespace

bool ActivateSurface(wl_display* display, wl_surface* surface, const std::string& token,
                     std::string* note) {
    if (display == nullptr || surface == nullptr || token.empty()) {
        if (note != nullptr)
            *note = "no Wayland window or no token";
        return false;
    }
    std::unique_ptr<wl_event_queue, QueueDeleter> queue(wl_display_create_queue(display));
    std::unique_ptr<void, WrapperDeleter> wrapper(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(static_cast<wl_proxy*>(wrapper.get()), queue.get());
    wl_registry* registry = wl_display_get_registry(static_cast<wl_display*>(wrapper.get()));
    ActivationGlobal global;
    static const wl_registry_listener listener = {
        .global =
            [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
                if (std::string_view(interface) == xdg_activation_v1_interface.name)
                    static_cast<ActivationGlobal*>(data)->name = name;
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, &global);
    // The toolkit's own thread reads the socket too; a roundtrip on our queue
    // still returns once the compositor has listed its globals.
    const bool listed = wl_display_roundtrip_queue(display, queue.get()) >= 0;
    bool sent = false;
    if (listed && global.name != 0) {
        auto* activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, global.name, &xdg_activation_v1_interface, 1));
        xdg_activation_v1_activate(activation, token.c_str(), surface);
        xdg_activation_v1_destroy(activation);
        sent = wl_display_flush(display) >= 0;
    } else if (note != nullptr) {
        *note = listed ? "the Wayland compositor offers no window activation"
                       : "the Wayland compositor did not list its globals";
    }
    wl_registry_destroy(registry);
    return sent;
}

}  // namespace fav
