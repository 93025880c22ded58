// The import end to end against favorite-server on loopback: a bookmark file
// read, prepared and sent as the client's requests, then the new category
// listed afresh and compared node for node; and an export read back and
// imported again.

#include <gtest/gtest.h>

#include "exchange/bookmark_html_reader.h"
#include "exchange/export_writers.h"
#include "exchange/favorites_export_tree.h"
#include "exchange/import_requests.h"
#include "exchange/import_run.h"
#include "exchange/url_folder_reader.h"
#include "exchange_test_support.h"
#include "model/clipboard_paste.h"
#include "model/clipboards.h"
#include "model/favorite_list.h"
#include "model/node_keys.h"
#include "server_test_support.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/session_state.h"
#include "service/transport_client.h"

namespace fav {
namespace {

using testing::ScratchFolder;
using testing::TreeLines;

constexpr std::string_view kExport = R"html(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks</H1>
<DL><p>
    <DT><H3>북마크바</H3>
    <DL><p>
        <DT><A HREF="https://www.naver.com/">네이버</A>
        <DT><H3>개발: C/C++</H3>
        <DL><p>
            <DT><A HREF="https://en.cppreference.com/w/?a=1&amp;b=2">C++ "참조" | 문서</A>
            <DT><A HREF="javascript:void(0)">북마클릿</A>
            <DT><H3>빈 폴더</H3>
            <DL><p>
            </DL><p>
        </DL><p>
        <DT><A HREF="https://ko.wikipedia.org/wiki/대한민국">대한민국 - 위키백과</A>
    </DL><p>
    <DT><A HREF="https://www.daum.net/">다음</A>
    <DT><A HREF="data:text/html,hi">데이터</A>
</DL><p>
)html";

class ImportServiceTest : public server::testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        RegisterAndLogin("hong");
    }

    // One request of the session's user, built as the client builds it.
    std::string Request(Op op, const std::vector<std::string>& values) const {
        return HttpGet(BuildRequestUrl(server_->BaseUrl(), op, Session().CurrentUserId, values));
    }
    std::int32_t Added(Op op, const std::vector<std::string>& values) const {
        return IndexFromOkAnswer(Request(op, values));
    }

    // Imports as the import command does, into a new category; returns its
    // index. A window above 0 sends with that many requests in flight.
    std::int32_t Import(const std::vector<Bookmark>& items, const std::string& name,
                        ImportCounts& counts, std::size_t window = 0) const {
        const std::int32_t category = Added(Op::AddCategory, {EncryptText(name)});
        EXPECT_GT(category, 0);
        const std::string cat = std::to_string(category);
        ImportRun run(PrepareImport(items));
        const ImportRequests requests{
            [&](std::int32_t parent, std::string& folderName) {
                return ImportAnswer{Added(Op::FavoriteFolderAdd,
                                          {cat, std::to_string(parent), EncryptText(folderName)}),
                                    false};
            },
            [&](std::int32_t parent, const ImportStep& site) {
                return ImportAnswer{
                    Added(Op::FavoriteSiteAdd, {cat, std::to_string(parent), EncryptText(site.name),
                                                EncryptText(site.url), "", "", ""}),
                    false};
            }};
        if (window > 0) {
            ImportRunOptions options;
            options.window = window;
            run.RunInFlight(requests, options);
        } else {
            while (run.Step(requests)) {
            }
        }
        counts = run.counts();
        return category;
    }

    // A fresh favorite_list of the category, as the exchange's tree.
    std::vector<Bookmark> Listed(std::int32_t category) const {
        const FavoriteList list =
            ParseFavoriteList(Request(Op::FavoriteList, {std::to_string(category)}), false);
        EXPECT_TRUE(list.framed);
        return list.sites ? BookmarksFromFavorites(list.tree, *list.sites)
                          : std::vector<Bookmark>{};
    }
};

const std::vector<std::string> kImported = {
    "[북마크바]",
    "  네이버 <https://www.naver.com/>",
    "  [개발: C/C++]",
    "    C++ \"참조\" | 문서 <https://en.cppreference.com/w/?a=1&b=2>",
    "    [빈 폴더]",
    "  대한민국 - 위키백과 <https://ko.wikipedia.org/wiki/대한민국>",
    "다음 <https://www.daum.net/>",
};

TEST_F(ImportServiceTest, ANewCategoryListsTheSourceTreeNodeForNode) {
    ImportCounts counts;
    const std::int32_t category =
        Import(ParseBookmarkHtml(kExport).items, "가져온 즐겨찾기", counts);
    EXPECT_EQ(counts.foldersAdded, 3);
    EXPECT_EQ(counts.sitesAdded, 4);
    EXPECT_EQ(counts.foldersFailed + counts.sitesFailed, 0);
    EXPECT_EQ(counts.skippedUrls, 2);
    EXPECT_EQ(TreeLines(Listed(category)), kImported);
}

// Many folders with many sites each, sent eight at a time: the service lists
// the same tree, in the same order, as after an import one request at a time.
TEST_F(ImportServiceTest, AnImportInFlightListsTheSameTreeAsOneAtATime) {
    std::vector<Bookmark> items;
    for (int f = 0; f < 6; ++f) {
        Bookmark folder = Bookmark::Folder("폴더 " + std::to_string(f));
        for (int s = 0; s < 12; ++s) {
            const Bookmark site = Bookmark::Site(
                "사이트 " + std::to_string(f) + "-" + std::to_string(s),
                "https://example.com/" + std::to_string(f) + "/" + std::to_string(s));
            folder.children.push_back(site);
            if (s == 5)
                folder.children.push_back(Bookmark::Folder("안쪽 " + std::to_string(f), {site}));
        }
        items.push_back(folder);
    }
    ImportCounts serial, inFlight;
    const std::int32_t one = Import(items, "하나씩", serial);
    const std::int32_t many = Import(items, "여럿씩", inFlight, 8);
    EXPECT_EQ(inFlight.foldersAdded, 12);
    EXPECT_EQ(inFlight.sitesAdded, 78);
    EXPECT_EQ(inFlight.foldersFailed + inFlight.sitesFailed + inFlight.foldersNotSent +
                  inFlight.sitesNotSent,
              0);
    const std::vector<std::string> expected = TreeLines(Listed(one));
    ASSERT_EQ(expected.size(), 90u);
    EXPECT_EQ(TreeLines(Listed(many)), expected);
}

TEST_F(ImportServiceTest, AnExportedCategoryImportsBackTheSame) {
    ImportCounts counts;
    const std::int32_t first = Import(ParseBookmarkHtml(kExport).items, "원본", counts);
    const std::vector<Bookmark> listed = Listed(first);

    ScratchFolder pc;
    ASSERT_TRUE(ExportBookmarkHtml(listed, "원본", pc / "export.html", 1700000000).ok());
    const std::int32_t fromHtml =
        Import(ReadBookmarkHtml(pc / "export.html").items, "HTML에서", counts);
    EXPECT_EQ(TreeLines(Listed(fromHtml)), kImported);

    // Shortcut folders keep no order: the reader lists folders first, by name;
    // only their file names had to give up ":", "/", quotes and "|".
    ASSERT_TRUE(ExportUrlFolder(listed, pc / "VANTIK Favorite", false).ok());
    const std::int32_t fromUrls =
        Import(ReadUrlFolder(pc / "VANTIK Favorite").items, "폴더에서", counts);
    EXPECT_EQ(TreeLines(Listed(fromUrls)),
              (std::vector<std::string>{
                  "[북마크바]",
                  "  [개발_ C_C++]",
                  "    [빈 폴더]",
                  "    C++ _참조_ _ 문서 <https://en.cppreference.com/w/?a=1&b=2>",
                  "  네이버 <https://www.naver.com/>",
                  "  대한민국 - 위키백과 <https://ko.wikipedia.org/wiki/대한민국>",
                  "다음 <https://www.daum.net/>",
              }));
}

// Folders of one name side by side, nested folders and many sites: enough
// for several bulks of a few entries each.
std::vector<Bookmark> ManyFolders() {
    std::vector<Bookmark> items;
    for (int f = 0; f < 4; ++f) {
        Bookmark folder = Bookmark::Folder(f < 2 ? "같은 이름" : "폴더 " + std::to_string(f));
        for (int s = 0; s < 9; ++s) {
            const Bookmark site = Bookmark::Site(
                "사이트 " + std::to_string(f) + "-" + std::to_string(s),
                "https://example.com/" + std::to_string(f) + "/" + std::to_string(s));
            folder.children.push_back(site);
            if (s == 3) {
                folder.children.push_back(Bookmark::Folder("안쪽", {site}));
                folder.children.push_back(Bookmark::Folder("안쪽", {}));
            }
        }
        items.push_back(folder);
    }
    items.push_back(Bookmark::Site("맨 끝", "https://example.com/end"));
    return items;
}

// One add at a time through the command's own requests (folder names made
// free as the command makes them), for the tree to compare with.
void ImportedOneByOne(const ServiceClient& client, std::int32_t category,
                      const std::vector<Bookmark>& items, int& stored) {
    ImportRun run(PrepareImport(items));
    const ImportRequests requests = ServiceImportRequests(client, category);
    while (run.Step(requests)) {
    }
    stored = run.counts().foldersAdded + run.counts().sitesAdded;
}

// The import in bulk, as the import command sends it to a service that
// offers the bulk, bulks of `perBulk` entries at most.
class BulkImportTest : public ImportServiceTest {
protected:
    std::int32_t ImportInBulk(const std::vector<Bookmark>& items, const std::string& name,
                              ImportRun& run, std::size_t perBulk,
                              const CancelToken* cancel = nullptr) const {
        const std::int32_t category = Added(Op::AddCategory, {EncryptText(name)});
        EXPECT_GT(category, 0);
        const ServiceClient client = TransportServiceClient(server_->BaseUrl());
        const std::optional<BulkOffer> offer = client.AskBulkOffer();
        EXPECT_TRUE(offer.has_value());
        if (!offer)
            return category;
        ImportRunOptions options;
        options.bulkItems = perBulk;
        options.cancel = cancel;
        options.progress = [&](const BulkProgress& progress) {
            progresses.push_back(progress.finished);
            if (cancel != nullptr && progress.finished == 2 * perBulk)
                const_cast<CancelToken*>(cancel)->Cancel();
        };
        run.RunInBulks(ServiceImportBulkRequests(client, category), *offer, options);
        return category;
    }
    mutable std::vector<std::size_t> progresses;
};

TEST_F(BulkImportTest, ABulkImportListsTheSameTreeAsOneAtATime) {
    const std::int32_t one = Added(Op::AddCategory, {EncryptText("하나씩")});
    int stored = 0;
    ImportedOneByOne(TransportServiceClient(server_->BaseUrl()), one, ManyFolders(), stored);
    ImportRun run(PrepareImport(ManyFolders()));
    const std::int32_t bulk = ImportInBulk(ManyFolders(), "한꺼번에", run, 7);
    const ImportCounts& counts = run.counts();
    EXPECT_EQ(counts.foldersAdded + counts.sitesAdded, stored);
    EXPECT_EQ(
        counts.foldersFailed + counts.sitesFailed + counts.foldersNotSent + counts.sitesNotSent, 0);
    // Progress tells every step once.
    ASSERT_EQ(progresses.size(), run.total());
    EXPECT_EQ(progresses.back(), run.total());
    const std::vector<std::string> expected = TreeLines(Listed(one));
    ASSERT_EQ(expected.size(), 53u);
    EXPECT_EQ(TreeLines(Listed(bulk)), expected);
}

TEST_F(BulkImportTest, ACancelStopsBetweenBulksAndWhatWasSentStays) {
    CancelToken cancel;
    ImportRun run(PrepareImport(ManyFolders()));
    const std::int32_t category = ImportInBulk(ManyFolders(), "취소", run, 10, &cancel);
    EXPECT_TRUE(run.cancelled());
    EXPECT_FALSE(run.connectionLost());
    // Two bulks of ten went; the cancel came after the second.
    const ImportCounts& counts = run.counts();
    EXPECT_EQ(counts.foldersAdded + counts.sitesAdded, 20);
    EXPECT_EQ(static_cast<std::size_t>(counts.foldersNotSent + counts.sitesNotSent),
              run.total() - 20);
    EXPECT_EQ(run.failures().size(), run.total() - 20) << "each step not sent is named";
    EXPECT_EQ(TreeLines(Listed(category)).size(), 20u);
}

// A copied tree of folders of one name side by side, with sites.
Clipboards CopiedTree() {
    SiteInfos list;
    Clipboards clipboards;
    AddCopiedNode(clipboards, &list, "fld1", "여행", "");
    int key = 2;
    for (int f = 0; f < 3; ++f) {
        const std::string folderKey = "fld" + std::to_string(key++);
        AddCopiedNode(clipboards, &list, folderKey, f < 2 ? "같은 폴더" : "다른 폴더", "fld1");
        for (int s = 0; s < 4; ++s) {
            const std::string siteKey = "site" + std::to_string(key++);
            auto site = list.Add(siteKey);
            site->sitename = "사이트" + std::to_string(f) + "-" + std::to_string(s);
            site->url = "http://site" + std::to_string(s) + ".example/";
            site->loginid = "id" + std::to_string(s);
            AddCopiedNode(clipboards, &list, siteKey, "", folderKey);
        }
    }
    return clipboards;
}

TEST_F(BulkImportTest, APasteInBulksStoresWhatAPasteOneByOneStores) {
    const ServiceClient client = TransportServiceClient(server_->BaseUrl());
    const std::optional<BulkOffer> offer = client.AskBulkOffer();
    ASSERT_TRUE(offer.has_value());
    const Clipboards copied = CopiedTree();
    const std::int32_t one = Added(Op::AddCategory, {EncryptText("하나씩")});
    const std::int32_t bulk = Added(Op::AddCategory, {EncryptText("한꺼번에")});
    // Pasted twice into the top level, so the second paste's folder takes
    // the next free name there.
    for (int twice = 0; twice < 2; ++twice) {
        const PasteResult single =
            PasteInFlight(client, copied, one, std::string(kRootKey), PasteOptions{});
        EXPECT_EQ(single.count.failed, 0);
        PasteOptions options;
        options.bulkItems = 4;
        std::vector<PasteItemOutcome> told;
        options.itemFinished = [&](const PasteItemOutcome& item) { told.push_back(item); };
        const PasteResult inBulks =
            PasteInBulks(client, copied, bulk, std::string(kRootKey), *offer, options);
        EXPECT_EQ(inBulks.count.added, single.count.added);
        EXPECT_EQ(inBulks.count.failed, 0);
        ASSERT_EQ(told.size(), static_cast<std::size_t>(copied.Count()));
        // Each item as stored, under its folder's new index.
        for (std::size_t i = 0; i < told.size(); ++i) {
            EXPECT_EQ(told[i].item.name, single.items[i].item.name) << i;
            EXPECT_GT(told[i].item.idx, 0);
        }
        EXPECT_EQ(told[1].item.parent, told[0].item.idx);
    }
    EXPECT_EQ(TreeLines(Listed(bulk)), TreeLines(Listed(one)));
}

// A service that offers no bulk: the import learns it from its answers and
// sends an add per item, as before, with the same tree.
class OlderServiceImportTest : public ImportServiceTest {
protected:
    void Configure(server::FrontConfig& config) override { config.service.bulk = {0, 0}; }
};

TEST_F(OlderServiceImportTest, NoOfferMeansOneAddPerItemAndTheSameTree) {
    const ServiceClient client = TransportServiceClient(server_->BaseUrl());
    EXPECT_FALSE(client.AskBulkOffer().has_value());
    // A bulk sent all the same is refused and stores nothing.
    const std::int32_t one = Added(Op::AddCategory, {EncryptText("하나씩")});
    EXPECT_EQ(client.CallBulkAdd(one, "F,0," + EncryptText("x") + "\n").text.rfind("ERROR", 0), 0u);

    int stored = 0;
    ImportedOneByOne(client, one, ManyFolders(), stored);
    const std::int32_t category = Added(Op::AddCategory, {EncryptText("여럿씩")});
    ImportRun run(PrepareImport(ManyFolders()));
    ImportRunOptions options;
    options.window = 16;
    run.RunInFlight(ServiceImportRequests(client, category), options);
    EXPECT_EQ(run.counts().foldersAdded + run.counts().sitesAdded, stored);
    EXPECT_EQ(TreeLines(Listed(category)), TreeLines(Listed(one)));
}

}  // namespace
}  // namespace fav
