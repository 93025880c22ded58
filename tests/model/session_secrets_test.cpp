// After a logout, nothing in the process's memory is as good as a password:
// neither the account password typed nor its cipher text that went out in
// the login request, nor the session's token that every request carried, nor
// a site's password deciphered into SiteList and set into a login page by
// the auto-login's script, nor that password's cipher text that came in the
// list. The test reads its own memory for them. The service runs in a child
// process, so the only copies in this one are the client's.

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_core/login_rules.h"
#include "model/loaders.h"
#include "model/session_secrets.h"
#include "model/site_list.h"
#include "platform_core/driven/page_scripts.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/secret_text.h"
#include "service/service_client.h"
#include "service/session_state.h"
#include "stub_server.h"

namespace fav {
namespace {

constexpr char kUser[] = "secretkeeper";
constexpr unsigned char kMask = 0xA5;

// A secret as this process may hold it: masked, so the needle itself is
// never in memory in the clear.
struct Needle {
    std::string name;
    std::string masked;
};

std::string Mask(std::string_view text) {
    std::string masked(text);
    for (char& c : masked)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ kMask);
    return masked;
}

// How many times the secret appears in the process's writable memory: the
// heap and anonymous mappings (other arenas, the threads' stacks). The
// memory is read through one small buffer that is wiped after every use, so
// the search leaves no copy of what it read for a later search to find.
int CountInMemory(const Needle& needle) {
    static std::array<char, 64 * 1024> buffer;
    std::ifstream maps("/proc/self/maps");
    std::FILE* memory = std::fopen("/proc/self/mem", "rb");
    if (memory == nullptr)
        return -1;
    std::setvbuf(memory, nullptr, _IONBF, 0);
    int found = 0;
    const std::string& masked = needle.masked;
    const std::size_t step = buffer.size() - masked.size();
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w')
            continue;
        // The main thread's stack is left out: the search's own frames run
        // there, over what earlier calls left.
        if (!path.empty() && path != "[heap]" && !path.starts_with("[anon"))
            continue;
        const std::size_t dash = range.find('-');
        const unsigned long start = std::stoul(range.substr(0, dash), nullptr, 16);
        const unsigned long end = std::stoul(range.substr(dash + 1), nullptr, 16);
        // A sanitizer's shadow is terabytes of untouched pages, not data.
        if (end - start > (1ul << 32))
            continue;
        for (unsigned long at = start; at < end; at += step) {
            if (fseeko(memory, static_cast<off_t>(at), SEEK_SET) != 0)
                break;
            const std::size_t got = std::fread(
                buffer.data(), 1, std::min<unsigned long>(buffer.size(), end - at), memory);
            std::clearerr(memory);
            for (std::size_t i = 0; i + masked.size() <= got; ++i) {
                // Matches beginning in the overlap are counted with the next step.
                if (i >= step && at + step < end)
                    break;
                std::size_t j = 0;
                while (j < masked.size() &&
                       static_cast<char>(static_cast<unsigned char>(buffer[i + j]) ^ kMask) ==
                           masked[j])
                    ++j;
                if (j == masked.size())
                    ++found;
            }
            OPENSSL_cleanse(buffer.data(), buffer.size());
        }
    }
    std::fclose(memory);
    return found;
}

std::string RandomText(std::size_t length) {
    static constexpr char kLetters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device device;
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += kLetters[device() % (sizeof(kLetters) - 1)];
    return text;
}

// The service, in a child process of its own: it makes the secrets, hands
// them over masked with its port, and answers the login and the list.
class ServiceChild final {
public:
    ServiceChild() {
        int toParent[2];
        int fromParent[2];
        if (::pipe(toParent) != 0 || ::pipe(fromParent) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toParent[0]);
            ::close(fromParent[1]);
            Serve(toParent[1], fromParent[0]);
            ::_exit(0);
        }
        ::close(toParent[1]);
        ::close(fromParent[0]);
        stop_ = fromParent[1];
        std::string received;
        char chunk[512];
        ssize_t got = 0;
        while ((got = ::read(toParent[0], chunk, sizeof chunk)) > 0)
            received.append(chunk, static_cast<std::size_t>(got));
        ::close(toParent[0]);
        std::istringstream lines(received);
        std::getline(lines, baseUrl);
        for (std::string* masked :
             {&accountPassword, &accountCipher, &sitePassword, &siteCipher, &sessionToken})
            std::getline(lines, *masked);
        for (std::string* masked :
             {&accountPassword, &accountCipher, &sitePassword, &siteCipher, &sessionToken})
            *masked = Unhex(*masked);
    }
    ~ServiceChild() {
        if (pid_ <= 0)
            return;
        ::close(stop_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    std::string baseUrl;
    // Masked.
    std::string accountPassword, accountCipher, sitePassword, siteCipher, sessionToken;

private:
    static std::string Hex(std::string_view bytes) {
        std::string out;
        char pair[3];
        for (unsigned char c : bytes) {
            std::snprintf(pair, sizeof pair, "%02x", c);
            out += pair;
        }
        return out;
    }
    static std::string Unhex(std::string_view hex) {
        std::string out;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
        return out;
    }

    static void Serve(int toParent, int fromParent) {
        const std::string key = DeriveSessionKey(kUser);
        const std::string accountPassword = RandomText(20);
        const std::string sitePassword = RandomText(20);
        const std::string accountCipher = EncryptWithKey(key, accountPassword);
        const std::string siteCipher = EncryptWithKey(key, sitePassword);
        const std::string sessionToken = RandomText(32);
        const std::string list = "START\nSITE,7,0," + EncryptWithKey(key, "메일") + "," +
                                 EncryptWithKey(key, "https://mail.example.test/") + ",," +
                                 EncryptWithKey(key, "me") + "," + siteCipher + "\nEND";
        testing::StubServer server([&](const std::string& target) {
            if (target.starts_with("/login_check.vkp"))
                return testing::StubAnswer{200, "OK", "fs=" + sessionToken + "; Path=/"};
            if (target.starts_with("/favorite_list.vkp"))
                return testing::StubAnswer{200, list};
            return testing::StubAnswer{404, ""};
        });
        std::string told = server.baseUrl() + "\n";
        for (const std::string* secret :
             {&accountPassword, &accountCipher, &sitePassword, &siteCipher, &sessionToken})
            told += Hex(Mask(*secret)) + "\n";
        (void)!::write(toParent, told.data(), told.size());
        ::close(toParent);
        char ignored;
        while (::read(fromParent, &ignored, 1) > 0) {
        }
    }

    pid_t pid_ = -1;
    int stop_ = -1;
};

std::string Unmask(const std::string& masked) {
    return Mask(masked);  // the mask is its own inverse
}

TEST(SessionSecrets, NothingAsGoodAsAPasswordStaysInMemoryAfterTheLogout) {
    ServiceChild child;
    ASSERT_FALSE(child.baseUrl.empty());
    const std::vector<Needle> needles = {
        {"the account password", child.accountPassword},
        {"the account password's cipher text", child.accountCipher},
        {"a site's password", child.sitePassword},
        {"a site password's cipher text", child.siteCipher},
        {"the session token", child.sessionToken}};
    for (const Needle& needle : needles)
        ASSERT_EQ(CountInMemory(needle), 0) << needle.name << " before the login";

    Session().CurrentUserId = kUser;
    ServiceClient service(child.baseUrl, &HttpGet,
                          [](const std::string& url, const AnswerSink& sink) {
                              return HttpGetStreamed(HttpOptions{}, url, sink);
                          });
    {
        // The login form's own steps: the typed password taken from the
        // box, the URL built, sent and wiped.
        std::string unmasked = Unmask(child.accountPassword);
        const SecretText typed = SecretText::Taking(unmasked);
        std::string url = BuildLoginCheckUrl(service.BaseUrl(), kUser, typed.View());
        const std::string answer = service.Get(url);
        WipeText(url);
        ASSERT_EQ(answer, "OK");
    }
    // The session's token is kept by the transport and sent with every
    // request from here: the search sees it.
    EXPECT_GE(CountInMemory(needles[4]), 1);
    Session().IsLoggedIn = true;
    {
        FavoriteList list = ReadAndAdoptFavorites(service, 1, false);
        ASSERT_TRUE(list.framed);
    }
    ASSERT_TRUE(SiteList());
    ASSERT_EQ(SiteList()->Count(), 1);
    const SiteInfos::Record held = SiteList()->item(1);  // as a window still holding it would
    ASSERT_EQ(Mask(held->loginpwd), child.sitePassword);
    // The search sees a password that is there.
    EXPECT_GE(CountInMemory(needles[2]), 1);
    {
        // The auto-login's fill: the script that sets the password into the
        // page, inside the document's script, inside the browser's message,
        // each left to the heap unwiped as the libraries on the way do.
        const ElementSnapshot input{"HTMLInputElement", "pw", "", "password", "", ""};
        const std::string script = DocumentScript({}, std::string("https://mail.example.test/"),
                                                  SetValueBody(7, input, held->loginpwd));
        const std::string message = nlohmann::json{
            {"method", "Runtime.evaluate"},
            {"params",
             {{"expression", script}}}}.dump();
        EXPECT_GT(message.size(), script.size());
    }

    // The session ends as a logout ends it: the token goes from the
    // transport, then the session's secrets.
    ForgetSessionCookies();
    ForgetSessionSecrets();
    Session().IsLoggedIn = false;

    EXPECT_FALSE(SiteList());
    EXPECT_TRUE(held->loginpwd.empty());
    EXPECT_TRUE(held->loginid.empty());
    for (const Needle& needle : needles)
        EXPECT_EQ(CountInMemory(needle), 0) << needle.name << " after the logout";
}

}  // namespace
}  // namespace fav
