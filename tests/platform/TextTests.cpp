/*
 * Pins down the text helpers, which keep UTF-8 in std::string but count lengths, indexes and
 * ranges in UTF-16 units. The tests go from counting and cutting through splitting, trimming and
 * comparing to number reading, the check of raw bytes and printf-like formatting. The longer ones
 * are tables whose rows hold the edges: empty text, invalid bytes, overflow, absent arguments. No
 * state passes from one test to another, so a row can be added without regard to the rest.
 */
#include "platform/foundation/Text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace daymark {
namespace {

TEST(Text, Utf16CountsSurrogatePairsAsTwoUnits)
{
    struct Case {
        const char* text;
        std::size_t length;
    };
    // The second text is 1 + 1 + 2 = 4 units, though it takes 8 bytes in UTF-8.
    const Case cases[] = {
        { "", 0 },
        { "a春😀", 4 },
        { "春节快乐", 4 },
        { "e\xCC\x81", 2 },           // e + combining acute: two units
        { "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 5 }, // man ZWJ woman
        { "bad\xFF", 4 },             // an invalid byte counts as one replacement
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf16Length(c.text), c.length);
        // Both ways of counting must agree, for invalid bytes too, or an index computed from one
        // would miss its place in the other.
        EXPECT_EQ(toUtf16(c.text).size(), c.length);
    }
}

TEST(Text, SubstringsAndRangesCountUtf16Units)
{
    // The units are a at 0, 春 at 1, the two halves of 😀 at 2 and 3, and b at 4, five in all.
    const std::string text = "a春😀b";
    EXPECT_EQ(substringToIndex(text, 2), "a春");
    EXPECT_EQ(substringFromIndex(text, 2), "😀b");
    EXPECT_EQ(substringWithRange(text, { 1, 3 }), "春😀");
    // 3 + 100 runs past the five units, so the range is cut to units 3 and 4.
    EXPECT_EQ(substringWithRange(text, { 3, 100 }), "\xEF\xBF\xBD" "b"); // a cut pair leaves U+FFFD
    // An index past the end gives empty text, not an exception as std::string::substr would throw.
    EXPECT_EQ(substringFromIndex(text, 9), "");
    EXPECT_EQ(characterAtIndex(text, 1), u'春');
    // The high half of U+1F600: 0x1F600 - 0x10000 is 0xF600, its upper ten bits are 0x3D, and
    // 0xD800 + 0x3D is 0xD83D.
    EXPECT_EQ(characterAtIndex(text, 2), 0xD83D);
    EXPECT_EQ(rangeOfString(text, "b"), (NSRange { 4, 1 }));
    EXPECT_EQ(rangeOfString("daymark://insert2iphone?s=QUJD&g=1", "s="), (NSRange { 24, 2 }));
    EXPECT_EQ(rangeOfString(text, "z").location, NSNotFound);
    // An empty needle counts as not found, where std::string::find would answer 0.
    EXPECT_EQ(rangeOfString(text, "").location, NSNotFound);
    EXPECT_EQ(fromUtf16(toUtf16(text)), text);
}

TEST(Text, SplitReplaceTrimAndCase)
{
    using List = std::vector<std::string>;
    // n separators give n + 1 parts, empty ones included, so empty text still gives one part and
    // the list has a first element.
    EXPECT_EQ(componentsSeparatedByString("a,,b", ","), (List { "a", "", "b" }));
    EXPECT_EQ(componentsSeparatedByString("", ","), (List { "" }));
    EXPECT_EQ(componentsSeparatedByString("1::2::", "::"), (List { "1", "2", "" }));
    EXPECT_EQ(componentsSeparatedByString("无分隔", "-"), (List { "无分隔" }));
    EXPECT_EQ(stringByReplacingOccurrencesOfString("a-b-c", "-", "——"), "a——b——c");
    // Matches are taken from the left without overlap: the first two letters become b and the
    // third is left over.
    EXPECT_EQ(stringByReplacingOccurrencesOfString("aaa", "aa", "b"), "ba");
    // An empty needle changes nothing. A loop that moves on by the needle's length would never
    // advance on it.
    EXPECT_EQ(stringByReplacingOccurrencesOfString("abc", "", "x"), "abc");
    EXPECT_EQ(stringByTrimmingWhitespace(" \t 早安 \t"), "早安");
    // Newlines are not trimmed here, and they also shield whatever lies inside them; the next
    // function takes both kinds.
    EXPECT_EQ(stringByTrimmingWhitespace("\n早安\n"), "\n早安\n");
    EXPECT_EQ(stringByTrimmingWhitespaceAndNewlines("\r\n 早安 \n"), "早安");
    EXPECT_EQ(stringByTrimmingWhitespace("   "), "");
    EXPECT_TRUE(hasPrefix("daymark://sync", "daymark:"));
    // An empty prefix matches nothing, unlike std::string::starts_with but in line with the empty
    // needle of rangeOfString.
    EXPECT_FALSE(hasPrefix("daymark", ""));
    EXPECT_TRUE(hasSuffix("a.sqlite", ".sqlite"));
    EXPECT_EQ(uppercaseString("abc春Z"), "ABC春Z");
    EXPECT_EQ(lowercaseString("GMAIL.COM"), "gmail.com");
    EXPECT_EQ(caseInsensitiveCompare("Beijing", "BEIJING"), NSOrderedSame);
    // By bytes a (0x61) would come after B (0x42), so case has to be folded before the order is
    // decided.
    EXPECT_EQ(caseInsensitiveCompare("a", "B"), NSOrderedAscending);
    EXPECT_EQ(caseInsensitiveCompare("ab", "A"), NSOrderedDescending);
    EXPECT_TRUE(containsStringCaseInsensitive("Zhang San", "SAN"));
    EXPECT_FALSE(containsStringCaseInsensitive("Zhang", "li"));
}

TEST(Text, LenientNumbers)
{
    struct Case {
        const char* text;
        int integer;
        std::int64_t wide;
        double real;
        bool flag;
    };
    // Reading stops at the first character that cannot belong to the number, and a fraction is cut
    // toward zero. A value out of range sticks to the nearest limit: 1356055200000 is INT32_MAX as
    // an int yet exact in 64 bits. The flag is not derived from the number, since YES is true
    // while all three numbers are 0.
    const Case cases[] = {
        { "5x", 5, 5, 5, true },
        { "x", 0, 0, 0, false },
        { "  -12.75", -12, -12, -12.75, true },
        { "+7", 7, 7, 7, true },
        { "", 0, 0, 0, false },
        { "1356055200000", INT32_MAX, 1356055200000LL, 1356055200000.0, true },
        { "-99999999999", INT32_MIN, -99999999999LL, -99999999999.0, true },
        { "99999999999999999999", INT32_MAX, INT64_MAX, 1e20, true },
        { "YES", 0, 0, 0, true },
        { "0", 0, 0, 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(intValue(c.text), c.integer);
        EXPECT_EQ(longLongValue(c.text), c.wide);
        EXPECT_DOUBLE_EQ(doubleValue(c.text), c.real);
        EXPECT_EQ(boolValue(c.text), c.flag);
    }
}

TEST(Text, Utf8DataIsCheckedBeforeItBecomesText)
{
    EXPECT_EQ(stringWithUtf8Data(Bytes { 0xE6, 0x98, 0xA5 }), "春");
    // Without its third byte the character is incomplete, and the whole result is refused;
    // utf16Length and toUtf16 instead count a replacement for a bad byte.
    EXPECT_FALSE(stringWithUtf8Data(Bytes { 0xE6, 0x98 }).has_value());
}

TEST(Text, FormatStringDirectives)
{
    Value number(42);
    // A default Value is missing and prints as (null), while Value::null() is a value of its own
    // and prints as <null>.
    Value missing;
    Value list = ValueArray { 1, "二" };
    std::string userText = "100% %@ %n %s";
    struct Case {
        const char* name;
        std::string result;
        std::string expected;
    };
    // Where printf would be undefined the result is fixed: an argument of another kind is
    // converted, an absent one under %d prints 0, and an unknown directive is copied as it stands.
    // The calls run while the table is built, so a crash in one comes before SCOPED_TRACE can name
    // its row.
    const Case cases[] = {
        { "object and int", formatString("%@ %d", "春节", 3), "春节 3" },
        { "long and long long", formatString("%ld/%lld", 7L, 1356055200000LL), "7/1356055200000" },
        { "unsigned", formatString("%llu", static_cast<unsigned long long>(UINT64_MAX)), "18446744073709551615" },
        { "zero padded", formatString("%02d:%02d %04d", 9, 5, 2013), "09:05 2013" },
        { "zero padded long", formatString("%04ld", 7L), "0007" },
        { "hex", formatString("%0X %x %02X", 255, 255, 10), "FF ff 0A" },
        { "general real", formatString("%g %g", 0.5, 100000.0), "0.5 100000" },
        { "fixed real", formatString("%.2f", 3.14159), "3.14" },
        { "percent", formatString("100%% done"), "100% done" },
        { "value as object", formatString("[%@]", number), "[42]" },
        { "missing value", formatString("[%@]", missing), "[(null)]" },
        { "null value", formatString("[%@]", Value::null()), "[<null>]" },
        { "collection", formatString("%@", list), R"([1,"二"])" },
        { "date", formatString("%@", NSDate::dateWithTimeIntervalSince1970(0)), "1970-01-01 00:00:00 +0000" },
        { "bool is a number", formatString("%d", true), "1" },
        { "missing argument", formatString("%@ and %d", "one"), "one and 0" },
        { "null pointer", formatString("%@", static_cast<const char*>(nullptr)), "(null)" },
        { "user text is an argument", formatString("%@", userText), userText },
        { "text read as number", formatString("%d", "12abc"), "12" },
        { "number read as text", formatString("%@", 2.5), "2.5" },
        { "positions", formatString("%2$@ %1$@", "a", "b"), "b a" },
        { "c string", formatString("%s", std::string("s")), "s" },
        { "unknown directive", formatString("50%k", 1), "50%k" },
        { "trailing percent", formatString("50%"), "50%" },
        { "width on text", formatString("[%5@][%-3@]", "ab", "c"), "[   ab][c  ]" },
        { "path template", formatString("/mobile/plugin/%@/getData.do", "birthday"), "/mobile/plugin/birthday/getData.do" },
        { "huge width is bounded", std::to_string(formatString("%99999999d", 1).size()), "1024" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
}

}
}
