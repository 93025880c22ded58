#include "link_check/link_check.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "link_check/this_computer.h"
#include "model/web_address.h"

namespace fav {
namespace {

// Identifies the checker to the sites it asks, as a polite robot does; a
// browser-like start, as some sites refuse clients they do not know.
constexpr const char* kUserAgent = "Mozilla/5.0 (X11; Linux x86_64) favorite-link-check/1.0";

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct Address {
    std::string url;   // as libcurl writes it back
    std::string host;  // lower case, IPv6 without brackets
    bool numeric = false;
};

// An absolute http or https address and its host; nothing for any other.
std::optional<Address> ParseWebAddress(const std::string& text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const auto part = [&url](CURLUPart which) -> std::optional<std::string> {
        char* raw = nullptr;
        if (curl_url_get(url.get(), which, &raw, 0) != CURLUE_OK || raw == nullptr)
            return std::nullopt;
        std::unique_ptr<char, CurlTextDeleter> owned(raw);
        return std::string(raw);
    };
    const std::optional<std::string> scheme = part(CURLUPART_SCHEME);
    const std::optional<std::string> host = part(CURLUPART_HOST);
    const std::optional<std::string> whole = part(CURLUPART_URL);
    if (!scheme || !host || !whole || host->empty())
        return std::nullopt;
    const std::string lowerScheme = Lower(*scheme);
    if (lowerScheme != "http" && lowerScheme != "https")
        return std::nullopt;
    Address address;
    address.url = *whole;
    address.host = Lower(*host);
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']') {
        address.host = address.host.substr(1, address.host.size() - 2);
        address.numeric = true;
    } else {
        in_addr v4{};
        address.numeric = inet_pton(AF_INET, address.host.c_str(), &v4) == 1;
    }
    return address;
}

// The address a bookmark is checked at: the one the client would open.
std::optional<Address> BookmarkAddress(const std::string& stored) {
    const std::optional<std::string> opened = WebAddressOf(stored);
    if (!opened)
        return std::nullopt;
    return ParseWebAddress(*opened);
}

struct Site {
    Address at;  // the hop under way or next
    bool head = true;
    // Every redirect so far was permanent, so the next one still moves the
    // bookmark.
    bool permanentSoFar = true;
    LinkResult result;
};

// One request under way; its fields are read by libcurl's callbacks.
struct Transfer {
    std::size_t site = 0;
    bool head = true;
    bool mayResolve = true;
    bool allowOwnNetwork = false;
    bool ownNetworkRefused = false;
    bool stoppedBody = false;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (easy == nullptr)
            return;
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
    }
};

// The status line and headers are all a check needs: the first piece of a
// GET's body ends the transfer.
std::size_t StopAtBody(char*, std::size_t size, std::size_t count, void* data) {
    if (size * count == 0)
        return 0;
    static_cast<Transfer*>(data)->stoppedBody = true;
    return 0;
}

// Runs before libcurl resolves a name for the transfer (a numeric address
// too): a name the seam says does not resolve fails here, without a look-up.
int BeforeResolve(void*, void*, void* data) {
    return static_cast<Transfer*>(data)->mayResolve ? 0 : 1;
}

std::string NumericText(const curl_sockaddr& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.addr);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (address.family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.addr);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    return text;
}

// Judged on the address about to be connected, after every look-up and
// redirect, so a public name that resolves into the user's network or to
// this computer is caught as well as a literal address.
curl_socket_t OpenSocket(void* data, curlsocktype purpose, curl_sockaddr* address) {
    auto* transfer = static_cast<Transfer*>(data);
    if (purpose == CURLSOCKTYPE_IPCXN && !transfer->allowOwnNetwork &&
        IsRefusedUnasked(NumericText(*address))) {
        transfer->ownNetworkRefused = true;
        return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype, address->protocol);
}

class Run final {
public:
    Run(const std::vector<std::string>& urls, const LinkCheckOptions& options)
        : options_(options), sites_(urls.size()), multi_(curl_multi_init()) {
        // No more idle connections kept than requests go at once: a list of
        // many hosts leaves none of them holding a connection it will not
        // use again (a server with a thread per connection feels each one).
        if (multi_) {
            curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS,
                              static_cast<long>(std::max<std::size_t>(options.maxInFlight, 1)));
        }
        for (const HostRule& rule : options.hosts) {
            const std::string host = Lower(rule.host);
            rules_[host] = rule.address;
            if (rule.address.empty())
                continue;
            const bool v6 = rule.address.find(':') != std::string::npos;
            const std::string target = v6 ? "[" + rule.address + "]" : rule.address;
            // Any port of the name goes to the same port of the address.
            connectTo_.reset(
                curl_slist_append(connectTo_.release(), (host + "::" + target + ":").c_str()));
        }
        for (std::size_t i = 0; i < urls.size(); ++i) {
            std::optional<Address> address = BookmarkAddress(urls[i]);
            if (!address) {
                Finish(i, LinkVerdict::NotWebAddress);
                continue;
            }
            sites_[i].at = std::move(*address);
            Enqueue(i);
        }
    }

    std::vector<LinkResult> Go() {
        if (!multi_) {
            for (std::size_t i = 0; i < sites_.size(); ++i) {
                if (sites_[i].result.verdict == LinkVerdict::NotChecked)
                    Finish(i, LinkVerdict::ConnectionFailed);
            }
        }
        while (multi_ && done_ < sites_.size() && !Cancelled()) {
            StartReady();
            if (transfers_.empty())
                break;  // nothing under way and nothing could start: cannot happen
            int running = 0;
            curl_multi_perform(multi_.get(), &running);
            int left = 0;
            bool ended = false;
            while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
                if (message->msg == CURLMSG_DONE) {
                    Completed(message->easy_handle, message->data.result);
                    ended = true;
                }
            }
            // A request that ended freed a place: the next goes at once, not
            // after the wait for the others.
            if (!ended && !transfers_.empty())
                curl_multi_poll(multi_.get(), nullptr, 0, 100, nullptr);
        }
        transfers_.clear();  // a cancel drops the requests still under way
        std::vector<LinkResult> results;
        results.reserve(sites_.size());
        for (Site& site : sites_)
            results.push_back(std::move(site.result));
        return results;
    }

private:
    bool Cancelled() const { return options_.cancel != nullptr && options_.cancel->Cancelled(); }

    void Enqueue(std::size_t site) { waiting_[sites_[site].at.host].push_back(site); }

    // Starts waiting requests, one per host in turn, within both bounds.
    void StartReady() {
        const std::size_t most = std::max<std::size_t>(options_.maxInFlight, 1);
        const std::size_t perHost = std::max<std::size_t>(options_.maxPerHost, 1);
        bool started = true;
        while (started && transfers_.size() < most && !waiting_.empty()) {
            started = false;
            for (auto host = waiting_.begin();
                 host != waiting_.end() && transfers_.size() < most;) {
                if (perHost_[host->first] < perHost) {
                    const std::size_t site = host->second.front();
                    host->second.pop_front();
                    Start(site);
                    started = true;
                }
                host = host->second.empty() ? waiting_.erase(host) : std::next(host);
            }
        }
    }

    bool MayResolve(const Address& at) const {
        if (at.numeric)
            return true;
        const auto rule = rules_.find(at.host);
        if (rule != rules_.end())
            return !rule->second.empty();
        return !options_.listedHostsOnly;
    }

    void Start(std::size_t index) {
        Site& site = sites_[index];
        auto transfer = std::make_unique<Transfer>();
        transfer->site = index;
        transfer->head = site.head;
        transfer->mayResolve = MayResolve(site.at);
        transfer->allowOwnNetwork = options_.allowOwnNetwork;
        transfer->multi = multi_.get();
        CURL* easy = curl_easy_init();
        if (easy == nullptr) {
            Finish(index, LinkVerdict::ConnectionFailed);
            return;
        }
        Transfer* t = transfer.get();
        curl_easy_setopt(easy, CURLOPT_URL, site.at.url.c_str());
        if (site.head)
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        else
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        // Each hop is judged by the rules above before it goes.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Through a proxy the guard of the user's network would judge the
        // proxy's address instead of the site's, and names would be looked up
        // where the seam cannot see them: the check goes direct.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options_.connectTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(options_.requestTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options_.caFile.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, options_.caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &StopAtBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, t);
        curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, &BeforeResolve);
        curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, t);
        if (connectTo_)
            curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo_.get());
        if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
            curl_easy_cleanup(easy);
            Finish(index, LinkVerdict::ConnectionFailed);
            return;
        }
        transfer->easy = easy;
        ++perHost_[site.at.host];
        transfers_.emplace(easy, std::move(transfer));
    }

    void Completed(CURL* easy, CURLcode code) {
        auto node = transfers_.extract(easy);
        if (node.empty())
            return;
        const Transfer& transfer = *node.mapped();
        const std::size_t index = transfer.site;
        Site& site = sites_[index];
        if (--perHost_[site.at.host] == 0)
            perHost_.erase(site.at.host);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        const std::string redirect = location != nullptr ? location : "";
        const bool answered =
            status > 0 && (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.stoppedBody));
        if (answered) {
            site.result.status = status;
            if (status >= 300 && status < 400 && !redirect.empty()) {
                Redirected(index, status, redirect);
                return;
            }
            if (transfer.head && status >= 400) {
                site.head = false;  // told only once a GET says so too
                Enqueue(index);
                return;
            }
            LinkVerdict verdict = VerdictOfStatus(status);
            if (verdict == LinkVerdict::Works && !site.result.movedTo.empty())
                verdict = LinkVerdict::Moved;
            Finish(index, verdict);
            return;
        }
        if (transfer.ownNetworkRefused) {
            Finish(index, LinkVerdict::OwnNetwork);
            return;
        }
        switch (code) {
            case CURLE_COULDNT_RESOLVE_HOST:
                Finish(index, LinkVerdict::NoSuchHost);
                return;
            case CURLE_OPERATION_TIMEDOUT:
                Finish(index, LinkVerdict::TimedOut);
                return;
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_ISSUER_ERROR:
                Finish(index, LinkVerdict::CertificateUntrusted);
                return;
            case CURLE_UNSUPPORTED_PROTOCOL:
                Finish(index, LinkVerdict::NotWebAddress);
                return;
            case CURLE_COULDNT_CONNECT:
                Finish(index, LinkVerdict::ConnectionFailed);
                return;
            default:
                // Some servers drop a HEAD without a word: a GET decides.
                if (transfer.head) {
                    site.head = false;
                    Enqueue(index);
                    return;
                }
                Finish(index, LinkVerdict::ConnectionFailed);
                return;
        }
    }

    void Redirected(std::size_t index, long status, const std::string& location) {
        Site& site = sites_[index];
        LinkResult& result = site.result;
        result.finalUrl = location;
        if (++result.redirects > options_.maxRedirects) {
            Finish(index, LinkVerdict::TooManyRedirects);
            return;
        }
        if (site.permanentSoFar && (status == 301 || status == 308))
            result.movedTo = location;
        else
            site.permanentSoFar = false;
        std::optional<Address> next = ParseWebAddress(location);
        if (!next) {
            Finish(index, LinkVerdict::NotWebAddress);
            return;
        }
        site.at = std::move(*next);
        site.head = true;
        Enqueue(index);
    }

    void Finish(std::size_t index, LinkVerdict verdict) {
        LinkResult& result = sites_[index].result;
        result.verdict = verdict;
        if (verdict != LinkVerdict::Moved && verdict != LinkVerdict::Works)
            result.movedTo.clear();  // a move is offered only to an address that works
        ++done_;
        if (options_.finished)
            options_.finished(index, result, done_);
    }

    const LinkCheckOptions& options_;
    std::vector<Site> sites_;
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    std::unique_ptr<curl_slist, ListDeleter> connectTo_;
    std::unordered_map<std::string, std::string> rules_;
    // Sites waiting for their next request, by host.
    std::map<std::string, std::deque<std::size_t>> waiting_;
    std::unordered_map<std::string, std::size_t> perHost_;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
    std::size_t done_ = 0;
};

}  // namespace

std::vector<LinkResult> CheckLinks(const std::vector<std::string>& urls,
                                   const LinkCheckOptions& options) {
    return Run(urls, options).Go();
}

}  // namespace fav
