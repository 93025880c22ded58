/*
 * Judges a new protection password by first decoding its UTF-8 into code points. It then rejects
 * too few points, marks runs, repeats and short one-kind passwords as weak, and grades the rest by
 * length and by how many of five kinds of character appear. A separate switch maps each judgement
 * to the Korean hint shown to the user.
 */
#include "vault/protection_strength.h"

#include <cstdlib>
#include <vector>

namespace fav {
namespace {

// The password's code points; a broken sequence counts byte by byte, which
// only ever judges it longer than the user sees it, never shorter than 8.
std::vector<char32_t> CodePoints(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: below 0x80 one byte, 0xF0 and above four, 0xE0
        // and above three, otherwise two.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // A stray continuation byte in the lead position counts as one point of its own.
        if (lead >= 0x80 && lead < 0xC0)
            length = 1;
        // A sequence cut short by the end of the text counts only its lead byte.
        if (i + length > text.size())
            length = 1;
        // A lead byte keeps the bits below its length marker (0x7F >> 2 = 0x1F for two bytes). For
        // example, "é" is C3 A9: 0xC3 & 0x1F = 0x03, then (0x03 << 6) | (0xA9 & 0x3F) = 0xE9.
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t j = 1; j < length; ++j)
            point = (point << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3F);
        points.push_back(point);
        i += length;
    }
    return points;
}

// One character again and again, or a run up or down ("abcdefgh", "87654321").
bool IsRunOrRepeat(const std::vector<char32_t>& points) {
    bool same = true;
    bool up = true;
    bool down = true;
    // Each flag stays true only while every neighbouring pair keeps its rule. One break clears it
    // for the rest of the loop.
    for (std::size_t i = 1; i < points.size(); ++i) {
        same = same && points[i] == points[0];
        up = up && points[i] == points[i - 1] + 1;
        down = down && points[i] + 1 == points[i - 1];
    }
    return same || up || down;
}

}  // namespace

ProtectionStrength JudgeProtectionPassword(std::string_view password) {
    const std::vector<char32_t> points = CodePoints(password);
    if (points.size() < kLeastProtectionPasswordChars)
        return ProtectionStrength::TooShort;
    bool lower = false, upper = false, digit = false, other = false, wide = false;
    for (const char32_t c : points) {
        lower = lower || (c >= 'a' && c <= 'z');
        upper = upper || (c >= 'A' && c <= 'Z');
        digit = digit || (c >= '0' && c <= '9');
        wide = wide || c >= 0x80;
        other = other || (c < 0x80 && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') &&
                          !(c >= '0' && c <= '9'));
    }
    // Each bool adds 0 or 1, so the count runs from 0 to 5.
    const int kinds = lower + upper + digit + other + wide;
    // For example, "passwordxyz" (11 lower-case points, one kind) is weak. With one more letter it
    // reaches 12 points, escapes this rule and lands in Fair.
    if (IsRunOrRepeat(points) || (kinds == 1 && points.size() < 12))
        return ProtectionStrength::Weak;
    // "Abcdef12345!" has 12 points and four kinds, so it is Strong. Sixteen lower-case letters
    // with one digit have two kinds and are also Strong.
    if ((points.size() >= 12 && kinds >= 3) || (points.size() >= 16 && kinds >= 2))
        return ProtectionStrength::Strong;
    return ProtectionStrength::Fair;
}

std::string_view ProtectionStrengthHint(ProtectionStrength strength) {
    switch (strength) {
        case ProtectionStrength::TooShort:
            return "보호 비밀번호는 8자 이상이어야 합니다.";
        case ProtectionStrength::Weak:
            return "약함: 짐작하기 쉬운 비밀번호입니다. 더 길게 하거나 영문 대소문자, 숫자, "
                   "기호를 섞어 주세요.";
        case ProtectionStrength::Fair:
            return "보통: 12자 이상으로 하고 여러 종류의 글자를 섞으면 더 안전합니다.";
        case ProtectionStrength::Strong:
            return "강함: 짐작하기 어려운 비밀번호입니다.";
    }
    // Reached only for a value outside the four enumerators. It returns an empty view.
    return {};
}

}  // namespace fav
