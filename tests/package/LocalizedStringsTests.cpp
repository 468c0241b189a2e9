/*
 * Checks the package's Chinese string table against its keys and the lookup that reads it. The
 * table is parsed straight from the bundle so that every entry can be visited, while the lookup
 * test goes through NSLocalizedString as callers do. A regular expression pulls the format
 * directives out of key and translation for comparison, and has a test of its own.
 */
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace daymark {
namespace {

// The printf directives of a text in their order ("%@", "%d", "%02d" ...).
std::vector<std::string> directives(const std::string& text)
{
    // Accepts position, flags, width, precision and length before the conversion. "%%" counts as a
    // directive, and since a space is a flag, "100% done" yields "% d".
    static const std::regex directive(R"(%(?:\d+\$)?[-+ 0#]*\d*(?:\.\d+)?(?:hh|h|ll|l|q|z|t|j)?[@dDiuUxXoOfeEgGcCsSp%])");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), directive); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

class PackageStrings : public test::WorldTest {
protected:
    std::map<std::string, std::string, std::less<>> table()
    {
        auto path = NSBundle::mainBundle().pathForResource(LocalizedStrings::tableName, "strings");
        EXPECT_TRUE(path);
        if (!path)
            return {};
        auto data = dataWithContentsOfFile(*path);
        EXPECT_TRUE(data);
        std::string error;
        auto parsed = parseStringsFile(std::string(data->begin(), data->end()), &error);
        EXPECT_TRUE(parsed) << error;
        return parsed ? *parsed : std::map<std::string, std::string, std::less<>> {};
    }
};

TEST_F(PackageStrings, EveryTranslationKeepsItsKeysDirectivesInOrder)
{
    auto entries = table();
    // A floor on the size, since an empty table would pass the loop below unchecked.
    EXPECT_GT(entries.size(), 400u);
    // Names that read the same in Chinese.
    const std::set<std::string> keptAsTheyAre { "CalDAV", "Exchange" };
    for (const auto& [key, value] : entries) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(value.empty());
        if (!keptAsTheyAre.count(key)) {
            EXPECT_NE(value, key);
        }
        // A key that is itself a format is filled with its arguments in its
        // order, so the translation takes them in the same order.
        auto expected = directives(key);
        // A key without directives may still have a format as its value, as "Friend Calendar Month
        // formart" has "%d年%d月", so such keys are not compared.
        if (!expected.empty()) {
            EXPECT_EQ(directives(value), expected);
        }
    }
}

// Covers whitespace kept at the start of a value, and a missing key, which comes back unchanged.
TEST_F(PackageStrings, LookupsAnswerTheChineseTextOrTheKey)
{
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        { "Confirm", "确定" },
        { "Cancel", "取消" },
        { "Skin select", "皮肤选择" },
        { "White default", "经典白" },
        { "Coffee lounge", "咖啡时光" },
        { "Pink cute", "粉色可爱" },
        { "Every %@ day repeat %@", "每%@天重复 %@" },
        { "Friend Calendar Month formart", "%d年%d月" }, // the key's misspelling is kept
        { "Confrim to revoke?", "确定退出？" },
        { "Week long", " 星期" },
        { "A key nobody translated", "A key nobody translated" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(NSLocalizedString(c.key, ""), c.expected);
    }
}

TEST(Directives, AreFoundInTheirOrder)
{
    EXPECT_EQ(directives("Every %@ year repeat %d month %02d day"), (std::vector<std::string> { "%@", "%d", "%02d" }));
    EXPECT_EQ(directives("%lld ms, 100%% done"), (std::vector<std::string> { "%lld", "%%" }));
    EXPECT_TRUE(directives("no directives").empty());
}

}
}
