/*
 * Turns UTF-8 text into two parallel match forms. DecodeUtf8 yields code points; each is composed
 * (decomposed Hangul jamo into one syllable), folded by FoldCase, then re-encoded by AppendUtf8
 * into the folded string and, with a syllable replaced by its initial consonant's compatibility
 * jamo, into the initials string. The syllable helpers split and build a precomposed syllable as
 * (initial × 21 + vowel) × 28 + final counted from the first syllable code. InitialJamo and
 * InitialOfJamo map initial indices to and from kInitialJamo. No function keeps state.
 */
#include "exchange/search_text.h"

namespace fav {
namespace {

constexpr char32_t kSyllableFirst = 0xAC00;
constexpr char32_t kSyllableLast = 0xD7A3;
constexpr int kVowels = 21;
constexpr int kFinals = 28;

// Compatibility jamo of the 19 initial consonants.
constexpr char32_t kInitialJamo[19] = {0x3131, 0x3132, 0x3134, 0x3137, 0x3138, 0x3139, 0x3141,
                                       0x3142, 0x3143, 0x3145, 0x3146, 0x3147, 0x3148, 0x3149,
                                       0x314A, 0x314B, 0x314C, 0x314D, 0x314E};

// Latin Extended-A pairs capital and small letters on adjacent codes with the parity flipping by
// range: in 0x0100–0x0137 and 0x014A–0x0177 the capital is even, in 0x0139–0x0148 and
// 0x0179–0x017E it is odd, and the capital maps to the next code. Example: 0x0100 becomes 0x0101
// and 0x0139 becomes 0x013A.
char32_t FoldLatinExtendedA(char32_t c) {
    if (c == 0x0130)
        return U'i';
    if (c == 0x0178)
        return 0x00FF;
    if ((c >= 0x0100 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177))
        return (c % 2 == 0) ? c + 1 : c;
    if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E))
        return (c % 2 == 1) ? c + 1 : c;
    return c;
}

}  // namespace

// Maps one code point to its comparison form; Find folds the query with this same function, so
// both sides agree. Controls, DEL and the ideographic space become an ASCII space, which Find
// treats as a word break.
char32_t FoldCase(char32_t c) {
    if (c < 0x20 || c == 0x7F || c == 0x3000)
        return U' ';
    // Example: 0xFF21 minus 0xFEE0 is 0x41, 'A', which the ASCII step below then lowers to 'a'.
    if (c >= 0xFF01 && c <= 0xFF5E)
        c -= 0xFEE0;  // full-width ASCII, as Korean input methods can type it
    if (c < 0x80)
        return c >= U'A' && c <= U'Z' ? c + 32 : c;
    if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7)
        return c + 32;
    if (c >= 0x0100 && c <= 0x017F)
        return FoldLatinExtendedA(c);
    if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2)
        return c + 32;
    if (c == 0x03C2)
        return 0x03C3;  // final sigma
    if (c >= 0x0410 && c <= 0x042F)
        return c + 32;
    // Cyrillic capitals 0x0400–0x040F sit 80 below their small forms: 0x0400 becomes 0x0450.
    if (c >= 0x0400 && c <= 0x040F)
        return c + 80;
    if (c >= 0x1E00 && c <= 0x1EFF && !(c >= 0x1E96 && c <= 0x1E9F))
        return (c % 2 == 0) ? c + 1 : c;  // Vietnamese and other Latin letters
    return c;
}

std::u32string DecodeUtf8(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
        const unsigned char lead = byte(i);
        // Length comes from the lead byte alone; continuation bytes, 0xC0, 0xC1 and leads above
        // 0xF4 give 0, marking a byte that starts no valid sequence.
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                             : lead >= 0xE0                 ? 3
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                                                            : 0;
        char32_t c = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
        // A sequence cut short by the end of input is invalid. On any invalid case only the lead
        // byte is consumed and replaced by U+FFFD, so decoding resumes at the very next byte.
        bool valid = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (byte(i + k) & 0xC0) == 0x80;
            c = (c << 6) | (byte(i + k) & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not characters.
        if (valid &&
            ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
             (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out.push_back(0xFFFD);
            ++i;
        } else {
            out.push_back(c);
            i += length;
        }
    }
    return out;
}

// Writes 1 to 4 bytes chosen by value range. Example: 0xAC00 (at least 0x800, below 0x10000) gives
// 0xEA 0xB0 0x80.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool IsHangulSyllable(char32_t c) {
    return c >= kSyllableFirst && c <= kSyllableLast;
}
// Example: s = 0xAC00 + 600 gives initial 600 / 588 = 1, vowel (600 % 588) / 28 = 0, final 600 %
// 28 = 12.
int SyllableInitial(char32_t s) {
    return static_cast<int>((s - kSyllableFirst) / (kVowels * kFinals));
}
int SyllableVowel(char32_t s) {
    return static_cast<int>((s - kSyllableFirst) % (kVowels * kFinals) / kFinals);
}
int SyllableFinal(char32_t s) {
    return static_cast<int>((s - kSyllableFirst) % kFinals);
}
char32_t ComposeSyllable(int initial, int vowel, int final) {
    return kSyllableFirst + static_cast<char32_t>((initial * kVowels + vowel) * kFinals + final);
}
char32_t InitialJamo(int initial) {
    // initial must lie in 0…18, the table's range.
    return kInitialJamo[initial];
}
int InitialOfJamo(char32_t jamo) {
    // Linear scan over the 19 entries; -1 for anything that is not an initial consonant.
    for (int i = 0; i < 19; ++i) {
        if (kInitialJamo[i] == jamo)
            return i;
    }
    return -1;
}

SearchText PrepareSearchText(std::string_view utf8) {
    const std::u32string text = DecodeUtf8(utf8);
    SearchText out;
    out.folded.reserve(utf8.size());
    out.initials.reserve(utf8.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Decomposed Hangul (file names from a Mac, some web pages): a leading
        // consonant and a vowel, perhaps a trailing consonant, make one syllable.
        if (c >= 0x1100 && c <= 0x1112) {
            // Only a leading consonant followed by a vowel composes. Offsets from 0x1100, 0x1161
            // and 0x11A7 give initial 0…18, vowel 0…20 and final 1…27.
            if (i + 1 < text.size() && text[i + 1] >= 0x1161 && text[i + 1] <= 0x1175) {
                int final = 0;
                if (i + 2 < text.size() && text[i + 2] >= 0x11A8 && text[i + 2] <= 0x11C2)
                    final = static_cast<int>(text[i + 2] - 0x11A7);
                c = ComposeSyllable(static_cast<int>(c - 0x1100),
                                    static_cast<int>(text[i + 1] - 0x1161), final);
                // Skips the consumed vowel, and the trailing consonant when one was taken; the
                // loop's ++i then moves past the leading consonant.
                i += final ? 2 : 1;
            } else {
                // A lone leading consonant becomes its compatibility jamo, the form an initial
                // consonant typed in a query takes.
                c = InitialJamo(static_cast<int>(c - 0x1100));
            }
        }
        c = FoldCase(c);
        AppendUtf8(out.folded, c);
        // Syllables and compatibility jamo both encode in three bytes, so initials stays
        // byte-aligned with folded.
        AppendUtf8(out.initials, IsHangulSyllable(c) ? InitialJamo(SyllableInitial(c)) : c);
    }
    return out;
}

}  // namespace fav
