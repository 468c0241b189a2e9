/*
 * Checks the MD5, percent-encoding and Base64 helpers against tables of inputs and expected
 * results. Each test loops over its table with the case name as a scoped trace, so a failure names
 * its row. Further checks cover what a table doesn't show: digest shape, an encode and decode
 * round trip, encoded length, and a digest fed into Base64.
 */
#include "Library/CalendarLib/StringHelpers.h"
#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace daymark {
namespace {

TEST(StringHelpers, MD5Vectors)
{
    struct Case {
        const char* name;
        std::string_view text;
        const char* digest;
    };
    std::vector<Case> cases;
    for (const auto& v : test::kMd5Vectors)
        cases.push_back({ v.name, v.text, v.digest });
    // The explicit length 7 keeps the NUL and "def" in the view; the expected digest is that of
    // "abc" alone, so hashing must stop at the NUL.
    cases.push_back({ "NUL ends the text", std::string_view("abc\0def", 7), "900150983cd24fb0d6963f7d28e17f72" });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string digest = MD5(c.text);
        EXPECT_EQ(digest, c.digest);
        ASSERT_EQ(digest.size(), 32u);
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(StringHelpers, URLEncodedStringEscapesReservedAndKeepsUnreserved)
{
    struct Case {
        const char* name;
        const char* text;
        const char* encoded;
    };
    // Escapes use uppercase hex and work on UTF-8 bytes, so one Chinese character becomes three
    // escapes. A space becomes %20, not a plus.
    const Case cases[] = {
        { "space and ampersand", "a b&c", "a%20b%26c" },
        { "unreserved kept", "AZaz09-._~", "AZaz09-._~" },
        { "reserved set", "!*'();:@&=+$,/?%#[] ", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20" },
        { "other ASCII", "\"<>\\^`{|}\n", "%22%3C%3E%5C%5E%60%7B%7C%7D%0A" },
        { "Chinese as UTF-8", "北京 西站", "%E5%8C%97%E4%BA%AC%20%E8%A5%BF%E7%AB%99" },
        { "empty", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(URLEncodedString(c.text), c.encoded);
    }
    std::string letters;
    // Builds "AaBb" up to "Zz"; lower case lies 32 above upper case in ASCII, so 'A' (65) pairs
    // with 'a' (97).
    for (char ch = 'A'; ch <= 'Z'; ++ch)
        letters += { ch, static_cast<char>(ch + ('a' - 'A')) };
    EXPECT_EQ(URLEncodedString(letters), letters);
}

TEST(StringHelpers, URLDecodedString)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> decoded;
    };
    // Malformed input gives nullopt, not a partial result: %E5%8C is two bytes of a three-byte
    // character, and %4 lacks its second digit. Lowercase hex such as %3d is accepted.
    const Case cases[] = {
        { "escapes", "a%20b%26c%3d", "a b&c=" },
        { "plus stays", "a+b", "a+b" },
        { "nothing to decode", "plain", "plain" },
        { "Chinese", "%E5%8C%97%E4%BA%AC", "北京" },
        { "cut UTF-8 sequence", "%E5%8C", std::nullopt },
        { "lone continuation byte", "%80", std::nullopt },
        { "short escape", "abc%4", std::nullopt },
        { "not hexadecimal", "%zz", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(URLDecodedString(c.text), c.decoded);
    }
    // The bare percent sign must itself be encoded as %25, or decoding would take "% [" for a
    // broken escape.
    const std::string text = "上海 & 杭州: 100% [雨]~";
    EXPECT_EQ(URLDecodedString(URLEncodedString(text)), text);
}

TEST(StringHelpers, EncodeBase64WithData)
{
    struct Case {
        const char* name;
        Bytes data;
        std::optional<std::string> encoded;
    };
    // Empty data yields nullopt, not an empty string.
    std::vector<Case> cases { { "no bytes", {}, std::nullopt } };
    for (const auto& v : test::kBase64Vectors)
        cases.push_back({ v.name, Bytes(v.plain.begin(), v.plain.end()), v.encoded });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto encoded = encodeBase64WithData(c.data);
        EXPECT_EQ(encoded, c.encoded);
        if (encoded) {
            // Integer division rounds up to whole groups of three bytes, each giving four
            // characters with padding: 4 bytes give 6 / 3 * 4 = 8.
            EXPECT_EQ(encoded->size(), (c.data.size() + 2) / 3 * 4);
        }
        EXPECT_EQ(encodeBase64WithData(std::string_view(reinterpret_cast<const char*>(c.data.data()), c.data.size())),
            c.encoded)
            << "the same from text";
    }
    // The "Basic" authorisation value: user id, a colon and the password digest.
    EXPECT_EQ(encodeBase64WithData("12345:" + MD5("123456")),
        std::optional<std::string>("MTIzNDU6ZTEwYWRjMzk0OWJhNTlhYmJlNTZlMDU3ZjIwZjg4M2U="));
}

}
}
