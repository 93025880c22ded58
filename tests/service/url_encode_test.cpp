/*
 * Checks URLEncode against a table of inputs and at its character limit, including the error
 * report it writes to stderr, and checks that URLDecode inverts it and rejects malformed escapes.
 */
#include "service/url_encode.h"

#include <gtest/gtest.h>

namespace fav {
namespace {

TEST(URLEncode, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    // By the table, outer spaces are trimmed, an inner space becomes '+', only A-Z, a-z, 0-9 and
    // -_.* pass through, and other bytes become uppercase %XX of their CP949 form. A character
    // with no CP949 form, or an invalid byte, becomes %3F.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" x ", "x"},
        {"a b&c", "a+b%26c"},
        {"+", "%2B"},
        {"%", "%25"},
        {"\t", "%09"},
        {"a\tb", "a%09b"},
        {"\x01", "%01"},
        {"AZaz09-_.*", "AZaz09-_.*"},
        {"~!'()", "%7E%21%27%28%29"},
        {"가", "%B0%A1"},
        {"홍길동", "%C8%AB%B1%E6%B5%BF"},
        {"user 가", "user+%B0%A1"},
        {"/?=#", "%2F%3F%3D%23"},
        {"😀", "%3F"},  // not in CP949
        {"a\xFF"
         "b",
         "a%3Fb"},  // not UTF-8 at all
    };
    for (const Case& c : cases) {
        // Echoing the input names the failing row.
        EXPECT_EQ(URLEncode(c.in), c.out) << "input [" << c.in << "]";
    }
}

TEST(URLEncode, LongestAcceptedTextAndOneMore) {
    // Plain letters encode to themselves, so the output length equals the limit; one character
    // more must throw.
    EXPECT_EQ(URLEncode(std::string(kUrlEncodeMaxChars, 'a')).size(), kUrlEncodeMaxChars);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(URLEncode(std::string(kUrlEncodeMaxChars + 1, 'a')), UrlEncodeError);
    const std::string report = ::testing::internal::GetCapturedStderr();
    // An rfind starting at position 0 is a prefix test: the report must begin with this line.
    EXPECT_EQ(report.rfind("\r\n\r\nError Object : Quorbit.URLTools,\r\n", 0), 0u);
    EXPECT_NE(report.find("Error Method : Public Function URLEncode(URLStr As String) As String,"),
              std::string::npos);
    EXPECT_NE(report.find("Error Description : "), std::string::npos);
}

TEST(URLEncode, LimitCountsCharactersNotBytes) {
    // 32 766 Korean syllables are 65 532 CP949 bytes and still one text.
    std::string korean;
    for (std::size_t i = 0; i < kUrlEncodeMaxChars; ++i)
        korean += "가";
    // Each syllable is two CP949 bytes, written as "%XX%XX", which is six characters, so the
    // output length is six times the limit.
    EXPECT_EQ(URLEncode(korean).size(), kUrlEncodeMaxChars * 6);
}

TEST(URLDecode, InvertsEncodeAndRefusesBrokenEscapes) {
    // "x+y%z" checks that a literal '+' and '%' survive the round trip, which needs %2B and %25 on
    // encoding.
    for (const char* text : {"a b&c", "홍길동", "x+y%z", "AZaz09-_.*"}) {
        std::string back;
        ASSERT_TRUE(URLDecode(URLEncode(text), back)) << text;
        EXPECT_EQ(back, text);
    }
    std::string out;
    // The cases cover a lone '%', a single hex digit, non-hex digits, and a '%' at the end.
    for (const char* broken : {"%", "%4", "%G1", "a%zz", "abc%"}) {
        EXPECT_FALSE(URLDecode(broken, out)) << broken;
    }
}

}  // namespace
}  // namespace fav
