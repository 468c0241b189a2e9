#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/WorldEnding.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/CalendarWalker.h"
#include "platform/kits/EventKit.h"
#include "platform/kits/ICalendarFiles.h"
#include "platform/kits/ReaderProcess.h"
#include "tests/support/ClockMover.h"
#include "tests/support/Dates.h"
#include "tests/support/DeviceCalendarFiles.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TestWorld.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace daymark {
namespace {

using test::localTime;

const char* kWork = "BEGIN:VCALENDAR\r\n"
                    "VERSION:2.0\r\n"
                    "PRODID:-//test//EN\r\n"
                    "X-WR-CALNAME:工作\r\n"
                    "X-DAYMARK-CALENDAR-TYPE:caldav\r\n"
                    "X-APPLE-CALENDAR-COLOR:#FF0000\r\n"
                    "BEGIN:VEVENT\r\n"
                    "UID:weekly-1\r\n"
                    "SUMMARY:周会\r\n"
                    "LOCATION:三楼\r\n"
                    "ATTENDEE:mailto:a@example.com\r\n"
                    "ATTENDEE:mailto:b@example.com\r\n"
                    "DTSTART;TZID=Asia/Shanghai:20130107T090000\r\n"
                    "DTEND;TZID=Asia/Shanghai:20130107T100000\r\n"
                    "RRULE:FREQ=WEEKLY;COUNT=10\r\n"
                    "END:VEVENT\r\n"
                    "BEGIN:VEVENT\r\n"
                    "UID:allday-1\r\n"
                    "SUMMARY:年会\r\n"
                    "DTSTART;VALUE=DATE:20130109\r\n"
                    "DTEND;VALUE=DATE:20130110\r\n"
                    "END:VEVENT\r\n"
                    "END:VCALENDAR\r\n";

const char* kHome = "BEGIN:VCALENDAR\r\n"
                    "VERSION:2.0\r\n"
                    "BEGIN:VEVENT\r\n"
                    "UID:gym\r\n"
                    "SUMMARY:健身\r\n"
                    "DTSTART:20130101T113000Z\r\n"
                    "DURATION:PT1H\r\n"
                    "RRULE:FREQ=DAILY;INTERVAL=2;UNTIL=20130107T113000Z\r\n"
                    "EXDATE:20130103T113000Z\r\n"
                    "END:VEVENT\r\n"
                    "BEGIN:VEVENT\r\n"
                    "UID:gym\r\n"
                    "RECURRENCE-ID:20130105T113000Z\r\n"
                    "SUMMARY:健身（改到晚上）\r\n"
                    "DTSTART;TZID=Asia/Shanghai:20130105T200000\r\n"
                    "DTEND;TZID=Asia/Shanghai:20130105T210000\r\n"
                    "END:VEVENT\r\n"
                    "END:VCALENDAR\r\n";

class EventKitTest : public test::WorldTest {
protected:
    void SetUp() override
    {
        std::string folder = world().service<CalendarSource>().folder();
        NSFileManager().createDirectoryAtPath(folder, true);
        writeToFile(std::string_view(kWork), folder + "/work.ics", true);
        writeToFile(std::string_view(kHome), folder + "/home.ics", true);
        writeToFile(std::string_view("not a calendar"), folder + "/notes.txt", true);
    }

    struct Seen {
        std::string title;
        NSDate start;
        NSDate end;
        bool allDay;
    };
    std::vector<Seen> query(EKEventStore& store, NSDate from, NSDate to, std::vector<std::string> calendars = {})
    {
        std::vector<std::shared_ptr<EKCalendar>> chosen;
        for (const auto& id : calendars)
            chosen.push_back(store.calendarWithIdentifier(id));
        std::vector<Seen> seen;
        for (const auto& e : store.eventsMatchingPredicate(store.predicateForEventsWithStartDate(from, to, chosen)))
            seen.push_back({ e->title, e->startDate, e->endDate, e->allDay });
        return seen;
    }
};

TEST_F(EventKitTest, CalendarsComeInStoreOrderWithTheirProperties)
{
    EKEventStore store;
    auto calendars = store.calendars();
    ASSERT_EQ(calendars.size(), 2u);
    EXPECT_EQ(calendars[0]->calendarIdentifier, "home.ics");
    EXPECT_EQ(calendars[0]->title, "home");
    EXPECT_EQ(calendars[0]->type, EKCalendarTypeLocal);
    EXPECT_TRUE(calendars[0]->allowsContentModifications);
    EXPECT_EQ(calendars[1]->title, "工作");
    EXPECT_EQ(calendars[1]->type, EKCalendarTypeCalDAV);
    EXPECT_EQ(calendars[1]->color, (EKColor { 1, 0, 0, 1 }));
    EXPECT_EQ(store.calendars()[1], calendars[1]) << "the same object while the calendar lasts";

    auto readOnly = std::make_shared<MemoryCalendarSource>();
    readOnly->set("birthdays.ics", "BEGIN:VCALENDAR\r\nX-DAYMARK-CALENDAR-TYPE:4\r\nEND:VCALENDAR\r\n");
    readOnly->set("locked.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", false);
    world().setService<CalendarSource>(readOnly);
    EKEventStore memory;
    auto fixed = memory.calendars();
    ASSERT_EQ(fixed.size(), 2u);
    EXPECT_EQ(fixed[0]->type, EKCalendarTypeBirthday);
    EXPECT_FALSE(fixed[0]->allowsContentModifications);
    EXPECT_FALSE(fixed[1]->allowsContentModifications);
    EXPECT_EQ(memory.defaultCalendarForNewEvents(), nullptr);
}

TEST_F(EventKitTest, RangeQueriesGiveOneEntryPerOccurrence)
{
    struct Case {
        std::string name;
        NSDate from;
        NSDate to;
        std::vector<std::string> calendars;
        std::vector<Seen> expected;
    };
    const std::vector<Case> cases {
        { "a weekly and an all-day event in January", localTime(2013, 1, 1), localTime(2013, 2, 1), { "work.ics" },
            { { "周会", localTime(2013, 1, 7, 9), localTime(2013, 1, 7, 10), false },
                { "年会", localTime(2013, 1, 9), localTime(2013, 1, 10).dateByAddingTimeInterval(-1), true },
                { "周会", localTime(2013, 1, 14, 9), localTime(2013, 1, 14, 10), false },
                { "周会", localTime(2013, 1, 21, 9), localTime(2013, 1, 21, 10), false },
                { "周会", localTime(2013, 1, 28, 9), localTime(2013, 1, 28, 10), false } } },
        { "an occurrence running at the range start is included", localTime(2013, 1, 14, 9, 30),
            localTime(2013, 1, 14, 12), { "work.ics" },
            { { "周会", localTime(2013, 1, 14, 9), localTime(2013, 1, 14, 10), false } } },
        { "one that ends at the range start is not", localTime(2013, 1, 14, 10), localTime(2013, 1, 14, 12),
            { "work.ics" }, {} },
        { "the count ends the repeat at the tenth", localTime(2013, 3, 5), localTime(2013, 4, 1), { "work.ics" },
            { { "周会", localTime(2013, 3, 11, 9), localTime(2013, 3, 11, 10), false } } },
        { "excluded dates, a moved occurrence and the end date", localTime(2013, 1, 1), localTime(2013, 1, 31),
            { "home.ics" },
            { { "健身", localTime(2013, 1, 1, 19, 30), localTime(2013, 1, 1, 20, 30), false },
                { "健身（改到晚上）", localTime(2013, 1, 5, 20), localTime(2013, 1, 5, 21), false },
                { "健身", localTime(2013, 1, 7, 19, 30), localTime(2013, 1, 7, 20, 30), false } } },
        { "an empty or inverted range finds nothing", localTime(2013, 1, 9), localTime(2013, 1, 9), {}, {} },
    };
    EKEventStore store;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto seen = query(store, c.from, c.to, c.calendars);
        ASSERT_EQ(seen.size(), c.expected.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[i].title, c.expected[i].title);
            EXPECT_EQ(seen[i].start, c.expected[i].start);
            EXPECT_EQ(seen[i].end, c.expected[i].end);
            EXPECT_EQ(seen[i].allDay, c.expected[i].allDay);
        }
    }
}

TEST_F(EventKitTest, OccurrencesShareTheEventAndItsRule)
{
    EKEventStore store;
    auto events = store.eventsMatchingPredicate(store.predicateForEventsWithStartDate(
        localTime(2013, 1, 1), localTime(2013, 2, 1), { store.calendarWithIdentifier("work.ics") }));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0]->eventIdentifier, "work.ics/weekly-1");
    EXPECT_EQ(events[2]->eventIdentifier, events[0]->eventIdentifier);
    EXPECT_EQ(events[0]->location, "三楼");
    EXPECT_EQ(events[0]->attendees, 2);
    EXPECT_EQ(events[0]->calendar->title, "工作");
    ASSERT_TRUE(events[0]->recurrenceRule);
    EXPECT_EQ(events[0]->recurrenceRule->frequency, EKRecurrenceFrequencyWeekly);
    EXPECT_EQ(events[0]->recurrenceRule->interval, 1);
    EXPECT_EQ(events[0]->recurrenceRule->recurrenceEnd, EKRecurrenceEnd::recurrenceEndWithOccurrenceCount(10));
    EXPECT_FALSE(events[1]->hasRecurrenceRules());

    auto found = store.eventWithIdentifier("work.ics/weekly-1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->startDate, localTime(2013, 1, 7, 9));
    EXPECT_EQ(store.eventWithIdentifier("work.ics/none"), nullptr);
    EXPECT_EQ(store.eventWithIdentifier("gone.ics/weekly-1"), nullptr);
    EXPECT_EQ(store.eventWithIdentifier("weekly-1"), nullptr);
}

TEST_F(EventKitTest, SavingAndRemovingWriteTheCalendarFile)
{
    EKEventStore store;
    auto event = EKEvent::eventWithEventStore(store);
    ASSERT_TRUE(event->calendar);
    EXPECT_EQ(event->calendar->calendarIdentifier, "home.ics");
    event->title = "读书";
    event->notes = "第三章";
    event->startDate = localTime(2013, 2, 1, 20);
    event->endDate = localTime(2013, 2, 1, 21);
    event->recurrenceRule = std::make_shared<EKRecurrenceRule>(
        EKRecurrenceFrequencyDaily, 1, EKRecurrenceEnd::recurrenceEndWithEndDate(localTime(2013, 2, 3, 20)));
    ASSERT_TRUE(store.saveEvent(event, EKSpanThisEvent));
    EXPECT_FALSE(event->eventIdentifier.empty());

    EKEventStore reopened;
    auto week = [&] { return query(reopened, localTime(2013, 2, 1), localTime(2013, 2, 8), { "home.ics" }); };
    ASSERT_EQ(week().size(), 3u);
    EXPECT_EQ(reopened.eventWithIdentifier(event->eventIdentifier)->notes, "第三章");

    auto occurrences = reopened.eventsMatchingPredicate(
        reopened.predicateForEventsWithStartDate(localTime(2013, 2, 2), localTime(2013, 2, 3), {}));
    ASSERT_EQ(occurrences.size(), 1u);
    occurrences[0]->title = "读书（提前）";
    occurrences[0]->startDate = localTime(2013, 2, 2, 18);
    occurrences[0]->endDate = localTime(2013, 2, 2, 19);
    ASSERT_TRUE(reopened.saveEvent(occurrences[0], EKSpanThisEvent));
    auto afterMove = week();
    ASSERT_EQ(afterMove.size(), 3u);
    EXPECT_EQ(afterMove[1].title, "读书（提前）");
    EXPECT_EQ(afterMove[1].start, localTime(2013, 2, 2, 18));

    auto last = reopened.eventsMatchingPredicate(
        reopened.predicateForEventsWithStartDate(localTime(2013, 2, 3), localTime(2013, 2, 4), {}));
    ASSERT_EQ(last.size(), 1u);
    ASSERT_TRUE(reopened.removeEvent(last[0], EKSpanThisEvent));
    EXPECT_EQ(week().size(), 2u);
    ASSERT_TRUE(reopened.removeEvent(last[0], EKSpanFutureEvents));
    EXPECT_TRUE(week().empty());

    std::optional<NSError> error;
    EXPECT_FALSE(reopened.removeEvent(last[0], EKSpanFutureEvents, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EKErrorEventNotFound);
    auto inverted = EKEvent::eventWithEventStore(reopened);
    inverted->startDate = localTime(2013, 2, 2);
    inverted->endDate = localTime(2013, 2, 1);
    EXPECT_FALSE(reopened.saveEvent(inverted, EKSpanThisEvent, &error));
    EXPECT_EQ(error->code(), EKErrorDatesInverted);
    EXPECT_EQ(query(reopened, localTime(2013, 1, 1), localTime(2013, 2, 1), { "work.ics" }).size(), 5u)
        << "the other calendar is untouched";
}

// Ten second-by-second events in one small file made a month's query build
// two million occurrences. Rules that repeat within a day, which the
// recurrence rules here cannot say, show once at their start; an hour,
// minute or second that is the start's own repeats nothing within a day.
TEST_F(EventKitTest, RulesRepeatingWithinADayShowOnce)
{
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    struct Case {
        const char* rule;
        int shown;
    };
    const Case cases[] = { { "FREQ=SECONDLY", 1 }, { "FREQ=MINUTELY;INTERVAL=5", 1 }, { "FREQ=HOURLY", 1 },
        { "FREQ=DAILY;BYHOUR=8,12,18", 1 }, { "FREQ=DAILY;BYMINUTE=0,30", 1 }, { "FREQ=DAILY;BYHOUR=9", 1 },
        { "FREQ=DAILY;BYHOUR=8;BYMINUTE=0;BYSECOND=0", 31 }, { "FREQ=DAILY", 31 } };
    for (const auto& [rule, shown] : cases) {
        text += std::string("BEGIN:VEVENT\r\nUID:") + rule + "\r\nSUMMARY:" + rule
            + "\r\nDTSTART;TZID=Asia/Shanghai:20130101T080000\r\nDURATION:PT1S\r\nRRULE:" + rule + "\r\nEND:VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";
    writeToFile(std::string_view(text), world().service<CalendarSource>().folder() + "/dense.ics", true);
    EKEventStore store;
    std::map<std::string, int> seen;
    for (const auto& e : query(store, localTime(2013, 1, 1), localTime(2013, 2, 1), { "dense.ics" }))
        ++seen[e.title];
    for (const auto& [rule, shown] : cases) {
        SCOPED_TRACE(rule);
        EXPECT_EQ(seen[rule], shown);
    }
    auto calendar = store.calendarWithIdentifier("dense.ics");
    ASSERT_TRUE(calendar);
    auto first = store.eventWithIdentifier("dense.ics/FREQ=SECONDLY");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->recurrenceRule) << "no rule that would claim a daily repeat";
}

TEST_F(EventKitTest, FilesOfOtherProgramsShowEveryOccurrenceTheySay)
{
    for (const auto& file : test::deviceCalendarFiles()) {
        SCOPED_TRACE(file.name);
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("other.ics", file.text);
        world().setService<CalendarSource>(source);
        const std::size_t walkersBefore = CalendarWalker::started();
        EKEventStore store;
        std::size_t cutShort = 99;
        auto events = store.eventsMatchingPredicate(
            store.predicateForEventsWithStartDate(localTime(2013, 1, 1), localTime(2013, 2, 1), {}), nullptr,
            &cutShort);
        EXPECT_EQ(cutShort, file.cutShort);
        // The walker fed the reader's records as they came took the same
        // events as the program: it answered, and no other walker was
        // started to read them again.
        if (!events.empty() && icalfiles::scanCalendar(file.text).calendars.size() == 1)
            EXPECT_EQ(CalendarWalker::started() - walkersBefore, 1u);
        ASSERT_EQ(events.size(), file.shown.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(events[i]->title, file.shown[i].title);
            EXPECT_EQ(events[i]->startDate, file.shown[i].start);
            EXPECT_EQ(events[i]->isDetached(), file.shown[i].moved);
            EXPECT_EQ(events[i]->isExtraOccurrence(), file.shown[i].extra);
            if (file.shown[i].lasts >= 0)
                EXPECT_EQ(events[i]->endDate.timeIntervalSinceDate(events[i]->startDate), file.shown[i].lasts);
        }
        // A file that does not read whole says how, and takes no change.
        ASSERT_EQ(store.calendars().size(), 1u);
        const auto& calendar = *store.calendars()[0];
        EXPECT_EQ(calendar.damage, file.damage);
        EXPECT_EQ(calendar.unreadEventCount, file.unread);
        if (file.damage != EKCalendarDamage::None)
            EXPECT_FALSE(calendar.allowsContentModifications);
        // The zones the damage cost come back from the reader as the scan
        // here finds them, each with the zone its events are read in.
        std::vector<EKDroppedZone> dropped;
        for (const std::string& zone : icalfiles::scanCalendar(file.text).droppedZones) {
            auto readIn = zone.empty() ? std::nullopt : icalfiles::zoneWithoutDefinition(zone);
            dropped.push_back({ zone, readIn ? std::optional(readIn->name()) : std::nullopt });
        }
        EXPECT_EQ(calendar.droppedZones, dropped);
        if (file.name == "zone definitions lost to a NUL byte") {
            EXPECT_EQ(calendar.droppedZones,
                (std::vector<EKDroppedZone> {
                    { "Custom Zone", std::nullopt }, { "America/New_York", "America/New_York" } }));
        }
        if (file.name == "a calendar that ends between its events, its zone named before")
            EXPECT_EQ(calendar.title, "纽约");
    }
    // A file of several calendars is not written back as one.
    auto source = std::make_shared<MemoryCalendarSource>();
    source->set("two.ics", test::icsCalendar("") + test::icsCalendar(""));
    world().setService<CalendarSource>(source);
    EKEventStore store;
    ASSERT_EQ(store.calendars().size(), 1u);
    EXPECT_FALSE(store.calendars()[0]->allowsContentModifications);
}

// A file that does not read whole is never written over: a new event, a
// change of one of its whole events and a removal are each refused with
// the read-only error, and the file keeps every byte.
TEST_F(EventKitTest, SavesAndRemovesIntoADamagedFileAreRefusedAndTheFileKept)
{
    for (const auto& file : test::damagedFiles()) {
        SCOPED_TRACE(file.name);
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("damaged.ics", file.text);
        world().setService<CalendarSource>(source);
        EKEventStore store;
        auto whole = store.eventWithIdentifier("damaged.ics/b");
        ASSERT_TRUE(whole) << "a whole event of the file is read";
        auto added = EKEvent::eventWithEventStore(store);
        EXPECT_FALSE(added->calendar) << "no calendar takes a new event";
        added->calendar = whole->calendar;
        added->title = "新";
        added->startDate = localTime(2013, 1, 12, 9);
        added->endDate = localTime(2013, 1, 12, 10);
        whole->title = "改";
        struct Attempt {
            const char* name;
            std::function<bool(std::optional<NSError>*)> run;
        };
        const Attempt attempts[] = {
            { "a new event", [&](auto* error) { return store.saveEvent(added, EKSpanThisEvent, error); } },
            { "a changed event", [&](auto* error) { return store.saveEvent(whole, EKSpanFutureEvents, error); } },
            { "a removal", [&](auto* error) { return store.removeEvent(whole, EKSpanFutureEvents, error); } },
        };
        for (const auto& attempt : attempts) {
            SCOPED_TRACE(attempt.name);
            std::optional<NSError> error;
            EXPECT_FALSE(attempt.run(&error));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), EKErrorCalendarReadOnly);
            EXPECT_EQ(source->text("damaged.ics"), file.text);
        }
    }
}

// A save or a removal that meets the program's quit (it runs on a thread
// of its own, the quit ends its reader) stores nothing and leaves the file.
TEST_F(EventKitTest, AChangeThatMeetsTheQuitIsNotStored)
{
    auto source = std::make_shared<MemoryCalendarSource>();
    const std::string text = test::icsCalendar(
        test::icsEvent("e", "事", "DTSTART;TZID=Asia/Shanghai:20130110T090000\r\nDURATION:PT1H\r\n"));
    source->set("work.ics", text);
    world().setService<CalendarSource>(source);
    EKEventStore store;
    auto event = store.eventWithIdentifier("work.ics/e");
    ASSERT_TRUE(event);
    event->title = "改";
    markCurrentWorldEnding();
    for (bool removal : { false, true }) {
        SCOPED_TRACE(removal ? "a removal" : "a save");
        std::optional<NSError> error;
        EXPECT_FALSE(removal ? store.removeEvent(event, EKSpanThisEvent, &error)
                             : store.saveEvent(event, EKSpanThisEvent, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), EKErrorWriteFailed);
        EXPECT_EQ(source->text("work.ics"), text);
    }
}

// A view's query never reads a file itself, small or large: each is read
// by the reader (a process apart) and parsed on the worker, and the query
// waits no longer than its patience on the world's clock. While the worker
// is held, the query answers without them and nothing has been read on its
// thread; once they are read the store says so on the main thread and the
// next query holds their events.
TEST_F(EventKitTest, AViewShowsTheRestWhileAFileIsStillRead)
{
    auto source = std::make_shared<MemoryCalendarSource>();
    source->set("small.ics",
        test::icsCalendar(
            test::icsEvent("s", "小", "DTSTART;TZID=Asia/Shanghai:20130110T090000\r\nDURATION:PT1H\r\n")));
    std::string many;
    for (int i = 0; many.size() < (std::size_t(256) << 10); ++i) {
        many += test::icsEvent(
            "old" + std::to_string(i), "旧", "DTSTART;TZID=Asia/Shanghai:20120110T090000\r\nDURATION:PT1H\r\n");
    }
    source->set("large.ics",
        test::icsCalendar(
            many + test::icsEvent("l", "大", "DTSTART;TZID=Asia/Shanghai:20130111T090000\r\nDURATION:PT1H\r\n")));
    world().setService<CalendarSource>(source);
    // The worker is held until the test lets it go.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    ASSERT_TRUE(world().service<CalendarFileReader>().async([opened] { opened.wait(); }));
    EKEventStore store;
    auto titles = [&store] {
        auto predicate = store.predicateForEventsWithStartDate(localTime(2013, 1, 1), localTime(2013, 2, 1), {});
        predicate.patience = 1;
        std::vector<std::string> seen;
        for (const auto& event : store.eventsMatchingPredicate(predicate))
            seen.push_back(event->title);
        return seen;
    };
    LogCapture log;
    const std::size_t started = readersStarted();
    // The query waits on the virtual clock, which moves only when told.
    EXPECT_EQ(test::whileMovingToAwaitedMoments(clock(), titles), std::vector<std::string> {});
    EXPECT_EQ(readersStarted(), started) << "nothing is read on the query's thread";
    EXPECT_TRUE(log.contains("small.ics is still being read"));
    EXPECT_TRUE(log.contains("large.ics is still being read"));

    bool told = false;
    NSNotificationCenter::defaultCenter().addObserver(
        this, EKEventStoreChangedNotification, [&](const NSNotification&) {
            EXPECT_TRUE(isMainThread());
            told = true;
        });
    gate.set_value();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return told; }, test::kHangGuard));
    NSNotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(titles(), (std::vector<std::string> { "小", "大" }));
}

// The folder's calendars as the store reads them, counting the bytes of
// their texts read on each thread.
class CountingCalendarSource final : public CalendarSource {
public:
    using CalendarSource::CalendarSource;

    std::string top(const std::string& name, std::size_t bytes) const override
    {
        std::string text = CalendarSource::top(name, bytes);
        count(text.size());
        return text;
    }
    std::optional<CalendarText> read(const std::string& name) const override
    {
        auto text = CalendarSource::read(name);
        count(text ? text->text.size() : 0);
        return text;
    }
    std::size_t readOn(std::thread::id thread) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_bytes.find(thread);
        return it == m_bytes.end() ? 0 : it->second;
    }

private:
    void count(std::size_t bytes) const
    {
        std::lock_guard lock(m_mutex);
        m_bytes[std::this_thread::get_id()] += bytes;
    }
    mutable std::mutex m_mutex;
    mutable std::map<std::thread::id, std::size_t> m_bytes;
};

// A calendar of tens of megabytes costs a view's thread its stamp and the
// top of its file: the listing knows it by its top lines, a view's query
// answers within its second of the world's clock, and its text is read
// whole only on the worker (held here, so that nothing is parsed).
TEST_F(EventKitTest, AViewsThreadReadsOnlyTheTopOfALargeFile)
{
    auto source = std::make_shared<CountingCalendarSource>(world());
    world().setService<CalendarSource>(source);
    std::string large = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:大日历\r\n";
    const std::size_t kLargeBytes = std::size_t(24) << 20;
    large.reserve(kLargeBytes + 4096);
    for (int i = 0; large.size() < kLargeBytes; ++i) {
        large += test::icsEvent(
            "e" + std::to_string(i), "事", "DTSTART;TZID=Asia/Shanghai:20130110T090000\r\nDURATION:PT1H\r\n");
    }
    large += "END:VCALENDAR\r\n";
    ASSERT_TRUE(writeToFile(std::string_view(large), source->folder() + "/large.ics", true));
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    ASSERT_TRUE(world().service<CalendarFileReader>().async([opened] { opened.wait(); }));
    struct Open {
        std::promise<void>& gate;
        ~Open() { gate.set_value(); }
    } open { gate };
    EKEventStore store;
    const std::size_t started = readersStarted();
    auto listed = test::whileMovingToAwaitedMoments(clock(), [&store] { return store.calendars(); });
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1]->calendarIdentifier, "large.ics");
    EXPECT_EQ(listed[1]->title, "大日历");
    auto query = [&store, &listed] {
        auto predicate
            = store.predicateForEventsWithStartDate(localTime(2013, 1, 1), localTime(2013, 2, 1), { listed[1] });
        predicate.patience = 1;
        return store.eventsMatchingPredicate(predicate).size();
    };
    const double asked = clock().now();
    EXPECT_EQ(test::whileMovingToAwaitedMoments(clock(), query), 0u);
    EXPECT_LE(clock().now() - asked, 1.0) << "the query waits its second and no more";
    EXPECT_EQ(readersStarted(), started);
    // The top of each of the three files, once.
    EXPECT_LE(source->readOn(std::this_thread::get_id()), 3 * (std::size_t(64) << 10));
}

// A save reads the calendar's file whole on its own thread and writes back
// only over what it read: a file that another program changed meanwhile
// keeps that change, and the save is refused.
TEST_F(EventKitTest, ASaveDoesNotWriteOverAFileChangedSinceItWasRead)
{
    class ChangedMeanwhile final : public CalendarSource {
    public:
        using CalendarSource::CalendarSource;
        std::optional<CalendarText> read(const std::string& name) const override
        {
            auto text = CalendarSource::read(name);
            if (text && armed.exchange(false))
                writeToFile(std::string_view(change), folder() + "/" + name, true);
            return text;
        }
        std::string change;
        mutable std::atomic<bool> armed { false };
    };
    auto source = std::make_shared<ChangedMeanwhile>(world());
    world().setService<CalendarSource>(source);
    EKEventStore store;
    auto calendar = store.calendarWithIdentifier("home.ics");
    ASSERT_TRUE(calendar);
    ASSERT_TRUE(calendar->allowsContentModifications);
    auto added = EKEvent::eventWithEventStore(store);
    added->calendar = calendar;
    added->title = "新";
    added->startDate = localTime(2013, 1, 12, 9);
    added->endDate = localTime(2013, 1, 12, 10);
    source->change = test::icsCalendar(
        test::icsEvent("other", "别处改的", "DTSTART;TZID=Asia/Shanghai:20130112T140000\r\nDURATION:PT1H\r\n"));
    source->armed = true;
    std::optional<NSError> error;
    EXPECT_FALSE(store.saveEvent(added, EKSpanThisEvent, &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find("日历刚被其他程序修改过"), std::string::npos);
    EXPECT_EQ(stringWithContentsOfFile(source->folder() + "/home.ics"), source->change);
    // Read again, it takes the save.
    EXPECT_TRUE(store.saveEvent(added, EKSpanThisEvent, &error));
    auto text = stringWithContentsOfFile(source->folder() + "/home.ics");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("别处改的"), std::string::npos);
    EXPECT_NE(text->find("SUMMARY:新"), std::string::npos);
}

// A file marked unreadable by an earlier version, by its text's size and
// hash, stays marked: the text is checked where it is read whole (here the
// calling thread of a read that waits for every file), no reader starts on
// it, and the mark then names the file's stamp. A changed text is read.
TEST_F(EventKitTest, AFileMarkedByItsTextStaysMarkedUntilItChanges)
{
    const std::string text = test::icsCalendar(
        test::icsEvent("e", "事", "DTSTART;TZID=Asia/Shanghai:20130110T090000\r\nDURATION:PT1H\r\n"));
    const std::string folder = world().service<CalendarSource>().folder();
    // Alone in the folder, so that no other file's reader starts meanwhile.
    ASSERT_TRUE(NSFileManager().removeItemAtPath(folder + "/work.ics"));
    ASSERT_TRUE(NSFileManager().removeItemAtPath(folder + "/home.ics"));
    struct Case {
        const char* name;
        std::string onDisk;
        std::vector<std::string> titles;
        std::size_t readers;
    };
    const Case cases[] = {
        { "as marked", text, {}, 0 },
        { "changed since", text + "\r\n", { "事" }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".ics";
        ASSERT_TRUE(writeToFile(std::string_view(c.onDisk), folder + "/" + name, true));
        const struct Remove {
            std::string path;
            ~Remove() { NSFileManager().removeItemAtPath(path); }
        } remove { folder + "/" + name };
        const std::string key = "unreadable_calendar_file:" + name;
        NSUserDefaults::standardUserDefaults().setObject(
            Value(std::to_string(int(ReaderOutcome::TimedOut)) + "/" + textIdentity(text)), key);
        EKEventStore store;
        auto predicate = store.predicateForEventsWithStartDate(localTime(2013, 1, 1), localTime(2013, 2, 1), {});
        predicate.calendarIdentifiers = { name };
        const std::size_t started = readersStarted();
        std::vector<std::string> titles;
        for (const auto& event : store.eventsMatchingPredicate(predicate))
            titles.push_back(event->title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(readersStarted(), started + c.readers);
        auto mark = NSUserDefaults::standardUserDefaults().stringForKey(key);
        if (c.readers == 0) {
            ASSERT_TRUE(mark);
            EXPECT_NE(*mark, std::to_string(int(ReaderOutcome::TimedOut)) + "/" + textIdentity(text));
            EKEventStore next;
            auto predicateOfNext
                = next.predicateForEventsWithStartDate(localTime(2013, 1, 1), localTime(2013, 2, 1), {});
            predicateOfNext.calendarIdentifiers = { name };
            EXPECT_TRUE(next.eventsMatchingPredicate(predicateOfNext).empty());
            EXPECT_EQ(readersStarted(), started) << "marked by its stamp now";
            EXPECT_EQ(next.calendarWithIdentifier(name)->damage, EKCalendarDamage::TimedOut);
        } else {
            EXPECT_FALSE(mark);
        }
    }
}

// Whatever a file holds, its reader ends within its bounds: one that never
// answers at its deadline on the world's clock, one that spins at its CPU
// limit, one that grows at its memory bound. The calendar is then listed
// read-only with its word, none of its events is made up, a change is
// refused with the file left as it was, and it is not read again, by this
// store or by the next start's, until the file changes.
TEST_F(EventKitTest, AReaderThatDoesNotFinishIsEndedAndItsFileIsMarked)
{
    struct Case {
        const char* name;
        const char* held; // what the reader does instead of reading
        ReaderBounds bounds;
        // The world's clock is moved on (the deadline), or left (the
        // kernel's CPU limit and the memory watch end the reader).
        bool driveClock;
        EKCalendarDamage damage;
    };
    const Case cases[] = {
        { "never answers", "ics", { 20, 15, std::size_t(2) << 30 }, true, EKCalendarDamage::TimedOut },
        { "spins on the CPU", "spin:ics", { 600, 1, std::size_t(2) << 30 }, false, EKCalendarDamage::TimedOut },
        { "grows past its memory", "", { 600, 15, std::size_t(1) << 20 }, false, EKCalendarDamage::TooLarge },
    };
    const std::string text = test::icsCalendar(
        test::icsEvent("e", "事", "DTSTART;TZID=Asia/Shanghai:20130110T090000\r\nDURATION:PT1H\r\n"));
    const ReaderBounds usual = defaultReaderBounds();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One calendar per case, so that each store reads only its own.
        auto source = std::make_shared<MemoryCalendarSource>();
        world().setService<CalendarSource>(source);
        const std::string name = std::string(c.name) + ".ics";
        source->set(name, text);
        setHeldReaders(c.held);
        setDefaultReaderBounds(c.bounds);
        EKEventStore store;
        auto titles = [&store, &name] {
            auto predicate = store.predicateForEventsWithStartDate(localTime(2013, 1, 1), localTime(2013, 2, 1), {});
            predicate.calendarIdentifiers = { name };
            predicate.patience = 1;
            std::vector<std::string> seen;
            for (const auto& event : store.eventsMatchingPredicate(predicate))
                seen.push_back(event->title);
            return seen;
        };
        bool told = false;
        NSNotificationCenter::defaultCenter().addObserver(
            this, EKEventStoreChangedNotification, [&](const NSNotification&) { told = true; });
        const std::size_t started = readersStarted();
        if (c.driveClock) {
            // The view waits its second on the world's clock; the reader
            // that never answers is ended when the clock passes its
            // deadline, and the views are told.
            EXPECT_EQ(test::whileMovingToAwaitedMoments(clock(), titles), std::vector<std::string> {});
            EXPECT_TRUE(RunLoop::main().runUntil(
                [&] {
                    clock().advance(1);
                    return told;
                },
                300));
        } else {
            // The clock stands: the view waits for the reader's end.
            auto first = std::async(std::launch::async, titles);
            ASSERT_EQ(first.wait_for(std::chrono::seconds(300)), std::future_status::ready) << "hang guard";
            EXPECT_EQ(first.get(), std::vector<std::string> {});
        }
        NSNotificationCenter::defaultCenter().removeObserver(this);
        EXPECT_EQ(readersStarted(), started + 1);
        setHeldReaders("");
        setDefaultReaderBounds(usual);

        auto calendar = store.calendarWithIdentifier(name);
        ASSERT_TRUE(calendar);
        EXPECT_EQ(calendar->damage, c.damage);
        EXPECT_FALSE(calendar->allowsContentModifications);
        EXPECT_EQ(titles(), std::vector<std::string> {});
        auto added = EKEvent::eventWithEventStore(store);
        added->calendar = calendar;
        added->title = "新";
        added->startDate = localTime(2013, 1, 12, 9);
        added->endDate = localTime(2013, 1, 12, 10);
        std::optional<NSError> error;
        EXPECT_FALSE(store.saveEvent(added, EKSpanThisEvent, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), EKErrorCalendarReadOnly);
        EXPECT_EQ(source->text(name), text);

        // The next start: listed with its word, never read.
        EKEventStore next;
        auto listed = next.calendarWithIdentifier(name);
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->damage, c.damage);
        auto predicate = next.predicateForEventsWithStartDate(localTime(2013, 1, 1), localTime(2013, 2, 1), { listed });
        predicate.patience = 1;
        EXPECT_TRUE(next.eventsMatchingPredicate(predicate).empty());
        EXPECT_EQ(readersStarted(), started + 1) << "a marked file is not read again";

        // Changed, it is read again.
        source->set(name, text + "\r\n");
        EXPECT_EQ(titles(), std::vector<std::string> { "事" });
        EXPECT_EQ(store.calendarWithIdentifier(name)->damage, EKCalendarDamage::None);
        EXPECT_EQ(readersStarted(), started + 2);
    }
}

// Zones that libical would expand change by change for minutes and
// gigabytes are harmless by construction: the scan leaves out a zone whose
// rules it counts past its bound, and the reader that expands one it does
// not is ended at its bounds (here a CPU limit of two seconds); a view
// that asks waits for nothing longer. A rule whose parameter quotes a colon is
// recognised for what it is, so it costs no reader its bounds, and an
// honest zone written so reads.
TEST_F(EventKitTest, ZonesThatExpandWithoutEndCostOnlyTheReadersBounds)
{
    auto zone = [](const std::string& blocks) {
        return "BEGIN:VTIMEZONE\r\nTZID:Hostile\r\n" + blocks + "END:VTIMEZONE\r\n";
    };
    auto block = [](const char* kind, const std::string& start, const std::string& lines, const char* from,
                     const char* to) {
        return std::string("BEGIN:") + kind + "\r\nDTSTART:" + start + "\r\n" + lines + "TZOFFSETFROM:" + from
            + "\r\nTZOFFSETTO:" + to + "\r\nEND:" + kind + "\r\n";
    };
    std::string bySeconds;
    for (int second = 0; second < 60; ++second)
        bySeconds += "RRULE:FREQ=DAILY;BYSECOND=" + std::to_string(second) + "\r\n";
    // Zones each within the scan's count, together far beyond any reader's
    // CPU bound: a daily change from 2100 on is some 177,000 changes a zone
    // (under the scan's bound on one zone's changes), and an event in 2580
    // makes libical expand them all. Two thousand such zones are some 350
    // million changes, minutes of CPU however fast the machine or build
    // (one zone takes about a second here), while the bound is two
    // seconds: whatever the machine, the bound ends the reader, never the
    // work. An event in the views' month comes first, so that only the
    // reader's end keeps it from them.
    std::string manyZones;
    std::string manyEvents = test::icsEvent("m", "事", "DTSTART:20130110T010000Z\r\nDURATION:PT1H\r\n");
    for (int i = 0; i < 2000; ++i) {
        const std::string id = "Daily" + std::to_string(i);
        manyZones += "BEGIN:VTIMEZONE\r\nTZID:" + id + "\r\n"
            + block("STANDARD", "21000101T020000", "RRULE:FREQ=DAILY\r\n", "+0800", "+0900") + "END:VTIMEZONE\r\n";
        manyEvents += test::icsEvent(
            "z" + std::to_string(i), "事", "DTSTART;TZID=" + id + ":25800110T090000\r\nDURATION:PT1H\r\n");
    }
    const std::string event
        = test::icsEvent("e", "事", "DTSTART;TZID=Hostile:20130110T090000\r\nDURATION:PT1H\r\n");
    struct Case {
        const char* name;
        std::string text;
        // The event is shown at 09:00 Beijing time (a zone left out for
        // its rule reads as the device's).
        bool shown;
        std::optional<EKCalendarDamage> damage; // which, where it is known
    };
    const Case cases[] = {
        { "a rule every second, its parameter quoting a colon",
            test::icsCalendar(
                zone(block("STANDARD", "19700101T000000", "RRULE;X-NOTE=\"a:b\":FREQ=SECONDLY\r\n", "+0900", "+0800"))
                + event),
            true, EKCalendarDamage::ZoneRule },
        // Counted by the scan (sixty daily rules over the years libical
        // walks pass its bound on a zone's changes): left out with its
        // word before any reader expands it.
        { "sixty rules of a second each", test::icsCalendar(zone(block("STANDARD", "19700101T000000", bySeconds, "+0900", "+0800")) + event),
            true, EKCalendarDamage::ZoneRule },
        { "two thousand zones of daily changes", test::icsCalendar(manyZones + manyEvents), false, std::nullopt },
        { "an honest yearly rule, its parameter quoting a colon",
            test::icsCalendar(zone(block("STANDARD", "19700101T000000",
                                      "RRULE;X-NOTE=\"a:b\":FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n", "+0800", "+0800"))
                + event),
            true, EKCalendarDamage::None },
    };
    auto source = std::make_shared<MemoryCalendarSource>();
    world().setService<CalendarSource>(source);
    const ReaderBounds usual = defaultReaderBounds();
    setDefaultReaderBounds({ 600, 2, std::size_t(2) << 30 });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".ics";
        source->set(name, c.text);
        EKEventStore store;
        auto shown = std::async(std::launch::async, [&] {
            auto predicate = store.predicateForEventsWithStartDate(localTime(2013, 1, 1), localTime(2013, 2, 1), {});
            predicate.calendarIdentifiers = { name };
            predicate.patience = 1;
            return store.eventsMatchingPredicate(predicate);
        });
        // The clock stands: the view waits for the reader's end.
        ASSERT_EQ(shown.wait_for(std::chrono::seconds(300)), std::future_status::ready) << "hang guard";
        const auto events = shown.get();
        auto calendar = store.calendarWithIdentifier(name);
        ASSERT_TRUE(calendar);
        if (c.shown) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0]->startDate, localTime(2013, 1, 10, 9));
        } else {
            // Ended by its bounds.
            EXPECT_TRUE(events.empty()) << "no event at a made-up time";
            EXPECT_TRUE(calendar->damage == EKCalendarDamage::TimedOut || calendar->damage == EKCalendarDamage::TooLarge)
                << "ended by the reader's bounds, not left out by the scan: " << int(calendar->damage);
            EXPECT_FALSE(calendar->allowsContentModifications);
        }
        if (c.damage)
            EXPECT_EQ(calendar->damage, *c.damage);
        source->set(name, "");
    }
    setDefaultReaderBounds(usual);
}

// The quit never waits for a reader: the worker's shutdown ends the one it
// waits on, and that is no finding about the file.
TEST_F(EventKitTest, TheWorkersShutdownEndsItsReader)
{
    auto source = std::make_shared<MemoryCalendarSource>();
    const std::string text = test::icsCalendar(
        test::icsEvent("e", "事", "DTSTART;TZID=Asia/Shanghai:20130110T090000\r\nDURATION:PT1H\r\n"));
    source->set("held.ics", text);
    world().setService<CalendarSource>(source);
    setHeldReaders("ics");
    EKEventStore store;
    const std::size_t started = readersStarted();
    const std::size_t found = test::whileMovingToAwaitedMoments(clock(), [&store] {
        auto predicate = store.predicateForEventsWithStartDate(localTime(2013, 1, 1), localTime(2013, 2, 1), {});
        predicate.patience = 1;
        return store.eventsMatchingPredicate(predicate).size();
    });
    EXPECT_EQ(found, 0u);
    // The reader has started on the worker and sleeps.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return readersStarted() == started + 1; }, test::kHangGuard));
    // The quit: the world ends, the worker's shutdown among its hooks.
    auto shutdown = std::async(std::launch::async, [this] { world().shutdown(); });
    EXPECT_EQ(shutdown.wait_for(std::chrono::seconds(static_cast<int>(test::kHangGuard))), std::future_status::ready) << "hang guard";
    EXPECT_EQ(readersStarted(), started + 1) << "the parse queued behind it starts no reader";
    setHeldReaders("");
    // No finding about the file: nothing marks it for the next start.
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults().stringForKey("unreadable_calendar_file:held.ics"));
}

// A reader never outlives the program that started it: with its parent
// killed (the program, or a test, ended by SIGKILL) the kernel ends it,
// and one whose parent is gone before it looks ends itself. The parent
// here is a shell that starts a held reader; this process takes in the
// orphan, so that its end is seen as a child's.
TEST_F(EventKitTest, AReaderEndsWithTheProgramThatStartedIt)
{
    struct Case {
        const char* name;
        const char* parent; // the pid the reader is told its parent has
        bool held; // it reaches its sleep, and its parent is killed then
        int signal; // what ends a held one
    };
    const Case cases[] = {
        { "its parent killed while it is held", "$$", true, SIGKILL },
        { "its parent gone before it looked", "1", false, 0 },
    };
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int said[2];
        ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, said[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, said[1], STDERR_FILENO);
        const std::string script = std::string("\"$0\" ics 30 2147483648 Asia/Shanghai /nonexistent ") + c.parent
            + " --sleep </dev/null & echo $!; wait $!; echo ended $?";
        std::string program = readerProgram();
        std::vector<char*> argv { const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
            const_cast<char*>(script.c_str()), program.data(), nullptr };
        pid_t shell = -1;
        ASSERT_EQ(posix_spawn(&shell, "/bin/sh", &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(said[1]);
        // The shell says the reader's pid, and its status when it ends
        // while the shell lives; a held reader says when it sleeps.
        pid_t reader = 0;
        bool asleep = false;
        std::optional<int> exited;
        std::string line;
        char ch = 0;
        while ((reader == 0 || (c.held ? !asleep : !exited)) && ::read(said[0], &ch, 1) == 1) {
            if (ch != '\n') {
                line += ch;
                continue;
            }
            if (line == "daymark-reader: held")
                asleep = true;
            else if (line.starts_with("ended "))
                exited = std::atoi(line.c_str() + 6);
            else if (reader == 0)
                reader = pid_t(std::atoi(line.c_str()));
            line.clear();
        }
        ::close(said[0]);
        ASSERT_GT(reader, 0);
        EXPECT_EQ(asleep, c.held);
        int status = 0;
        if (!c.held) {
            // Ended on its own while its parent lived, which says how.
            EXPECT_EQ(exited, 1);
        } else {
            const int handle = int(::syscall(SYS_pidfd_open, reader, 0));
            ASSERT_GE(handle, 0);
            // One starts for every file: it loads the reading code and what
            // that uses, none of the program's drawing, database or network
            // libraries.
            std::ifstream maps("/proc/" + std::to_string(reader) + "/maps");
            const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
            EXPECT_NE(mapped.find("daymark-reader"), std::string::npos);
            for (const char* library : { "libcairo", "libpango", "libsqlite3", "libxml2", "libcurl", "litehtml" })
                EXPECT_EQ(mapped.find(library), std::string::npos) << library;
            ::kill(shell, SIGKILL);
            // The reader's end, waited for as an event (its pidfd turns
            // readable); then an orphan, this process's to take in.
            pollfd ended { handle, POLLIN, 0 };
            const bool gone = ::poll(&ended, 1, int(test::kHangGuard * 1000)) == 1;
            ::close(handle);
            EXPECT_TRUE(gone) << "hang guard: the reader outlived its parent";
            if (!gone)
                ::kill(reader, SIGKILL);
            EXPECT_EQ(::waitpid(reader, &status, 0), reader);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        }
        ::kill(shell, SIGKILL);
        EXPECT_EQ(::waitpid(shell, &status, 0), shell);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// However many events a file holds, one query hands back at most 20,000
// occurrences, and says so in the log.
TEST_F(EventKitTest, AQueryStopsAtItsCapOfOccurrences)
{
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; i < 700; ++i) {
        text += "BEGIN:VEVENT\r\nUID:daily-" + std::to_string(i)
            + "\r\nSUMMARY:每天\r\nDTSTART;TZID=Asia/Shanghai:20130101T080000\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";
    writeToFile(std::string_view(text), world().service<CalendarSource>().folder() + "/many.ics", true);
    EKEventStore store;
    LogCapture log;
    EXPECT_EQ(query(store, localTime(2013, 1, 1), localTime(2013, 2, 1), { "many.ics" }).size(), 20000u);
    EXPECT_TRUE(log.contains("more than 20000 occurrences"));
    EXPECT_EQ(query(store, localTime(2013, 1, 1), localTime(2013, 1, 2), { "many.ics" }).size(), 700u)
        << "a day is whole";
}

// A read that asks what it leaves out takes events whole: up to its limit,
// the events whose occurrences all fit; then how many others the range may
// hold (the one that went past the limit, and those after it that fall in
// the range), none of them in part.
TEST_F(EventKitTest, AReadThatCountsWhatItLeavesOutTakesEventsWhole)
{
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    auto add = [&text](const std::string& uid, const std::string& lines) {
        text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\n" + lines + "END:VEVENT\r\n";
    };
    for (int i = 0; i < 5; ++i)
        add("daily-" + std::to_string(i), "DTSTART;TZID=Asia/Shanghai:20130101T080000\r\nRRULE:FREQ=DAILY\r\n");
    add("in", "DTSTART;TZID=Asia/Shanghai:20130110T090000\r\nDURATION:PT1H\r\n");
    add("before", "DTSTART;TZID=Asia/Shanghai:20121210T090000\r\nDURATION:PT1H\r\n");
    add("ended", "DTSTART;TZID=Asia/Shanghai:20121201T090000\r\nRRULE:FREQ=DAILY;UNTIL=20121215T000000Z\r\n");
    add("extra", "DTSTART;TZID=Asia/Shanghai:20121201T090000\r\nRDATE;TZID=Asia/Shanghai:20130120T090000\r\n");
    text += "END:VCALENDAR\r\n";
    auto source = std::make_shared<MemoryCalendarSource>();
    source->set("many.ics", text);
    world().setService<CalendarSource>(source);
    EKEventStore store;
    struct Case {
        const char* name;
        std::size_t limit;
        std::size_t read; // occurrences handed back
        std::size_t leftOut; // events not read
    };
    const Case cases[] = {
        { "within the limit", 200, 5 * 31 + 2, 0 },
        { "two series fit, the third goes past", 70, 2 * 31, 3 + 2 },
        { "the limit of a view", 20000, 5 * 31 + 2, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto predicate = store.predicateForEventsWithStartDate(localTime(2013, 1, 1), localTime(2013, 2, 1), {});
        predicate.occurrenceLimit = c.limit;
        std::size_t leftOut = 99;
        LogCapture log;
        EXPECT_EQ(store.eventsMatchingPredicate(predicate, &leftOut).size(), c.read);
        EXPECT_EQ(leftOut, c.leftOut);
        EXPECT_EQ(log.contains("occurrences; the rest are left out"), c.leftOut > 0);
    }
}

}
}

namespace daymark {
namespace {

// A rule's steps across the zones' clock changes: each occurrence starts
// at the wall time the calendar makes of its day in the event's zone, also
// on a day whose wall time does not exist or comes twice (at 02:30, at
// 01:45 where the clocks move by half an hour, at 00:30 where they move at
// midnight).
// What goes to the parser is bounded: a file beyond the bounds shows no
// event, says why in the log, takes no change and keeps its text; one at
// the bounds is read.
TEST_F(EventKitTest, DamagedFilesBeyondTheParsersBoundsAreRefusedWithAWord)
{
    auto repeat = [](std::string_view piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    const std::string start = "DTSTART;TZID=Asia/Shanghai:20130110T090000\r\nDURATION:PT1H\r\n";
    auto withLines
        = [&](const std::string& lines) { return test::icsCalendar(test::icsEvent("e", "体检", start + lines)); };
    // Many dates of one line, each copying the line's parameters.
    const std::string copying = "RDATE;X-A=1;X-B=2;X-C=3;X-D=4;X-E=5;X-F=6;X-G=7;X-H=8:20130201T090000Z"
        + repeat(",20130201T090000Z", 400) + "\r\n";
    struct Case {
        const char* name;
        std::string text;
        const char* said; // in the log; empty: read
    };
    const std::vector<Case> cases {
        { "a description of a megabyte and more",
            withLines("DESCRIPTION:" + repeat("x", icalfiles::kMaximumPropertyLineBytes) + "\r\n"), "longer than" },
        { "a description of a megabyte and more in folds",
            withLines("DESCRIPTION:"
                + repeat("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n ",
                    icalfiles::kMaximumPropertyLineBytes / 70 + 1)
                + "\r\n"),
            "longer than" },
        { "65 parameters", withLines("X-NOTE" + repeat(";X-P=1", 65) + ":a\r\n"), "more than 64 parameters" },
        { "dates that copy their parameters twenty-one times over", withLines(repeat(copying, 21)), "copy more than" },
        // libical reads a TZID on past a ":" right after its "=", and the
        // parameters after it: 76 of them, each copied for 1,224 values
        // with all of the line before it.
        { "zone names read on past their colon",
            withLines("CATEGORIES" + repeat(";TZID=:^S" + repeat("x", 4000), 38)
                + repeat(";TZID=:D" + repeat("x", 4000), 38) + ":" + repeat("a,", 1224) + "a\r\n"),
            "more than 64 parameters" },
        { "long zone names read on past their colon, copied for each value",
            withLines("CATEGORIES" + repeat(";TZID=:" + repeat("z", 2000), 60) + ":" + repeat("a,", 1000) + "a\r\n"),
            "bytes of parameters" },
        { "a zone named with its offset, for a thousand extra dates",
            withLines("RDATE;TZID=GMT+08:00:20130201T090000" + repeat(",20130201T090000", 1000) + "\r\n"), "" },
        { "a description of almost a megabyte",
            withLines("DESCRIPTION:" + repeat("x", icalfiles::kMaximumPropertyLineBytes - 12) + "\r\n"), "" },
        { "64 parameters", withLines("X-NOTE" + repeat(";X-P=1", 64) + ":a\r\n"), "" },
        { "a thousand extra dates with their zone",
            withLines("RDATE;TZID=Asia/Shanghai:20130201T090000" + repeat(",20130201T090000", 1000) + "\r\n"), "" },
        { "short lines that end in CR alone, a megabyte and more in all",
            withLines(repeat("X-NOTE:a\r", icalfiles::kMaximumPropertyLineBytes / 8) + "\r\n"), "" },
        { "commas of a text", withLines("DESCRIPTION;LANGUAGE=zh:" + repeat("一\\,二,三", 20000) + "\r\n"), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("damaged.ics", c.text);
        world().setService<CalendarSource>(source);
        EKEventStore store;
        LogCapture log;
        const auto seen = query(store, localTime(2013, 1, 10), localTime(2013, 1, 11));
        const bool refused = *c.said != '\0';
        EXPECT_EQ(seen.size(), refused ? 0u : 1u);
        EXPECT_EQ(log.contains("is not read"), refused);
        if (refused) {
            EXPECT_TRUE(log.contains(c.said));
        }
        ASSERT_EQ(store.calendars().size(), 1u);
        EXPECT_EQ(store.calendars()[0]->allowsContentModifications, !refused);
        if (refused) {
            auto event = EKEvent::eventWithEventStore(store);
            EXPECT_FALSE(event->calendar) << "no calendar takes a new event";
            event->calendar = store.calendars()[0];
            event->title = "新";
            event->startDate = localTime(2013, 1, 12, 9);
            event->endDate = localTime(2013, 1, 12, 10);
            std::optional<NSError> error;
            EXPECT_FALSE(store.saveEvent(event, EKSpanThisEvent, &error));
            EXPECT_EQ(source->read(source->entries().at(0).name)->text, c.text) << "the file is kept as it was";
        }
    }
}

TEST_F(EventKitTest, RuleStepsKeepTheirWallTimeAcrossClockChanges)
{
    struct Case {
        const char* name;
        const char* zone;
        int hour;
        int minute; // daily from 2013-01-01 for 400 days
    };
    const Case cases[] = {
        { "New York", "America/New_York", 2, 30 },
        { "London", "Europe/London", 2, 30 },
        { "Sydney", "Australia/Sydney", 2, 30 },
        { "Beijing", "Asia/Shanghai", 2, 30 },
        { "Lord Howe", "Australia/Lord_Howe", 1, 45 },
        { "Sao Paulo", "America/Sao_Paulo", 0, 30 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char dtstart[32];
        std::snprintf(dtstart, sizeof dtstart, "20130101T%02d%02d00", c.hour, c.minute);
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("a.ics",
            std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:night\r\nSUMMARY:夜班\r\n")
                + "DTSTART;TZID=" + c.zone + ":" + dtstart + "\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=400\r\n"
                + "END:VEVENT\r\nEND:VCALENDAR\r\n");
        world().setService<CalendarSource>(source);
        EKEventStore store;
        auto zone = NSTimeZone::timeZoneWithName(c.zone);
        ASSERT_TRUE(zone);
        NSCalendar calendar(NSGregorianCalendar, *zone);
        NSDateComponents first;
        first.year = 2013;
        first.month = 1;
        first.day = 1;
        auto events
            = store.eventsMatchingPredicate(store.predicateForEventsWithStartDate(calendar.dateFromComponents(first),
                calendar.dateFromComponents(first).dateByAddingTimeInterval(400 * 86400.0), {}));
        ASSERT_EQ(events.size(), 400u);
        for (int day = 0; day < 400; ++day) {
            NSDateComponents wall = first;
            wall.day = 1 + day;
            wall.hour = c.hour;
            wall.minute = c.minute;
            ASSERT_EQ(events[static_cast<std::size_t>(day)]->startDate, calendar.dateFromComponents(wall))
                << "day " << day;
        }
    }
}

// A series that ends on a date (UNTIL) tells its last start as its
// occurrences end: in a zone's clock changes, on a date limit's whole day,
// on a limit that is itself a start, floating, all-day, in a zone only the
// file defines, and around the year where libical's walks end.
TEST_F(EventKitTest, ASeriesEndsOnTheLastStartItsOccurrencesShow)
{
    const char* ownZone = "BEGIN:VTIMEZONE\r\nTZID:Custom Eastern\r\n"
                          "BEGIN:STANDARD\r\nDTSTART:19701101T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n"
                          "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
                          "BEGIN:DAYLIGHT\r\nDTSTART:19700308T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
                          "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    struct Case {
        const char* name;
        const char* start; // DTSTART, parameters and value
        const char* rule;
        bool ends; // whether any start comes before the limit
    };
    const Case cases[] = {
        { "daily for fifty years", "DTSTART;TZID=Asia/Shanghai:20130101T060000", "FREQ=DAILY;UNTIL=20621220T000000Z",
            true },
        { "every third day through a clock change", "DTSTART;TZID=America/New_York:20140301T023000",
            "FREQ=DAILY;INTERVAL=3;UNTIL=20140310T063000Z", true },
        { "on the repeated hour of a clock change", "DTSTART;TZID=America/New_York:20131020T013000",
            "FREQ=DAILY;UNTIL=20131103T053000Z", true },
        { "a limit that is a start", "DTSTART;TZID=Europe/London:20130105T090000", "FREQ=DAILY;UNTIL=20130301T090000Z",
            true },
        { "fortnightly to a date", "DTSTART;TZID=Europe/London:20130105T090000",
            "FREQ=WEEKLY;INTERVAL=2;UNTIL=20131019", true },
        { "weekly all day", "DTSTART;VALUE=DATE:20130107", "FREQ=WEEKLY;UNTIL=20150105", true },
        { "daily floating", "DTSTART:20130107T220000", "FREQ=DAILY;UNTIL=20130420T215959", true },
        { "a zone the file defines", "DTSTART;TZID=Custom Eastern:20130301T023000",
            "FREQ=DAILY;INTERVAL=2;UNTIL=20131110T120000Z", true },
        { "to the end of the year libical's walks end in", "DTSTART;TZID=Asia/Shanghai:25821201T080000",
            "FREQ=DAILY;UNTIL=25821231T235959", true },
        { "past the year libical's walks end in", "DTSTART;TZID=Asia/Shanghai:25810601T080000",
            "FREQ=WEEKLY;UNTIL=25830601T000000Z", true },
        { "a limit before the start", "DTSTART;TZID=Asia/Shanghai:20130601T080000", "FREQ=DAILY;UNTIL=20130501T000000Z",
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("a.ics",
            std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") + ownZone
                + "BEGIN:VEVENT\r\nUID:series\r\nSUMMARY:值班\r\n" + c.start + "\r\nRRULE:" + c.rule
                + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        world().setService<CalendarSource>(source);
        EKEventStore store;
        auto series = store.eventWithIdentifier("a.ics/series");
        ASSERT_TRUE(series);
        auto events = store.eventsMatchingPredicate(
            store.predicateForEventsWithStartDate(series->startDate.dateByAddingTimeInterval(-86400),
                series->startDate.dateByAddingTimeInterval(20000 * 86400.0), {}));
        ASSERT_EQ(!events.empty(), c.ends);
        if (!c.ends) {
            EXPECT_FALSE(series->lastOccurrenceDate());
            continue;
        }
        ASSERT_LT(events.size(), std::size_t(EKPredicate::kViewOccurrences));
        ASSERT_TRUE(series->lastOccurrenceDate());
        EXPECT_EQ(*series->lastOccurrenceDate(), events.back()->startDate) << events.size() << " occurrences";
        EXPECT_EQ(*events.front()->lastOccurrenceDate(), events.back()->startDate);
    }
}

// A look-up finds the event by the identifier a query handed out (its UID,
// or its place in the file when it has none) in its latest version, with
// the zone its TZID names; the file as last parsed serves until its text
// changes, and a change saved to an event without a UID keeps its
// identifier, now written into the file.
TEST_F(EventKitTest, ALookUpFindsTheLatestVersionAndFollowsTheFile)
{
    auto source = std::make_shared<MemoryCalendarSource>();
    world().setService<CalendarSource>(source);
    std::map<std::string, std::string> texts;
    for (const auto& file : test::deviceCalendarFiles())
        texts[file.name.substr(0, file.name.find(' ', file.name.find(' ') + 1))] = file.text;
    source->set("ids.ics", texts.at("events without"));
    source->set("versions.ics", texts.at("versions of"));
    source->set("zones.ics", texts.at("zones by"));
    EKEventStore store;
    struct Case {
        const char* identifier;
        const char* title;
        NSDate start;
        const char* zone;
    };
    const Case cases[] = {
        { "ids.ics/#1", "晨会", localTime(2013, 1, 8, 9), "Asia/Shanghai" },
        { "ids.ics/#2", "午餐", localTime(2013, 1, 9, 12), "Asia/Shanghai" },
        { "ids.ics/#3", "复盘", localTime(2013, 1, 10, 17), "Asia/Shanghai" },
        { "versions.ics/v", "周会", localTime(2013, 1, 8, 14), "Asia/Shanghai" },
        { "versions.ics/d", "复诊", localTime(2013, 1, 25, 9), "Asia/Shanghai" },
        { "zones.ics/pst", "西岸", localTime(2013, 1, 11, 9), "America/Los_Angeles" },
        { "zones.ics/jst", "东京", localTime(2013, 1, 12, 10), "GMT+0900" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto event = store.eventWithIdentifier(c.identifier);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->eventIdentifier, c.identifier);
        EXPECT_EQ(event->title, c.title);
        EXPECT_EQ(event->startDate, c.start);
        ASSERT_TRUE(event->timeZone);
        EXPECT_EQ(event->timeZone->name(), c.zone);
    }
    ASSERT_TRUE(store.eventWithIdentifier("versions.ics/v"));
    EXPECT_EQ(store.eventWithIdentifier("versions.ics/v")->exceptionDates(),
        std::vector<NSDate> { localTime(2013, 1, 15, 14) })
        << "the occurrence its latest change moved";
    for (const auto& event : store.eventsMatchingPredicate(
             store.predicateForEventsWithStartDate(localTime(2013, 1, 1), localTime(2013, 2, 1), {}))) {
        SCOPED_TRACE(event->eventIdentifier);
        EXPECT_TRUE(store.eventWithIdentifier(event->eventIdentifier));
    }

    // What the caller is handed is its own.
    store.eventWithIdentifier("ids.ics/#2")->title = "改了";
    EXPECT_EQ(store.eventWithIdentifier("ids.ics/#2")->title, "午餐");
    std::string changed = texts.at("events without");
    changed.replace(changed.find("午餐"), std::string("午餐").size(), "晚餐");
    source->set("ids.ics", changed);
    EXPECT_EQ(store.eventWithIdentifier("ids.ics/#2")->title, "晚餐");

    auto event = store.eventWithIdentifier("ids.ics/#2");
    event->title = "夜宵";
    ASSERT_TRUE(store.saveEvent(event, EKSpanFutureEvents));
    EXPECT_NE(source->text("ids.ics").find("UID:#2"), std::string::npos);
    EXPECT_EQ(store.eventWithIdentifier("ids.ics/#2")->title, "夜宵");
    EXPECT_EQ(store.eventWithIdentifier("ids.ics/#1")->title, "晨会");
    EXPECT_EQ(store.eventWithIdentifier("ids.ics/#3")->title, "复盘");
}

}
}
