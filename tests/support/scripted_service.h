#pragma once

// A service client whose answers come from a test's script instead of the
// network. The script sees each request as the operation and the values the
// caller passed, decoded from the very URL the client built, so what a test
// checks is what would have gone on the wire.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/operations.h"
#include "service/service_client.h"

namespace fav::testing {

struct ServiceRequest {
    Op op = Op::GetLists;
    std::vector<std::string> values;  // the query values other than "id" and "key", in order
    bool onlyFolder = false;
    bool operator==(const ServiceRequest&) const = default;
};

// The request of a URL built by BuildRequestUrl under `baseUrl`; nothing for
// any other URL (a fixed file such as the banner).
inline std::optional<ServiceRequest> DecodeRequestUrl(std::string_view baseUrl,
                                                      std::string_view url) {
    if (url.substr(0, baseUrl.size()) != baseUrl)
        return std::nullopt;
    url.remove_prefix(baseUrl.size());
    const std::size_t query = url.find('?');
    const OperationSpec* operation = FindOperation(url.substr(0, query));
    if (operation == nullptr || query == std::string_view::npos)
        return std::nullopt;
    ServiceRequest request;
    request.op = operation->op;
    std::string_view rest = url.substr(query + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        const std::string_view name = pair.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        if (name == "onlyfolder")
            request.onlyFolder = true;
        else if (name != "id" && name != "key")
            request.values.emplace_back(value);
    }
    return request;
}

using ServiceScript = std::function<std::string(const ServiceRequest& request)>;

inline constexpr std::string_view kScriptedBaseUrl = "http://scripted.invalid/";

// A client whose every operation is answered by `script`; fixed files get "".
inline ServiceClient ScriptedServiceClient(ServiceScript script) {
    return ServiceClient(std::string(kScriptedBaseUrl),
                         [script = std::move(script)](const std::string& url) {
                             const auto request = DecodeRequestUrl(kScriptedBaseUrl, url);
                             return request ? script(*request) : std::string();
                         });
}

}  // namespace fav::testing
