#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fav {

// What became of one bookmark's address, in the kinds a user acts on.
enum class LinkVerdict {
    NotChecked,            // cancelled before its turn
    Works,                 // answered 2xx, directly or after temporary redirects
    Moved,                 // answered 2xx after a permanent redirect: see movedTo
    NotFound,              // 404 or 410
    ServerError,           // 5xx
    Refused,               // another 4xx (401, 403, 429, …): there, but not for us
    NoSuchHost,            // the name does not resolve
    TimedOut,              // no connection or no answer within the time-outs
    CertificateUntrusted,  // https whose certificate fails verification
    ConnectionFailed,      // refused, reset, or a reply that is not HTTP
    TooManyRedirects,      // more redirects than the bound, or a circle
    NotWebAddress,         // not http or https (also a redirect to one)
    OwnNetwork,            // an address of the user's own network, not checked
};

struct LinkResult {
    LinkVerdict verdict = LinkVerdict::NotChecked;
    long status = 0;  // the last HTTP status, 0 when none came
    // Where the redirects ended; "" when no redirect was followed.
    std::string finalUrl;
    // The address the leading permanent redirects (301, 308) lead to: what a
    // bookmark should become. "" when the first answer was no permanent
    // redirect; a temporary one (to a login page, a language) is no move.
    std::string movedTo;
    int redirects = 0;
};

// The verdict of a final answer that is no redirect.
LinkVerdict VerdictOfStatus(long status);

// The result in a user's words: "정상", "없는 페이지 (404)", "서버 오류 (503)", …
std::string LinkResultText(const LinkResult& result);

// The address the result offers in place of the bookmark's: where a move
// leads; nothing for a site that works, since a temporary redirect (to a
// login page, a language) is no new address; else where the redirects ended,
// which tells why the site failed ("" when none was followed).
std::string OfferedNewAddress(const LinkResult& result);

// Whether the result says the bookmark needs the user: everything but Works
// and NotChecked.
bool LinkNeedsAttention(const LinkResult& result);

// Whether an address, as written or after a redirect, names the user's own
// network by its range: loopback, the private ranges, link-local, shared
// address space, unspecified, multicast and their IPv6 counterparts, IPv6
// site-local and a local NAT64 prefix (64:ff9b:1::/48). An IPv6 address that
// carries an IPv4 one is judged by that one. What is not a numeric address
// counts as the own network. The addresses of this computer's own interfaces
// are not known here (IsThisComputersAddress).
bool IsOwnNetworkAddress(std::string_view numericAddress);

// The IPv4 address an IPv6 address carries and reaches: IPv4-mapped,
// IPv4-compatible ("::a.b.c.d"), IPv4-translated, NAT64's well-known prefix
// (64:ff9b::/96), 6to4 (2002::/16) and Teredo's client; none for any other.
std::optional<std::array<std::uint8_t, 4>> CarriedIpv4(const std::array<std::uint8_t, 16>& v6);

}  // namespace fav
