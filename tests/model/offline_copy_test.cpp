// The sealed local copy: its seal refuses a wrong password and every kind of
// damage without crashing, its contents come back as they were shown, and
// the session's keeper writes it privately, keeps earlier categories and
// obeys the size bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "model/category_list.h"
#include "model/node_keys.h"
#include "model/offline_copy.h"
#include "model/offline_lists.h"
#include "model/session_secrets.h"
#include "vault/copy_seal.h"

namespace fav {
namespace {

namespace fs = std::filesystem;

// The password mixes ASCII with Hangul, so key derivation gets multi-byte UTF-8 input and not only
// ASCII.
constexpr std::string_view kPassword = "correct horse 비밀";
constexpr std::string_view kService = "http://127.0.0.1:8480/";

// Owns a fresh temporary folder for one test and removes it with everything inside when the test
// ends, so keepers of different tests never see each other's copies.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is held in a
        // writable string and passed through data().
        std::string pattern = (fs::temp_directory_path() / "offline-copy-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        // Errors go into the error_code so the destructor never throws, even when a test leaves a
        // FIFO, a link or a folder behind.
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads every byte; a missing file yields an empty string rather than an error.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& file, std::string_view bytes) {
    // Truncates before writing, so a shorter content fully replaces the old file, as the half-file
    // step of DamagedFileOnDiskIsRefusedNotShown needs.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A category with a folder, a site inside it with a login and one at the top.
struct ShownList {
    FavoriteTree tree;
    SiteInfos sites;
};

// Keys, indexes and parents agree: "site11" has idx 11 and folder_idx 7 under "fld7", while
// "site12" sits under "root" with no folder index set. The login password is stored as given, so
// the caller decides whether it is already sealed.
ShownList MakeList(std::string_view siteName, std::string_view password) {
    ShownList shown;
    shown.tree.Append(TreeNode{"fld7", "root", "업무", NodeImage::ClosedFolder, false});
    shown.tree.Append(TreeNode{"site11", "fld7", std::string(siteName), NodeImage::SiteWithLogin});
    shown.tree.Append(TreeNode{"site12", "root", "뉴스", NodeImage::Site});
    auto first = shown.sites.Add("site11");
    first->idx = 11;
    first->folder_idx = 7;
    first->sitename = siteName;
    first->url = "https://mail.example.org/";
    first->keyword = "메일";
    first->loginid = "kim";
    first->loginpwd = password;
    auto second = shown.sites.Add("site12");
    second->idx = 12;
    second->sitename = "뉴스";
    second->url = "http://news.example.org/";
    return shown;
}

// Builds a complete category list with tabs in the given order; the selected key is not checked
// against the tabs.
CategoryList Tabs(std::vector<std::pair<std::string, std::string>> tabs, std::string selected) {
    CategoryList list;
    list.status = CategoryListStatus::Complete;
    for (auto& [key, caption] : tabs)
        list.tabs.push_back(CategoryTab{key, caption});
    list.selectedKey = std::move(selected);
    return list;
}

// One user, one bound service, a fixed save time and a single packed list under category 1; the
// tabs name "cat1" and "cat2", but only category 1 holds a list.
OfflineLists SampleLists() {
    OfflineLists lists;
    lists.userId = "kim";
    lists.service = CopyServiceBinding(kService);
    lists.savedAt = 1'700'000'000;
    lists.tabs = {{"cat1", "즐겨찾기"}, {"cat2", "업무"}};
    lists.selectedKey = "cat1";
    const ShownList shown = MakeList("메일", "~fp1~sealed-under-protection");
    lists.lists[1] = PackList(shown.tree, shown.sites);
    return lists;
}

// Round trip of one list: every tree node field comes back in the same order, and the site fields
// survive, including a password kept in its already sealed form.
TEST(OfflineLists, PackedListComesBackAsShown) {
    const ShownList shown = MakeList("메일", "~fp1~sealed-under-protection");
    const std::optional<FavoriteList> back = UnpackList(PackList(shown.tree, shown.sites));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->framed);
    ASSERT_EQ(back->tree.size(), shown.tree.size());
    for (std::size_t i = 0; i < shown.tree.size(); ++i) {
        const TreeNode& a = shown.tree.nodes()[i];
        const TreeNode& b = back->tree.nodes()[i];
        EXPECT_EQ(a.key, b.key);
        EXPECT_EQ(a.parentKey, b.parentKey);
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.image, b.image);
        EXPECT_EQ(a.expanded, b.expanded);
    }
    ASSERT_TRUE(back->sites);
    ASSERT_EQ(back->sites->Count(), 2);
    const auto site = back->sites->item("site11");
    ASSERT_TRUE(site);
    EXPECT_EQ(site->folder_idx, 7);
    EXPECT_EQ(site->url, "https://mail.example.org/");
    EXPECT_EQ(site->keyword, "메일");
    EXPECT_EQ(site->loginid, "kim");
    // A password under the protection password stays in its sealed form.
    EXPECT_EQ(site->loginpwd, "~fp1~sealed-under-protection");
}

TEST(OfflineLists, EveryCutOfTheContentsIsRefused) {
    const std::string whole = EncodeOfflineLists(SampleLists());
    ASSERT_TRUE(DecodeOfflineLists(whole));
    // Every proper prefix, from empty to one byte short, plus one extra trailing byte, must be
    // refused, so the decoder has to notice a short or overlong input at each field boundary.
    for (std::size_t length = 0; length < whole.size(); ++length)
        EXPECT_FALSE(DecodeOfflineLists(std::string_view(whole).substr(0, length))) << length;
    EXPECT_FALSE(DecodeOfflineLists(whole + "x"));
}

TEST(OfflineLists, HugeCountsAreRefusedWithoutReservingMemory) {
    std::string contents = EncodeOfflineLists(SampleLists());
    // The tab count sits after the version, the id, the service and the time.
    const std::size_t tabCountAt = 4 + 4 + 3 + 4 + CopyServiceBinding(kService).size() + 8;
    // Four 0xFF bytes make a tab count of 4294967295, far more than the remaining bytes could
    // hold, so the decoder must refuse before reserving room for that many tabs.
    for (int i = 0; i < 4; ++i)
        contents[tabCountAt + i] = static_cast<char>(0xFF);
    EXPECT_FALSE(DecodeOfflineLists(contents));
}

TEST(OfflineLists, CategoriesNoLongerListedLoseTheirLists) {
    OfflineLists lists = SampleLists();
    // Category 2 gets a list only now, so that one list survives the trim and one is dropped.
    lists.lists[2] = lists.lists[1];
    // Only "cat2" stays listed: the list under category 1 goes, the one under category 2 stays,
    // and the selection follows the new tab list.
    KeepCategories(lists, Tabs({{"cat2", "업무"}}, "cat2"));
    EXPECT_FALSE(lists.lists.contains(1));
    EXPECT_TRUE(lists.lists.contains(2));
    EXPECT_EQ(lists.selectedKey, "cat2");
}

// Salt, key, plain contents and sealed text are made once for the whole suite and shared; tests
// copy sealed_ before altering it and never change it in place.
class CopySealTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        salt_ = NewCopySalt();
        key_ = DeriveCopyKey(kPassword, salt_);
        plain_ = EncodeOfflineLists(SampleLists());
        sealed_ = SealCopy(*key_, salt_, plain_);
    }
    // Drops the shared key after the suite's last test.
    static void TearDownTestSuite() { key_.reset(); }

    static inline CopySalt salt_{};
    static inline std::shared_ptr<const GuardedKey> key_;
    static inline std::string plain_;
    static inline std::string sealed_;
};

TEST_F(CopySealTest, RightPasswordOpensAndNothingIsInTheClear) {
    // Starts as Damaged, so reading None afterwards proves that OpenCopy wrote the outcome on
    // success.
    CopyProblem problem = CopyProblem::Damaged;
    const std::optional<std::string> opened = OpenCopy(*key_, sealed_, &problem);
    ASSERT_TRUE(opened);
    EXPECT_EQ(problem, CopyProblem::None);
    EXPECT_EQ(*opened, plain_);
    // Neither the site's address, the login id, the sealed password nor the folder name may appear
    // as plain bytes in the sealed text.
    for (std::string_view secret : {"mail.example.org", "kim", "sealed-under-protection", "업무"})
        EXPECT_EQ(sealed_.find(secret), std::string::npos) << secret;
    // The same password with the copy's salt gives the same key; another
    // password is told as such, not as damage.
    CopyProblem again = CopyProblem::None;
    // CopySaltOf reads the salt back out of the sealed text, so the password and that salt alone
    // are enough to derive a key that opens it.
    EXPECT_TRUE(OpenCopy(*DeriveCopyKey(kPassword, *CopySaltOf(sealed_, &again)), sealed_, &again));
    CopyProblem wrong = CopyProblem::None;
    // Same salt but another password: the outcome must be WrongPassword, keeping a mistyped
    // password apart from a broken file.
    EXPECT_FALSE(OpenCopy(*DeriveCopyKey("correct horse", salt_), sealed_, &wrong));
    EXPECT_EQ(wrong, CopyProblem::WrongPassword);
}

TEST_F(CopySealTest, SealingTwiceGivesTwoTexts) {
    // Same key, salt and contents, yet the bytes must differ from the suite's first seal, so each
    // seal brings fresh bytes of its own.
    EXPECT_NE(SealCopy(*key_, salt_, plain_), sealed_);
}

TEST_F(CopySealTest, DamageIsRefusedByKind) {
    // Returns a copy of the sealed text with the lowest bit of one byte flipped; sealed_ stays
    // untouched for the other cases.
    const auto flip = [](std::size_t at) {
        std::string copy = sealed_;
        copy[at] = static_cast<char>(copy[at] ^ 0x01);
        return copy;
    };
    // Writes a 64-bit length, little-endian, into the eight bytes from offset 72, the field
    // altered by the "length past the bound" and "length below the tag" cases.
    const auto withLength = [](std::uint64_t length) {
        std::string copy = sealed_;
        for (int i = 0; i < 8; ++i)
            copy[72 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        return copy;
    };
    const struct Case {
        const char* what;
        std::string bytes;
        CopyProblem problem;
    } cases[] = {
        {"empty file", "", CopyProblem::Truncated},
        {"half the magic", sealed_.substr(0, 4), CopyProblem::Truncated},
        {"header cut", sealed_.substr(0, kCopyHeaderBytes - 1), CopyProblem::Truncated},
        {"header alone", sealed_.substr(0, kCopyHeaderBytes), CopyProblem::Truncated},
        {"text cut by one byte", sealed_.substr(0, sealed_.size() - 1), CopyProblem::Truncated},
        {"another file", "[General]\nkey=value\n", CopyProblem::BadHeader},
        {"magic changed", flip(0), CopyProblem::BadHeader},
        {"passes changed", flip(8), CopyProblem::BadHeader},
        {"memory changed", flip(13), CopyProblem::BadHeader},
        {"length past the bound", withLength(std::uint64_t{1} << 40), CopyProblem::BadHeader},
        {"length below the tag", withLength(3), CopyProblem::BadHeader},
        {"bytes after the end", sealed_ + "tail", CopyProblem::BadHeader},
        {"salt changed", flip(20), CopyProblem::Damaged},
        {"nonce changed", flip(60), CopyProblem::Damaged},
        {"cipher text changed", flip(kCopyHeaderBytes + 5), CopyProblem::Damaged},
        {"tag changed", flip(sealed_.size() - 1), CopyProblem::Damaged},
        {"key check changed", flip(40), CopyProblem::WrongPassword},
        {"past the size bound", std::string(kMaxCopyBytes + 1, 'F'), CopyProblem::TooLarge},
    };
    // Each kind must be refused with its own outcome and a non-empty message. A file over the size
    // bound is TooLarge even though its bytes are no header either; a flipped key check reads as
    // WrongPassword, while flips in salt, nonce, text or tag read as Damaged.
    for (const Case& c : cases) {
        CopyProblem problem = CopyProblem::None;
        EXPECT_FALSE(OpenCopy(*key_, c.bytes, &problem)) << c.what;
        EXPECT_EQ(problem, c.problem) << c.what;
        EXPECT_STRNE(CopyProblemMessage(problem), "") << c.what;
    }
}

// The file lives under "offline" in the settings folder with a ".copy" extension. Its name hides
// the user id and depends on the user and the service's host, but not on the port, the scheme's
// case or the path, so a service on another port of the same host shares the file.
TEST(CopyFileName, OneFilePerUserAndServiceNamingNeither) {
    const fs::path folder = "/settings";
    const fs::path kim = OfflineCopyFile(folder, kService, "kim");
    EXPECT_EQ(kim.parent_path(), folder / "offline");
    EXPECT_EQ(kim.extension(), ".copy");
    EXPECT_EQ(kim.filename().string().find("kim"), std::string::npos);
    EXPECT_EQ(kim, OfflineCopyFile(folder, "HTTP://127.0.0.1:9999/other/", "kim"));
    EXPECT_NE(kim, OfflineCopyFile(folder, kService, "lee"));
    EXPECT_NE(kim, OfflineCopyFile(folder, "https://fav.example.org/", "kim"));
    // A user id shaped like a path still gets a name of its own, distinct from the plain id's.
    EXPECT_NE(kim, OfflineCopyFile(folder, kService, "../kim"));
}

TEST(CopyServiceBinding, HostAndPortWithTheSchemesPortWhenNoneIsWritten) {
    const struct {
        const char* address;
        const char* bound;
    } cases[] = {
        {"http://127.0.0.1:8480/", "127.0.0.1:8480"},
        {"HTTP://Fav.Example.org/favorite/", "fav.example.org:80"},
        {"https://fav.example.org/", "fav.example.org:443"},
        {"https://fav.example.org:443/", "fav.example.org:443"},
        {"http://127.0.0.1:08480/", "127.0.0.1:8480"},
        {"http://[::1]:8480/", "[::1]:8480"},
        {"http://[::1]/", "[::1]:80"},
        {"https://kim@fav.example.org:9443/?a=1#b", "fav.example.org:9443"},
    };
    // Each address must reduce to a lower-case host and a port: a missing port takes 80 for http
    // and 443 for https, leading zeros go, IPv6 brackets stay, and user, path, query and fragment
    // are dropped.
    for (const auto& c : cases)
        EXPECT_EQ(CopyServiceBinding(c.address), c.bound) << c.address;
}

class KeeperTest : public ::testing::Test {
protected:
    // Each user's copy file under this test's temporary home, for the shared loopback service.
    fs::path File(std::string_view user = "kim") const {
        return OfflineCopyFile(home_.path(), kService, user);
    }
    // A new keeper for the given user and password, writing to that user's file; tests reset it to
    // end a session.
    std::unique_ptr<OfflineCopyKeeper> Keeper(std::string_view password,
                                              std::string_view user = "kim") {
        return std::make_unique<OfflineCopyKeeper>(File(user), kService, std::string(user),
                                                   std::string(password));
    }
    // Hands the keeper one category's list whose site password is the plain "pw-1234", a value the
    // tests then look for in the written bytes.
    static void Show(OfflineCopyKeeper& keeper, std::int32_t category, std::string_view siteName) {
        const ShownList shown = MakeList(siteName, "pw-1234");
        keeper.KeepList(category, shown.tree, shown.sites);
    }

    TempFolder home_;
};

TEST_F(KeeperTest, WritesAPrivateSealedCopyThatOpensWithThePasswordOnly) {
    auto keeper = Keeper(kPassword);
    keeper->KeepCategories(Tabs({{"cat1", "즐겨찾기"}, {"cat2", "업무"}}, "cat1"));
    Show(*keeper, 1, "메일함");
    // After Flush the file is on disk, and an empty LastProblem means the write went through.
    keeper->Flush();
    EXPECT_EQ(keeper->LastProblem(), "");

    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::stat(File().c_str(), &file), 0);
    ASSERT_EQ(::stat(File().parent_path().c_str(), &folder), 0);
    // Only permission bits are compared: the file is readable and writable by its owner alone, and
    // the folder can be entered by its owner alone.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const std::string bytes = ReadAll(File());
    // Neither the plain password, the address nor the site name may appear anywhere in the file.
    for (std::string_view secret : {"pw-1234", "mail.example.org", "메일함"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;

    const OpenedCopy opened = OpenOfflineCopy(File(), kPassword, "kim", kService);
    ASSERT_EQ(opened.problem, CopyProblem::None) << CopyProblemMessage(opened.problem);
    ASSERT_TRUE(opened.lists);
    EXPECT_EQ(opened.lists->tabs.size(), 2u);
    EXPECT_EQ(opened.lists->selectedKey, "cat1");
    EXPECT_GT(opened.lists->savedAt, 0);
    // at(1) throws, failing the test, if category 1 is missing; unpacked, the list gives back the
    // plain login password.
    const std::optional<FavoriteList> list = UnpackList(opened.lists->lists.at(1));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->sites->item("site11")->loginpwd, "pw-1234");

    EXPECT_EQ(OpenOfflineCopy(File(), "wrong password", "kim", kService).problem,
              CopyProblem::WrongPassword);
    // The file of another user, copied over this one's, does not open as
    // this user's lists.
    EXPECT_EQ(OpenOfflineCopy(File(), kPassword, "lee", kService).problem, CopyProblem::Damaged);
    // No file at all has its own outcome, Missing.
    EXPECT_EQ(OpenOfflineCopy(File("lee"), kPassword, "lee", kService).problem,
              CopyProblem::Missing);
}

TEST_F(KeeperTest, ARekeyedCopyOpensWithTheNewPasswordOnlyAndKeepsWhatItHeld) {
    auto keeper = Keeper(kPassword);
    keeper->KeepCategories(Tabs({{"cat1", "즐겨찾기"}, {"cat2", "업무"}}, "cat1"));
    Show(*keeper, 1, "메일함");
    keeper->Flush();
    // Kept so the salts can be compared after the rekey.
    const std::string before = ReadAll(File());

    // After Rekey, the next Flush writes the same lists under the new password with a newly drawn
    // salt.
    keeper->Rekey("새 계정 비밀번호");
    keeper->Flush();
    EXPECT_EQ(keeper->LastProblem(), "");
    const std::string after = ReadAll(File());
    // A salt of its own, not the old key's.
    EXPECT_NE(CopySaltOf(after, nullptr), CopySaltOf(before, nullptr));
    // The old password no longer opens the rewritten file.
    EXPECT_EQ(OpenOfflineCopy(File(), kPassword, "kim", kService).problem,
              CopyProblem::WrongPassword);
    OpenedCopy opened = OpenOfflineCopy(File(), "새 계정 비밀번호", "kim", kService);
    ASSERT_EQ(opened.problem, CopyProblem::None) << CopyProblemMessage(opened.problem);
    ASSERT_TRUE(opened.lists);
    EXPECT_EQ(opened.lists->tabs.size(), 2u);
    ASSERT_TRUE(opened.lists->lists.contains(1));

    // What is shown afterwards goes under the new key too, beside the rest.
    Show(*keeper, 2, "회의실");
    // The list shown after the rekey is written beside category 1's, under the same new key.
    keeper->Flush();
    opened = OpenOfflineCopy(File(), "새 계정 비밀번호", "kim", kService);
    ASSERT_TRUE(opened.lists);
    EXPECT_TRUE(opened.lists->lists.contains(1));
    EXPECT_TRUE(opened.lists->lists.contains(2));

    // The next session, logged in with the new password, takes it in.
    keeper.reset();
    auto next = Keeper("새 계정 비밀번호");
    // Only tabs are given, no list; the copy still holds category 1 afterwards, so the new session
    // opened the old file with its password and took its lists in.
    next->KeepCategories(Tabs({{"cat1", "즐겨찾기"}, {"cat2", "업무"}}, "cat2"));
    next->Flush();
    opened = OpenOfflineCopy(File(), "새 계정 비밀번호", "kim", kService);
    ASSERT_TRUE(opened.lists);
    EXPECT_TRUE(opened.lists->lists.contains(1)) << "the earlier lists went on";
}

TEST_F(KeeperTest, DamagedFileOnDiskIsRefusedNotShown) {
    auto keeper = Keeper(kPassword);
    keeper->KeepCategories(Tabs({{"cat1", "즐겨찾기"}}, "cat1"));
    Show(*keeper, 1, "메일");
    keeper->Flush();
    keeper.reset();
    std::string bytes = ReadAll(File());
    // Half the file is reported as Truncated, like any cut among the seal cases.
    WriteAll(File(), bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(OpenOfflineCopy(File(), kPassword, "kim", kService).problem, CopyProblem::Truncated);
    // One bit flipped 20 bytes before the end, at full length, passes the length checks and is
    // reported as Damaged.
    bytes[bytes.size() - 20] ^= 0x40;
    WriteAll(File(), bytes);
    EXPECT_EQ(OpenOfflineCopy(File(), kPassword, "kim", kService).problem, CopyProblem::Damaged);
}

TEST_F(KeeperTest, NextSessionKeepsEarlierCategoriesUnlessThePasswordChanged) {
    {
        // First session: both categories are listed and both are shown.
        auto first = Keeper(kPassword);
        first->KeepCategories(Tabs({{"cat1", "즐겨찾기"}, {"cat2", "업무"}}, "cat1"));
        Show(*first, 1, "첫째");
        Show(*first, 2, "둘째");
        first->Flush();
    }
    {
        // Only category 1 is shown this time; category 2 stays from before,
        // and a category the service no longer lists goes.
        auto second = Keeper(kPassword);
        // Same two tabs, but only category 1 is shown again: category 2 must come from the first
        // session's file, and category 1 from what is shown now.
        second->KeepCategories(Tabs({{"cat1", "즐겨찾기"}, {"cat2", "업무"}}, "cat1"));
        Show(*second, 1, "새 첫째");
        second->Flush();
        const OpenedCopy opened = OpenOfflineCopy(File(), kPassword, "kim", kService);
        ASSERT_TRUE(opened.lists);
        ASSERT_TRUE(opened.lists->lists.contains(2));
        EXPECT_EQ(UnpackList(opened.lists->lists.at(1))->sites->item("site11")->sitename,
                  "새 첫째");
        // The service no longer lists "cat2", so the next write leaves category 2's list out.
        second->KeepCategories(Tabs({{"cat1", "즐겨찾기"}}, "cat1"));
        second->Flush();
        EXPECT_FALSE(OpenOfflineCopy(File(), kPassword, "kim", kService).lists->lists.contains(2));
    }
    {
        // A changed password cannot open the old copy: it starts afresh.
        auto third = Keeper("new password");
        // The new password cannot open the old file, so this keeper begins with no lists, and its
        // write replaces the old copy, which the old password then fails to open.
        third->KeepCategories(Tabs({{"cat3", "새것"}}, "cat3"));
        third->Flush();
        const OpenedCopy opened = OpenOfflineCopy(File(), "new password", "kim", kService);
        ASSERT_TRUE(opened.lists);
        EXPECT_TRUE(opened.lists->lists.empty());
        EXPECT_EQ(OpenOfflineCopy(File(), kPassword, "kim", kService).problem,
                  CopyProblem::WrongPassword);
    }
}

TEST_F(KeeperTest, NothingIsWrittenBeforeTheCategoriesAreShown) {
    auto keeper = Keeper(kPassword);
    // A list is shown before any categories: Flush must write nothing, not even an empty copy.
    Show(*keeper, 1, "메일");
    keeper->Flush();
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(KeeperTest, AFolderOthersMayEnterIsRefused) {
    fs::create_directories(File().parent_path());
    // The offline folder exists beforehand, and group and others may read and enter it.
    fs::permissions(File().parent_path(), fs::perms(0755));
    auto keeper = Keeper(kPassword);
    keeper->KeepCategories(Tabs({{"cat1", "즐겨찾기"}}, "cat1"));
    keeper->Flush();
    // The keeper reports a problem and writes no file into that folder.
    EXPECT_NE(keeper->LastProblem(), "");
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(KeeperTest, TheSessionsEndDropsTheKeeperAfterItsWrite) {
    // SessionOfflineCopy() is the session-wide keeper slot; KeepShownCategories and KeepShownList
    // reach the keeper placed there.
    SessionOfflineCopy() = Keeper(kPassword);
    KeepShownCategories(Tabs({{"cat1", "즐겨찾기"}}, "cat1"));
    const ShownList shown = MakeList("메일", "pw");
    KeepShownList(1, shown.tree, shown.sites);
    SessionOfflineCopy()->Flush();
    // ForgetSessionSecrets empties the slot; the copy already written stays on disk and still
    // opens.
    ForgetSessionSecrets();
    EXPECT_EQ(SessionOfflineCopy(), nullptr);
    EXPECT_TRUE(OpenOfflineCopy(File(), kPassword, "kim", kService).lists);
    // With no keeper, a load keeps nothing and nothing fails.
    KeepShownList(1, shown.tree, shown.sites);
}

TEST_F(KeeperTest, RemovingTheCopyLeavesNoFileAndAMissingOneIsNoFailure) {
    auto keeper = Keeper(kPassword);
    keeper->KeepCategories(Tabs({{"cat1", "즐겨찾기"}}, "cat1"));
    keeper->Flush();
    keeper.reset();
    ASSERT_TRUE(fs::exists(File()));
    // RemoveCopyFile returns an empty string on success, and also when the file is already gone.
    EXPECT_EQ(RemoveCopyFile(File()), "");
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_EQ(RemoveCopyFile(File()), "");
}

TEST_F(KeeperTest, PastTheBoundTheListsShownLongestAgoAreLeftOut) {
    auto keeper = Keeper(kPassword);
    keeper->KeepCategories(Tabs({{"cat1", "하나"}, {"cat2", "둘"}, {"cat3", "셋"}}, "cat1"));
    // Three lists of about 25 MB each: two fit under the bound.
    const auto large = [](std::int32_t category) {
        ShownList shown;
        const std::string name(250, 'a');
        // 45,000 sites, each with a 250-byte name in both its node text and its site name, make
        // about 22.5 MB of names per list; idx = category * 1,000,000 + i keeps keys distinct,
        // e.g. category 3 and i = 7 give 3,000,007.
        for (int i = 0; i < 45'000; ++i) {
            const std::int32_t idx = category * 1'000'000 + i;
            shown.tree.Append(TreeNode{SiteKey(idx), "root", name, NodeImage::Site});
            auto site = shown.sites.Add(SiteKey(idx));
            site->idx = idx;
            site->sitename = name;
        }
        return shown;
    };
    // Shown in the order 1, 2, 3, so category 1 is the list shown longest ago.
    for (std::int32_t category : {1, 2, 3}) {
        const ShownList shown = large(category);
        keeper->KeepList(category, shown.tree, shown.sites);
    }
    keeper->Flush();
    EXPECT_EQ(keeper->LastProblem(), "");
    // The file stays within kMaxCopyBytes by leaving out category 1's list, while all three tabs
    // are still written.
    EXPECT_LE(fs::file_size(File()), kMaxCopyBytes);
    const OpenedCopy opened = OpenOfflineCopy(File(), kPassword, "kim", kService);
    ASSERT_TRUE(opened.lists);
    EXPECT_FALSE(opened.lists->lists.contains(1));
    EXPECT_TRUE(opened.lists->lists.contains(2));
    EXPECT_TRUE(opened.lists->lists.contains(3));
    EXPECT_EQ(opened.lists->tabs.size(), 3u);
}

// Runs `work` on a thread of its own and tells whether it ended within
// `limit`. When it did not, a writer comes and goes at `fifo` until it has,
// so a read that waits there ends and the test fails instead of hanging.
bool EndsWithin(std::chrono::seconds limit, const fs::path& fifo, std::function<void()> work) {
    // With launch::async, work runs on a thread of its own; the future's destructor would block
    // until it ends, so the function returns only after work has finished.
    auto running = std::async(std::launch::async, std::move(work));
    if (running.wait_for(limit) == std::future_status::ready)
        return true;
    while (running.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        // A nonblocking open of a FIFO for writing fails while no reader has it open; when a
        // reader is waiting in its open, this open releases it, and the close then gives it end of
        // file.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    return false;
}

// A FIFO, a link or a folder where the copy belongs: the offline open refuses
// it at once, and a session's keeper neither waits for it at its start nor
// holds up the logout that drops it; its write puts a copy in a FIFO's or a
// link's place.
TEST_F(KeeperTest, AnythingButARegularFileIsRefusedWithoutWaiting) {
    // The real copy is moved here, so the link case can point at a genuine copy.
    const fs::path elsewhere = home_.path() / "elsewhere.copy";
    {
        auto keeper = Keeper(kPassword);
        keeper->KeepCategories(Tabs({{"cat1", "즐겨찾기"}}, "cat1"));
        keeper->Flush();
        // Moving the copy away leaves File() free for each case to fill with something other than
        // a regular file.
        fs::rename(File(), elsewhere);
    }
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool replacedByTheWrite;
    } cases[] = {
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, true},
        {"a link to a copy", [&](const fs::path& at) { fs::create_symlink(elsewhere, at); }, true},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, false},
    };
    // Each case puts its entry at the copy's place, checks that the offline open answers NotAFile
    // in time, then runs a whole session: construction, categories, Flush and reset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(File());
        CopyProblem problem = CopyProblem::None;
        EXPECT_TRUE(EndsWithin(std::chrono::seconds(10), File(), [&] {
            // Even a link to a valid copy is refused as NotAFile, so the offline open does not
            // follow links.
            problem = OpenOfflineCopy(File(), kPassword, "kim", kService).problem;
        })) << "the offline open waited";
        EXPECT_EQ(problem, CopyProblem::NotAFile);

        std::string lastProblem;
        EXPECT_TRUE(EndsWithin(std::chrono::seconds(10), File(), [&] {
            auto keeper = Keeper(kPassword);
            keeper->KeepCategories(Tabs({{"cat1", "즐겨찾기"}}, "cat1"));
            keeper->Flush();
            lastProblem = keeper->LastProblem();
            keeper.reset();  // the logout
        })) << "the keeper waited";
        if (c.replacedByTheWrite) {
            EXPECT_EQ(lastProblem, "");
            // symlink_status looks at the entry itself, so this holds only if the write replaced
            // the FIFO or the link with a regular file instead of writing through it.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(File())));
            EXPECT_TRUE(OpenOfflineCopy(File(), kPassword, "kim", kService).lists);
        } else {
            // A folder in the copy's place is not replaced, and the write reports a problem.
            EXPECT_NE(lastProblem, "");
        }
        std::error_code ignored;
        // remove_all on a link removes only the link, so elsewhere survives for the final check.
        fs::remove_all(File(), ignored);
    }
    EXPECT_TRUE(OpenOfflineCopy(elsewhere, kPassword, "kim", kService).lists)
        << "the link's target is left as it was";
}

// A copy opens for the host and port it was made for alone: not for another
// port of the host (whose copy has the same file name), nor under another
// host's file name; and another service's keeper writes its own over it.
TEST_F(KeeperTest, ACopyOpensForTheServiceItWasMadeForAlone) {
    // Same host as kService on the next port; by the CopyFileName rules it shares the file name.
    const std::string otherPort = "http://127.0.0.1:8481/";
    const std::string otherHost = "http://fav.example.org:8480/";
    {
        auto keeper = Keeper(kPassword);
        keeper->KeepCategories(Tabs({{"cat1", "즐겨찾기"}}, "cat1"));
        Show(*keeper, 1, "메일");
        keeper->Flush();
    }
    EXPECT_TRUE(OpenOfflineCopy(File(), kPassword, "kim", kService).lists);
    // A different scheme case and path keep the same binding, so the copy still opens.
    EXPECT_TRUE(OpenOfflineCopy(File(), kPassword, "kim", "HTTP://127.0.0.1:8480/other/").lists);
    ASSERT_EQ(OfflineCopyFile(home_.path(), otherPort, "kim"), File());
    EXPECT_EQ(OpenOfflineCopy(File(), kPassword, "kim", otherPort).problem,
              CopyProblem::OtherService);

    const fs::path otherHostsFile = OfflineCopyFile(home_.path(), otherHost, "kim");
    // A byte-for-byte copy under another host's file name is still bound to kService, so it is
    // refused as OtherService.
    fs::copy_file(File(), otherHostsFile);
    const OpenedCopy moved = OpenOfflineCopy(otherHostsFile, kPassword, "kim", otherHost);
    EXPECT_EQ(moved.problem, CopyProblem::OtherService);
    EXPECT_FALSE(moved.lists);

    {
        // A keeper for the other port finds a copy not bound to it and writes its own over it,
        // without category 1's list; afterwards it is kService that is refused.
        auto keeper =
            std::make_unique<OfflineCopyKeeper>(File(), otherPort, "kim", std::string(kPassword));
        keeper->KeepCategories(Tabs({{"cat1", "다른 서비스"}}, "cat1"));
        keeper->Flush();
    }
    const OpenedCopy other = OpenOfflineCopy(File(), kPassword, "kim", otherPort);
    ASSERT_TRUE(other.lists);
    EXPECT_FALSE(other.lists->lists.contains(1)) << "the other service's list was taken in";
    EXPECT_EQ(OpenOfflineCopy(File(), kPassword, "kim", kService).problem,
              CopyProblem::OtherService);
}

// The contents as the program wrote them before copies named their service.
std::string UnboundContents(std::string_view userId, const OfflineLists& lists) {
    // Lays out version 1 contents by hand: little-endian 32-bit numbers, each text as a 32-bit
    // length and then its bytes, and no service field after the user id.
    std::string out;
    const auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto text = [&](std::string_view t) {
        u32(static_cast<std::uint32_t>(t.size()));
        out.append(t);
    };
    u32(1);
    text(userId);
    // These two 32-bit words make up the eight bytes of the save time, low half first, here
    // 1,700,000,000.
    u32(1'700'000'000);
    u32(0);
    u32(static_cast<std::uint32_t>(lists.tabs.size()));
    for (const CategoryTab& tab : lists.tabs) {
        text(tab.key);
        text(tab.caption);
    }
    text(lists.selectedKey);
    u32(static_cast<std::uint32_t>(lists.lists.size()));
    // Each category as a 32-bit number, followed by its packed list as a text.
    for (const auto& [category, packed] : lists.lists) {
        u32(static_cast<std::uint32_t>(category));
        text(packed);
    }
    return out;
}

// A copy from before the binding still reads, but it may be another port's
// of this host: it is not opened offline, and the next session's keeper
// writes a copy of its own over it instead of taking its lists in.
TEST_F(KeeperTest, ACopyFromBeforeTheBindingIsNeitherOpenedNorTakenIn) {
    const std::string contents = UnboundContents("kim", SampleLists());
    // The decoder still reads the unbound layout, leaving the service empty and the lists intact.
    const std::optional<OfflineLists> read = DecodeOfflineLists(contents);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->service, "");
    ASSERT_TRUE(read->lists.contains(1));

    const CopySalt salt = NewCopySalt();
    const auto key = DeriveCopyKey(kPassword, salt);
    fs::create_directories(File().parent_path());
    // The keeper refuses a folder others may enter, so the folder is made owner-only before the
    // file goes in.
    fs::permissions(File().parent_path(), fs::perms(0700));
    // Sealed with a proper salt and key, so the missing binding is the only thing wrong with it.
    WriteAll(File(), SealCopy(*key, salt, contents));
    const OpenedCopy old = OpenOfflineCopy(File(), kPassword, "kim", kService);
    // The outcome is Unbound, not OtherService, and no lists come back, even with the right
    // password and user.
    EXPECT_EQ(old.problem, CopyProblem::Unbound);
    EXPECT_FALSE(old.lists);
    EXPECT_STRNE(CopyProblemMessage(CopyProblem::Unbound), "");

    {
        auto keeper = Keeper(kPassword);
        // The keeper must not take in the unbound lists: the rewritten copy carries kService's
        // binding and has no category 1.
        keeper->KeepCategories(Tabs({{"cat1", "즐겨찾기"}, {"cat2", "업무"}}, "cat2"));
        keeper->Flush();
    }
    const OpenedCopy rebound = OpenOfflineCopy(File(), kPassword, "kim", kService);
    ASSERT_TRUE(rebound.lists);
    EXPECT_EQ(rebound.lists->service, CopyServiceBinding(kService));
    EXPECT_FALSE(rebound.lists->lists.contains(1));
}

}  // namespace
}  // namespace fav
