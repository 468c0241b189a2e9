/*
 * Tests translated texts at two levels: NSLocalizedString, which looks keys up in the current
 * world's Localizable.strings, and parseStringsFile, which turns such a file into a table. The
 * parser gives either a complete table or nothing, and a lookup that finds no entry returns its
 * key. The tests in between rewrite a package's file under successive worlds to show when it is
 * read.
 */
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSData.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace daymark {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

TEST(Localization, ShippedStringsTranslateAndMissingKeysStandForThemselves)
{
    test::TestWorld world;
    EXPECT_EQ(NSLocalizedString("OK", ""), "确定");
    EXPECT_EQ(NSLocalizedString("Cancel", "button"), "取消");
    EXPECT_EQ(NSLocalizedString("No such key %@", ""), "No such key %@");
    EXPECT_EQ(NSLocalizedString("", ""), "");
}

TEST(Localization, TableIsReadOncePerWorld)
{
    test::TestWorld home;
    std::string package = home.home() + "/Package.app";
    std::filesystem::create_directories(package + "/zh-Hans.lproj");
    std::string file = package + "/zh-Hans.lproj/Localizable.strings";
    ASSERT_TRUE(writeToFile(std::string_view("\"Today\" = \"今天\";"), file, false));
    World::Settings settings;
    settings.home = home.home();
    settings.bundle = package;
    {
        // Each block has a world of its own over the same package, and leaving the block ends that
        // world along with the table it had read.
        ScopedWorld scoped(settings);
        EXPECT_EQ(NSLocalizedString("Today", ""), "今天");
        ASSERT_TRUE(writeToFile(std::string_view("\"Today\" = \"今日\";"), file, false));
        // The file on disk now says 今日, but this world keeps the table from its first lookup.
        EXPECT_EQ(NSLocalizedString("Today", ""), "今天");
    }
    {
        ScopedWorld scoped(settings);
        EXPECT_EQ(NSLocalizedString("Today", ""), "今日");
    }
    // The closing semicolon is left out, which makes the whole file invalid.
    ASSERT_TRUE(writeToFile(std::string_view("\"Today\" = \"今日\""), file, false));
    {
        // The capture starts before the world, so it catches the message whether the file is read
        // when the world is made or at the first lookup.
        LogCapture log;
        ScopedWorld scoped(settings);
        // A file that does not parse supplies no entries, so the key comes back as for any unknown
        // text.
        EXPECT_EQ(NSLocalizedString("Today", ""), "Today");
        EXPECT_TRUE(log.contains("syntax error on line 1"));
    }
}

TEST(Localization, StringsFileSyntax)
{
    // "a"="春"; with a little-endian byte-order mark.
    const unsigned char utf16Bytes[] = { 0xFF, 0xFE, '"', 0, 'a', 0, '"', 0, '=', 0, '"', 0, 0x25, 0x66, '"', 0, ';', 0 };
    // The length is passed explicitly because the text contains zero bytes, and a plain C string
    // would end at the first of them. The pair 0x25, 0x66 is U+6625, which is 春, low byte first.
    const std::string utf16le(reinterpret_cast<const char*>(utf16Bytes), sizeof utf16Bytes);
    struct Case {
        const char* name;
        std::string text;
        // No value means a syntax error. A file with only spaces and comments is valid and gives
        // an empty table.
        std::optional<Table> expected;
    };
    // The two escapes \UD83D and \UDE00 are halves of one character and must be joined before
    // conversion to UTF-8. A backslash before an ordinary character yields that character, and an
    // entry without a value maps the key to itself. One fault discards everything: the
    // unterminated comment follows a complete entry, yet no table is returned. \U12G4 fails
    // because G is not a hexadecimal digit.
    const Case cases[] = {
        { "plain entries and comments",
            "/* 按钮 */\n\"OK\" = \"确定\";\n// line comment\n\"Cancel\"=\"取消\" ;",
            Table { { "OK", "确定" }, { "Cancel", "取消" } } },
        { "escapes",
            R"("a\"b" = "line\none\ttab \\ back \"q\" \U6625\U8282";)",
            Table { { "a\"b", "line\none\ttab \\ back \"q\" 春节" } } },
        { "surrogate pair escape", R"("e" = "\UD83D\UDE00";)", Table { { "e", "😀" } } },
        { "escaped Chinese character", "\"k\" = \"\\春\";", Table { { "k", "春" } } },
        { "formats kept", "\"%d days later\" = \"%d天后\";", Table { { "%d days later", "%d天后" } } },
        { "key only", "\"Same\";", Table { { "Same", "Same" } } },
        { "plain words", "key_1 = value.2;", Table { { "key_1", "value.2" } } },
        { "later entry wins", "\"a\" = \"1\"; \"a\" = \"2\";", Table { { "a", "2" } } },
        { "byte-order mark", "\xEF\xBB\xBF\"a\" = \"b\";", Table { { "a", "b" } } },
        { "UTF-16 little endian", utf16le, Table { { "a", "春" } } },
        { "empty file", "  /* nothing */ ", Table {} },
        { "missing semicolon", "\"a\" = \"b\"", std::nullopt },
        { "unterminated string", "\"a\" = \"b;", std::nullopt },
        { "unterminated comment", "\"a\" = \"b\"; /* open", std::nullopt },
        { "missing value", "\"a\" = ;", std::nullopt },
        { "bad unicode escape", R"("a" = "\U12G4";)", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseStringsFile(c.text), c.expected);
    }
    std::string error;
    EXPECT_FALSE(parseStringsFile("\"a\" = \"b\";\n\n\"c\" = ;", &error).has_value());
    EXPECT_EQ(error, "syntax error on line 3");
}

}
}
