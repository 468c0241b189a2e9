#include "accounts/LocalCalendarManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TimeZoneChanges.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/CalendarWalker.h"
#include "platform/kits/EventKit.h"
#include "platform/kits/EventKitFiles.h"
#include "platform/kits/ReaderProcess.h"
#include "tests/support/DateZones.h"
#include "tests/support/Dates.h"
#include "tests/support/DeviceCalendarFiles.h"
#include "tests/support/GeneratedCalendars.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TestWorld.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <libical/ical.h>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <sys/resource.h>

namespace daymark {
namespace {

using test::beijing;
using test::icsCalendar;
using test::icsEvent;
using test::localTime;
using test::randomCalendar;
using test::randomRule;

// What a query's walk may cost in CPU time at most: its budget (a checked
// build's several times larger), the little more a walker takes before it
// looks at the budget again, and the clock ticks the kernel counts in.
double mostWalkCpu(double budget)
{
    return budget * (readerSanitizedBuild() ? 4 : 1) * 1.5 + 0.25 + 0.05;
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

// A view that stops waiting before the walker's budget cuts an event's
// walk still has the event left out once the walker answers: its calendar
// then says so, and the next view's query does not spend the budget on
// it again.
TEST_F(RuleWalkTest, ACutThatNoViewWaitedForStillLeavesItsEventOut)
{
    NSUserDefaults::standardUserDefaults().removeObjectForKey("unwalkable_calendar_file:a.ics");
    auto source = std::make_shared<MemoryCalendarSource>();
    source->set("a.ics",
        caldav(icsEvent("slow", "慢",
                   beijing("DTSTART", 2012, 12, 1, 9) + "RRULE:FREQ=DAILY\r\nEXRULE:FREQ=HOURLY;BYYEARDAY=366;BYMONTH=1\r\n")
            + icsEvent("plain", "平常", beijing("DTSTART", 2013, 1, 9, 9) + "DURATION:PT1H\r\n")));
    world().setService<CalendarSource>(source);
    EKEventStore store;
    bool told = false;
    NSNotificationCenter::defaultCenter().addObserver(
        this, EKEventStoreChangedNotification, [&told](const NSNotification&) { told = true; });
    const NSDate january = localTime(2013, 1, 1);
    auto predicate = store.predicateForEventsWithStartDate(january, january.dateByAddingTimeInterval(31 * 86400.0), {});
    // The view waits for nothing: each query is answered at once, and the
    // views are told when what it left out is there.
    predicate.patience = 0;
    std::size_t shown = 0;
    for (int query = 0; query < 4 && store.calendarWithIdentifier("a.ics")->damage == EKCalendarDamage::None;
         ++query) {
        told = false;
        shown = store.eventsMatchingPredicate(predicate).size();
        ASSERT_TRUE(RunLoop::main().runUntil([&told] { return told; }, test::kHangGuard));
    }
    NSNotificationCenter::defaultCenter().removeObserver(this);
    auto calendar = store.calendarWithIdentifier("a.ics");
    EXPECT_EQ(calendar->damage, EKCalendarDamage::RulesTooCostly);
    EXPECT_EQ(LocalCalendarManager::damageText(*calendar), "重复规则过繁，1个事件未读出，只读");
    EXPECT_FALSE(calendar->allowsContentModifications);
    // The next view's query leaves the event out at once.
    CalendarWalker::resetQueryCpu();
    predicate.patience = 1;
    shown = store.eventsMatchingPredicate(predicate).size();
    EXPECT_EQ(shown, 1u);
    EXPECT_LE(CalendarWalker::mostQueryCpuSeconds(), mostWalkCpu(EKPredicate::kViewWalkBudget) / 2);
}

// Changes older than their series' newest version: one whose slot the
// series (now weekly on Mondays) no longer has was deleted with that
// version and is not shown; one whose slot it still has is. Whether the
// series has the slot is the walker's to work out: the program walks no
// rule for it.
TEST_F(RuleWalkTest, AChangeOlderThanItsSeriesIsKeptAsTheWalkerFindsItsSlot)
{
    NSUserDefaults::standardUserDefaults().removeObjectForKey("unwalkable_calendar_file:a.ics");
    auto source = std::make_shared<MemoryCalendarSource>();
    // 2013-01-07 and 2013-01-14 are Mondays; 2013-01-09 is a Wednesday.
    source->set("a.ics",
        caldav(icsEvent("w", "周会",
                   "SEQUENCE:2\r\n" + beijing("DTSTART", 2013, 1, 7, 9)
                       + "DURATION:PT1H\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;BYHOUR=9\r\n")
            + icsEvent("w", "周会（旧改期）",
                "SEQUENCE:1\r\n" + beijing("RECURRENCE-ID", 2013, 1, 9, 9) + beijing("DTSTART", 2013, 1, 9, 15)
                    + "DURATION:PT1H\r\n")
            + icsEvent("w", "周会（改期）",
                "SEQUENCE:1\r\n" + beijing("RECURRENCE-ID", 2013, 1, 14, 9) + beijing("DTSTART", 2013, 1, 15, 15)
                    + "DURATION:PT1H\r\n")));
    world().setService<CalendarSource>(source);
    const auto walkedBefore = rulesWalkedHere();
    EKEventStore store;
    std::vector<std::pair<std::string, NSDate>> shown;
    for (const auto& event : viewsMonth(store, localTime(2013, 1, 1)))
        shown.emplace_back(event->title, event->startDate);
    const std::vector<std::pair<std::string, NSDate>> expected = {
        { "周会", localTime(2013, 1, 7, 9) },
        { "周会（改期）", localTime(2013, 1, 15, 15) },
        { "周会", localTime(2013, 1, 21, 9) },
        { "周会", localTime(2013, 1, 28, 9) },
    };
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(rulesWalkedHere(), walkedBefore);
}

// A daily series changed from each of 20,000 days on (each change moves
// the following occurrences an hour later, or earlier, and names them
// anew), in a zone the file defines with a summer time each year: the
// file's read and each month's query, at its start, far into the changes
// and after the last, cost this process (where the series' parts are
// linked) and the walker CPU time within what a view may wait, and every
// day shows the change that holds from it.
TEST_F(RuleWalkTest, TwentyThousandChangesOfTheFollowingOccurrencesCostAQueryWhatItShows)
{
    constexpr int kChanges = 20000;
    const std::string zone = "BEGIN:VTIMEZONE\r\nTZID:Own/Summer\r\n"
                             "BEGIN:STANDARD\r\nDTSTART:19000915T020000\r\nTZOFFSETFROM:+0900\r\nTZOFFSETTO:+0800\r\n"
                             "RRULE:FREQ=YEARLY;BYMONTH=9;BYDAY=2SU\r\nEND:STANDARD\r\n"
                             "BEGIN:DAYLIGHT\r\nDTSTART:19000415T020000\r\nTZOFFSETFROM:+0800\r\nTZOFFSETTO:+0900\r\n"
                             "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=2SU\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    auto at = [](const char* name, const icaltimetype& day, int hour) {
        char text[128];
        std::snprintf(text, sizeof text, "%s;TZID=Own/Summer:%04d%02d%02dT%02d0000\r\n", name, day.year, day.month,
            day.day, hour);
        return std::string(text);
    };
    icaltimetype day = icaltime_null_time();
    day.year = 1960;
    day.month = 1;
    day.day = 1;
    day.is_date = 1;
    std::string events = icsEvent("s", "值班", at("DTSTART", day, 9) + "DURATION:PT1H\r\nRRULE:FREQ=DAILY\r\n");
    for (int k = 0; k < kChanges; ++k) {
        icaltime_adjust(&day, 1, 0, 0, 0);
        events += icsEvent("s", "值班" + std::to_string(k),
            at("RECURRENCE-ID;RANGE=THISANDFUTURE", day, 9) + at("DTSTART", day, k % 2 ? 10 : 8)
                + "DURATION:PT1H\r\n");
    }
    NSUserDefaults::standardUserDefaults().removeObjectForKey("unwalkable_calendar_file:a.ics");
    auto source = std::make_shared<MemoryCalendarSource>();
    source->set("a.ics", caldav(zone + events));
    world().setService<CalendarSource>(source);
    // The CPU time this process takes for a call.
    auto cpuOf = [](auto&& call) {
        timespec before {};
        timespec after {};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        call();
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        return double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
    };
    EKEventStore store;
    // What a view may wait for a query (a checked build's work several
    // times dearer). The file's first read parses its 20,000 events once
    // (about 3.5 s of CPU in the checked build on an idle machine, three
    // times that on one kept busy, where every instruction costs more);
    // linking the changes part by part, as it once did, cost minutes.
    const double most = EKPredicate::kViewWalkBudget * (readerSanitizedBuild() ? 4 : 1);
    const double mostReading = 30 * most;
    const double reading = cpuOf([&] {
        auto predicate = store.predicateForEventsWithStartDate(localTime(1960, 1, 1), localTime(1960, 1, 2), {});
        predicate.patience = -1;
        (void)store.eventsMatchingPredicate(predicate);
    });
    EXPECT_LE(reading, mostReading) << "reading and linking 20,000 changes";
    for (const NSDate month : { localTime(1960, 1, 1), localTime(1990, 6, 1), localTime(2020, 1, 1) }) {
        SCOPED_TRACE(month.description());
        std::vector<std::shared_ptr<EKEvent>> shown;
        CalendarWalker::resetQueryCpu();
        const double cost = cpuOf([&] { shown = viewsMonth(store, month); });
        EXPECT_LE(cost, most);
        EXPECT_LE(CalendarWalker::mostQueryCpuSeconds(), mostWalkCpu(EKPredicate::kViewWalkBudget));
        ASSERT_EQ(shown.size(), 31u);
        // The first start, 1960-01-01 09:00 at +0800 (01:00 UTC).
        const double first = -3653 * 86400.0 + 3600;
        for (const auto& event : shown) {
            // The day's slot, and the change that holds from it: the k-th
            // from 1960-01-02 on (none on the first day).
            const long long days
                = std::llround((event->occurrenceDate().timeIntervalSince1970() - first) / 86400.0);
            ASSERT_GE(days, 0) << event->startDate.description();
            const long long k = std::min<long long>(days - 1, kChanges - 1);
            EXPECT_EQ(event->title, k < 0 ? "值班" : "值班" + std::to_string(k));
            EXPECT_EQ(event->startDate.timeIntervalSinceDate(event->occurrenceDate()),
                k < 0 ? 0.0 : k % 2 ? 3600.0 : -3600.0);
        }
    }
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

// Generated calendars of every rule kind read as the views read them, on
// the main thread whose timer must go on firing, and as the import reads
// them. The rule, checked for each seed:
// - every query's walk costs at most its budget of CPU time;
// - no rule is walked in this (the window's) process: not for a query,
//   not for linking a change to its series, not for a series' end asked
//   of an occurrence after the query (as the import's saving asks);
// - a series' end asked apart is the end the import's own query found;
// - a later start answers its views again.
// Seeds that once failed stay in the list.
TEST_F(RuleWalkTest, GeneratedCalendarsOfEveryRuleKindAreWalkedApartWithinTheirBudget)
{
    int fired = 0;
    RunLoop::main().addTimer(0.5, true, [&fired] { ++fired; });
    constexpr double kBudget = 0.1;
    std::size_t compared = 0;
    for (const unsigned seed : { 1850u, 1851u, 1852u }) {
        std::mt19937 random(seed);
        const std::string text = randomCalendar(random, 30 + int(random() % 30));
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("g.ics", text);
        world().setService<CalendarSource>(source);
        NSUserDefaults::standardUserDefaults().removeObjectForKey("unwalkable_calendar_file:g.ics");
        const auto walkedBefore = rulesWalkedHere();
        // The import's query first: the ends it found, by event and
        // occurrence.
        std::map<std::pair<std::string, double>, std::pair<std::optional<NSDate>, std::optional<NSDate>>> imported;
        {
            EKEventStore store;
            auto predicate = store.predicateForEventsWithStartDate(localTime(2012, 7, 1), localTime(2013, 7, 1), {});
            predicate.occurrenceLimit = EKPredicate::kMaximumOccurrences;
            predicate.walkBudget = kBudget;
            predicate.seriesEnds = true;
            CalendarWalker::resetQueryCpu();
            std::size_t leftOut = 0;
            for (const auto& event : store.eventsMatchingPredicate(predicate, &leftOut)) {
                imported[{ event->eventIdentifier, event->startDate.timeIntervalSince1970() }]
                    = { event->lastOccurrenceDate(), event->lastCountedOccurrenceDate() };
            }
            EXPECT_LE(CalendarWalker::mostQueryCpuSeconds(), mostWalkCpu(kBudget));
        }
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            EKEventStore store;
            for (const NSDate month : { localTime(2013, 1, 1), localTime(1500, 3, 1), localTime(2031, 7, 1) }) {
                const int before = fired;
                CalendarWalker::resetQueryCpu();
                auto predicate
                    = store.predicateForEventsWithStartDate(month, month.dateByAddingTimeInterval(31 * 86400.0), {});
                predicate.patience = 1;
                predicate.walkBudget = kBudget;
                const auto shown = store.eventsMatchingPredicate(predicate);
                EXPECT_LE(CalendarWalker::mostQueryCpuSeconds(), mostWalkCpu(kBudget));
                RunLoop::main().advanceBy(0.5);
                EXPECT_TRUE(RunLoop::main().runUntil([&] { return fired > before; }, test::kHangGuard));
                // The ends, asked of each occurrence off the main thread's
                // query: worked out by the walker.
                for (std::size_t k = 0; k < shown.size() && k < 200; ++k) {
                    const auto& event = shown[k];
                    const auto last = event->lastOccurrenceDate();
                    const auto counted = event->lastCountedOccurrenceDate();
                    auto found = imported.find({ event->eventIdentifier, event->startDate.timeIntervalSince1970() });
                    if (found == imported.end())
                        continue;
                    ++compared;
                    EXPECT_EQ(last, found->second.first) << event->title << " " << event->startDate.description();
                    EXPECT_EQ(counted, found->second.second) << event->title;
                }
            }
            EXPECT_EQ(rulesWalkedHere(), walkedBefore) << "a rule was walked in the window's process";
            ASSERT_TRUE(store.calendarWithIdentifier("g.ics"));
        }
    }
    EXPECT_GT(compared, 0u) << "no series' end was held against the import's";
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

// The starts (title, seconds since 1970) a query found held against those
// expected: the first few differences of each side, with what `described`
// says of the event.
void expectSameStarts(const std::multiset<std::pair<std::string, double>>& expected,
    const std::multiset<std::pair<std::string, double>>& found,
    const std::function<std::string(const std::string&)>& described)
{
    std::vector<std::pair<std::string, double>> missing, extra;
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missing));
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    for (std::size_t k = 0; k < std::min<std::size_t>(3, missing.size()); ++k)
        ADD_FAILURE() << "missing " << missing[k].first << " at " << std::int64_t(missing[k].second) << ": "
                      << described(missing[k].first);
    for (std::size_t k = 0; k < std::min<std::size_t>(3, extra.size()); ++k)
        ADD_FAILURE() << "not a start: " << extra[k].first << " at " << std::int64_t(extra[k].second) << ": "
                      << described(extra[k].first);
    EXPECT_EQ(found.size(), expected.size());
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
            expectSameStarts(expected, found, described);
        }
    }
}


// Rules begun before the Gregorian calendar's first day (1582-10-15) have
// the starts of their definition in the proleptic Gregorian calendar, as
// this layer's dates are throughout: whether the rule is counted to the
// range (a plain one) or walked by libical (one with BY parts, which
// libical would step through the Julian calendar there), its occurrences
// in a month before, across or after the change of calendars are those of
// a walk from its first start by the standard library's civil calendar.
TEST_F(RuleWalkTest, RulesBegunBeforeTheGregorianCalendarKeepItsDatesAndWeekdays)
{
    using namespace std::chrono;
    std::mt19937 random(1582);
    const char* const dayNames[] = { "SU", "MO", "TU", "WE", "TH", "FR", "SA" };
    struct Rule {
        std::string text;
        sys_days first;
        int hour { 0 };
        int kind { 0 }; // 0 daily, 1 weekly on days, 2 monthly on days, 3 yearly
        int interval { 1 };
        std::set<unsigned> days; // weekdays (0 Sunday) or days of the month
    };
    for (int round = 0; round < 3; ++round) {
        std::vector<Rule> rules;
        std::string events;
        for (int i = 0; i < 16; ++i) {
            Rule rule;
            const year_month_day start { std::chrono::year { 1300 + int(random() % 290) }, std::chrono::month { 1 + unsigned(random() % 12) },
                std::chrono::day { 1 + unsigned(random() % 28) } };
            rule.first = sys_days(start);
            rule.hour = int(random() % 24);
            rule.kind = int(random() % 4);
            rule.interval = 1 + int(random() % 3);
            const char* const frequencies[] = { "DAILY", "WEEKLY", "MONTHLY", "YEARLY" };
            rule.text = std::string("FREQ=") + frequencies[rule.kind] + ";INTERVAL=" + std::to_string(rule.interval);
            if (rule.kind == 1) {
                rule.days = { std::chrono::weekday(rule.first).c_encoding(), unsigned(random() % 7) };
                rule.text += ";BYDAY=";
                for (unsigned d : rule.days)
                    rule.text += std::string(d == *rule.days.begin() ? "" : ",") + dayNames[d];
            } else if (rule.kind == 2) {
                rule.days = { unsigned(start.day()), 1 + unsigned(random() % 28), 29 + unsigned(random() % 3) };
                rule.text += ";BYMONTHDAY=";
                for (unsigned d : rule.days)
                    rule.text += (d == *rule.days.begin() ? "" : ",") + std::to_string(d);
            }
            char dtstart[32];
            std::snprintf(dtstart, sizeof dtstart, "%04d%02u%02uT%02d0000Z", int(start.year()),
                unsigned(start.month()), unsigned(start.day()), rule.hour);
            events += icsEvent("o" + std::to_string(i), "旧" + std::to_string(i),
                std::string("DTSTART:") + dtstart + "\r\nDURATION:PT1H\r\nRRULE:" + rule.text + "\r\n");
            rules.push_back(rule);
        }
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("o.ics", caldav(events));
        world().setService<CalendarSource>(source);
        EKEventStore store;
        for (int m = 0; m < 3; ++m) {
            const year_month_day first { std::chrono::year { m == 0 ? 1582 : 1300 + int(random() % (m == 1 ? 300 : 420)) },
                std::chrono::month { m == 0 ? 10u : 1 + unsigned(random() % 12) }, std::chrono::day { 1 } };
            const sys_days monthStart(first);
            const sys_days monthEnd = monthStart + std::chrono::days { 31 };
            SCOPED_TRACE("round " + std::to_string(round) + ", month " + std::to_string(int(first.year())) + "-"
                + std::to_string(unsigned(first.month())));
            const auto seconds = [](sys_days d, int hour) {
                return double(d.time_since_epoch().count()) * 86400.0 + hour * 3600.0;
            };
            // Each rule's definition, walked from its first start.
            std::multiset<std::pair<std::string, double>> expected;
            for (std::size_t i = 0; i < rules.size(); ++i) {
                const Rule& rule = rules[i];
                auto add = [&](sys_days d) {
                    if (d >= rule.first && d + std::chrono::days { 1 } > monthStart && d < monthEnd)
                        expected.emplace("旧" + std::to_string(i), seconds(d, rule.hour));
                };
                if (rule.kind == 0) {
                    for (sys_days d = rule.first; d < monthEnd; d += std::chrono::days { rule.interval })
                        add(d);
                } else if (rule.kind == 1) {
                    // Weeks begin on Monday.
                    const sys_days week = rule.first - std::chrono::days { (std::chrono::weekday(rule.first).iso_encoding() - 1) };
                    for (sys_days w = week; w < monthEnd; w += std::chrono::days { 7 * rule.interval }) {
                        for (int k = 0; k < 7; ++k) {
                            if (rule.days.count(std::chrono::weekday(w + std::chrono::days { k }).c_encoding()))
                                add(w + std::chrono::days { k });
                        }
                    }
                } else {
                    const year_month_day start(rule.first);
                    const int step = rule.kind == 2 ? rule.interval : 12 * rule.interval;
                    for (year_month ym = start.year() / start.month(); sys_days(ym / 1) < monthEnd;
                         ym += std::chrono::months { step }) {
                        if (rule.kind == 3) {
                            add(sys_days(ym / start.day()));
                            continue;
                        }
                        for (unsigned d : rule.days) {
                            if (d <= unsigned((ym / last).day()))
                                add(sys_days(ym / std::chrono::day { d }));
                        }
                    }
                }
            }
            auto predicate = store.predicateForEventsWithStartDate(
                NSDate::dateWithTimeIntervalSince1970(seconds(monthStart, 0)),
                NSDate::dateWithTimeIntervalSince1970(seconds(monthEnd, 0)), {});
            predicate.patience = -1;
            predicate.walkBudget = EKPredicate::kImportWalkBudget;
            predicate.occurrenceLimit = EKPredicate::kMaximumOccurrences;
            std::multiset<std::pair<std::string, double>> found;
            for (const auto& event : store.eventsMatchingPredicate(predicate))
                found.emplace(event->title, event->startDate.timeIntervalSince1970());
            expectSameStarts(expected, found, [&](const std::string& title) {
                const std::size_t i = std::stoul(title.substr(std::string("旧").size()));
                return rules[i].text + " from day " + std::to_string(rules[i].first.time_since_epoch().count());
            });
        }
    }
}

// A zone of the file's own: a summer time from +0800 to +0900 and back, by
// `rule` (or at the parts' starts alone), begun in `year`, with `extra`
// lines in its summer part.
std::string ownZone(const std::string& name, const std::string& rule, int year, const std::string& extra = {})
{
    const std::string y = std::to_string(year);
    const std::string ruled = rule.empty() ? std::string() : "RRULE:" + rule + "\r\n";
    return "BEGIN:VTIMEZONE\r\nTZID:" + name + "\r\nBEGIN:STANDARD\r\nDTSTART:" + y
        + "1001T020000\r\nTZOFFSETFROM:+0900\r\nTZOFFSETTO:+0800\r\n" + ruled + "END:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
        + "DTSTART:" + y + "0401T020000\r\nTZOFFSETFROM:+0800\r\nTZOFFSETTO:+0900\r\n" + ruled + extra
        + "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
}

// The CPU time this process (the window's: the program with all its
// threads, not the readers and walkers it starts) has used.
double programCpuSeconds()
{
    rusage used {};
    ::getrusage(RUSAGE_SELF, &used);
    return double(used.ru_utime.tv_sec + used.ru_stime.tv_sec)
        + double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

// Files whose zones cost their walk, each with an evening event in every
// zone the file defines and a daily one in the last: zones whose weekly
// rules never end (from 1601: far more changes than the reader's budget
// lets it find), 2,000 zones, a zone of 100,000 extra dates, a zone whose
// rule never matches. Read through the views' path on the main thread,
// whose timer must go on firing: the month is answered within the walk's
// budget, a zone cut short says so (and its calendar takes no change), and
// no zone is walked in this (the window's) process, which spends on the
// file no more CPU time than taking what the reader handed back costs:
// walked here, the first file's zones alone take seconds.
TEST_F(RuleWalkTest, ZonesOfAFileAreWalkedApartWithinTheirBudget)
{
    int fired = 0;
    RunLoop::main().addTimer(0.5, true, [&fired] { ++fired; });
    struct Case {
        const char* name;
        std::string zones;
        std::vector<std::string> names;
        EKCalendarDamage damage;
    };
    Case endless { "zones whose weekly rules never end, from 1601", {}, {}, EKCalendarDamage::ZoneRule };
    for (int z = 0; z < 100; ++z) {
        endless.names.push_back("Endless" + std::to_string(z));
        endless.zones += ownZone(endless.names.back(), "FREQ=WEEKLY", 1601);
    }
    Case many { "2,000 zones", {}, {}, EKCalendarDamage::None };
    for (int z = 0; z < 2000; ++z) {
        many.names.push_back("Many" + std::to_string(z));
        many.zones += ownZone(many.names.back(), "", 1970 + z % 40);
    }
    std::string dates;
    for (int d = 0; d < 100000; ++d) {
        char line[40];
        std::snprintf(line, sizeof line, "RDATE:%04d%02d%02dT020000\r\n", 1000 + d / 120, 1 + d / 10 % 12, 1 + d % 10);
        dates += line;
    }
    const Case cases[] = {
        endless,
        many,
        { "a zone of 100,000 extra dates", ownZone("Dates", "", 1000, dates), { "Dates" }, EKCalendarDamage::None },
        { "a zone whose rule never matches", ownZone("Never", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", 1601), { "Never" },
            EKCalendarDamage::None },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string events = icsEvent("daily", "早会",
            "DTSTART;TZID=" + c.names.back() + ":20121215T120000\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY\r\n");
        for (std::size_t z = 0; z < c.names.size(); ++z) {
            events += icsEvent("once" + std::to_string(z), "晚会",
                "DTSTART;TZID=" + c.names[z] + ":201301" + std::to_string(10 + z % 20) + "T190000\r\nDURATION:PT1H\r\n");
        }
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("z.ics", caldav(c.zones + events));
        world().setService<CalendarSource>(source);
        const auto walkedBefore = icalfiles::zonesWalkedHere();
        {
            EKEventStore store;
            const int before = fired;
            CalendarWalker::resetQueryCpu();
            const double cpuBefore = programCpuSeconds();
            const auto shown = viewsMonth(store, localTime(2013, 1, 1));
            const double programCpu = programCpuSeconds() - cpuBefore;
            EXPECT_LE(CalendarWalker::mostQueryCpuSeconds(), mostWalkCpu(EKPredicate::kViewWalkBudget));
            // Taking the records and making the month's events, and
            // starting the reader and the walkers: a fraction of what
            // walking the zones here costs (libical's own walk of the
            // endless zones and of the extra dates takes this process tens
            // of seconds in a checked build, several in a plain one).
            EXPECT_LT(programCpu, readerSanitizedBuild() ? 4.0 : 1.0);
            RunLoop::main().advanceBy(0.5);
            EXPECT_TRUE(RunLoop::main().runUntil([&] { return fired > before; }, test::kHangGuard));
            // Every day at noon (a zone cut short keeps the offset it got
            // to), and each evening's event.
            EXPECT_EQ(shown.size(), 31u + c.names.size());
            auto calendar = store.calendarWithIdentifier("z.ics");
            ASSERT_TRUE(calendar);
            EXPECT_EQ(calendar->damage, c.damage);
            EXPECT_EQ(calendar->allowsContentModifications, c.damage == EKCalendarDamage::None);
            if (c.damage != EKCalendarDamage::None)
                EXPECT_EQ(LocalCalendarManager::damageText(*calendar), "时区规则过密，只读");
        }
        EXPECT_EQ(icalfiles::zonesWalkedHere(), walkedBefore) << "a zone was walked in the window's process";
    }
}

// A file whose zones' walk their budget cut gives its word at every start,
// but walks them once per stamp: a later start (each store made anew reads
// the file again, as the next launch and the import's screen do) reads it
// without walking their rules, which the readers' CPU time shows, and keeps
// the word and the events; the file changed is walked afresh. A file whose
// zones walk whole is not marked: every start keeps its summer times.
TEST_F(RuleWalkTest, AZoneWalkCutByItsBudgetIsNotWalkedAgainUntilTheFileChanges)
{
    // Zones whose offset changes on the leap days that are Mondays, from
    // 2040: a score of changes each, far from any bound on their count,
    // but each found by a search through decades of days (libical's walk
    // of one zone takes about a third of a second). A hundred of them
    // take a walk many times its budget of CPU time on any machine: only
    // that budget cuts it.
    std::string leapMondays;
    for (int z = 0; z < 100; ++z) {
        const std::string name = "Leap" + std::to_string(z);
        leapMondays += "BEGIN:VTIMEZONE\r\nTZID:" + name
            + "\r\nBEGIN:STANDARD\r\nDTSTART:20400101T020000\r\nTZOFFSETFROM:+0900\r\nTZOFFSETTO:+0800\r\n"
              "RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
            + icsEvent("once" + std::to_string(z), "晚会",
                "DTSTART;TZID=" + name + ":201301" + std::to_string(10 + z % 20) + "T190000\r\nDURATION:PT1H\r\n");
    }
    struct Case {
        const char* name;
        std::string text;
        bool cut;
        NSDate month;
        std::size_t shown;
        // Where the first event shown begins, where the zone is known.
        std::optional<NSDate> first;
    };
    const Case cases[] = {
        // 19:00 of the offset before the zones' first change (+0900).
        { "a hundred zones that change on leap Mondays", caldav(leapMondays), true, localTime(2013, 1, 1), 100,
            localTime(2013, 1, 10, 18) },
        // 19:00 of summer time (+0900): 18:00 here.
        { "an honest zone with summer time",
            caldav(ownZone("Summer", "FREQ=YEARLY", 1990)
                + icsEvent("s", "夏令", "DTSTART;TZID=Summer:20130710T190000\r\nDURATION:PT1H\r\n")),
            false, localTime(2013, 7, 1), 1, localTime(2013, 7, 10, 18) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSUserDefaults::standardUserDefaults().removeObjectForKey("unwalkable_calendar_file:z.ics");
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("z.ics", c.text);
        world().setService<CalendarSource>(source);
        // One start: the month as the views ask it, and what its readers
        // took of the CPU.
        auto start = [&](const char* which) {
            SCOPED_TRACE(which);
            const double before = readersCpuSeconds();
            EKEventStore store;
            const auto shown = viewsMonth(store, c.month);
            EXPECT_EQ(shown.size(), c.shown);
            if (c.first && !shown.empty())
                EXPECT_EQ(shown[0]->startDate, *c.first) << shown[0]->startDate.description();
            auto calendar = store.calendarWithIdentifier("z.ics");
            EXPECT_TRUE(calendar);
            if (calendar) {
                EXPECT_EQ(calendar->damage, c.cut ? EKCalendarDamage::ZoneRule : EKCalendarDamage::None);
                EXPECT_EQ(calendar->allowsContentModifications, !c.cut);
                if (c.cut)
                    EXPECT_EQ(LocalCalendarManager::damageText(*calendar), "时区规则过密，只读");
            }
            return readersCpuSeconds() - before;
        };
        const double first = start("the first start");
        const double later = start("a later start");
        source->set("z.ics", c.text + "\r\n");
        const double changed = start("the file changed");
        if (c.cut) {
            // Walking the zones costs their reader at least their budget
            // over what reading the file costs it.
            EXPECT_GT(first - later, icalfiles::kZoneWalkBudget / 2)
                << "the zones were walked again: " << later << " s against " << first << " s";
            EXPECT_GT(changed - later, icalfiles::kZoneWalkBudget / 2)
                << "the changed file's zones were not walked: " << changed << " s against " << later << " s";
        }
    }
}

// The occurrences of an event in a zone the file defines, as libical puts
// them, reading the zone itself, over [from, to).
std::vector<double> libicalStarts(icalcomponent* root, const std::string& zone, const icaltimetype& start,
    const std::string& rule, double from, double to)
{
    icaltimezone* own = icalcomponent_get_timezone(root, zone.c_str());
    std::vector<double> starts;
    auto add = [&](const icaltimetype& wall) {
        const double at = double(icaltime_as_timet_with_zone(wall, own));
        if (at < to && at + 3600 > from)
            starts.push_back(at);
    };
    if (rule.empty()) {
        add(start);
        return starts;
    }
    icalrecur_iterator* walk = icalrecur_iterator_new(icalrecurrencetype_from_string(rule.c_str()), start);
    for (icaltimetype wall = icalrecur_iterator_next(walk); !icaltime_is_null_time(wall) && wall.year < 2015;
         wall = icalrecur_iterator_next(walk))
        add(wall);
    icalrecur_iterator_free(walk);
    return starts;
}

// Files whose zones are their own, as Outlook and Google export them (and
// with changed rules, extra dates, the south's summer, a missing offset, a
// rule that never matches): each event shows where libical, reading the
// zone itself, puts it (as the device calendars did when the program read
// the zones with libical), also on the hour the clocks skip and on the one
// they read twice, in every zone the device may be in.
TEST_F(RuleWalkTest, EventsInZonesOfTheFileShowWhereLibicalReadsThem)
{
    struct Event {
        std::string uid;
        icaltimetype start;
        std::string rule;
    };
    // A floating wall time, as libical reads "20130310T023000".
    auto wall = [](const char* text) { return icaltime_from_string(text); };
    std::string zones;
    std::string events;
    std::vector<std::pair<std::string, Event>> all;
    for (std::size_t z = 0; z < std::size(test::kFileZones); ++z) {
        zones += test::kFileZones[z];
        const std::string name = test::kFileZoneNames[z];
        const Event each[] = {
            { "skipped", wall("20130310T023000"), "" },
            { "twice", wall("20131103T013000"), "" },
            { "south", wall("20130407T023000"), "" },
            { "daily", wall("20130301T090000"), "FREQ=DAILY;COUNT=300" },
            { "weekly", wall("19860106T013000"), "FREQ=WEEKLY" },
        };
        for (const Event& e : each) {
            const std::string uid = e.uid + std::to_string(z);
            char start[24];
            std::snprintf(start, sizeof start, "%04d%02d%02dT%02d%02d00", e.start.year, e.start.month, e.start.day,
                e.start.hour, e.start.minute);
            events += icsEvent(uid, uid,
                "DTSTART;TZID=" + name + ":" + start + "\r\nDURATION:PT1H\r\n"
                    + (e.rule.empty() ? std::string() : "RRULE:" + e.rule + "\r\n"));
            all.emplace_back(name, Event { uid, e.start, e.rule });
        }
    }
    const std::string text = caldav(zones + events);
    icalfiles::Component root(icalparser_parse_string(text.c_str()));
    ASSERT_TRUE(root);
    auto source = std::make_shared<MemoryCalendarSource>();
    source->set("own.ics", text);
    world().setService<CalendarSource>(source);
    const NSDate months[] = { localTime(2013, 3, 1), localTime(2013, 10, 20), localTime(1986, 4, 1) };
    for (const char* device : test::kDateZones) {
        SCOPED_TRACE(device);
        setDeviceTimeZone(*NSTimeZone::timeZoneWithName(device));
        EKEventStore store;
        for (const NSDate from : months) {
            SCOPED_TRACE(from.description());
            const NSDate to = from.dateByAddingTimeInterval(31 * 86400.0);
            std::map<std::string, std::vector<double>> expected;
            for (const auto& [zone, e] : all) {
                for (double at : libicalStarts(root.get(), zone, e.start, e.rule, from.timeIntervalSince1970(),
                         to.timeIntervalSince1970()))
                    expected[e.uid].push_back(at);
            }
            std::map<std::string, std::vector<double>> shown;
            for (const auto& event : store.eventsMatchingPredicate(store.predicateForEventsWithStartDate(from, to, {})))
                shown[event->title].push_back(event->startDate.timeIntervalSince1970());
            for (auto& [uid, starts] : shown)
                std::sort(starts.begin(), starts.end());
            for (auto& [uid, starts] : expected)
                std::sort(starts.begin(), starts.end());
            EXPECT_EQ(shown, expected);
        }
    }
    setDeviceTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai"));
    // A change saved to an event of the file reads its times with the
    // zones as the reader walked them: the event keeps its instant, on the
    // hour the clocks read twice, and the file keeps its zones.
    EKEventStore store;
    auto twice = store.eventWithIdentifier("own.ics/twice1");
    ASSERT_TRUE(twice);
    const NSDate start = twice->startDate;
    twice->title = "改过的";
    ASSERT_TRUE(store.saveEvent(twice, EKSpanThisEvent));
    const std::string saved = source->text("own.ics");
    for (const char* name : test::kFileZoneNames)
        EXPECT_NE(saved.find(std::string("TZID:") + name + "\r\n"), std::string::npos) << name;
    EKEventStore later;
    auto changed = later.eventWithIdentifier("own.ics/twice1");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->title, "改过的");
    EXPECT_EQ(changed->startDate, start);
}

}
}
