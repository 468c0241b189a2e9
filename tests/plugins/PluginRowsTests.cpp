/*
 * Checks how rows are built from pairs of key and value: pluginRow stops at the first missing
 * value, and festivalCalendarRow shows the same effect on a festival day, where a missing name
 * also costs the row its text and date. Both tests compare the keys that are left, read through
 * keysOf, with a list for each case.
 */
#include "Library/CalendarLib/FestivalRecords.h"
#include "plugins/festival/FestivalRows.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginRows.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace daymark {
namespace {

// Keys come in the dictionary's own order, not the order given to pluginRow, so the expected lists
// are alphabetical: title, text, index comes back as index, text, title.
std::vector<std::string> keysOf(const ValueDictionary& row)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : row)
        keys.push_back(key);
    return keys;
}

TEST(PluginRowsTest, AnEntryEndsBeforeItsFirstMissingValue)
{
    struct Case {
        const char* name;
        ValueDictionary row;
        std::vector<std::string> keys;
    };
    // A missing or null value ends the row even if good values follow: in the second case index
    // has its 0, yet only title stays.
    const std::vector<Case> cases = {
        { "all present", pluginRow({ { "title", Value("t") }, { "text", Value("x") }, { "index", Value(0) } }),
            { "index", "text", "title" } },
        { "missing in the middle drops the rest",
            pluginRow({ { "title", Value("t") }, { "text", Value() }, { "index", Value(0) } }), { "title" } },
        { "null counts as missing", pluginRow({ { "title", Value::null() }, { "text", Value("x") } }), {} },
        { "an empty text is a value", pluginRow({ { "title", Value("") }, { "text", Value("x") } }),
            { "text", "title" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keysOf(c.row), c.keys);
    }
}

TEST(PluginRowsTest, AFestivalDayWithoutANameGivesPluginAndItemOnly)
{
    test::TestWorld world;
    auto plugin = Plugin::defaultPlugin();
    const NSDate day = NSDate::date();
    auto named = std::make_shared<FestivalItem>();
    named->name = "春节";
    auto unnamed = std::make_shared<FestivalItem>();

    struct Case {
        const char* name;
        std::shared_ptr<FestivalItem> item;
        std::optional<std::string> pack;
        std::vector<std::string> keys;
        std::string text;
    };
    const std::vector<Case> cases = {
        { "named day of a known pack", named, "农历节日", { "date", "festivalItem", "plugin", "text", "title" },
            "农历节日" },
        { "named day of an unknown pack", named, std::nullopt, { "date", "festivalItem", "plugin", "text", "title" },
            "其他节日" },
        { "day without a name", unnamed, "农历节日", { "festivalItem", "plugin" }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ValueDictionary row = festivalCalendarRow(plugin->asValue(), c.item, c.pack, day);
        EXPECT_EQ(keysOf(row), c.keys);
        EXPECT_EQ(Plugin::fromValue(row.at("plugin")), plugin);
        EXPECT_EQ(row.at("festivalItem").object<FestivalItem>(), c.item);
        // The unnamed day has no text key, so its expected text is not compared.
        if (row.contains("text")) {
            EXPECT_EQ(row.at("text").stringValue(), c.text);
        }
    }
}

}
}
