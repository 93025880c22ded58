// Registers a user, makes a category of N items (folders and sites, some
// nested, real cipher texts) through the core's request builders, and prints
// the request URLs the benchmark drives with wrk:
//   LIST_URL=…   favorite_list of that category
//   ADD_URL=…    favorite_site_add of one more site at its top level
//   COOKIE=…     the login's session cookie, which every one of them needs
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/request_wrappers.h"
#include "service/service_client.h"
#include "service/session_state.h"

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "bench-fill: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: favorite-server-bench-fill BASE_URL ITEMS [USER]\n");
        return 2;
    }
    const std::string base = argv[1];
    const int items = std::atoi(argv[2]);
    const std::string user = argc > 3 ? argv[3] : "bench";
    const fav::ServiceClient service(base, &fav::HttpGet);

    fav::Session().CurrentUserId = user;
    fav::Session().SessionCipherKey = fav::DeriveSessionKey(user);
    const std::string pwd = fav::EncryptText("bench password");
    const std::string registered =
        fav::HttpGet(fav::BuildRequestUrl(service.BaseUrl(), fav::Op::AddUser, user, {pwd}));
    if (registered != "OK" && registered != "EXIST")
        return Fail("add_user: " + registered);
    const std::string login =
        fav::HttpGet(fav::BuildRequestUrl(service.BaseUrl(), fav::Op::LoginCheck, user, {pwd}));
    if (login != "OK")
        return Fail("login_check: " + login);

    const std::int32_t cat = fav::AddCategoryNamed(service, "벤치마크");
    if (cat == 0)
        return Fail("add_category failed");

    // One folder in twenty items; every fourth folder inside the one before.
    std::vector<std::int32_t> folders;
    int made = 0;
    for (int i = 0; made < items; ++i) {
        if (i % 20 == 0) {
            const std::int32_t parent = (folders.size() % 4 == 3) ? folders.back() : 0;
            std::string name = "폴더 " + std::to_string(folders.size() + 1);
            const std::int32_t folder = fav::AddFolderNamed(service, cat, parent, name);
            if (folder == 0)
                return Fail("favorite_folder_add failed");
            folders.push_back(folder);
        } else {
            const std::string n = std::to_string(i);
            const bool withLogin = i % 3 == 0;
            const fav::SiteCipherTexts texts{
                fav::EncryptText("사이트 " + n + " 바로가기"),
                fav::EncryptText("https://www.example-" + n + ".co.kr/member/index.html"),
                fav::EncryptText("검색어 " + n), withLogin ? fav::EncryptText("user" + n) : "",
                withLogin ? fav::EncryptText("password" + n + "!") : ""};
            if (fav::AddSite(service, cat, folders.back(), texts) == 0)
                return Fail("favorite_site_add failed");
        }
        ++made;
    }

    const std::string site = fav::EncryptText("새 사이트");
    const std::string url = fav::EncryptText("https://www.example.com/");
    std::printf("LIST_URL=%s\n", fav::BuildRequestUrl(service.BaseUrl(), fav::Op::FavoriteList,
                                                      user, {std::to_string(cat)})
                                     .c_str());
    std::printf("ADD_URL=%s\n",
                fav::BuildRequestUrl(service.BaseUrl(), fav::Op::FavoriteSiteAdd, user,
                                     {std::to_string(cat), "0", site, url, "", "", ""})
                    .c_str());
    std::printf("COOKIE=%s\n", fav::SessionCookies(fav::HttpOptions{}, service.BaseUrl()).CStr());
    return 0;
}
