#include "model/clipboard_paste.h"

#include <exception>

#include "model/node_keys.h"
#include "model/site_editor_rules.h"
#include "service/request_wrappers.h"

namespace fav {

std::string PasteTargetKey(std::string_view selectedKey, std::string_view siteParentKey) {
    if (selectedKey.starts_with(kFolderKeyPrefix))
        return std::string(selectedKey);
    if (selectedKey.starts_with(kSiteKeyPrefix))
        return siteParentKey.empty() ? std::string(kRootKey) : std::string(siteParentKey);
    if (selectedKey.empty())
        return {};
    return std::string(kRootKey);
}

PasteCount PasteClipboards(const ServiceClient& service, const Clipboards& clipboards,
                           std::int32_t category, const std::string& targetKey,
                           std::shared_ptr<SiteInfos>& sites,
                           const std::function<void(const PastedItem&)>& shown) {
    PasteCount count;
    if (clipboards.Count() == 0 || targetKey.empty())
        return count;
    // The new parent of every copied folder's children, by the copied
    // folder's key. Kept here and not written into the records, so that a
    // second paste starts again from the copied structure instead of
    // sending the children into the folders of the first paste.
    StringMap<std::string> newParentKey;
    bool first = true;
    for (const Clipboards::Record& record : clipboards) {
        std::string parentKey = record->parent_key;
        if (first) {
            parentKey = targetKey;
            first = false;
        } else if (const auto moved = newParentKey.find(parentKey); moved != newParentKey.end()) {
            parentKey = moved->second;
        }
        const std::int32_t parent =
            parentKey.starts_with(kFolderKeyPrefix) ? IndexFromKey(parentKey) : 0;

        if (record->item_type == kClipboardFolder) {
            std::string name = record->item_name;
            const std::int32_t idx = AddFolderNamed(service, category, parent, name);
            // A folder the service refused sends its children to the top
            // level rather than losing them.
            newParentKey[record->key] = FolderKey(idx);
            if (idx > 0) {
                ++count.added;
                shown(PastedItem{parent, idx, name, true, NodeImage::OpenFolder});
            } else {
                ++count.failed;
            }
        } else if (record->item_type == kClipboardSite && record->siteinfo) {
            const siteinfo& site = *record->siteinfo;
            const SiteTexts texts{site.url, site.keyword, site.sitename, site.loginid,
                                  site.loginpwd};
            std::int32_t idx = 0;
            try {
                idx = AddSite(service, category, parent, EncipherSite(texts));
            } catch (const std::exception&) {
                idx = 0;  // a text the cipher refused: this site is skipped like a refused add
            }
            if (idx > 0) {
                ++count.added;
                if (!sites)
                    sites = std::make_shared<SiteInfos>();
                RecordSavedSite(*sites, idx, parent, texts);
                shown(PastedItem{parent, idx, site.sitename, false,
                                 SiteImageFor(site.loginid, site.loginpwd)});
            } else {
                ++count.failed;
            }
        }
    }
    return count;
}

}  // namespace fav
