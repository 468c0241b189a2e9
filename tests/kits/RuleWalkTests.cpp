#include "accounts/LocalCalendarManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/CalendarWalker.h"
#include "platform/kits/EventKit.h"
#include "platform/kits/EventKitFiles.h"
#include "platform/kits/ReaderProcess.h"
#include "tests/support/Dates.h"
#include "tests/support/DeviceCalendarFiles.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TestWorld.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <libical/ical.h>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::icsCalendar;
using test::icsEvent;
using test::localTime;

// What a query's walk may cost in CPU time at most: its budget (a checked
// build's several times larger), the little more a walker takes before it
// looks at the budget again, and the clock ticks the kernel counts in.
double mostWalkCpu(double budget)
{
    return budget * (readerSanitizedBuild() ? 4 : 1) * 1.5 + 0.25 + 0.05;
}

std::string beijing(const std::string& name, int year, int month, int day, int hour)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s;TZID=Asia/Shanghai:%04d%02d%02dT%02d0000\r\n", name.c_str(), year, month,
        day, hour);
    return text;
}

std::string caldav(const std::string& events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nX-DAYMARK-CALENDAR-TYPE:caldav\r\n" + events
        + "END:VCALENDAR\r\n";
}

std::string dailySeries(int count, int year)
{
    std::string events;
    for (int i = 0; i < count; ++i) {
        events += icsEvent("d" + std::to_string(i), "值班" + std::to_string(i),
            beijing("DTSTART", year, 1 + i % 12, 1 + i % 28, 8 + i % 10) + "DURATION:PT1H\r\nRRULE:FREQ=DAILY\r\n");
    }
    return events;
}

class RuleWalkTest : public test::WorldTest {
protected:
    // The views' query of a month on this (the main) thread, as the views
    // ask: the virtual clock stands still, so only the walk's own budget
    // bounds the wait.
    std::vector<std::shared_ptr<EKEvent>> viewsMonth(EKEventStore& store, NSDate from)
    {
        auto predicate = store.predicateForEventsWithStartDate(from, from.dateByAddingTimeInterval(31 * 86400.0), {});
        predicate.patience = 1;
        return store.eventsMatchingPredicate(predicate);
    }
};

// The files that froze the window: a daily rule less an exclusion by the
// second on a day that never comes, plain daily series begun centuries
// ago or by the hundred, events whose daily rule never matches, and an
// exclusion that libical would search for centuries at each step. Each
// month is answered within the walk's budget of CPU time; the last costs
// its event, which its calendar then says, and a later start leaves that
// event out at once.
TEST_F(RuleWalkTest, FilesThatFrozeTheWindowAreAnsweredWithinTheBudget)
{
    const NSDate january = localTime(2013, 1, 1);
    struct Case {
        const char* name;
        std::string text;
        std::size_t shown;
        EKCalendarDamage damage;
        std::size_t unread;
    };
    std::string impossible;
    for (int i = 0; i < 100; ++i) {
        impossible += icsEvent("x" + std::to_string(i), "不会有",
            beijing("DTSTART", 2013, 1, 1, 9) + "RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30\r\n");
    }
    const Case cases[] = {
        { "a daily rule less a never-matching exclusion by the second",
            caldav(icsEvent("e", "晨会",
                beijing("DTSTART", 2012, 12, 1, 9) + beijing("DTEND", 2012, 12, 1, 10)
                    + "RRULE:FREQ=DAILY\r\nEXRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\n")),
            31, EKCalendarDamage::None, 0 },
        { "100 plain daily series begun in 1500", caldav(dailySeries(100, 1500)), 100 * 31, EKCalendarDamage::None,
            0 },
        { "300 daily series begun in 2000", caldav(dailySeries(300, 2000)), 300 * 31, EKCalendarDamage::None, 0 },
        { "100 events whose daily rule never matches", caldav(impossible), 0, EKCalendarDamage::None, 0 },
        { "an exclusion that libical searches for centuries at each step",
            caldav(icsEvent("slow", "慢", beijing("DTSTART", 2012, 12, 1, 9)
                           + "RRULE:FREQ=DAILY\r\nEXRULE:FREQ=HOURLY;BYYEARDAY=366;BYMONTH=1\r\n")
                + icsEvent("plain", "平常", beijing("DTSTART", 2013, 1, 9, 9) + "DURATION:PT1H\r\n")),
            1, EKCalendarDamage::RulesTooCostly, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSUserDefaults::standardUserDefaults().removeObjectForKey("unwalkable_calendar_file:a.ics");
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("a.ics", c.text);
        world().setService<CalendarSource>(source);
        {
            EKEventStore store;
            CalendarWalker::resetQueryCpu();
            EXPECT_EQ(viewsMonth(store, january).size(), c.shown);
            EXPECT_LE(CalendarWalker::mostQueryCpuSeconds(), mostWalkCpu(EKPredicate::kViewWalkBudget));
            auto calendar = store.calendarWithIdentifier("a.ics");
            ASSERT_TRUE(calendar);
            EXPECT_EQ(calendar->damage, c.damage);
            EXPECT_EQ(calendar->unreadEventCount, c.unread);
            EXPECT_EQ(calendar->allowsContentModifications, c.damage == EKCalendarDamage::None);
            if (c.damage != EKCalendarDamage::None) {
                EXPECT_EQ(LocalCalendarManager::damageText(*calendar), "重复规则过繁，1个事件未读出，只读")
                    << "(the word as the list shows it)";
            }
        }
        // A later start: the same answer, and no walk of the left-out
        // event again.
        EKEventStore later;
        CalendarWalker::resetQueryCpu();
        EXPECT_EQ(viewsMonth(later, january).size(), c.shown);
        EXPECT_LE(CalendarWalker::mostQueryCpuSeconds(), mostWalkCpu(EKPredicate::kViewWalkBudget) / 2);
        EXPECT_EQ(later.calendarWithIdentifier("a.ics")->damage, c.damage);
    }
}

// A rule of random parts: any frequency and interval, BY parts that may
// never match or repeat within a day, an end by count or date or none.
std::string randomRule(std::mt19937& random)
{
    const char* const frequencies[] = { "SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY", "YEARLY" };
    const char* const days[] = { "SU", "MO", "TU", "WE", "TH", "FR", "SA" };
    std::string rule = std::string("FREQ=") + frequencies[random() % 7];
    if (random() % 3 == 0)
        rule += ";INTERVAL=" + std::to_string(1 + random() % 4);
    auto some = [&](const char* name, int low, int high) {
        if (random() % 4)
            return;
        rule += std::string(";") + name + "=";
        for (unsigned n = 1 + random() % 3, i = 0; i < n; ++i) {
            int value = low + int(random() % unsigned(high - low + 1));
            if (value == 0)
                value = 1;
            rule += (i ? "," : "") + std::to_string(value);
        }
    };
    some("BYMONTH", 1, 12);
    some("BYMONTHDAY", -31, 31);
    some("BYYEARDAY", -366, 366);
    some("BYWEEKNO", -53, 53);
    some("BYHOUR", 0, 23);
    some("BYMINUTE", 0, 59);
    some("BYSECOND", 0, 59);
    if (random() % 4 == 0) {
        rule += ";BYDAY=";
        if (random() % 2)
            rule += std::to_string(int(random() % 9) - 4);
        rule += days[random() % 7];
    }
    if (random() % 6 == 0)
        rule += ";BYSETPOS=" + std::to_string(int(random() % 7) - 3);
    if (random() % 5 == 0)
        rule += ";COUNT=" + std::to_string(1 + random() % 500);
    else if (random() % 5 == 0)
        rule += ";UNTIL=" + std::to_string(1990 + random() % 60) + "0101T000000Z";
    return rule;
}

// Generated calendars (random rules of every kind, impossible ones and
// ones within a day among them, very old starts, many series, changed
// occurrences) read as the views read them, on the main thread whose
// timer goes on firing between the queries, and as the import reads
// them: no query's walk costs more CPU time than its budget allows, and
// a later start answers too.
TEST_F(RuleWalkTest, NoGeneratedCalendarCostsAQueryMoreThanItsBudget)
{
    std::mt19937 random(185);
    int fired = 0;
    RunLoop::main().addTimer(0.5, true, [&fired] { ++fired; });
    for (int round = 0; round < 4; ++round) {
        std::string events;
        const int count = 20 + int(random() % 40);
        for (int i = 0; i < count; ++i) {
            const int year = random() % 4 == 0 ? 1400 + int(random() % 200) : 1990 + int(random() % 30);
            const int month = 1 + int(random() % 12);
            const int day = 1 + int(random() % 28);
            std::string lines = beijing("DTSTART", year, month, day, int(random() % 24)) + "DURATION:PT1H\r\n";
            if (random() % 5)
                lines += "RRULE:" + randomRule(random) + "\r\n";
            if (random() % 3 == 0)
                lines += "EXRULE:" + randomRule(random) + "\r\n";
            if (random() % 5 == 0)
                lines += "RRULE:" + randomRule(random) + "\r\n";
            if (random() % 4 == 0)
                lines += beijing("EXDATE", 2013, 1, 1 + int(random() % 28), int(random() % 24));
            if (random() % 4 == 0)
                lines += beijing("RDATE", 2013, 1, 1 + int(random() % 28), int(random() % 24));
            const std::string uid = "g" + std::to_string(i);
            events += icsEvent(uid, "事件" + std::to_string(i), lines);
            if (random() % 4 == 0) {
                // The first occurrence moved, alone or with those after it.
                events += icsEvent(uid, "改期",
                    beijing(random() % 2 ? "RECURRENCE-ID" : "RECURRENCE-ID;RANGE=THISANDFUTURE", year, month, day, 0)
                        + beijing("DTSTART", year, month, day, 1 + int(random() % 20)) + "DURATION:PT2H\r\n");
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("g.ics", caldav(events));
        world().setService<CalendarSource>(source);
        NSUserDefaults::standardUserDefaults().removeObjectForKey("unwalkable_calendar_file:g.ics");
        constexpr double kBudget = 0.1;
        for (int start = 0; start < 2; ++start) {
            EKEventStore store;
            for (const NSDate month : { localTime(2013, 1, 1), localTime(1500, 3, 1), localTime(2031, 7, 1) }) {
                const int before = fired;
                CalendarWalker::resetQueryCpu();
                auto predicate = store.predicateForEventsWithStartDate(
                    month, month.dateByAddingTimeInterval(31 * 86400.0), {});
                predicate.patience = 1;
                predicate.walkBudget = kBudget;
                (void)store.eventsMatchingPredicate(predicate);
                EXPECT_LE(CalendarWalker::mostQueryCpuSeconds(), mostWalkCpu(kBudget));
                RunLoop::main().advanceBy(0.5);
                EXPECT_TRUE(RunLoop::main().runUntil([&] { return fired > before; }, test::kHangGuard));
            }
            // As the import reads: every occurrence of its range, with the
            // series' ends worked out in the same walk.
            auto predicate
                = store.predicateForEventsWithStartDate(localTime(2012, 7, 1), localTime(2013, 7, 1), {});
            predicate.occurrenceLimit = EKPredicate::kMaximumOccurrences;
            predicate.walkBudget = kBudget;
            predicate.seriesEnds = true;
            CalendarWalker::resetQueryCpu();
            std::size_t leftOut = 0;
            (void)store.eventsMatchingPredicate(predicate, &leftOut);
            EXPECT_LE(CalendarWalker::mostQueryCpuSeconds(), mostWalkCpu(kBudget));
            ASSERT_TRUE(store.calendarWithIdentifier("g.ics"));
        }
    }
}

// A within-day rule by the second, minute or hour, whose BY parts narrow
// it, makes the starts that stepping by its unit from its first start and
// keeping those whose parts are listed gives (the rule's definition;
// libical 3.0 walks such rules with starts repeated and others, its first
// among them, left out). Each wall time of a span, and the seconds beside
// each start, is held against the rule's own reckoning
// (EventKitFiles::ruleMakes).
TEST_F(RuleWalkTest, AnExclusionWithinADayMakesTheStartsOfItsDefinition)
{
    std::mt19937 random(20130101);
    const char* const frequencies[] = { "SECONDLY", "MINUTELY", "HOURLY" };
    const int units[] = { 1, 60, 3600 };
    const char* const days[] = { "SU", "MO", "TU", "WE", "TH", "FR", "SA" };
    for (int round = 0; round < 80; ++round) {
        const int f = int(random() % 3);
        std::string text = std::string("FREQ=") + frequencies[f];
        icaltimetype seed = icaltime_from_string("20130305T081530");
        seed.day += int(random() % 20);
        seed.hour = int(random() % 24);
        seed = icaltime_normalize(seed);
        // The listed values of each part; empty where the rule leaves it.
        std::set<int> months, monthDays, weekdays, hours, minutes, seconds;
        auto list = [&text](const char* name, const std::set<int>& values, auto&& spell) {
            text += std::string(";") + name + "=";
            bool first = true;
            for (int value : values) {
                text += (first ? "" : ",") + spell(value);
                first = false;
            }
        };
        auto number = [](int value) { return std::to_string(value); };
        if (random() % 2)
            months = { seed.month, seed.month % 12 + 1 + int(random() % 2) * 3 };
        if (random() % 3 == 0)
            monthDays = { seed.day, seed.day + 1, 1 + int(random() % 28) };
        else if (random() % 2)
            weekdays = { icaltime_day_of_week(seed), 1 + int(random() % 7) };
        if (random() % 2)
            hours = { seed.hour, int(random() % 24), int(random() % 24) };
        if (f <= 1 && random() % 2)
            minutes = { seed.minute, int(random() % 60) };
        if (f == 0 && random() % 2)
            seconds = { seed.second, int(random() % 60) };
        if (!months.empty())
            list("BYMONTH", months, number);
        if (!monthDays.empty())
            list("BYMONTHDAY", monthDays, number);
        if (!weekdays.empty())
            list("BYDAY", weekdays, [&days](int value) { return std::string(days[value - 1]); });
        if (!hours.empty())
            list("BYHOUR", hours, number);
        if (!minutes.empty())
            list("BYMINUTE", minutes, number);
        if (!seconds.empty())
            list("BYSECOND", seconds, number);
        SCOPED_TRACE(text + " from " + icaltime_as_ical_string(seed));
        const icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
        ASSERT_TRUE(EventKitFiles::ruleMakes(rule, seed, seed).has_value());
        auto listed = [](const std::set<int>& values, int value) { return values.empty() || values.count(value) > 0; };
        // The span stepped and checked: some thousands of the rule's units.
        const long long from = static_cast<long long>(icaltime_as_timet(seed));
        const long long to = from + 3000LL * units[f];
        std::set<long long> made;
        for (long long t = from; t <= to; t += units[f]) {
            const icaltimetype w = icaltime_from_timet_with_zone(static_cast<time_t>(t), 0, nullptr);
            if (listed(months, w.month) && listed(monthDays, w.day) && listed(weekdays, icaltime_day_of_week(w))
                && listed(hours, w.hour) && listed(minutes, w.minute) && listed(seconds, w.second))
                made.insert(t);
        }
        // Each step of the span, and the seconds beside it.
        int wrong = 0;
        for (long long step = from - units[f]; step <= to; step += units[f]) {
            for (const long long t : { step - 1, step, step + 1 }) {
                if (t > to)
                    continue;
                const icaltimetype wall = icaltime_from_timet_with_zone(static_cast<time_t>(t), 0, nullptr);
                const bool makes = EventKitFiles::ruleMakes(rule, seed, wall).value_or(false);
                if (makes != (made.count(t) > 0) && ++wrong <= 3)
                    ADD_FAILURE() << icaltime_as_ical_string(wall) << (makes ? " is not a start" : " is a start");
            }
        }
        EXPECT_TRUE(made.count(from)) << "the first start is one";
    }
}

// A plain rule (by days, weeks, months or years, without BY parts) is
// answered from the range, not walked from its first start: its
// occurrences in a month are those libical finds walking the rule from
// its first start, for starts centuries before the month and after it,
// in UTC so that both sides count the same instants. (libical's walk
// steps through the Julian calendar before 1582-10-15, where this layer's
// dates are Gregorian throughout: the starts are taken after it.)
// A UTC wall time as seconds since 1970, by the standard library's civil
// calendar (libical's own conversion stops before 1902).
double utcSeconds(const icaltimetype& t)
{
    using namespace std::chrono;
    const sys_days day { year { t.year } / month { unsigned(t.month) } / std::chrono::day { unsigned(t.day) } };
    return double(day.time_since_epoch().count()) * 86400.0 + t.hour * 3600.0 + t.minute * 60.0 + t.second;
}

TEST_F(RuleWalkTest, APlainRuleBegunLongAgoHasTheOccurrencesOfAWalkFromItsStart)
{
    std::mt19937 random(1500);
    const char* const frequencies[] = { "DAILY", "WEEKLY", "MONTHLY", "YEARLY" };
    for (int round = 0; round < 4; ++round) {
        std::string events;
        std::vector<icaltimetype> seeds;
        std::vector<std::string> rules;
        for (int i = 0; i < 20; ++i) {
            icaltimetype seed = icaltime_null_time();
            seed.year = 1583 + int(random() % 467);
            seed.month = 1 + int(random() % 12);
            seed.day = 1 + int(random() % 28);
            seed.hour = int(random() % 24);
            seed.minute = int(random() % 60);
            seed.zone = icaltimezone_get_utc_timezone();
            const int frequency = int(random() % 4);
            std::string rule = std::string("FREQ=") + frequencies[frequency];
            if (random() % 2)
                rule += ";INTERVAL=" + std::to_string(1 + random() % 13);
            if (random() % 4 == 0)
                rule += ";COUNT=" + std::to_string(1 + random() % 200000);
            char start[32];
            std::snprintf(start, sizeof start, "%04d%02d%02dT%02d%02d00Z", seed.year, seed.month, seed.day, seed.hour,
                seed.minute);
            events += icsEvent("p" + std::to_string(i), "系列" + std::to_string(i),
                std::string("DTSTART:") + start + "\r\nDURATION:PT1H\r\nRRULE:" + rule + "\r\n");
            seeds.push_back(seed);
            rules.push_back(rule);
        }
        auto described = [&](const std::string& title) {
            const std::size_t i = std::stoul(title.substr(std::string("系列").size()));
            return rules[i] + " from " + icaltime_as_ical_string(seeds[i]);
        };
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("p.ics", caldav(events));
        world().setService<CalendarSource>(source);
        EKEventStore store;
        for (int m = 0; m < 2; ++m) {
            icaltimetype month = icaltime_null_time();
            month.year = 1600 + int(random() % 470);
            month.month = 1 + int(random() % 12);
            month.day = 1;
            month.zone = icaltimezone_get_utc_timezone();
            const double from = utcSeconds(month);
            const double to = from + 31 * 86400;
            SCOPED_TRACE("round " + std::to_string(round) + ", month " + icaltime_as_ical_string(month));
            // libical's walk of each rule from its first start.
            std::multiset<std::pair<std::string, double>> expected;
            for (std::size_t i = 0; i < seeds.size(); ++i) {
                const icalrecurrencetype rule = icalrecurrencetype_from_string(rules[i].c_str());
                icalrecur_iterator* walk = icalrecur_iterator_new(rule, seeds[i]);
                ASSERT_TRUE(walk);
                for (icaltimetype t = icalrecur_iterator_next(walk); !icaltime_is_null_time(t);
                     t = icalrecur_iterator_next(walk)) {
                    const double start = utcSeconds(t);
                    if (start >= to)
                        break;
                    if (start + 3600 > from)
                        expected.emplace("系列" + std::to_string(i), start);
                }
                icalrecur_iterator_free(walk);
            }
            auto predicate = store.predicateForEventsWithStartDate(
                NSDate::dateWithTimeIntervalSince1970(from), NSDate::dateWithTimeIntervalSince1970(to), {});
            predicate.patience = -1;
            predicate.occurrenceLimit = EKPredicate::kMaximumOccurrences;
            std::multiset<std::pair<std::string, double>> found;
            for (const auto& event : store.eventsMatchingPredicate(predicate))
                found.emplace(event->title, event->startDate.timeIntervalSince1970());
            // The first few differences, each side's.
            std::vector<std::pair<std::string, double>> missing, extra;
            std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(),
                std::back_inserter(missing));
            std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(),
                std::back_inserter(extra));
            for (std::size_t k = 0; k < std::min<std::size_t>(3, missing.size()); ++k)
                ADD_FAILURE() << "missing " << missing[k].first << " at " << std::int64_t(missing[k].second) << ": "
                              << described(missing[k].first);
            for (std::size_t k = 0; k < std::min<std::size_t>(3, extra.size()); ++k)
                ADD_FAILURE() << "not a start: " << extra[k].first << " at " << std::int64_t(extra[k].second) << ": "
                              << described(extra[k].first);
            EXPECT_EQ(found.size(), expected.size());
        }
    }
}

}
}
