#include "service/curl_pool.h"

#include "service/curl_engine.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <malloc.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace fav {
namespace {

// Idle handles kept per pool: enough for a bulk window's workers; a handle
// beyond that is closed with its connections when its transfer ends.
constexpr std::size_t kMaxIdleHandles = 16;

struct StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreDeleter>;

// The system's trust store as libcurl itself would read it: its built-in
// bundle file, else its folder, else OpenSSL's default places.
StorePtr LoadSystemStore() {
    StorePtr store(X509_STORE_new());
    if (!store)
        return store;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const bool loaded =
        (info->cainfo != nullptr && X509_STORE_load_file(store.get(), info->cainfo) == 1) ||
        (info->capath != nullptr && X509_STORE_load_path(store.get(), info->capath) == 1);
    if (!loaded)
        X509_STORE_set_default_paths(store.get());
    // A missing bundle is not an error here: every certificate then fails
    // verification, which the transfer reports. OpenSSL's queue must not carry
    // the reason to an unrelated caller on this thread.
    ERR_clear_error();
    return store;
}

// Parsed once per process: parsing the bundle took 110-150 ms.
X509_STORE* SystemStore() {
    static X509_STORE* const store = LoadSystemStore().release();
    return store;
}

// The system's certificates and those of `extraCaFile`; null when the file
// holds no certificate that can be read.
StorePtr LoadStoreWithExtra(const std::string& extraCaFile) {
    StorePtr store(X509_STORE_new());
    if (!store)
        return store;
    if (X509_STORE* system = SystemStore()) {
        // The certificates are shared, not copied: each is reference-counted.
        STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(system);
        X509_STORE_lock(system);
        for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
            if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
                X509_STORE_add_cert(store.get(), cert);
        }
        X509_STORE_unlock(system);
    }
    if (X509_STORE_load_file(store.get(), extraCaFile.c_str()) != 1) {
        ERR_clear_error();  // told through the transfer's own report instead
        return nullptr;
    }
    return store;
}

}  // namespace

// One pool: its share (TLS sessions, DNS), its idle handles, its store, and
// the engine whose multi handle keeps its connections. libcurl documents a
// shared connection cache as unsafe across threads, so the connections are
// shared by running every transfer of the pool on the engine's one thread.
struct CurlContext {
    explicit CurlContext(std::string caFile) : extraCaFile(std::move(caFile)) {
        share = curl_share_init();
        if (share == nullptr)
            return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<CurlContext*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<CurlContext*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
    }

    // The store for this pool's connections, with a reference for the
    // caller; null when the extra CA file cannot be read (tried again next
    // time, so a file put right starts working).
    X509_STORE* TakeStore() {
        const std::lock_guard lock(storeMutex);
        if (!store) {
            if (extraCaFile.empty()) {
                X509_STORE* system = SystemStore();
                if (system == nullptr)
                    return nullptr;
                X509_STORE_up_ref(system);
                store.reset(system);
            } else {
                store = LoadStoreWithExtra(extraCaFile);
                if (!store)
                    return nullptr;
            }
        }
        X509_STORE_up_ref(store.get());
        return store.get();
    }

    const std::string extraCaFile;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex poolMutex;
    std::vector<CURL*> idle;
    std::mutex storeMutex;
    StorePtr store;
    CurlEngine engine;
    // The last answer came over HTTP/2 (ALPN chose it).
    std::atomic<bool> speaksHttp2{false};
};

namespace {

// libcurl's memory, wiped as it is given back: it holds request URLs (the
// account's password cipher text, a site's login), request headers and
// answers. Without this a freed buffer keeps them until it is reused.
void WipingFree(void* block) {
    if (block == nullptr)
        return;
    OPENSSL_cleanse(block, ::malloc_usable_size(block));
    std::free(block);
}

void* WipingMalloc(std::size_t size) {
    return std::malloc(size);
}

void* WipingCalloc(std::size_t count, std::size_t size) {
    return std::calloc(count, size);
}

// Always a new block, so the old one is wiped rather than left behind.
void* WipingRealloc(void* block, std::size_t size) {
    if (block == nullptr)
        return std::malloc(size);
    void* moved = std::malloc(size == 0 ? 1 : size);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, block, std::min(size, ::malloc_usable_size(block)));
    WipingFree(block);
    return moved;
}

char* WipingStrdup(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

void EnsureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, &WipingMalloc, &WipingFree, &WipingRealloc,
                             &WipingStrdup, &WipingCalloc);
    });
}

// The pools live as long as the process and are never destroyed: a transfer
// a user abandoned may still be running on its thread when the program
// ends, and must not find its share gone. What they keep is a cache (kept
// connections, TLS sessions, the parsed trust store), never program state.
struct Contexts {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<CurlContext>> byOriginAndCaFile;
};

Contexts& AllContexts() {
    static auto* const contexts = new Contexts;
    return *contexts;
}

// The cookies of one origin: libcurl's engine in memory, on a share of its
// own. They are kept apart from the transfer pools, which are kept per CA
// file as well: an operator's CA file replaced or edited during a session
// gives new connections a pool of their own, and must not take the
// session's cookie with the old pool.
struct CookieJar {
    CookieJar() : share(curl_share_init()) {
        if (share == nullptr)
            return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }

    static void Lock(CURL*, curl_lock_data, curl_lock_access, void* user) {
        static_cast<CookieJar*>(user)->mutex.lock();
    }
    static void Unlock(CURL*, curl_lock_data, void* user) {
        static_cast<CookieJar*>(user)->mutex.unlock();
    }

    CURLSH* share = nullptr;
    std::mutex mutex;
};

// Like the pools, never destroyed: a late transfer may still keep a cookie.
struct Jars {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<CookieJar>> byOrigin;
};

Jars& AllJars() {
    static auto* const jars = new Jars;
    return *jars;
}

// A CA file is known by its path and its state: one replaced or edited is
// read again, into a pool of its own, instead of trusting what it held.
std::string CaFileKey(const std::string& extraCaFile) {
    if (extraCaFile.empty())
        return {};
    struct stat status {};
    if (::stat(extraCaFile.c_str(), &status) != 0)
        return extraCaFile;  // unreadable: the load fails and is told
    return extraCaFile + '\0' + std::to_string(status.st_mtim.tv_sec) + '.' +
           std::to_string(status.st_mtim.tv_nsec) + '/' + std::to_string(status.st_size) + '/' +
           std::to_string(status.st_ino);
}

// "scheme://host:port" of a URL, the port always written; the URL itself
// when it cannot be parsed (its transfer then fails on its own).
std::string OriginOf(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    // The query plays no part, and libcurl's parser refuses one of many
    // kilobytes (an import's longest addresses).
    const std::string beforeQuery(url.substr(0, url.find_first_of("?#")));
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, beforeQuery.c_str(), 0) != CURLUE_OK) {
        return std::string(url);
    }
    std::string origin;
    for (const auto& [part, flags, after] :
         {std::tuple{CURLUPART_SCHEME, 0u, "://"}, std::tuple{CURLUPART_HOST, 0u, ":"},
          std::tuple{CURLUPART_PORT, static_cast<unsigned>(CURLU_DEFAULT_PORT), ""}}) {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), part, &text, flags) != CURLUE_OK)
            return std::string(url);
        origin += text;
        origin += after;
        curl_free(text);
    }
    return origin;
}

std::string ContextKey(const std::string& extraCaFile, std::string_view url) {
    return OriginOf(url) + '\n' + CaFileKey(extraCaFile);
}

CurlContext& ContextFor(const std::string& extraCaFile, std::string_view url) {
    EnsureGlobalInit();
    const std::string key = ContextKey(extraCaFile, url);
    Contexts& contexts = AllContexts();
    const std::lock_guard lock(contexts.mutex);
    std::unique_ptr<CurlContext>& context = contexts.byOriginAndCaFile[key];
    if (!context)
        context = std::make_unique<CurlContext>(extraCaFile);
    return *context;
}

CookieJar& JarFor(std::string_view url) {
    EnsureGlobalInit();
    const std::string origin = OriginOf(url);
    Jars& jars = AllJars();
    const std::lock_guard lock(jars.mutex);
    std::unique_ptr<CookieJar>& jar = jars.byOrigin[origin];
    if (!jar)
        jar = std::make_unique<CookieJar>();
    return *jar;
}

// A handle of its own on the share of `jar`, for the cookie calls.
struct ShareHandle {
    explicit ShareHandle(CookieJar& jar) : handle(curl_easy_init()) {
        if (handle != nullptr && jar.share != nullptr)
            curl_easy_setopt(handle, CURLOPT_SHARE, jar.share);
    }
    ~ShareHandle() {
        if (handle != nullptr)
            curl_easy_cleanup(handle);
    }
    ShareHandle(const ShareHandle&) = delete;
    ShareHandle& operator=(const ShareHandle&) = delete;
    CURL* handle;
};

CURLcode InstallStore(CURL* curl, void* sslContext, void* user) {
    auto* trust = static_cast<CurlTrustCall*>(user);
    if (trust->errorBuffer != nullptr)
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, std::exchange(trust->errorBuffer, nullptr));
    X509_STORE* store = trust->context->TakeStore();
    if (store == nullptr) {
        *trust->unreadable = true;
        return CURLE_SSL_CACERT_BADFILE;
    }
    // The context takes over the reference TakeStore gave.
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    // Answers deciphered from TLS records are wiped once handed over, not
    // left in the connection's buffer.
    SSL_CTX_set_options(static_cast<SSL_CTX*>(sslContext), SSL_OP_CLEANSE_PLAINTEXT);
    return CURLE_OK;
}

}  // namespace

CurlLease::CurlLease(const std::string& extraCaFile, std::string_view url, Share share)
    : context_(&ContextFor(extraCaFile, url)), pooled_(share == Share::Pooled) {
    if (!pooled_) {
        handle_ = curl_easy_init();
        return;
    }
    {
        const std::lock_guard lock(context_->poolMutex);
        if (!context_->idle.empty()) {
            handle_ = context_->idle.back();
            context_->idle.pop_back();
        }
    }
    if (handle_ == nullptr)
        handle_ = curl_easy_init();
    if (handle_ != nullptr && context_->share != nullptr)
        curl_easy_setopt(handle_, CURLOPT_SHARE, context_->share);
}

CurlLease::~CurlLease() {
    if (handle_ == nullptr)
        return;
    if (!pooled_) {
        curl_easy_cleanup(handle_);
        return;
    }
    // Drops the options that point into the finished transfer's memory; the
    // connections stay.
    curl_easy_reset(handle_);
    {
        const std::lock_guard lock(context_->poolMutex);
        if (context_->idle.size() < kMaxIdleHandles) {
            context_->idle.push_back(handle_);
            return;
        }
    }
    curl_easy_cleanup(handle_);
}

bool PoolSpeaksHttp2(const std::string& extraCaFile, std::string_view url) {
    return ContextFor(extraCaFile, url).speaksHttp2.load();
}

void CloseIdleCurlHandles() {
    std::vector<CURL*> closing;
    {
        Contexts& contexts = AllContexts();
        const std::lock_guard lock(contexts.mutex);
        for (auto& [file, context] : contexts.byOriginAndCaFile) {
            context->engine.CloseIdle();
            const std::lock_guard poolLock(context->poolMutex);
            closing.insert(closing.end(), context->idle.begin(), context->idle.end());
            context->idle.clear();
        }
    }
    for (CURL* handle : closing)
        curl_easy_cleanup(handle);
}

SecretText KeptCookies(std::string_view url) {
    ShareHandle shared(JarFor(url));
    if (shared.handle == nullptr)
        return {};
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(shared.handle, CURLINFO_COOKIELIST, &list) != CURLE_OK)
        return {};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> lines(list, &curl_slist_free_all);
    // Netscape's lines: domain, subdomains, path, secure, expiry, name, value.
    SecretText header;
    for (const curl_slist* line = list; line != nullptr; line = line->next) {
        std::string_view text = line->data;
        std::size_t field = 0;
        std::size_t start = 0;
        std::string_view name, expiry;
        for (; field < 6; ++field) {
            const std::size_t tab = text.find('\t', start);
            if (tab == std::string_view::npos)
                break;
            if (field == 4)
                expiry = text.substr(start, tab - start);
            if (field == 5)
                name = text.substr(start, tab - start);
            start = tab + 1;
        }
        // A cookie the service ended (Max-Age=0) may linger until libcurl
        // next cleans up; an empty one names no session either.
        const bool expired =
            expiry != "0" && std::strtoll(std::string(expiry).c_str(), nullptr, 10) <
                                 static_cast<long long>(std::time(nullptr));
        if (field < 6 || name.empty() || expired || start >= text.size())
            continue;
        if (!header.empty())
            header.Append("; ");
        header.Append(name).Append('=').Append(text.substr(start));
    }
    return header;
}

void KeepCookie(std::string_view url, const SecretText& line) {
    // libcurl takes a header line only with the host it came from; the jar
    // is this origin's alone, so the domain only has to be there.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    const std::string beforeQuery(url.substr(0, url.find_first_of("?#")));
    char* host = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, beforeQuery.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        return;  // no transfer to such a URL brought an answer
    }
    std::string domain = host;
    curl_free(host);
    if (domain.size() > 2 && domain.front() == '[' && domain.back() == ']')
        domain = domain.substr(1, domain.size() - 2);
    ShareHandle shared(JarFor(url));
    if (shared.handle != nullptr) {
        SecretText withDomain = line.Clone();
        withDomain.Append("; Domain=").Append(domain);
        curl_easy_setopt(shared.handle, CURLOPT_COOKIELIST, withDomain.CStr());
    }
}

void ForgetKeptCookies() {
    std::vector<CookieJar*> all;
    {
        Jars& jars = AllJars();
        const std::lock_guard lock(jars.mutex);
        for (auto& [origin, jar] : jars.byOrigin)
            all.push_back(jar.get());
    }
    for (CookieJar* jar : all) {
        ShareHandle shared(*jar);
        if (shared.handle != nullptr)
            curl_easy_setopt(shared.handle, CURLOPT_COOKIELIST, "ALL");
    }
}

CURLcode CurlLease::Perform() {
    if (handle_ == nullptr)
        return CURLE_FAILED_INIT;
    if (!pooled_)
        return curl_easy_perform(handle_);
    // Requests side by side to a service known to speak HTTP/2 wait for the
    // connection one of them is setting up and go as its streams, rather
    // than each setting up its own. Not before it is known: a service that
    // turns out to speak HTTP/1.1 would hold them a TLS set-up longer, and
    // a plain http one until the first answer (a held watch's, minutes).
    if (context_->speaksHttp2.load())
        curl_easy_setopt(handle_, CURLOPT_PIPEWAIT, 1L);
    const CURLcode result = context_->engine.Perform(handle_);
    long version = CURL_HTTP_VERSION_NONE;
    if (curl_easy_getinfo(handle_, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
        version != CURL_HTTP_VERSION_NONE)
        context_->speaksHttp2.store(version == CURL_HTTP_VERSION_2_0);
    return result;
}

void CurlLease::TrustPoolStore(bool& unreadableCa, char* errorBuffer) {
    if (handle_ == nullptr)
        return;
    trust_ = CurlTrustCall{context_, &unreadableCa, errorBuffer};
    // libcurl is kept from reading its own bundle for each connection; the
    // pool's store takes its place in every new TLS context.
    curl_easy_setopt(handle_, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle_, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle_, CURLOPT_SSL_CTX_FUNCTION, &InstallStore);
    curl_easy_setopt(handle_, CURLOPT_SSL_CTX_DATA, &trust_);
}

}  // namespace fav
