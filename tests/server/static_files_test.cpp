// The files an operator edits: version.dat, the banner, the three pattern
// lists; and favorite_set_sortno.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "favorite_version.h"
#include "server_test_support.h"
#include "service/http_get.h"
#include "service/session_state.h"

namespace fav::server::testing {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

const std::filesystem::path kData = FAVORITE_SERVER_DATA_DIR;

// The shipped version.dat must be the project's version exactly (no line
// end, which the client would not trim), or every client starts the updater.
TEST(ShippedData, VersionFileHoldsTheProjectVersion) {
    EXPECT_EQ(ReadFile(kData / "version.dat"), FAVORITE_PROJECT_VERSION);
    EXPECT_EQ(std::string(FAVORITE_PROJECT_VERSION), build::kVersionText);
    BuildAppVersion();
    EXPECT_EQ(ReadFile(kData / "version.dat"), BuildAppVersion());
}

// Each entry ends with a line feed (the piece after the last one is
// ignored), is lower-case (candidates are), and is either plain or a wildcard
// with "*" at one end.
TEST(ShippedData, PatternListsFollowTheMatchersRules) {
    for (const char* assort : {"id", "pwd", "login"}) {
        SCOPED_TRACE(assort);
        const std::string text = ReadFile(kData / (std::string(assort) + "_patterns.txt"));
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(text.back(), '\n');
        std::vector<std::string> pieces = SplitAtLineFeeds(text);
        ASSERT_EQ(pieces.back(), "");
        pieces.pop_back();
        EXPECT_GE(pieces.size(), 10u);
        for (const std::string& entry : pieces) {
            EXPECT_FALSE(entry.empty());
            for (char c : entry) {
                EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << entry;
                EXPECT_FALSE(c == '\r' || c == ' ' || c == '\t') << entry;
                // "?", "#" and "[" are pattern characters in wildcard entries.
                EXPECT_FALSE(c == '?' || c == '#' || c == '[' || c == ']') << entry;
            }
            const auto stars = std::count(entry.begin(), entry.end(), '*');
            if (stars > 0) {
                EXPECT_TRUE(entry.front() == '*' || entry.back() == '*') << entry;
            }
        }
    }
    const auto has = [](const char* assort, const char* entry) {
        const std::string text = ReadFile(kData / (std::string(assort) + "_patterns.txt"));
        return text.find(std::string("\n") + entry + "\n") != std::string::npos ||
               text.rfind(std::string(entry) + "\n", 0) == 0;
    };
    for (const char* e : {"id", "userid", "user_id", "loginid", "username", "email", "mb_id"}) {
        EXPECT_TRUE(has("id", e)) << e;
    }
    for (const char* e : {"pw", "pwd", "passwd", "password", "mb_password", "*passw*"}) {
        EXPECT_TRUE(has("pwd", e)) << e;
    }
    for (const char* e : {"login", "loginform", "flogin", "signin", "*login*"}) {
        EXPECT_TRUE(has("login", e)) << e;
    }
}

TEST(ShippedData, BannerIsAsciiHtml) {
    const std::string banner = ReadFile(kData / "banner.vkp");
    ASSERT_NE(banner.find("<html"), std::string::npos);
    for (unsigned char c : banner)
        EXPECT_LT(c, 0x80);
}

using Served = ServerTestOnBackend;

TEST_P(Served, VersionDatIsTheProjectVersion) {
    EXPECT_EQ(HttpGet(Service().BaseUrl() + "version.dat"), BuildAppVersion());
}

TEST_P(Served, BannerAlsoUnderTheDoubleSlash) {
    const std::string banner = ReadFile(kData / "banner.vkp");
    EXPECT_EQ(Get("banner.vkp"), std::string(banner.substr(0, banner.find_last_not_of(' ') + 1)));
    // The client asks for its base URL + "/banner.vkp".
    EXPECT_EQ(HttpGet(Service().BaseUrl() + "/banner.vkp"), Get("banner.vkp"));
}

TEST_P(Served, PatternListsAreTheFiles) {
    for (const char* assort : {"pwd", "id", "login"}) {
        const std::string served = HttpGet(Service().BaseUrl() + "get_lists.vkp?assort=" + assort);
        EXPECT_EQ(served, ReadFile(kData / (std::string(assort) + "_patterns.txt"))) << assort;
    }
    for (const char* bad : {"get_lists.vkp?assort=other", "get_lists.vkp?assort=ID",
                            "get_lists.vkp?assort=../version", "get_lists.vkp"}) {
        const std::string answer = Get(bad);
        EXPECT_EQ(SplitAtLineFeeds(answer).size(), answer.empty() ? 0u : 1u) << bad;
        EXPECT_NE(answer, ReadFile(kData / "version.dat")) << bad;
    }
}

TEST_P(Served, SetSortnoIsAccepted) {
    RegisterAndLogin("hong");
    const std::int32_t cat = NewCategory("c");
    NewSite(cat, 0, "a");
    const std::string before = RawList(cat);
    EXPECT_EQ(Call(Op::FavoriteSetSortno, {Num(cat)}), "OK");
    EXPECT_EQ(RawList(cat), before);
    EXPECT_FALSE(IsOkAnswer(Get("favorite_set_sortno.vkp?id=hong&category=x")));
}

// Status and body of a request with another method, through libcurl.
std::pair<long, std::string> Request(const std::string& method, const std::string& url) {
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* out) {
            static_cast<std::string*>(out)->append(data, size * n);
            return size * n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return {status, body};
}

TEST_P(Served, OnlyGetAndHead) {
    RegisterAndLogin("hong");
    const std::string url = BuildRequestUrl(Service().BaseUrl(), Op::AddCategory, "hong", {"QUJD"});
    for (const char* method : {"POST", "PUT", "DELETE"}) {
        const auto [status, body] = Request(method, url);
        EXPECT_EQ(status, 405) << method;
        EXPECT_FALSE(IsOkAnswer(body)) << method;
    }
    EXPECT_EQ(Call(Op::GetCategoryList, {}), "OK\n0\nREV,0,0,0,");  // nothing changed
    EXPECT_EQ(Request("HEAD", Service().BaseUrl() + "version.dat").first, 200);
    EXPECT_EQ(Request("GET", Service().BaseUrl() + "version.dat"),
              (std::pair<long, std::string>{200, BuildAppVersion()}));
}

// A folder an operator edited: the version's line end is dropped when served;
// a missing version.dat answers empty (no update), never an error text.
TEST(OperatorData, VersionLineEndAndMissingFiles) {
    TempDir dir;
    const auto data = dir.path() / "data";
    std::filesystem::create_directory(data);
    std::ofstream(data / "version.dat") << "2.3.4\r\n";
    {
        LiveServer server(FastServiceConfig(dir.path() / "a.db", data), nullptr);
        EXPECT_EQ(HttpGet(server.BaseUrl() + "version.dat"), "2.3.4");
        EXPECT_EQ(HttpGet(server.BaseUrl() + "get_lists.vkp?assort=id"), "");
    }
    std::filesystem::remove(data / "version.dat");
    LiveServer server(FastServiceConfig(dir.path() / "a.db", data), nullptr);
    EXPECT_EQ(HttpGet(server.BaseUrl() + "version.dat"), "");
}

INSTANTIATE_TEST_SUITE_P(Backends, Served, EveryBackend(), BackendName);

}  // namespace
}  // namespace fav::server::testing
