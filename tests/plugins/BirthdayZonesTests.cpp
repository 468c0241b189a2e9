#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/data/PluginDataManager.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/kits/LocalNotifications.h"
#include "sync/DataConverter.h"
#include "sync/proto/BirthdayMessages.h"
#include "tests/support/SystemZones.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::SystemZone;

// The reminder choices of the birthday screen (on the day, 1天, 3天, 一周,
// 一个月), in minutes before 09:00 of the birthday.
constexpr std::int32_t kReminderMinutes[] = { 0, 1440, 4320, 10080, 43200 };

// Who wrote the birth date, and in which form.
enum class Writer {
    // This program's row: 00:00 Beijing time, the writer's month and day.
    ThisProgramRow,
    // An earlier build's row: 00:00 of the writer's zone, its month and
    // day, and a next birthday years old.
    EarlierBuildRow,
    // This program's message: 00:00 Beijing time.
    ThisProgramItem,
    // A client that writes 00:00 of its own zone into the message.
    OtherClientItem,
};

const char* nameOf(Writer writer)
{
    switch (writer) {
    case Writer::ThisProgramRow:
        return "this program's row";
    case Writer::EarlierBuildRow:
        return "an earlier build's row";
    case Writer::ThisProgramItem:
        return "this program's item";
    case Writer::OtherClientItem:
        return "another client's item";
    }
    return "";
}

std::string text(const GregorianDay& day)
{
    std::ostringstream out;
    out << day.year << "-" << day.month << "-" << day.day;
    return out.str();
}

GregorianDay dayOf(const SystemZone::Wall& wall)
{
    return GregorianDay { wall.year, wall.month, wall.day };
}

GregorianDay plusDays(const GregorianDay& day, std::int64_t days)
{
    return GregorianDay::fromDayNumber(day.dayNumber() + days);
}

// One birthday written in one zone and read in another.
struct BirthCase {
    std::string writerZone;
    std::string readerZone;
    GregorianDay born;
    bool lunar { false };
    Writer writer { Writer::ThisProgramRow };
    // The reader's clock, seconds since 1970.
    std::int64_t now { 0 };

    std::string describe() const
    {
        std::ostringstream out;
        out << "{ \"" << writerZone << "\", \"" << readerZone << "\", { " << born.year << ", " << born.month << ", "
            << born.day << " }, " << (lunar ? "true" : "false") << ", Writer(" << static_cast<int>(writer) << "), "
            << now << " } (" << nameOf(writer) << ")";
        return out.str();
    }
};

// The month and day a row keeps: Gregorian, or lunar from the program's
// table (zone-free days, no zone conversion).
std::pair<int, int> rowMonthDay(const GregorianDay& day, bool lunar)
{
    if (!lunar)
        return { day.month, day.day };
    const auto lunarDate = LunarCalendar::lunarDateOfDay(day);
    return lunarDate ? std::pair { lunarDate->month, lunarDate->day } : std::pair { 0, 0 };
}

// Whether a birthday born on `born` falls on `day`: the same Gregorian
// month and day, or the same lunar month number and day (in the ordinary
// or the leap month).
bool isBirthdayOn(const GregorianDay& day, const GregorianDay& born, bool lunar)
{
    const auto dayKeys = rowMonthDay(day, lunar);
    return dayKeys.first != 0 && dayKeys == rowMonthDay(born, lunar);
}

// The oracle. The date the reader must see: the writer's date, except for
// another client's item written at more than UTC+13:45 (a day early) or at
// UTC-10:15 or less (a day late), which the instant alone cannot tell from
// a writer a day apart (see CivilDays.h).
GregorianDay expectedDate(const BirthCase& c)
{
    if (c.writer != Writer::OtherClientItem)
        return c.born;
    const SystemZone writer(c.writerZone);
    const long offset = writer.wallOf(writer.midnightOf(c.born.year, c.born.month, c.born.day)).offset;
    if (offset > 13 * 3600 + 45 * 60)
        return plusDays(c.born, -1);
    if (offset <= -(10 * 3600 + 15 * 60))
        return plusDays(c.born, 1);
    return c.born;
}

// The first birthday from the reader's today on, and the moment of each
// reminder: 09:00 on the day the minutes lead to, in the reader's zone, of
// the first birthday whose reminder is still ahead.
struct ExpectedReminders {
    std::optional<GregorianDay> next;
    std::multiset<std::int64_t> fires;
};

ExpectedReminders expectedReminders(const BirthCase& c, const GregorianDay& date)
{
    const SystemZone reader(c.readerZone);
    const GregorianDay today = dayOf(reader.wallOf(c.now));
    ExpectedReminders expected;
    std::vector<GregorianDay> birthdays;
    for (GregorianDay day = today; birthdays.size() < 3 && day.year <= 2050; day = plusDays(day, 1)) {
        if (isBirthdayOn(day, date, c.lunar))
            birthdays.push_back(day);
    }
    if (!birthdays.empty())
        expected.next = birthdays.front();
    for (const std::int32_t minutes : kReminderMinutes) {
        for (const auto& birthday : birthdays) {
            const GregorianDay day = plusDays(birthday, -minutes / 1440);
            const std::int64_t fire = reader.instantOf(day.year, day.month, day.day, 9);
            if (fire > c.now) {
                expected.fires.insert(fire);
                break;
            }
        }
    }
    return expected;
}

std::int64_t secondsOf(NSDate date)
{
    return static_cast<std::int64_t>(std::llround(date.timeIntervalSince1970()));
}

// The days of the year on which the zone's offset changes (the day before
// the change and the day of it, as the change may fall on either side of
// midnight), by the C library.
std::vector<GregorianDay> transitionDays(const SystemZone& zone, int year)
{
    return zone.run([&](const SystemZone::Reading& reading) {
        std::vector<GregorianDay> days;
        auto offsetAtNoon = [&](const GregorianDay& day) {
            return reading.wallOf(reading.instantOf(day.year, day.month, day.day, 12)).offset;
        };
        long before = offsetAtNoon({ year, 1, 1 });
        for (GregorianDay day { year, 1, 2 }; day.year == year; day = plusDays(day, 1)) {
            const long offset = offsetAtNoon(day);
            if (offset != before) {
                days.push_back(plusDays(day, -1));
                days.push_back(day);
            }
            before = offset;
        }
        return days;
    });
}

// Whether the zone leaves a whole date out from a day before `from` to a
// day after `to`: its offset there moves by half a day or more (a zone
// crossing the date line), by the C library.
bool leavesOutADate(const SystemZone& zone, const GregorianDay& from, const GregorianDay& to)
{
    return zone.run([&](const SystemZone::Reading& reading) {
        const GregorianDay before = plusDays(from, -1);
        const GregorianDay after = plusDays(to, 1);
        const long first = reading.wallOf(reading.instantOf(before.year, before.month, before.day, 12)).offset;
        const long last = reading.wallOf(reading.instantOf(after.year, after.month, after.day, 12)).offset;
        return std::labs(last - first) >= 12 * 3600;
    });
}

class BirthdayZonesTest : public test::WorldTest {
protected:
    void SetUp() override { m_zoneBefore = world().timeZone(); }
    void TearDown() override { world().setTimeZone(m_zoneBefore); }

    void inZone(const std::string& zone) { world().setTimeZone(zone); }

    BirthdayAlarmList allReminders()
    {
        BirthdayAlarmList alarms;
        for (const std::int32_t minutes : kReminderMinutes)
            alarms.push_back(BirthdayAlarm::alarmWithBeforeMinute(minutes));
        return alarms;
    }

    // Writes the case's birthday as its writer would and answers the id of
    // the reader's row.
    std::uint64_t write(const BirthCase& c)
    {
        const SystemZone writerZone(c.writerZone);
        const std::int64_t writerMidnight = writerZone.midnightOf(c.born.year, c.born.month, c.born.day);
        const char* type = c.lunar ? "L" : "S";
        inZone(c.writerZone);
        switch (c.writer) {
        case Writer::ThisProgramRow: {
            Birthday birthday;
            birthday.name = "妈妈";
            birthday.calendarType = type;
            birthday.birthdayDateTime = startOfLocalDay(c.born);
            birthday.alarms = allReminders();
            EXPECT_TRUE(manager.createBirthday(birthday));
            inZone(c.readerZone);
            return birthday.ID;
        }
        case Writer::EarlierBuildRow: {
            const std::pair<int, int> monthDay = rowMonthDay(c.born, c.lunar);
            std::int64_t id = 0;
            manager.dbManager().inDatabase([&](SqliteDatabase& db) {
                EXPECT_TRUE(db.executeUpdate(
                    "INSERT INTO birthday (created,modified,birthday,next_birthday,month,day,sync_state,name,"
                    "calendar_type,uuid,ignore_year,show_in_calendar,only_today) VALUES (?,?,?,?,?,?,'O','妈妈',?,"
                    "'B-1',0,1,0)",
                    { Value(writerMidnight * 1000), Value(writerMidnight * 1000), Value(writerMidnight * 1000),
                        Value(writerMidnight * 1000), Value(monthDay.first), Value(monthDay.second), Value(type) }));
                id = db.lastInsertRowId();
            });
            for (const auto& alarm : allReminders()) {
                alarm->setBirthdayId(id);
                EXPECT_TRUE(manager.createBirthdayAlarm(*alarm));
            }
            inZone(c.readerZone);
            return static_cast<std::uint64_t>(id);
        }
        case Writer::ThisProgramItem:
        case Writer::OtherClientItem: {
            std::optional<ProtoBirthday> message;
            if (c.writer == Writer::ThisProgramItem) {
                Birthday sent;
                sent.name = "妈妈";
                sent.calendarType = type;
                sent.birthdayDateTime = startOfLocalDay(c.born);
                message = DataConverter::ProtoBirthdayFromBirthday(sent).value();
            } else {
                ProtoBirthday_Builder builder;
                builder.setCreated(writerMidnight * 1000)
                    .setModified(writerMidnight * 1000)
                    .setBirthday(writerMidnight * 1000)
                    .setNickName("妈妈")
                    .setCalendarType(type)
                    .setIgnoreYear(0)
                    .setOwnerId(0)
                    .setBid(0);
                message = builder.build().value();
            }
            inZone(c.readerZone);
            auto received = DataConverter::BirthdayFromPBBirthday(*message);
            EXPECT_TRUE(received);
            if (!received)
                return 0;
            received->alarms = allReminders();
            EXPECT_TRUE(manager.syncBirthday(*received, false));
            return received->ID;
        }
        }
        return 0;
    }

    enum class Outcome { Held, Failed };

    // Runs one case.
    Outcome check(const BirthCase& c)
    {
        SCOPED_TRACE(c.describe());
        const GregorianDay expectedDay = expectedDate(c);
        const ExpectedReminders expected = expectedReminders(c, expectedDay);
        manager.deleteAllBirthday();
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
        clock().set(static_cast<double>(c.now));
        const std::uint64_t id = write(c);
        const GregorianDay& date = expectedDay;
        const SystemZone reader(c.readerZone);
        bool held = true;
        auto expectThat = [&](bool condition, const std::string& what) {
            EXPECT_TRUE(condition) << what;
            held = held && condition;
        };

        auto read = manager.findFullBirthdayById(id);
        expectThat(read && read->birthdayDateTime, "the reader finds the birthday");
        if (!read || !read->birthdayDateTime)
            return Outcome::Failed;
        const std::int64_t readMidnight = secondsOf(*read->birthdayDateTime);
        expectThat(reader.beginsDay(readMidnight, date.year, date.month, date.day),
            "read as the first moment of " + text(date) + ", got the reader's " + text(dayOf(reader.wallOf(readMidnight))));

        const bool nextHolds = expected.next ? read->nextBirthdayDateTime
                && reader.beginsDay(secondsOf(*read->nextBirthdayDateTime), expected.next->year, expected.next->month,
                    expected.next->day)
                                             : !read->nextBirthdayDateTime;
        expectThat(nextHolds, "the next birthday is " + (expected.next ? text(*expected.next) : "none"));

        PluginAlarmManager::registerAlarmForBirthday(*read);
        std::multiset<std::int64_t> fires;
        for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications())
            fires.insert(secondsOf(*notification->fireDate));
        std::ostringstream got;
        for (const auto fire : fires) {
            const auto wall = reader.wallOf(fire);
            got << text(dayOf(wall)) << " " << wall.hour << ":" << wall.minute << "; ";
        }
        expectThat(fires == expected.fires, "the reminders fire at 09:00 of their days, got " + got.str());

        // Saved again by the reader, the row still names the same date for
        // the writer.
        manager.updateBirthday(*read);
        inZone(c.writerZone);
        auto again = manager.findBirthdayById(id);
        const SystemZone writer(c.writerZone);
        expectThat(again && again->birthdayDateTime
                && writer.beginsDay(secondsOf(*again->birthdayDateTime), date.year, date.month, date.day),
            "the reader's row reads as " + text(date) + " where it was written");
        return held ? Outcome::Held : Outcome::Failed;
    }

    PluginDataManager manager;

private:
    std::string m_zoneBefore;
};

// Rows kept from the property: the cases of the faults mended, and any
// case the property once failed.
TEST_F(BirthdayZonesTest, KeptCases)
{
    // 2026-12-15 10:00 Beijing.
    const std::int64_t december15 = 1797314400;
    // Lunar 1960-11-12 (十一月十二), which falls on 2026-12-20.
    const GregorianDay lunarBirth = *LunarCalendar::solarDayOfLunarDate(LunarDate { 1960, 11, 12, false });
    const BirthCase cases[] = {
        // Saved in Shanghai, reminded in New York, Berlin and UTC on the
        // day before (12-19), not two days before.
        { "Asia/Shanghai", "America/New_York", lunarBirth, true, Writer::EarlierBuildRow, december15 },
        { "Asia/Shanghai", "Europe/Berlin", { 1990, 12, 24 }, false, Writer::ThisProgramRow, december15 },
        { "Asia/Shanghai", "UTC", { 1990, 12, 24 }, false, Writer::EarlierBuildRow, december15 },
        // Made in Kiritimati, reminded in Shanghai.
        { "Pacific/Kiritimati", "Asia/Shanghai", { 1990, 12, 20 }, false, Writer::EarlierBuildRow, december15 },
        // Saved in 2024: the stored next birthday is two years old.
        { "Asia/Shanghai", "Asia/Shanghai", { 2024, 3, 2 }, false, Writer::EarlierBuildRow, december15 },
        // Written at local midnight east of China.
        { "Asia/Seoul", "Asia/Shanghai", { 1990, 12, 20 }, false, Writer::EarlierBuildRow, december15 },
        { "Asia/Tokyo", "America/New_York", { 1990, 12, 20 }, true, Writer::EarlierBuildRow, december15 },
        { "Australia/Sydney", "Europe/Berlin", { 1990, 12, 20 }, false, Writer::OtherClientItem, december15 },
        { "Pacific/Auckland", "UTC", { 1990, 12, 20 }, true, Writer::OtherClientItem, december15 },
        { "Pacific/Kiritimati", "Asia/Tokyo", { 1990, 12, 20 }, false, Writer::EarlierBuildRow, december15 },
        { "Pacific/Pago_Pago", "Pacific/Kiritimati", { 1990, 12, 20 }, true, Writer::EarlierBuildRow, december15 },
        { "Pacific/Kiritimati", "Pacific/Pago_Pago", { 2000, 2, 29 }, false, Writer::ThisProgramItem, december15 },
        { "Pacific/Chatham", "Pacific/Honolulu", { 1990, 12, 20 }, false, Writer::OtherClientItem, december15 },
        { "Pacific/Honolulu", "Pacific/Chatham", { 1990, 12, 20 }, true, Writer::OtherClientItem, december15 },
        // Where the fixed reading cannot be right: a day late from UTC-11,
        // a day early from UTC+14.
        { "Pacific/Pago_Pago", "Asia/Shanghai", { 1990, 12, 20 }, false, Writer::OtherClientItem, december15 },
        { "Pacific/Kiritimati", "Asia/Shanghai", { 1996, 12, 20 }, false, Writer::OtherClientItem, december15 },
        // Cases the property found against reminders counted in seconds
        // from the stored next birthday: a reminder across a change of the
        // reader's summer time, or a day off behind the writer's zone.
        { "Asia/Dubai", "Europe/Vienna", { 1987, 10, 26 }, false, Writer::ThisProgramRow, 557991922 },
        { "America/Cancun", "Australia/Lord_Howe", { 2010, 4, 18 }, false, Writer::ThisProgramRow, 1398608131 },
        { "America/Los_Angeles", "Australia/Hobart", { 1984, 10, 8 }, false, Writer::ThisProgramItem, 1072724878 },
        { "America/Toronto", "Australia/Adelaide", { 1994, 3, 22 }, false, Writer::EarlierBuildRow, 762218885 },
        { "Australia/Eucla", "America/Nome", { 1972, 10, 30 }, true, Writer::ThisProgramItem, 88275190 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(c), Outcome::Held) << c.describe();

    // As the lists show it: a lunar 1990-12-20 written at Tokyo's midnight
    // is that day's lunar date in New York.
    manager.deleteAllBirthday();
    clock().set(static_cast<double>(december15));
    const BirthCase tokyo { "Asia/Tokyo", "America/New_York", { 1990, 12, 20 }, true, Writer::EarlierBuildRow,
        december15 };
    auto read = manager.findFullBirthdayById(write(tokyo));
    ASSERT_TRUE(read);
    const LunarDate lunar = *LunarCalendar::lunarDateOfDay({ 1990, 12, 20 });
    EXPECT_EQ(read->getBirthdayDisplay(), "1990年" + lunar.getLunarMonthDayString());
}

// The rule as a property: birthdays of both calendars, written by each
// writer in every zone of the system's zone1970.tab and read in another
// (each zone is once the writer's and once the reader's), with all the
// reminder choices, the birth dates and the reminders' days drawn over
// 1970-2037 with the zones' transition days over-weighted. The oracle is
// the C library's reading of the system's zone files.
TEST_F(BirthdayZonesTest, EveryWriterInEveryZoneMeansTheSameDateToEveryReader)
{
    const std::vector<std::string> zones = test::zone1970Names();
    ASSERT_GT(zones.size(), 250u) << "the system's zone1970.tab";

    const std::uint32_t seed = 20261217;
    std::mt19937 random(seed);
    auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    auto anyZone = [&] { return zones[static_cast<std::size_t>(pick(0, static_cast<int>(zones.size()) - 1))]; };
    const GregorianDay first { 1970, 1, 1 };
    const GregorianDay last { 2037, 12, 31 };
    auto anyDay = [&](const GregorianDay& from, const GregorianDay& to) {
        return GregorianDay::fromDayNumber(pick(static_cast<int>(from.dayNumber()), static_cast<int>(to.dayNumber())));
    };
    // DAYMARK_ZONE_PROPERTY_ROUNDS draws more rounds.
    const char* roundsText = std::getenv("DAYMARK_ZONE_PROPERTY_ROUNDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 1;

    std::vector<BirthCase> cases;
    int redrawn = 0;
    for (std::size_t i = 0; i < zones.size() * 2 * static_cast<std::size_t>(rounds); ++i) {
        const std::size_t zone = (i / 2) % zones.size();
        BirthCase c;
        c.writerZone = i % 2 == 0 ? zones[zone] : anyZone();
        c.readerZone = i % 2 == 1 ? zones[zone] : anyZone();
        c.lunar = pick(0, 1) == 1;
        c.writer = static_cast<Writer>(pick(0, 3));
        const SystemZone reader(c.readerZone);
        const SystemZone writer(c.writerZone);
        GregorianDay today;
        const int kind = pick(0, 3);
        const auto readerDays = kind == 0 ? transitionDays(reader, pick(1971, 2036)) : std::vector<GregorianDay> {};
        const auto writerDays = kind == 1 ? transitionDays(writer, pick(1970, 2036)) : std::vector<GregorianDay> {};
        auto anyOf = [&](const std::vector<GregorianDay>& days) {
            return days[static_cast<std::size_t>(pick(0, static_cast<int>(days.size()) - 1))];
        };
        if (!readerDays.empty()) {
            // A reminder that falls on a transition day of the reader's.
            const GregorianDay reminderDay = anyOf(readerDays);
            c.born = plusDays(reminderDay, kReminderMinutes[pick(0, 4)] / 1440);
            today = plusDays(reminderDay, -pick(0, 40));
        } else if (!writerDays.empty()) {
            // A birth on a transition day of the writer's.
            c.born = anyOf(writerDays);
            today = anyDay(c.born, last);
        } else {
            c.born = anyDay(first, last);
            today = anyDay(c.born, last);
        }
        c.now = reader.instantOf(today.year, today.month, today.day) + pick(0, 86399);
        // A zone that left a whole date out (Kwajalein's 1993-08-21,
        // Apia's 2011-12-30) has no first moment of it to read a birthday
        // as: a case near one is drawn again.
        if (leavesOutADate(writer, c.born, c.born) || leavesOutADate(reader, c.born, c.born)
            || leavesOutADate(reader, today, plusDays(today, 400))) {
            ++redrawn;
            --i;
            continue;
        }
        cases.push_back(c);
    }

    // Every case is checked: the program's zone rules are the system's.
    int failed = 0;
    for (const auto& c : cases) {
        if (check(c) == Outcome::Failed) {
            ++failed;
            std::cout << "failing case (keep it as a row): " << c.describe() << "\n";
        }
    }
    std::cout << cases.size() << " cases over " << zones.size() << " zones, seed " << seed << ", " << rounds
              << " round(s), " << failed << " failed, " << redrawn << " drawn again near a date a zone left out\n";
    EXPECT_EQ(failed, 0);
}

}
}
