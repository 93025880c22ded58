#include "platform_core/wayland_activation_token.h"

#include <wayland-client.h>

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
    std::optional<std::string> token;
    static const xdg_activation_token_v1_listener listener = {
        .done =
            [](void* data, xdg_activation_token_v1*, const char* text) {
                *static_cast<std::optional<std::string>*>(data) = std::string(text);
            },
    };
    xdg_activation_token_v1_add_listener(request, &listener, &token);
    if (!appId.empty())
        xdg_activation_token_v1_set_app_id(request, appId.c_str());
    xdg_activation_token_v1_commit(request);
    // The token comes as an event of its own, before the answer to a sync
    // sent after the commit.
    if (!connection->Roundtrip(timeout) && !token.has_value() && note != nullptr)
        *note = "the Wayland compositor gave no activation token";
    xdg_activation_token_v1_destroy(request);
    xdg_activation_v1_destroy(activation);
    wl_display_flush(connection->Display());
    if (token.has_value() && token->empty())
        token.reset();
    return token;
}

}  // namespace fav
