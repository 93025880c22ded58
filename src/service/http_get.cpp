#include "service/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "service/code_page.h"

namespace fav {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

void EnsureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

std::string HttpGet(const std::string& url) {
    EnsureGlobalInit();
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return {};

    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, 2000L);
    // No byte for 4 s while sending or receiving ends the transfer: libcurl's
    // form of a receive and send time-out.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 4L);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "favorite");
    // Every call must see the server's current state.
    struct curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                           &curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);

    const CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        // No status line means there never was an answer: that is "no
        // connection"; a transfer that broke after the answer began is a fault.
        return status == 0 ? std::string() : std::string(kHttpError);
    }
    return std::string(TrimTrailingBlanks(Cp949ToUtf8(body)));
}

}  // namespace fav
