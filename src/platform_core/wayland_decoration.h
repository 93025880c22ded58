#pragma once

#include <memory>
#include <string>

struct wl_display;
struct xdg_toplevel;

namespace fav {

// A window that draws its own title band asks the compositor not to draw
// another above it (xdg-decoration, client-side mode). Without the request
// a compositor that decorates by default (sway) puts its title bar over the
// window's own. Bound on a queue of its own of a connection the windows'
// toolkit owns, so the toolkit sees none of it.
//
// The request lives as long as this object, which must go before the
// toplevel does (the protocol forbids a decoration outliving its toplevel),
// so before the toolkit hides or destroys the window.
class ClientSideDecoration final {
public:
    // Null where the compositor offers no decoration protocol (mutter,
    // which never draws one) or the connection fails; `note` says why.
    static std::unique_ptr<ClientSideDecoration> Ask(wl_display* display, xdg_toplevel* toplevel,
                                                     std::string* note);
    ~ClientSideDecoration();
    ClientSideDecoration(const ClientSideDecoration&) = delete;
    ClientSideDecoration& operator=(const ClientSideDecoration&) = delete;

    // Whether the compositor said it draws the title bar all the same (sway
    // does for a tiled window, granting the request to floating ones only):
    // the window then leaves out its own.
    bool CompositorDraws() const;
    // Reads what the compositor said since (it may decide again when it
    // shows the window); true when CompositorDraws() changed.
    bool Update();

private:
    struct Parts;
    explicit ClientSideDecoration(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace fav
