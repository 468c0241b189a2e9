/*
 * Checks what the birthday plugin gives the calendar for a date, and what happens when one of its
 * rows is opened. The tests store birthdays, ask for a day's bar entry and rows, and read the
 * values back by their row keys. A row's dictionary also serves as the parameters for opening, so
 * the id it carries must lead back to the same birthday.
 */
#include "plugins/birthday/BirthdayPlugin.h"
#include "plugins/framework/PluginRows.h"
#include "tests/plugins/BirthdayScreenSupport.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::lunarDay;
using test::solarDay;

class BirthdayAdapter : public ::testing::Test, public test::BirthdayScreens {
protected:
    // Gives the plugin a known icon name, which the bar entry must carry.
    BirthdayAdapter() { plugin->iconName = "plugin_birthday_icon.png"; }

    // Joins title and text with a bar, so one vector comparison checks the wording, the number and
    // the order of the rows.
    std::vector<std::string> titles(const ValueArray& rows)
    {
        std::vector<std::string> out;
        for (const auto& row : rows)
            out.push_back(row[PluginRowKey::title].stringValue() + "|" + row[PluginRowKey::text].stringValue());
        return out;
    }

    std::shared_ptr<BirthdayPlugin> plugin = std::make_shared<BirthdayPlugin>();
};

// The solar birthday is stored first but listed second, so the order does not come from storing.
// The one on 11 March must stay out, and two matching birthdays still share a single bar entry.
TEST_F(BirthdayAdapter, ADayGivesOneBarEntryAndOneRowPerBirthdayLunarFirst)
{
    // Lunar 1990-01-29 and solar 1985-03-10 both fall on 10 March 2013.
    stored("张三", solarDay(1985, 3, 10));
    auto lunar = stored("李四", lunarDay(1990, 1, 29), "L");
    stored("王五", solarDay(1985, 3, 11));

    auto entries = plugin->pluginBarInfoWithDate(solarDay(2013, 3, 10));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0][PluginRowKey::showIcon].stringValue(), "plugin_birthday_icon.png");
    EXPECT_EQ(Plugin::fromValue((*entries)[0][PluginRowKey::plugin]), plugin);

    auto rows = plugin->showOnCalendarInfoWithDate(solarDay(2013, 3, 10));
    ASSERT_TRUE(rows);
    EXPECT_EQ(titles(*rows), (std::vector<std::string> { "李四的生日|1990年正月廿九", "张三的生日|1985年03月10日" }));
    EXPECT_EQ((*rows)[0][PluginRowKey::bid].longLongValue(), static_cast<std::int64_t>(lunar->ID));
    EXPECT_EQ(Plugin::fromValue((*rows)[0][PluginRowKey::plugin]), plugin);
}

TEST_F(BirthdayAdapter, OnlyLiveBirthdaysFromTheirBirthDayOnCount)
{
    stored("张三", solarDay(2012, 5, 20));
    stored("李四", solarDay(2012, 5, 21), "S", true);
    auto gone = stored("王五", solarDay(1990, 5, 22), "S", false, "O");
    ASSERT_TRUE(manager().removeBirthday(*gone));
    struct Case {
        const char* name;
        std::optional<NSDate> date;
        bool entry;
        std::vector<std::string> rows;
    };
    // A birthday with a year starts counting on the birth day itself: 20 May 2012 shows, 20 May
    // 2011 does not. Without a year the stored 2012 sets no lower limit, so 21 May 2011 shows, and
    // its text leaves the year out.
    const Case cases[] = {
        { "kept year, before the birth", solarDay(2011, 5, 20), false, {} },
        { "kept year, the birth day", solarDay(2012, 5, 20), true, { "张三的生日|2012年05月20日" } },
        { "no year, before the stored year", solarDay(2011, 5, 21), true, { "李四的生日|05月21日" } },
        { "marked deleted", solarDay(2013, 5, 22), false, {} },
        { "no date", std::nullopt, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plugin->pluginBarInfoWithDate(c.date).has_value(), c.entry);
        EXPECT_EQ(titles(plugin->showOnCalendarInfoWithDate(c.date)), c.rows);
    }
}

TEST_F(BirthdayAdapter, ARowOpensItsBirthdayWhateverTheSizeOfItsId)
{
    auto birthday = stored("张三", solarDay(1985, 3, 10));
    // This is 2147483655, just above the largest signed 32-bit value, 2147483647. An id squeezed
    // through 32 bits on the way would no longer match.
    const std::int64_t bigId = (std::int64_t { 1 } << 31) + 7;
    sql("UPDATE birthday SET id = ? WHERE id = ?", { Value(bigId), Value(static_cast<std::int64_t>(birthday->ID)) });
    // Asked for after the update, so the row carries the new id; the birthday object above was
    // made with the old one.
    auto rows = plugin->showOnCalendarInfoWithDate(solarDay(2013, 3, 10));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0][PluginRowKey::bid].longLongValue(), bigId);

    struct Case {
        const char* name;
        ValueDictionary params;
        bool navigationController;
        std::optional<std::int64_t> opened;
        std::size_t events;
    };
    // An id with no birthday opens a blank screen with id 0 and its card hidden. A plain view
    // controller opens nothing, yet the event is still recorded.
    const Case cases[] = {
        { "the tapped row", *(*rows)[0].dictionary(), true, bigId, 1 },
        { "a row whose birthday is gone: a new one", { { PluginRowKey::bid, Value(std::int64_t { 99 }) } }, true,
            std::int64_t { 0 }, 1 },
        { "not a navigation controller", *(*rows)[0].dictionary(), false, std::nullopt, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Events pile up over the cases, so each case counts from its own starting point.
        const auto events = analytics->events().size();
        auto plain = std::make_shared<UIViewController>();
        plugin->openPluginWithParams(c.params, c.navigationController ? navigation.get() : plain.get());
        w.settle();
        auto shown = std::dynamic_pointer_cast<BirthdayDetailViewController>(navigation->topViewController());
        EXPECT_EQ(shown != nullptr, c.opened.has_value());
        if (shown && c.opened) {
            EXPECT_EQ(static_cast<std::int64_t>(shown->birthday()->ID), *c.opened);
            EXPECT_EQ(shown->birthdayCard()->isHidden(), *c.opened == 0);
            if (*c.opened) {
                EXPECT_EQ(shown->birthday()->name, "张三");
            }
            // Without this pop, the last case would find the previous detail screen on top and
            // take it for one it had opened.
            navigation->popViewControllerAnimated(false);
            w.settle();
        }
        // Asserted, not just expected, because the next line reads the last event and needs one to
        // exist.
        ASSERT_EQ(analytics->events().size(), events + c.events);
        EXPECT_EQ(analytics->events().back(), (RecordingAnalytics::Event { "OpenPlugin", "生日" }));
    }
}

}
}
