#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fav {

// The service address the package was built with, ending in "/".
std::string PackagedServiceAddress();

// The service address a user chose lives in a small text file of its own
// beside favorite.ini, for the same reason as the browser choice: older
// copies read and write favorite.ini whole as a fixed record, and would drop
// a field added to it. Here, a line "service=URL".
inline constexpr std::string_view kServiceAddressFileName = "service.ini";

std::string EncodeServiceAddress(std::string_view address);
// The last "service=" line that holds an acceptable address (blanks and a
// carriage return around it ignored), normalised. Nothing when there is none.
std::optional<std::string> DecodeServiceAddress(std::string_view text);

// Nothing when the file is missing, unreadable or holds no acceptable address.
std::optional<std::string> LoadServiceAddress(const std::filesystem::path& file);
// Replaces the file in one step; "" on success, else what failed.
std::string SaveServiceAddress(const std::filesystem::path& file, std::string_view address);
// Removes the file, so the packaged address applies again; "" on success.
std::string ForgetServiceAddress(const std::filesystem::path& file);

enum class ServiceAddressProblem {
    None,
    NotWeb,              // no http:// or https:// address with a host
    HasQueryOrFragment,  // "?" or "#": requests are built by appending to it
};

struct ServiceAddressCheck {
    ServiceAddressProblem problem = ServiceAddressProblem::None;
    std::string address;  // normalised when acceptable: trimmed, ending in "/"
};

// What a typed address becomes: trimmed, the scheme in lower case, a "/"
// added at its end. An empty text is the packaged address.
ServiceAddressCheck CheckServiceAddress(std::string_view typed);

// The Korean words for a refused address (UTF-8); "" for None.
const char* ServiceAddressProblemMessage(ServiceAddressProblem problem);

// Which address the program uses, and why.
enum class ServiceAddressSource { Environment, Stored, Packaged };
struct ServiceAddressChoice {
    std::string address;  // ends in "/"
    ServiceAddressSource source = ServiceAddressSource::Packaged;
};

// FAVORITE_SERVICE_URL (`fromEnvironment`, non-empty) wins, for tests and
// operators; then the stored choice; then the packaged address. The
// environment's value is taken as it is, only completed with a "/".
ServiceAddressChoice ChooseServiceAddress(std::string_view fromEnvironment,
                                          const std::optional<std::string>& stored);

}  // namespace fav
