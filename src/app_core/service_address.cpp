/*
 * Works out which service address the client talks to. Typed text is checked and normalised, and
 * an address can be stored in or removed from a side file. At start-up one source is chosen: the
 * environment first, then the stored file, then the address built into the program. Every address
 * handed out ends in a slash, and the environment's address is not run through
 * CheckServiceAddress.
 */
#include "app_core/service_address.h"

#include <system_error>

#include "app_core/side_file.h"
#include "model/web_address.h"
#include "service/code_page.h"
#include "system/atomic_file.h"

#ifndef FAVORITE_DEFAULT_SERVICE_URL
// The build can set this to another address. It is still passed through WithTrailingSlash before
// use.
#define FAVORITE_DEFAULT_SERVICE_URL "http://127.0.0.1:8480/"
#endif

namespace fav {
namespace {

constexpr std::string_view kKey = "service";

std::string WithTrailingSlash(std::string address) {
    // An empty address becomes "/".
    if (address.empty() || address.back() != '/')
        address.push_back('/');
    return address;
}

}  // namespace

std::string PackagedServiceAddress() {
    return WithTrailingSlash(FAVORITE_DEFAULT_SERVICE_URL);
}

std::string EncodeServiceAddress(std::string_view address) {
    return SideFileLine(kKey, address);
}

std::optional<std::string> DecodeServiceAddress(std::string_view text) {
    std::optional<std::string> found;
    // Each valid, non-empty line replaces the last one, and it is stored in its normalised form,
    // lower-case scheme and trailing slash included.
    for (const std::string_view value : SideFileValues(text, kKey)) {
        const ServiceAddressCheck check = CheckServiceAddress(value);
        // An empty value would mean the packaged address, which is what no
        // line means too.
        if (check.problem == ServiceAddressProblem::None && !value.empty())
            found = check.address;
    }
    return found;
}

std::optional<std::string> LoadServiceAddress(const std::filesystem::path& file) {
    const std::optional<std::string> text = ReadSideFile(file);
    // A missing or unreadable file gives nothing, the same as a file with no valid line.
    return text ? DecodeServiceAddress(*text) : std::nullopt;
}

std::string SaveServiceAddress(const std::filesystem::path& file, std::string_view address) {
    return WriteFileAtomically(file, EncodeServiceAddress(address));
}

std::string ForgetServiceAddress(const std::filesystem::path& file) {
    std::error_code error;
    // Removing a file that does not exist sets no error, so forgetting an address that was never
    // stored returns "".
    std::filesystem::remove(file, error);
    return error ? error.message() : std::string();
}

ServiceAddressCheck CheckServiceAddress(std::string_view typed) {
    ServiceAddressCheck check;
    const std::string_view trimmed = TrimBlanks(typed);
    // Blank input is not an error: it stands for the packaged address.
    if (trimmed.empty()) {
        check.address = PackagedServiceAddress();
        return check;
    }
    // The scheme must be written out: a service address that quietly became
    // http would send the password in the clear where https was meant.
    const std::string lower = AsciiLower(trimmed.substr(0, 8));
    if (!(lower.starts_with("http://") || lower.starts_with("https://")) ||
        !IsWellFormedWebAddress(trimmed)) {
        check.problem = ServiceAddressProblem::NotWeb;
        return check;
    }
    if (trimmed.find_first_of("?#") != std::string_view::npos) {
        check.problem = ServiceAddressProblem::HasQueryOrFragment;
        return check;
    }
    // The scheme check above guarantees a ':' within the first six characters.
    const std::size_t schemeEnd = trimmed.find(':');
    check.address = WithTrailingSlash(AsciiLower(trimmed.substr(0, schemeEnd)) +
                                      std::string(trimmed.substr(schemeEnd)));
    return check;
}

const char* ServiceAddressProblemMessage(ServiceAddressProblem problem) {
    switch (problem) {
        case ServiceAddressProblem::None:
            return "";
        case ServiceAddressProblem::NotWeb:
            return "서비스 주소는 http:// 또는 https://로 시작하는 웹 주소여야 합니다. "
                   "예: https://favorite.example.com/";
        case ServiceAddressProblem::HasQueryOrFragment:
            return "서비스 주소에는 \"?\"나 \"#\" 뒤의 부분을 쓸 수 없습니다. 서비스가 있는 "
                   "폴더의 주소만 적어 주세요.";
    }
    return "";
}

ServiceAddressChoice ChooseServiceAddress(std::string_view fromEnvironment,
                                          const std::optional<std::string>& stored) {
    // A non-empty environment value wins over the rest and is used as given, apart from the added
    // slash.
    if (!fromEnvironment.empty())
        return {WithTrailingSlash(std::string(fromEnvironment)), ServiceAddressSource::Environment};
    if (stored)
        return {WithTrailingSlash(*stored), ServiceAddressSource::Stored};
    return {PackagedServiceAddress(), ServiceAddressSource::Packaged};
}

}  // namespace fav
