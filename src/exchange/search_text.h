#pragma once

#include <string>
#include <string_view>

namespace fav {

// Text prepared for matching: case folded and its Hangul made searchable by
// initial consonants. Both forms have the same length in bytes, character for
// character, so an offset found in one names the same character in the other.
struct SearchText {
    // Case folded (Latin, Greek, Cyrillic; full-width ASCII as ASCII),
    // decomposed Hangul composed, control characters as spaces.
    std::string folded;
    // `folded` with every Hangul syllable replaced by its initial consonant
    // as a compatibility jamo ("네이버" → "ㄴㅇㅂ").
    std::string initials;
};

SearchText PrepareSearchText(std::string_view utf8);

// The pieces PrepareSearchText is made of, for the query side.
char32_t FoldCase(char32_t c);
std::u32string DecodeUtf8(std::string_view utf8);  // invalid bytes as U+FFFD
void AppendUtf8(std::string& out, char32_t c);

// Hangul syllables (가 … 힣) and their parts.
bool IsHangulSyllable(char32_t c);
int SyllableInitial(char32_t syllable);  // 0 … 18
int SyllableVowel(char32_t syllable);    // 0 … 20
int SyllableFinal(char32_t syllable);    // 0 (none) … 27
char32_t ComposeSyllable(int initial, int vowel, int final);
// The compatibility jamo of an initial consonant (ㄱ … ㅎ), and back: -1 when
// the character is no initial consonant.
char32_t InitialJamo(int initial);
int InitialOfJamo(char32_t jamo);

}  // namespace fav
