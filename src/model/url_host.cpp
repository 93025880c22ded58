#include "model/url_host.h"

#include "service/code_page.h"

namespace fav {

std::string UrlHost(std::string_view url) {
    const std::string lowered = AsciiLower(TrimBlanks(url));
    const std::string_view s = lowered;
    // The third piece lies between the second and the third "/".
    const std::size_t first = s.find('/');
    if (first == std::string_view::npos)
        return {};
    const std::size_t second = s.find('/', first + 1);
    if (second == std::string_view::npos)
        return {};
    const std::size_t third = s.find('/', second + 1);
    const std::string_view piece = s.substr(
        second + 1, third == std::string_view::npos ? std::string_view::npos : third - second - 1);
    return std::string(TrimBlanks(piece));
}

std::string StripWww(std::string_view host) {
    constexpr std::string_view kWww = "www.";
    // Only a lower-case prefix is removed, so pass it UrlHost's output.
    if (host.starts_with(kWww))
        host.remove_prefix(kWww.size());
    return std::string(host);
}

}  // namespace fav
