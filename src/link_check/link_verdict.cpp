/*
 * Maps HTTP statuses and check results to verdicts, user texts and offered addresses, and judges
 * whether a numeric address lies in the user's own network. IsOwnNetworkAddress parses the text
 * with inet_pton and tests IPv4 against OwnIpv4's ranges. For IPv6 it first catches a local NAT64
 * prefix and site-local addresses, then judges any carried IPv4 by that address alone. Only then
 * does it test the unique local, link local and multicast ranges.
 */
#include "link_check/link_verdict.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace fav {
namespace {

std::string WithStatus(const char* words, long status) {
    return std::string(words) + " (" + std::to_string(status) + ")";
}

bool OwnIpv4(const std::array<std::uint8_t, 4>& a) {
    return a[0] == 0 ||                                // "this network", unspecified
           a[0] == 10 ||                               // private
           a[0] == 127 ||                              // loopback
           (a[0] == 100 && (a[1] & 0xC0) == 64) ||     // shared address space
           (a[0] == 169 && a[1] == 254) ||             // link local
           (a[0] == 172 && (a[1] & 0xF0) == 16) ||     // private
           (a[0] == 192 && a[1] == 168) ||             // private
           (a[0] == 192 && a[1] == 0 && a[2] == 0) ||  // protocol assignments
           (a[0] == 198 && (a[1] & 0xFE) == 18) ||     // benchmarking
           a[0] >= 224;                                // multicast, reserved, broadcast
}

}  // namespace

// The order matters. 404 and 410 are tested before the general 4xx range so they become NotFound:
// 410 gives NotFound, 403 gives Refused, and 302 reaching here gives Works.
LinkVerdict VerdictOfStatus(long status) {
    if (status >= 200 && status < 400)
        return LinkVerdict::Works;  // a redirect without an address, 304: it answers
    if (status == 404 || status == 410)
        return LinkVerdict::NotFound;
    if (status >= 500 && status < 600)
        return LinkVerdict::ServerError;
    if (status >= 400 && status < 500)
        return LinkVerdict::Refused;
    return LinkVerdict::ConnectionFailed;  // 1xx as a final answer, or no HTTP status
}

std::string LinkResultText(const LinkResult& result) {
    switch (result.verdict) {
        case LinkVerdict::NotChecked:
            return "확인하지 않음";
        case LinkVerdict::Works:
            return "정상";
        case LinkVerdict::Moved:
            return "주소가 바뀜";
        case LinkVerdict::NotFound:
            return WithStatus("없는 페이지", result.status);
        case LinkVerdict::ServerError:
            return WithStatus("서버 오류", result.status);
        case LinkVerdict::Refused:
            return WithStatus("접근 거부", result.status);
        case LinkVerdict::NoSuchHost:
            return "없는 서버 (주소를 찾을 수 없음)";
        case LinkVerdict::TimedOut:
            return "응답 없음 (시간 초과)";
        case LinkVerdict::CertificateUntrusted:
            return "인증서를 신뢰할 수 없음";
        case LinkVerdict::ConnectionFailed:
            return "연결할 수 없음";
        case LinkVerdict::TooManyRedirects:
            return "다른 주소로 너무 여러 번 넘겨짐";
        case LinkVerdict::NotWebAddress:
            return "웹 주소가 아님 (확인하지 않음)";
        case LinkVerdict::OwnNetwork:
            return "내 네트워크의 주소 (확인하지 않음)";
    }
    // Reached only for a value outside the enum's listed ones.
    return "확인하지 않음";
}

std::string OfferedNewAddress(const LinkResult& result) {
    switch (result.verdict) {
        case LinkVerdict::Moved:
            return result.movedTo;
        case LinkVerdict::Works:
        case LinkVerdict::NotChecked:
            return "";
        default:
            // For a failure, this is where the redirects ended, or "" when none was followed.
            return result.finalUrl;
    }
}

bool LinkNeedsAttention(const LinkResult& result) {
    return result.verdict != LinkVerdict::Works && result.verdict != LinkVerdict::NotChecked;
}

std::optional<std::array<std::uint8_t, 4>> CarriedIpv4(const std::array<std::uint8_t, 16>& v6) {
    const auto zero = [&v6](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (v6[i] != 0)
                return false;
        }
        return true;
    };
    // Reads four bytes starting at `at`, each XORed with flip; the default 0 leaves them
    // unchanged.
    const auto last = [&v6](std::size_t at, std::uint8_t flip = 0) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(v6[at] ^ flip),
                                           static_cast<std::uint8_t>(v6[at + 1] ^ flip),
                                           static_cast<std::uint8_t>(v6[at + 2] ^ flip),
                                           static_cast<std::uint8_t>(v6[at + 3] ^ flip)};
    };
    if (zero(0, 10) && ((v6[10] == 0xFF && v6[11] == 0xFF) || (v6[10] == 0 && v6[11] == 0)))
        return last(12);  // IPv4-mapped, IPv4-compatible ("::a.b.c.d", :: and ::1 too)
    if (zero(0, 8) && v6[8] == 0xFF && v6[9] == 0xFF && v6[10] == 0 && v6[11] == 0)
        return last(12);  // IPv4-translated
    if (v6[0] == 0 && v6[1] == 0x64 && v6[2] == 0xFF && v6[3] == 0x9B && zero(4, 12))
        return last(12);  // NAT64's well-known prefix
    // 6to4 holds the IPv4 in bytes 2–5. For example, 2002:c000:0204::1 yields 192.0.2.4.
    if (v6[0] == 0x20 && v6[1] == 0x02)
        return last(2);  // 6to4
    // Teredo stores the client address with every bit inverted, so XOR with 0xFF restores it: a
    // byte 0x3F becomes 0xC0, which is 192.
    if (v6[0] == 0x20 && v6[1] == 0x01 && v6[2] == 0 && v6[3] == 0)
        return last(12, 0xFF);  // Teredo: the client's address, inverted
    return std::nullopt;
}

bool IsOwnNetworkAddress(std::string_view numericAddress) {
    const std::string text(numericAddress);
    std::array<std::uint8_t, 4> v4{};
    if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1)
        return OwnIpv4(v4);
    std::array<std::uint8_t, 16> v6{};
    if (inet_pton(AF_INET6, text.c_str(), v6.data()) != 1)
        return true;  // not an address we can judge: never connect to it unasked
    // A NAT64 prefix of the operator's own (its IPv4 host cannot be told),
    // and the deprecated site-local addresses, are inside the user's network.
    if (v6[0] == 0 && v6[1] == 0x64 && v6[2] == 0xFF && v6[3] == 0x9B && v6[4] == 0 && v6[5] == 1)
        return true;
    // Matches fec0::/10: first byte FE, and the top two bits of the second byte set.
    if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0xC0)
        return true;
    // An address carrying IPv4 is judged by that IPv4 alone, so the IPv6 ranges below never apply
    // to it.
    if (const auto carried = CarriedIpv4(v6))
        return OwnIpv4(*carried);
    return (v6[0] & 0xFE) == 0xFC ||                     // unique local
           (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80) ||  // link local
           v6[0] == 0xFF;                                // multicast
}

}  // namespace fav
