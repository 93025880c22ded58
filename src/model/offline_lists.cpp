/*
 * Serializes favorite lists and the offline copy's contents to a compact little-endian byte
 * format, and reads them back. Packer appends fixed-width integers and length-prefixed texts;
 * Unpacker reads them in the same order, and once a read runs past the end every later read
 * returns zero or empty, so decoders need to check Ok or AtEnd only where it matters. PackList and
 * UnpackList handle one category's tree and sites. EncodeOfflineLists and DecodeOfflineLists wrap
 * the user, service, save time, tabs, selected tab and each category's packed list around them,
 * and OfflineCategoryList, OfflineFavorites and KeepCategories read and prune that structure.
 */
#include "model/offline_lists.h"

#include <sodium.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "model/node_keys.h"
#include "service/secret_text.h"

namespace fav {
namespace {

// 2 names the service after the user; 1 did not.
constexpr std::uint32_t kContentsVersion = 2;
// Version 1 contents carry no service text; they decode with an empty service.
constexpr std::uint32_t kUnboundContentsVersion = 1;

// Little-endian fields: u32 counts and lengths, i32 indexes, i64 times,
// texts as a length and their bytes.
class Packer final {
public:
    // Holds a reference to out, so the string must outlive the packer; every call appends to its
    // end.
    explicit Packer(std::string& out) : out_(out) {}
    void U8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void U32(std::uint32_t v) {
        // Lowest byte first: 0x01020304 is written as the bytes 04 03 02 01.
        const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                               static_cast<char>((v >> 16) & 0xFF),
                               static_cast<char>((v >> 24) & 0xFF)};
        out_.append(bytes, 4);
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    // The low half goes first, so an i64 is eight little-endian bytes; Unpacker::I64 reads the
    // halves in the same order.
    void I64(std::int64_t v) {
        const auto u = static_cast<std::uint64_t>(v);
        U32(static_cast<std::uint32_t>(u & 0xFFFFFFFFu));
        U32(static_cast<std::uint32_t>(u >> 32));
    }
    void Text(std::string_view text) {
        // The length comes first, then the raw bytes with no terminator; an empty text is four
        // zero bytes.
        U32(static_cast<std::uint32_t>(text.size()));
        out_.append(text);
    }

private:
    std::string& out_;
};

// Reads what Packer wrote; every read checks what is left, and a failed
// read leaves the reader failed for good.
class Unpacker final {
public:
    explicit Unpacker(std::string_view in) : in_(in) {}
    bool Ok() const { return ok_; }
    // Requires ok_, so a failed reader never counts as having read everything.
    bool AtEnd() const { return ok_ && at_ == in_.size(); }
    std::size_t Left() const { return ok_ ? in_.size() - at_ : 0; }

    std::uint8_t U8() {
        if (!Need(1))
            return 0;
        return static_cast<std::uint8_t>(in_[at_++]);
    }
    std::uint32_t U32() {
        if (!Need(4))
            return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t{static_cast<unsigned char>(in_[at_++])} << (8 * i);
        return v;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::int64_t I64() {
        const std::uint64_t low = U32();
        const std::uint64_t high = U32();
        return static_cast<std::int64_t>(low | (high << 32));
    }
    std::string_view Text() {
        const std::uint32_t length = U32();
        // The text is a view into the input, valid only while those bytes live.
        if (!Need(length))
            return {};
        const std::string_view text = in_.substr(at_, length);
        at_ += length;
        return text;
    }
    // A count of entries each at least `entryBytes` long: more than what is
    // left could hold fails, so no count reserves memory the bytes lack.
    std::uint32_t Count(std::size_t entryBytes) {
        const std::uint32_t count = U32();
        // With 100 bytes left and entries of at least 28 bytes, any count above 3 fails.
        if (ok_ && count > Left() / entryBytes)
            ok_ = false;
        return ok_ ? count : 0;
    }

private:
    bool Need(std::size_t bytes) {
        // at_ never passes in_.size(), so the subtraction does not wrap.
        if (!ok_ || in_.size() - at_ < bytes)
            ok_ = false;
        return ok_;
    }

    std::string_view in_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The smallest encoded entry, for Count: a node is three length prefixes and two bytes, a site two
// i32s and five length prefixes, a tab two length prefixes, a list an i32 and one length prefix.
constexpr std::size_t kNodeBytes = 4 * 3 + 2;  // three empty texts, image, open
constexpr std::size_t kSiteBytes = 4 * 2 + 4 * 5;
constexpr std::size_t kTabBytes = 4 * 2;
constexpr std::size_t kListBytes = 4 + 4;

}  // namespace

// The packed lists carry each site's login and password texts, so they are wiped before the map
// frees them.
OfflineLists::~OfflineLists() {
    for (auto& [category, packed] : lists)
        WipeText(packed);
}

std::string PackList(const FavoriteTree& tree, const SiteInfos& sites) {
    std::string out;
    // Room for ordinary names and addresses at once: the packing runs on the
    // window's thread, where growing a large text step by step shows.
    out.reserve(tree.size() * 64 + static_cast<std::size_t>(sites.Count()) * 128);
    Packer pack(out);
    // The root is every tree's own and not written.
    pack.U32(static_cast<std::uint32_t>(tree.size() - 1));
    // Starts at 1 to skip the root in slot 0; each node names its parent by key rather than by
    // position.
    for (std::size_t i = 1; i < tree.nodes().size(); ++i) {
        const TreeNode& node = tree.nodes()[i];
        pack.Text(node.key);
        pack.Text(node.parentKey);
        pack.Text(node.text);
        pack.U8(static_cast<std::uint8_t>(node.image));
        pack.U8(node.expanded ? 1 : 0);
    }
    // Each site is written with its own idx and its folder's idx, the only numbers a list keeps.
    pack.U32(static_cast<std::uint32_t>(sites.Count()));
    for (const SiteInfos::Record& site : sites) {
        pack.I32(site->idx);
        pack.I32(site->folder_idx);
        pack.Text(site->sitename);
        pack.Text(site->url);
        pack.Text(site->keyword);
        pack.Text(site->loginid);
        pack.Text(site->loginpwd);
    }
    return out;
}

std::optional<FavoriteList> UnpackList(std::string_view packed) {
    Unpacker in(packed);
    FavoriteList list;
    list.framed = true;
    const std::uint32_t nodes = in.Count(kNodeBytes);
    // One more than the packed nodes leaves room for the tree's own root.
    list.tree.Reserve(nodes + 1);
    for (std::uint32_t i = 0; i < nodes && in.Ok(); ++i) {
        TreeNode node;
        node.key = in.Text();
        node.parentKey = in.Text();
        node.text = in.Text();
        const std::uint8_t image = in.U8();
        node.expanded = in.U8() != 0;
        if (image < static_cast<int>(NodeImage::Site) ||
            image > static_cast<int>(NodeImage::ClosedFolder))
            return std::nullopt;
        node.image = static_cast<NodeImage>(image);
        // A tree that was shown appends again node by node.
        if (in.Ok() && !list.tree.Append(std::move(node)))
            return std::nullopt;
    }
    auto sites = std::make_shared<SiteInfos>();
    const std::uint32_t siteCount = in.Count(kSiteBytes);
    sites->Reserve(siteCount);
    for (std::uint32_t i = 0; i < siteCount && in.Ok(); ++i) {
        auto site = std::make_shared<siteinfo>();
        site->idx = in.I32();
        site->folder_idx = in.I32();
        site->sitename = in.Text();
        site->url = in.Text();
        site->keyword = in.Text();
        site->loginid = in.Text();
        site->loginpwd = in.Text();
        // A site whose fields ran out is not inserted; the failure then shows at the AtEnd check.
        // Sites are keyed by SiteKey of their idx, so idx 42 goes in as "site42".
        if (in.Ok()) {
            std::string key = SiteKey(site->idx);
            sites->Insert(std::move(key), std::move(site));
        }
    }
    // Trailing bytes, or any read that failed, make the whole list invalid.
    if (!in.AtEnd())
        return std::nullopt;
    list.sites = std::move(sites);
    return list;
}

std::string EncodeOfflineLists(const OfflineLists& lists) {
    // The reserved size is an estimate: fixed fields plus each packed list with its i32 and
    // length; tab texts may still grow the string.
    std::size_t size = 64 + lists.userId.size() + lists.service.size();
    for (const auto& [category, packed] : lists.lists)
        size += packed.size() + kListBytes;
    std::string out;
    out.reserve(size);
    Packer pack(out);
    // The field order here must match DecodeOfflineLists read for read.
    pack.U32(kContentsVersion);
    pack.Text(lists.userId);
    pack.Text(lists.service);
    pack.I64(lists.savedAt);
    pack.U32(static_cast<std::uint32_t>(lists.tabs.size()));
    for (const CategoryTab& tab : lists.tabs) {
        pack.Text(tab.key);
        pack.Text(tab.caption);
    }
    pack.Text(lists.selectedKey);
    pack.U32(static_cast<std::uint32_t>(lists.lists.size()));
    for (const auto& [category, packed] : lists.lists) {
        pack.I32(category);
        pack.Text(packed);
    }
    return out;
}

std::optional<OfflineLists> DecodeOfflineLists(std::string_view text) {
    Unpacker in(text);
    const std::uint32_t version = in.U32();
    if (version != kContentsVersion && version != kUnboundContentsVersion)
        return std::nullopt;
    OfflineLists lists;
    lists.userId = in.Text();
    // Only version 2 carries a service; version 1 leaves it empty.
    if (version == kContentsVersion)
        lists.service = in.Text();
    lists.savedAt = in.I64();
    const std::uint32_t tabs = in.Count(kTabBytes);
    for (std::uint32_t i = 0; i < tabs && in.Ok(); ++i) {
        CategoryTab tab;
        tab.key = in.Text();
        tab.caption = in.Text();
        lists.tabs.push_back(std::move(tab));
    }
    lists.selectedKey = in.Text();
    const std::uint32_t count = in.Count(kListBytes);
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i) {
        const std::int32_t category = in.I32();
        const std::string_view packed = in.Text();
        // Each packed list is unpacked here only to check it, and one that fails refuses the whole
        // copy; a category that appears twice keeps its last text.
        if (in.Ok() && !UnpackList(packed))
            return std::nullopt;
        lists.lists[category] = std::string(packed);
    }
    if (!in.AtEnd())
        return std::nullopt;
    return lists;
}

CategoryList OfflineCategoryList(const OfflineLists& lists, std::int32_t select) {
    CategoryList shown;
    // No tabs at all is reported as NoCount rather than as an empty complete list.
    shown.status = lists.tabs.empty() ? CategoryListStatus::NoCount : CategoryListStatus::Complete;
    shown.tabs = lists.tabs;
    const auto has = [&lists](const std::string& key) {
        return std::any_of(lists.tabs.begin(), lists.tabs.end(),
                           [&key](const CategoryTab& tab) { return tab.key == key; });
    };
    // The requested category wins when it is among the tabs, then the stored selection, then the
    // first tab: with tabs "cat3", "cat5", select 5 gives "cat5", while select 9 with a stored
    // "cat3" gives "cat3".
    if (select != 0 && has(CategoryKey(select)))
        shown.selectedKey = CategoryKey(select);
    else if (has(lists.selectedKey))
        shown.selectedKey = lists.selectedKey;
    else if (!lists.tabs.empty())
        shown.selectedKey = lists.tabs.front().key;
    return shown;
}

std::optional<FavoriteList> OfflineFavorites(const OfflineLists& lists, std::int32_t category) {
    const auto found = lists.lists.find(category);
    if (found == lists.lists.end())
        return std::nullopt;
    // nullopt both when no list is kept for the category and when its bytes do not unpack.
    return UnpackList(found->second);
}

void KeepCategories(OfflineLists& lists, const CategoryList& shown) {
    lists.tabs = shown.tabs;
    lists.selectedKey = shown.selectedKey;
    // Drops every kept list whose category no longer has a tab: with lists for 3 and 7 and only
    // "cat3" shown, list 7 goes.
    for (auto it = lists.lists.begin(); it != lists.lists.end();) {
        const std::string key = CategoryKey(it->first);
        const bool listed = std::any_of(shown.tabs.begin(), shown.tabs.end(),
                                        [&key](const CategoryTab& tab) { return tab.key == key; });
        if (listed) {
            ++it;
        } else {
            // Wiped before the erase, since the packed text holds site logins and passwords.
            WipeText(it->second);
            it = lists.lists.erase(it);
        }
    }
}

}  // namespace fav
