/*
 * Maps a clicked key to address-box text and go button; any non-empty key rewrites the box.
 */
#include "model/item_click.h"

namespace fav {

ItemClickEffect ItemClickEffectFor(std::string_view key, const SiteInfos* sites) {
    ItemClickEffect effect;
    if (key.empty())
        return effect;
    effect.updatesUrl = true;
    effect.goButton = GoButton::Connect;
    const SiteInfos::Record record = sites != nullptr ? sites->item(key) : nullptr;
    if (!record)
        return effect;
    effect.url = record->url;
    // Only the login id decides: a site with an empty password still gets the login button.
    effect.goButton = record->loginid.empty() ? GoButton::Connect : GoButton::Login;
    return effect;
}

}  // namespace fav
