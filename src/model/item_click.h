#pragma once

#include <string>
#include <string_view>

#include "model/site_infos.h"

namespace fav {

// What ItemClick shows for the node with `key`.
enum class GoButton {
    Unchanged,  // no node: the go button stays as it was
    Connect,    // tag "접속", the open picture
    Login,      // tag "로그인", the login picture
};
inline constexpr std::string_view kGoTagConnect = "접속";
inline constexpr std::string_view kGoTagLogin = "로그인";

struct ItemClickEffect {
    bool updatesUrl = false;  // false for an empty key: only the selection moves
    std::string url;          // the address box's new text
    GoButton goButton = GoButton::Unchanged;
};

// A site's record gives its URL and the go button (login when it has a login
// id); any other key empties the address box and gives the open button back:
// a "로그인" left over an empty box would log in to nothing. `sites` may be
// null.
ItemClickEffect ItemClickEffectFor(std::string_view key, const SiteInfos* sites);

}  // namespace fav
