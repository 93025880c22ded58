#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/site_info.h"
#include "model/site_infos.h"
#include "model/string_hash.h"

namespace fav {

inline constexpr std::string_view kClipboardFolder = "F";
inline constexpr std::string_view kClipboardSite = "S";

// One copied item of the program's own clipboard.
struct clipboard {
    std::string key;         // the copied node's key, "fld…" or "site…"
    std::string parent_key;  // the key of the node it goes under; "" for the copied node itself
    // A site's texts as they were when it was copied.
    std::shared_ptr<fav::siteinfo> siteinfo;
    std::string item_name;  // the folder's label or the site's sitename
    std::string item_type;  // kClipboardFolder, kClipboardSite, or "" for a site with no record
};

// The copied items keyed by their node keys, in the order they were copied:
// each folder before everything below it.
class Clipboards final {
public:
    using Record = std::shared_ptr<clipboard>;

    // A new empty record under sKey. When sKey is taken the record is returned
    // but not stored, so the first record under a key wins.
    Record Add(std::string_view sKey);
    // Null when there is none; positions count from 1.
    Record Item(std::string_view key) const;
    Record Item(std::int32_t position) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(records_.size()); }
    // Unknown keys are ignored.
    void Remove(std::string_view key);

    std::vector<Record>::const_iterator begin() const { return records_.begin(); }
    std::vector<Record>::const_iterator end() const { return records_.end(); }

private:
    std::vector<Record> records_;
    StringMap<std::size_t> positionByKey_;
};

// Records one node of a copy walk under `parentKey`: a folder with its label,
// a site with a copy of its SiteList record (left empty when `sites` has no
// record for it); the root and any other key add nothing.
void AddCopiedNode(Clipboards& clipboards, const SiteInfos* sites, std::string_view key,
                   std::string_view text, std::string_view parentKey);

}  // namespace fav
