/*
 * Re-stores a site password just opened from its unbound form, sealed with the session's sealing
 * key and bound to the site's host, then enciphers the site's texts and sends them to the service
 * as an edit. The shown list's record is updated only after the service accepts the edit.
 */
#include "main/seal_upgrade.h"

#include <QWidget>

#include "app/app_context.h"
#include "app/site_protection.h"
#include "main/main_window_parts.h"
#include "model/node_keys.h"
#include "model/site_editor_rules.h"
#include "model/site_list.h"
#include "service/request_wrappers.h"
#include "service/wipe_text.h"
#include "vault/protection_keys.h"
#include "vault/site_seal.h"

namespace fav {

Task<void> StoreInBoundForm(MainWindowParts main, std::int32_t category, siteinfo opened) {
    const std::shared_ptr<const GuardedKey> key = SessionProtectionKeys().Sealing();
    // A sealing key, a saved site (idx at least 1) and a password are all needed; without any of
    // them the plain text is still wiped before returning.
    if (!key || opened.idx < 1 || opened.loginpwd.empty()) {
        WipeText(opened.loginpwd);
        co_return;
    }
    std::string sealed = SealText(*key, SessionSealPlace(opened.url), opened.loginpwd);
    // Wiped as soon as the sealed form exists, so no plain text is held across the await below.
    WipeText(opened.loginpwd);
    SiteCipherTexts texts;
    try {
        texts = EncipherSite(
            SiteTexts{opened.url, opened.keyword, opened.sitename, opened.loginid, sealed});
    } catch (const std::exception& e) {
        qWarning("favorite: a protected password stays in its old form: %s", e.what());
        co_return;
    }
    auto editing = AskService(&main.window, main.context.service,
                              [idx = opened.idx, category, folder = opened.folder_idx,
                               texts](const ServiceClient& service) {
                                  return EditSite(service, idx, category, folder, texts);
                              });
    const bool stored = co_await editing;
    if (!stored) {
        qWarning("favorite: site %d keeps its protected password in the old form", opened.idx);
        co_return;
    }
    // The record takes the new form only if it still holds a sealed password; if it changed to
    // something else meanwhile, it is left alone.
    if (const auto& sites = SiteList()) {
        if (const auto record = sites->item(SiteKey(opened.idx));
            record && IsSealed(record->loginpwd))
            record->loginpwd = std::move(sealed);
    }
}

}  // namespace fav
