#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/kits/LocalNotifications.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/data/PluginDataManager.h"
#include "tests/plugins/CarTestRules.h"
#include "tests/support/SystemZones.h"
#include "tests/support/TestWorld.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::SystemZone;

std::string text(const GregorianDay& day)
{
    std::ostringstream out;
    out << day.year << "-" << day.month << "-" << day.day;
    return out.str();
}

GregorianDay plusDays(const GregorianDay& day, std::int64_t days)
{
    return GregorianDay::fromDayNumber(day.dayNumber() + days);
}

// 1 for Monday ... 7 for Sunday; 1970-01-01 was a Thursday.
int isoWeekday(const GregorianDay& day)
{
    const std::int64_t fromMonday = ((day.dayNumber() + 3) % 7 + 7) % 7;
    return static_cast<int>(fromMonday) + 1;
}

NSDate instant(std::int64_t seconds)
{
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(seconds));
}

std::int64_t secondsOf(NSDate date)
{
    return static_cast<std::int64_t>(std::llround(date.timeIntervalSince1970()));
}

// A rule as the rules file writes it: moments of Beijing dates, at the
// wall times of Beijing given here.
struct RuleCase {
    const char* name;
    GregorianDay first;
    int firstHour;
    GregorianDay last;
    int lastHour;
    int lastMinute;
    GregorianDay exception;
    int exceptionHour;
};

// The zones the rule is checked in: Beijing's own, both sides of the date
// line, half-hour summer time, and zones whose summer time changes inside
// the rules' dates.
const char* const kZones[] = { "Asia/Shanghai", "America/New_York", "Europe/Berlin", "UTC", "Pacific/Kiritimati",
    "Pacific/Pago_Pago", "Pacific/Auckland", "Pacific/Honolulu", "Australia/Lord_Howe", "Pacific/Chatham",
    "America/Los_Angeles", "Asia/Kolkata", "America/St_Johns", "Pacific/Niue", "Pacific/Tongatapu" };

class CarZonesTest : public test::WorldTest {
protected:
    void SetUp() override { m_zoneBefore = world().timeZone(); }
    void TearDown() override { world().setTimeZone(m_zoneBefore); }

    void clearRules()
    {
        manager.dbManager().inDatabase([](SqliteDatabase& db) {
            db.executeUpdate("DELETE FROM trail_number_limit_case");
            db.executeUpdate("DELETE FROM limit_case_except");
            db.executeUpdate("DELETE FROM car");
        });
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
    }

    PluginDataManager manager;

private:
    std::string m_zoneBefore;
};

// A restriction rule names dates of Beijing's roads. On a device anywhere,
// the rule holds from its first date to its last (both included) and the
// exception falls on its date: the device's days of those same calendar
// dates, from the first minute of each to the last. The oracle is the C
// library's reading of the system's zone files (the Beijing moments the
// rules file holds, and the device's minutes of each date) and the dates
// themselves (weekdays counted from 1970-01-01).
TEST_F(CarZonesTest, RuleDatesAndExceptionDatesAreTheSameDatesInEveryZone)
{
    const SystemZone beijing("Asia/Shanghai");
    const RuleCase rules[] = {
        // Midnights, the form of the rules file.
        { "midnights", { 2026, 12, 21 }, 0, { 2027, 1, 8 }, 0, 0, { 2026, 12, 28 }, 0 },
        // The last day to its last minute, an exception at noon; the
        // spring and autumn changes of the zones fall inside.
        { "last minute", { 2027, 3, 8 }, 0, { 2027, 4, 9 }, 23, 59, { 2027, 4, 5 }, 12 },
        // Late and early hours that lie on other dates west and east.
        { "odd hours", { 2026, 9, 21 }, 23, { 2026, 10, 16 }, 1, 0, { 2026, 10, 5 }, 23 },
    };
    for (const char* zoneName : kZones) {
        const SystemZone device(zoneName);
        for (const auto& r : rules) {
            SCOPED_TRACE(std::string(zoneName) + ", " + r.name);
            clearRules();
            world().setTimeZone(zoneName);
            auto stored = test::ruleOf("R-zones",
                instant(beijing.instantOf(r.first.year, r.first.month, r.first.day, r.firstHour)),
                instant(beijing.instantOf(r.last.year, r.last.month, r.last.day, r.lastHour, r.lastMinute)),
                test::kWeekdayRotation, TrailNumberLimitCase::kWeekdayRotation,
                { instant(beijing.instantOf(r.exception.year, r.exception.month, r.exception.day, r.exceptionHour)) });
            ASSERT_TRUE(manager.createLimitCase(*stored));

            auto read = manager.findFullLimitCaseByUuid("R-zones");
            ASSERT_TRUE(read);
            ASSERT_EQ(read->exceptions.size(), 1u);
            EXPECT_EQ(read->firstDay(), r.first);
            EXPECT_EQ(read->lastDay(), r.last);
            EXPECT_EQ(read->exceptions.front()->day(), r.exception);

            // The first and last dates as the device shows them: 00:00 of
            // those dates where it is.
            for (const auto& [bound, date] : { std::pair { manager.firstLimitCaseBeginTime(), r.first },
                     std::pair { manager.lastLimitCaseEndTime(), r.last } }) {
                ASSERT_TRUE(bound);
                EXPECT_TRUE(device.beginsDay(secondsOf(*bound), date.year, date.month, date.day))
                    << "00:00 of " << text(date);
            }

            for (auto day = plusDays(r.first, -2); day.dayNumber() <= plusDays(r.last, 2).dayNumber();
                 day = plusDays(day, 1)) {
                const bool inRule = day.dayNumber() >= r.first.dayNumber() && day.dayNumber() <= r.last.dayNumber();
                const bool excepted = day.dayNumber() == r.exception.dayNumber();
                const int weekday = isoWeekday(day);
                // Monday 1 and 6 ... Friday 5 and 0.
                const bool restrictedDay = inRule && !excepted && weekday <= 5;
                const std::int64_t first = device.midnightOf(day.year, day.month, day.day);
                const std::int64_t next = plusDays(day, 1).dayNumber();
                const GregorianDay after = GregorianDay::fromDayNumber(next);
                const std::int64_t last = device.midnightOf(after.year, after.month, after.day) - 1;
                for (const std::int64_t moment : { first, (first + last) / 2, last }) {
                    SCOPED_TRACE(text(day) + " at " + std::to_string(moment));
                    const NSDate at = instant(moment);
                    auto rule = TrailNumberLimitCase::limitCaseWithDate(at);
                    EXPECT_EQ(static_cast<bool>(rule), inRule) << "the rule holds on the date";
                    EXPECT_EQ(TrailNumberLimitCase::isDateInExceptions(at), excepted);
                    const auto numbers = TrailNumberLimitCase::limitNumberOfDate(at);
                    ASSERT_EQ(numbers.has_value(), restrictedDay);
                    if (numbers)
                        EXPECT_EQ(*numbers, (std::vector<std::int32_t> { weekday, (weekday + 5) % 10 }));
                }
            }

            // The reminders of a car restricted on Mondays: 08:00 of each
            // Monday of the rule but the exception, in the device's zone.
            const GregorianDay before = plusDays(r.first, -5);
            clock().set(static_cast<double>(device.instantOf(before.year, before.month, before.day, 12)));
            auto car = test::carOf("京A12341", { 0 });
            ASSERT_TRUE(manager.createCar(*car));
            PluginAlarmManager::registerAlarmForCar(*car, read.get());
            std::set<std::int64_t> expected;
            for (auto day = r.first; day.dayNumber() <= r.last.dayNumber(); day = plusDays(day, 1)) {
                if (isoWeekday(day) == 1 && day.dayNumber() != r.exception.dayNumber())
                    expected.insert(day.dayNumber());
            }
            std::set<std::int64_t> fired;
            for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications()) {
                const auto wall = device.wallOf(secondsOf(*notification->fireDate));
                EXPECT_EQ(wall.hour, PluginAlarmManager::kCarReminderHour);
                fired.insert(GregorianDay { wall.year, wall.month, wall.day }.dayNumber());
            }
            EXPECT_EQ(fired, expected) << "the reminders fall on the rule's Mondays";
        }
    }
}

// Every zone of the system's zone1970.tab: at the first and last minute of
// the days around the rule's first and last dates and its exception, the
// rule and the exception hold exactly on those calendar dates.
TEST_F(CarZonesTest, EveryZoneHoldsTheRuleAndTheExceptionOnTheirDatesFromFirstToLastMinute)
{
    const std::vector<std::string> zones = test::zone1970Names();
    ASSERT_GT(zones.size(), 250u) << "the system's zone1970.tab";
    const SystemZone beijing("Asia/Shanghai");
    const GregorianDay firstDate { 2027, 3, 1 };
    const GregorianDay lastDate { 2027, 4, 2 };
    const GregorianDay exceptionDate { 2027, 3, 29 };
    auto rule = test::ruleOf("R-all", instant(beijing.instantOf(2027, 3, 1)),
        instant(beijing.instantOf(2027, 4, 2, 23, 59)), test::kWeekdayRotation, TrailNumberLimitCase::kWeekdayRotation,
        { instant(beijing.instantOf(2027, 3, 29)) });
    ASSERT_TRUE(manager.createLimitCase(*rule));
    for (const auto& zoneName : zones) {
        SCOPED_TRACE(zoneName);
        world().setTimeZone(zoneName);
        const SystemZone device(zoneName);
        for (const GregorianDay& around : { firstDate, lastDate, exceptionDate }) {
            for (int offset = -1; offset <= 1; ++offset) {
                const GregorianDay day = plusDays(around, offset);
                const GregorianDay next = plusDays(day, 1);
                const bool inRule = day.dayNumber() >= firstDate.dayNumber() && day.dayNumber() <= lastDate.dayNumber();
                const bool excepted = day == exceptionDate;
                const std::int64_t first = device.midnightOf(day.year, day.month, day.day);
                const std::int64_t last = device.midnightOf(next.year, next.month, next.day) - 1;
                for (const std::int64_t moment : { first, last }) {
                    EXPECT_EQ(static_cast<bool>(TrailNumberLimitCase::limitCaseWithDate(instant(moment))), inRule)
                        << text(day) << " at " << moment;
                    EXPECT_EQ(TrailNumberLimitCase::isDateInExceptions(instant(moment)), excepted)
                        << text(day) << " at " << moment;
                }
            }
        }
    }
}

}
}
