// The shortcut file reader on arbitrary files, and the writer on what it read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/text_encoding.h"
#include "exchange/url_shortcut.h"
#include "fuzz_require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fav::fuzzing::Require;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    // nullopt means the file holds no usable address; that is an accepted outcome, not a finding.
    const std::optional<std::string> url = fav::ParseUrlShortcut(file);
    if (!url)
        return 0;
    Require(!url->empty(), "an address is never empty");
    Require(fav::IsValidUtf8(*url), "the address is UTF-8");
    Require(url->find_first_of("\r\n") == std::string::npos, "one line only");

    // Round trip: any address that was read must render as pure ASCII and parse again.
    const std::string written = fav::RenderUrlShortcut(*url);
    for (const char c : written)
        Require(static_cast<unsigned char>(c) < 0x80, "a written file is plain ASCII");
    Require(fav::ParseUrlShortcut(written).has_value(), "a written file reads back");
    return 0;
}
