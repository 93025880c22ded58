/*
 * Converts imported bytes to valid UTF-8. ValidSequenceLength is the one strict UTF-8 check behind
 * IsValidUtf8 and RepairUtf8. The Iconv wrapper drives iconv in buffered chunks and puts U+FFFD in
 * place of undecodable input, and ConvertToUtf8 repairs that output once more. DecodeTextFile
 * picks the source charset from a byte order mark, a UTF-16LE guess, UTF-8 validity and then
 * CP949, with RepairUtf8 as the last resort; DecodeFileName skips the byte order steps.
 * ConvertFromUtf8 goes the other way and fails instead of substituting.
 */
#include "exchange/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace fav {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at the start of `rest`, 0 when invalid.
std::size_t ValidSequenceLength(std::string_view rest) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // These are the bounds for the second byte, narrowed below by lead: 0xE0 and 0xF0 forbid
    // overlong forms, 0xED forbids surrogates and 0xF4 forbids values above U+10FFFF. Example:
    // 0xED 0xA0 0x80 fails because 0xA0 exceeds 0x9F.
    unsigned char min2 = 0x80, max2 = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            min2 = 0xA0;
        if (lead == 0xED)
            max2 = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            min2 = 0x90;
        if (lead == 0xF4)
            max2 = 0x8F;
    } else {
        return 0;
    }
    // A sequence longer than what remains is invalid, so a truncated tail is rejected rather than
    // read past the end.
    if (rest.size() < length || byte(1) < min2 || byte(1) > max2)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// RAII for one iconv descriptor.
class Iconv final {
public:
    explicit Iconv(const char* from) : cd_(iconv_open("UTF-8", from)) {}
    ~Iconv() {
        if (valid())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // iconv_open reports failure as (iconv_t)-1, which also tells the destructor not to close
    // anything.
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts everything; a sequence that does not decode becomes U+FFFD and
    // `unit` bytes of it are skipped.
    std::string Run(std::string_view input, std::size_t unit) {
        std::string out;
        out.reserve(input.size() + input.size() / 2 + 4);
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        char buffer[8192];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            // errno is read only when iconv returned -1. E2BIG just means the 8 KiB buffer filled,
            // so its contents are appended and conversion resumes where the input stopped.
            if (rc != static_cast<std::size_t>(-1) || errno == E2BIG)
                continue;
            out.append(kReplacement);
            // EILSEQ: skip one unit; EINVAL: the input ends inside a character.
            const std::size_t skip = errno == EINVAL ? inLeft : std::min(unit, inLeft);
            in += skip;
            inLeft -= skip;
            // Resets the conversion state after skipping, so a shift state from before the bad
            // bytes does not carry into what follows.
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        // Flush a shift state (UTF-7 ends inside one).
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        return out;
    }

private:
    iconv_t cd_;
};

// Gives the bytes to skip per bad sequence: 2 for any UTF-16 name, 4 for UTF-32 and 1 otherwise,
// so a wide stream stays aligned on its code units. The compare is a prefix test, so UTF-16LE
// counts too.
std::size_t UnitOf(const char* charset) {
    return std::strncmp(charset, "UTF-16", 6) == 0   ? 2
           : std::strncmp(charset, "UTF-32", 6) == 0 ? 4
                                                     : 1;
}

// Detects unmarked UTF-16LE from at most the first 256 byte pairs: at least 90% zero high bytes
// and no zero low byte. Example: "http" as 8 bytes gives 4 pairs with zeroHigh 4, and 40 ≥ 36
// passes.
bool LooksLikeUtf16Le(std::string_view bytes) {
    if (bytes.size() < 4 || bytes.size() % 2 != 0)
        return false;
    std::size_t zeroHigh = 0, zeroLow = 0;
    const std::size_t pairs = std::min<std::size_t>(bytes.size() / 2, 256);
    for (std::size_t i = 0; i < pairs; ++i) {
        zeroLow += bytes[2 * i] == '\0';
        zeroHigh += bytes[2 * i + 1] == '\0';
    }
    // ASCII text in UTF-16LE: every high byte zero, no low byte zero.
    return zeroHigh * 10 >= pairs * 9 && zeroLow == 0;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = ValidSequenceLength(bytes);
        if (n == 0)
            return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::string RepairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t n = ValidSequenceLength(bytes);
        if (n == 0) {
            out.append(kReplacement);
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    return out;
}

// Returns false only when iconv cannot open the charset; once it is open, bad input never fails
// the call but becomes U+FFFD.
bool ConvertToUtf8(std::string_view bytes, const char* charset, std::string& out) {
    Iconv converter(charset);
    if (!converter.valid())
        return false;
    // iconv's UTF-8 decoder accepts what UTF-8 forbids (surrogates); repair
    // so the result is always valid.
    out = RepairUtf8(converter.Run(bytes, UnitOf(charset)));
    return true;
}

bool ConvertFromUtf8(std::string_view utf8, const char* charset, std::string& out) {
    const iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string converted;
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char buffer[4096];
    bool ok = true;
    // Converts all input, then makes one flushing call to emit any shift-state reset. E2BIG
    // repeats the same step with an emptied buffer; any other error stops the loop with ok false.
    for (bool flushing = false; ok;) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                        : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        converted.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG)
            ok = false;
        else if (rc != static_cast<std::size_t>(-1) && flushing)
            break;
        else if (rc != static_cast<std::size_t>(-1) && inLeft == 0)
            flushing = true;
    }
    iconv_close(cd);
    // out changes only on success; a partial result is dropped.
    if (ok)
        out = std::move(converted);
    return ok;
}

std::string DecodeTextFile(std::string_view bytes) {
    std::string out;
    // A UTF-8 byte order mark is stripped and the rest is repaired, not validated.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return RepairUtf8(bytes.substr(3));
    // When iconv cannot open the UTF-16 charset, checking falls through to the tests below.
    if (bytes.starts_with("\xFF\xFE") && ConvertToUtf8(bytes.substr(2), "UTF-16LE", out))
        return out;
    if (bytes.starts_with("\xFE\xFF") && ConvertToUtf8(bytes.substr(2), "UTF-16BE", out))
        return out;
    // The guess runs before the UTF-8 test because ASCII text in UTF-16LE, zero bytes included, is
    // itself valid UTF-8 and would otherwise be returned unchanged.
    if (LooksLikeUtf16Le(bytes) && ConvertToUtf8(bytes, "UTF-16LE", out))
        return out;
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    if (ConvertToUtf8(bytes, "CP949", out))
        return out;
    // Reached only when iconv does not know CP949.
    return RepairUtf8(bytes);
}

std::string DecodeFileName(std::string_view bytes) {
    // Names get no byte order or UTF-16 checks: only UTF-8 validity, then CP949.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    if (ConvertToUtf8(bytes, "CP949", out))
        return out;
    return RepairUtf8(bytes);
}

}  // namespace fav
