/*
 * Decodes a UTF-7 address to UTF-8. Plain ASCII bytes are copied through, and "+" opens a base64
 * run whose 6-bit digits are packed into 16-bit UTF-16 units. RunDecoder joins surrogate pairs and
 * refuses units no address holds. Any broken input gives nothing at all, never a partial address.
 */
#include "exchange/utf7.h"

#include <cstdint>

#include "exchange/search_text.h"

namespace fav {
namespace {

// Gives the 6-bit value of a base64 digit, or -1 for any other character, which ends the run.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Covers the C0 range, DEL and the C1 range.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The UTF-16 units of one base64 run, turned into characters.
class RunDecoder final {
public:
    // False when the unit breaks UTF-16 or is a character no address holds.
    bool Unit(std::uint16_t unit, std::string& out) {
        if (highSurrogate_ != 0) {
            if (unit < 0xDC00 || unit > 0xDFFF)
                return false;
            // Joins a pair, e.g. D83D then DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            const char32_t c =
                0x10000 + ((char32_t(highSurrogate_) - 0xD800) << 10) + (char32_t(unit) - 0xDC00);
            highSurrogate_ = 0;
            AppendUtf8(out, c);
            return true;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            highSurrogate_ = unit;
            return true;
        }
        // Refuses a lone low surrogate, a replacement character or a byte order mark.
        if ((unit >= 0xDC00 && unit <= 0xDFFF) || IsControl(unit) || unit == 0xFFFD ||
            unit == 0xFEFF)
            return false;
        AppendUtf8(out, unit);
        return true;
    }
    bool Complete() const { return highSurrogate_ == 0; }

private:
    std::uint16_t highSurrogate_ = 0;
};

}  // namespace

std::optional<std::string> DecodeUtf7Address(std::string_view utf7) {
    std::string out;
    std::size_t at = 0;
    while (at < utf7.size()) {
        const char c = utf7[at++];
        if (static_cast<unsigned char>(c) >= 0x80 || IsControl(static_cast<unsigned char>(c)))
            return std::nullopt;
        if (c != '+') {
            out.push_back(c);
            continue;
        }
        if (at < utf7.size() && utf7[at] == '-') {  // "+-" is the plus sign itself
            out.push_back('+');
            ++at;
            continue;
        }
        RunDecoder run;
        // bits holds at most 21 bits: up to 15 left over, plus 6 new ones.
        std::uint32_t bits = 0;
        int bitCount = 0;
        int units = 0;
        while (at < utf7.size() && Base64Value(utf7[at]) >= 0) {
            bits = (bits << 6) | static_cast<std::uint32_t>(Base64Value(utf7[at++]));
            bitCount += 6;
            if (bitCount >= 16) {
                bitCount -= 16;
                if (!run.Unit(static_cast<std::uint16_t>(bits >> bitCount), out))
                    return std::nullopt;
                // Keeps only the bits not yet turned into a unit.
                bits &= (1u << bitCount) - 1;
                ++units;
            }
        }
        // A run holds whole characters; what is left over is zero padding
        // shorter than one base64 digit.
        if (units == 0 || bitCount >= 6 || bits != 0 || !run.Complete())
            return std::nullopt;
        // The closing "-" is optional and dropped; any other character is read on the next pass as
        // plain text.
        if (at < utf7.size() && utf7[at] == '-')
            ++at;
    }
    return out;
}

}  // namespace fav
