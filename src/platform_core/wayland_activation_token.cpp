/*
 * Asks a Wayland compositor for xdg-activation tokens and uses them to raise a window.
 * RequestActivationToken opens a connection of its own, binds xdg_activation_v1 there, commits one
 * token request and waits one roundtrip for its "done" event. ActivateSurface and
 * RequestActivationTokenFor work on a display the toolkit owns: QueuedActivation binds the same
 * global on a private event queue, so only our own events are dispatched and the toolkit's queue
 * is left alone. Every failure gives false or nullopt and, when `note` is non-null, a sentence
 * saying why.
 */
#include "platform_core/wayland_activation_token.h"

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform_core/wayland_connection.h"
#include "xdg-activation-v1-client-protocol.h"

namespace fav {

// `timeout` only bounds the roundtrip that waits for the token. An empty `appId` is simply not
// sent.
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
    // The listener is static because libwayland keeps its address for as long as the proxy lives.
    // Its data pointer is the local `token`. A null text becomes "", which the check below reads
    // as no token at all.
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
    // The request is destroyed before returning, so no later event can write to `token` once this
    // frame is gone.
    xdg_activation_token_v1_destroy(request);
    xdg_activation_v1_destroy(activation);
    // Flushing sends both destroy requests now, not at some later write on this connection.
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

// These deleters let unique_ptr free the queue and the wrapper with the matching libwayland calls.
struct QueueDeleter {
    void operator()(wl_event_queue* queue) const { wl_event_queue_destroy(queue); }
};
struct WrapperDeleter {
    void operator()(void* proxy) const { wl_proxy_wrapper_destroy(proxy); }
};

// A name of 0 stands for "not announced". The constructor binds only when the registry handler has
// set a non-zero name.
struct ActivationGlobal {
    std::uint32_t name = 0;
};

}  // namespace

namespace {

// The compositor's xdg_activation_v1 bound on a queue of our own of a
// connection the toolkit owns; null when it offers none.
class QueuedActivation final {
public:
    explicit QueuedActivation(wl_display* display)
        : display_(display),
          queue_(wl_display_create_queue(display)),
          wrapper_(wl_proxy_create_wrapper(display)) {
        // The wrapper carries our queue, and the registry created through it inherits that queue.
        // Its global events therefore reach `queue_` and never the toolkit's default queue.
        wl_proxy_set_queue(static_cast<wl_proxy*>(wrapper_.get()), queue_.get());
        registry_ = wl_display_get_registry(static_cast<wl_display*>(wrapper_.get()));
        static const wl_registry_listener listener = {
            .global =
                [](void* data, wl_registry*, std::uint32_t name, const char* interface,
                   std::uint32_t) {
                    // Only the global's name is recorded here. Binding waits until the roundtrip
                    // has finished listing every global, and then asks for version 1.
                    if (std::string_view(interface) == xdg_activation_v1_interface.name)
                        static_cast<ActivationGlobal*>(data)->name = name;
                },
            .global_remove = [](void*, wl_registry*, std::uint32_t) {},
        };
        wl_registry_add_listener(registry_, &listener, &global_);
        // The toolkit's own thread reads the socket too; a roundtrip on our
        // queue still returns once the compositor has listed its globals.
        listed_ = Roundtrip();
        if (listed_ && global_.name != 0) {
            activation_ = static_cast<xdg_activation_v1*>(
                wl_registry_bind(registry_, global_.name, &xdg_activation_v1_interface, 1));
        }
    }
    ~QueuedActivation() {
        if (activation_ != nullptr)
            xdg_activation_v1_destroy(activation_);
        // The registry is destroyed in the body, before the members go: `wrapper_` and then
        // `queue_`, in reverse order of declaration.
        wl_registry_destroy(registry_);
        wl_display_flush(display_);
    }
    QueuedActivation(const QueuedActivation&) = delete;
    QueuedActivation& operator=(const QueuedActivation&) = delete;

    xdg_activation_v1* Get() const { return activation_; }
    // This is false when libwayland reports a connection error, because the roundtrip then returns
    // -1.
    bool Roundtrip() { return wl_display_roundtrip_queue(display_, queue_.get()) >= 0; }
    std::string Missing() const {
        return listed_ ? "the Wayland compositor offers no window activation"
                       : "the Wayland compositor did not list its globals";
    }

private:
    wl_display* display_;
    // `queue_` is declared before `wrapper_`, so it is destroyed after the wrapper and after the
    // registry that use it.
    std::unique_ptr<wl_event_queue, QueueDeleter> queue_;
    std::unique_ptr<void, WrapperDeleter> wrapper_;
    wl_registry* registry_ = nullptr;
    ActivationGlobal global_;
    bool listed_ = false;
    xdg_activation_v1* activation_ = nullptr;
};

}  // namespace

// No reply is awaited. True means only that the activate request was flushed, not that the
// compositor raised the window.
bool ActivateSurface(wl_display* display, wl_surface* surface, const std::string& token,
                     std::string* note) {
    if (display == nullptr || surface == nullptr || token.empty()) {
        if (note != nullptr)
            *note = "no Wayland window or no token";
        return false;
    }
    // Every call binds the global afresh, which costs one roundtrip on the toolkit's connection.
    QueuedActivation activation(display);
    if (activation.Get() == nullptr) {
        if (note != nullptr)
            *note = activation.Missing();
        return false;
    }
    xdg_activation_v1_activate(activation.Get(), token.c_str(), surface);
    return wl_display_flush(display) >= 0;
}

std::optional<std::string> RequestActivationTokenFor(wl_display* display, wl_surface* surface,
                                                     wl_seat* seat, std::uint32_t serial,
                                                     const std::string& appId, std::string* note) {
    if (display == nullptr || surface == nullptr) {
        if (note != nullptr)
            *note = "no Wayland window";
        return std::nullopt;
    }
    QueuedActivation activation(display);
    if (activation.Get() == nullptr) {
        if (note != nullptr)
            *note = activation.Missing();
        return std::nullopt;
    }
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation.Get());
    std::string token;
    static const xdg_activation_token_v1_listener listener = {
        .done =
            [](void* data, xdg_activation_token_v1*, const char* text) {
                *static_cast<std::string*>(data) = text != nullptr ? text : "";
            },
    };
    xdg_activation_token_v1_add_listener(request, &listener, &token);
    // A serial of 0 counts as "no input event", and then the request goes without a seat.
    if (seat != nullptr && serial != 0)
        xdg_activation_token_v1_set_serial(request, serial, seat);
    xdg_activation_token_v1_set_surface(request, surface);
    if (!appId.empty())
        xdg_activation_token_v1_set_app_id(request, appId.c_str());
    xdg_activation_token_v1_commit(request);
    // The token comes before the answer to the roundtrip's sync.
    const bool answered = activation.Roundtrip();
    xdg_activation_token_v1_destroy(request);
    wl_display_flush(display);
    // A broken connection and an empty token each give their own note.
    if (!answered || token.empty()) {
        if (note != nullptr)
            *note = answered ? "the Wayland compositor gave no activation token"
                             : "the Wayland connection broke";
        return std::nullopt;
    }
    return token;
}

}  // namespace fav
