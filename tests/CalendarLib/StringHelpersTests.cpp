#include "Library/CalendarLib/StringHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace daymark {
namespace {

TEST(StringHelpers, MD5Vectors)
{
    struct Case {
        const char* name;
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        { "empty", "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "one letter", "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "password", "123456", "e10adc3949ba59abbe56e057f20f883e" },
        { "Chinese over UTF-8", "日历", "f8c3feb48c31b7949af24b99ccae2899" },
        { "NUL ends the text", std::string("abc\0def", 7), "900150983cd24fb0d6963f7d28e17f72" },
    };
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
    const Case cases[] = {
        { "no bytes", {}, std::nullopt },
        { "one byte", { 'f' }, "Zg==" },
        { "two bytes", { 'f', 'o' }, "Zm8=" },
        { "three bytes", { 'f', 'o', 'o' }, "Zm9v" },
        { "four bytes", { 'f', 'o', 'o', 'b' }, "Zm9vYg==" },
        { "six bytes", { 'f', 'o', 'o', 'b', 'a', 'r' }, "Zm9vYmFy" },
        { "high and zero bytes", { 0xFF, 0x00, 0x10 }, "/wAQ" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto encoded = encodeBase64WithData(c.data);
        EXPECT_EQ(encoded, c.encoded);
        if (encoded) {
            EXPECT_EQ(encoded->size(), (c.data.size() + 2) / 3 * 4);
        }
    }
    EXPECT_EQ(encodeBase64WithData(std::string_view("春节快乐")), std::optional<std::string>("5pil6IqC5b+r5LmQ"));
    EXPECT_EQ(encodeBase64WithData(std::string_view("")), std::nullopt);
    // The "Basic" authorisation value: user id, a colon and the password digest.
    EXPECT_EQ(encodeBase64WithData("12345:" + MD5("123456")),
        std::optional<std::string>("MTIzNDU6ZTEwYWRjMzk0OWJhNTlhYmJlNTZlMDU3ZjIwZjg4M2U="));
}

}
}
