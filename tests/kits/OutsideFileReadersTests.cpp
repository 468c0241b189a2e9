#include "platform/foundation/Environment.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKit.h"
#include "platform/kits/EventKitFiles.h"
#include "platform/kits/ICalendarFiles.h"
#include "platform/kits/ReaderProcess.h"
#include "tests/support/Dates.h"
#include "tests/support/DeviceCalendarFiles.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TestWorld.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <libical/ical.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::localTime;

// The folder's calendars as the store reads them, counting the whole
// texts read into this program (a save's read).
class ReadCountingSource final : public CalendarSource {
public:
    using CalendarSource::CalendarSource;
    std::optional<CalendarText> read(const std::string& name) const override
    {
        ++reads;
        return CalendarSource::read(name);
    }
    mutable std::atomic<int> reads { 0 };
};

class OutsideFileReadersTest : public test::WorldTest {
protected:
    void TearDown() override
    {
        setHeldReaders("");
        setDefaultReaderBounds(m_usual);
    }

    // The titles of a calendar's events in January 2013, read as the import
    // reads (every file read before the answer), on a thread of its own.
    std::future<std::vector<std::string>> titlesOf(EKEventStore& store, const std::string& name)
    {
        return std::async(std::launch::async, [&store, name] {
            auto predicate = store.predicateForEventsWithStartDate(localTime(2013, 1, 1), localTime(2013, 2, 1), {});
            predicate.calendarIdentifiers = { name };
            std::vector<std::string> titles;
            for (const auto& event : store.eventsMatchingPredicate(predicate))
                titles.push_back(event->title);
            return titles;
        });
    }

    template <class T> T finished(std::future<T>& pending)
    {
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, test::kHangGuard))
            << "hang guard";
        return pending.get();
    }

    // The reader running now other than `other` (it is waited for).
    pid_t nextReader(pid_t other = -1)
    {
        pid_t found = -1;
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] {
                for (int pid : liveReaderIds()) {
                    if (pid != other)
                        found = pid;
                }
                return found > 0;
            },
            test::kHangGuard));
        return found;
    }

    static bool stopped(pid_t pid)
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
        FILE* file = std::fopen(path, "r");
        if (!file)
            return false;
        char line[512] = "";
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        const char* close = read ? std::strrchr(line, ')') : nullptr;
        return close && close[1] == ' ' && close[2] == 'T';
    }

    const ReaderBounds m_usual = defaultReaderBounds();
};

const std::string kEvent = test::icsCalendar(
    test::icsEvent("e", "事", "DTSTART;TZID=Asia/Shanghai:20130110T090000\r\nDURATION:PT1H\r\n"));

// A reader ended by another program (the OOM killer's SIGKILL, a debugger
// that stops it until its deadline passes) says nothing of the file: the
// file is read again, once, and only a second such end marks it, read-only
// with its word, not read again by the next start until it changes.
TEST_F(OutsideFileReadersTest, AReaderEndedFromOutsideIsTriedAgainOnce)
{
    enum class End { Kill, Stop };
    struct Case {
        const char* name;
        std::vector<End> ends; // what befalls each reader in turn; the next reads
        std::vector<std::string> titles;
        EKCalendarDamage damage;
        std::size_t readers;
    };
    const Case cases[] = {
        { "killed once", { End::Kill }, { "事" }, EKCalendarDamage::None, 2 },
        { "stopped past its deadline once", { End::Stop }, { "事" }, EKCalendarDamage::None, 2 },
        { "killed twice", { End::Kill, End::Kill }, {}, EKCalendarDamage::ReadFailed, 2 },
        { "stopped, then killed", { End::Stop, End::Kill }, {}, EKCalendarDamage::ReadFailed, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<MemoryCalendarSource>();
        world().setService<CalendarSource>(source);
        const std::string name = std::string(c.name) + ".ics";
        source->set(name, kEvent);
        EKEventStore store;
        const std::size_t started = readersStarted();
        setHeldReaders("ics");
        auto titles = titlesOf(store, name);
        pid_t reader = -1;
        for (std::size_t i = 0; i < c.ends.size(); ++i) {
            reader = nextReader(reader);
            ASSERT_GT(reader, 0);
            // The reader after the last end reads.
            if (i + 1 == c.ends.size())
                setHeldReaders("");
            if (c.ends[i] == End::Kill) {
                ::kill(reader, SIGKILL);
                continue;
            }
            ::kill(reader, SIGSTOP);
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return stopped(reader); }, test::kHangGuard));
            // Its deadline on the world's clock passes while it is stopped.
            clock().advance(defaultReaderBounds().seconds + 1);
        }
        EXPECT_EQ(finished(titles), c.titles);
        EXPECT_EQ(readersStarted(), started + c.readers);
        auto calendar = store.calendarWithIdentifier(name);
        ASSERT_TRUE(calendar);
        EXPECT_EQ(calendar->damage, c.damage);
        EXPECT_EQ(calendar->allowsContentModifications, c.damage == EKCalendarDamage::None);

        // The next start: a file marked is listed with its word, unread.
        EKEventStore next;
        auto listed = next.calendarWithIdentifier(name);
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->damage, c.damage);
        if (c.damage != EKCalendarDamage::None) {
            auto again = titlesOf(next, name);
            EXPECT_EQ(finished(again), std::vector<std::string> {});
            EXPECT_EQ(readersStarted(), started + c.readers) << "a marked file is not read again";
        }
    }
}

// The program holds no more of a calendar's file than its reader may: the
// reader reads the file through its descriptor, never from a copy read
// whole here, and a file larger than a reader may read is refused by its
// size, with its word, before any reader starts or any of it is read; a
// change to it is refused too. The bound is the reader's memory: a small
// one here, and the usual one for a file of three gigabytes (sparse, so
// that it costs the disk nothing).
TEST_F(OutsideFileReadersTest, AFileIsHandedToItsReaderAndOneTooLargeIsRefusedByItsSize)
{
    struct Case {
        const char* name;
        std::size_t memoryBytes; // the reader's bound
        // The file's size past what a reader may read under it: 0 for an
        // honest file of a few hundred bytes.
        std::uint64_t pastTheBound;
    };
    const Case cases[] = {
        { "an honest file", m_usual.memoryBytes, 0 },
        { "a byte more than a small bound allows", std::size_t(64) << 10, 1 },
        { "three gigabytes under the usual bound", m_usual.memoryBytes, 1 },
    };
    auto source = std::make_shared<ReadCountingSource>(world());
    world().setService<CalendarSource>(source);
    NSFileManager().createDirectoryAtPath(source->folder(), true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderBounds bounds = m_usual;
        bounds.memoryBytes = c.memoryBytes;
        setDefaultReaderBounds(bounds);
        const std::string name = std::string(c.name) + ".ics";
        const std::string path = source->folder() + "/" + name;
        const std::uint64_t largest = largestReadableFile(bounds);
        std::uint64_t size = kEvent.size();
        if (c.pastTheBound > 0)
            size = std::string(c.name).starts_with("three") ? std::uint64_t(3) << 30 : largest + c.pastTheBound;
        ASSERT_GT(size, c.pastTheBound > 0 ? largest : 0);
        {
            // The event at the top, the rest of the size a hole.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, kEvent.data(), kEvent.size()), ssize_t(kEvent.size()));
            ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
            ::close(fd);
        }
        rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        const int readsBefore = source->reads;
        const std::size_t started = readersStarted();
        EKEventStore store;
        auto titles = titlesOf(store, name);
        const bool honest = c.pastTheBound == 0;
        EXPECT_EQ(finished(titles), honest ? std::vector<std::string> { "事" } : std::vector<std::string> {});
        EXPECT_EQ(readersStarted(), started + (honest ? 1 : 0));
        EXPECT_EQ(source->reads, readsBefore) << "nothing of the file is read here";
        auto calendar = store.calendarWithIdentifier(name);
        ASSERT_TRUE(calendar);
        EXPECT_EQ(calendar->damage, honest ? EKCalendarDamage::None : EKCalendarDamage::TooLarge);
        if (!honest) {
            EXPECT_FALSE(calendar->allowsContentModifications);
            EXPECT_FALSE(source->read(name)) << "a save reads no more than a reader may";
            rusage after {};
            ::getrusage(RUSAGE_SELF, &after);
            // ru_maxrss is in kilobytes: the program's peak grew by far
            // less than the file (of a size that would show).
            if (size >= (std::uint64_t(1) << 30))
                EXPECT_LT(std::uint64_t(after.ru_maxrss - before.ru_maxrss) << 10, size / 4);
            // The next start lists it with its word and reads nothing.
            EKEventStore next;
            EXPECT_EQ(next.calendarWithIdentifier(name)->damage, EKCalendarDamage::TooLarge);
            EXPECT_EQ(readersStarted(), started);
        }
        ASSERT_TRUE(NSFileManager().removeItemAtPath(path));
    }
}

// libical holds 385 BYSETPOS values and drops a rule with more, so that its
// event showed once at its start and nothing said why. A rule that repeats
// by days has a set of at most 366 members a year: a list that names every
// position from the first (or the last) on picks every member, and one
// with repeated values or positions past 366 picks what its distinct
// values within 366 pick. Such a rule is read as that: its occurrences are
// those of the rule written so (the oracle, read by libical itself).
TEST_F(OutsideFileReadersTest, ARuleWithMoreSetPositionsThanLibicalHoldsIsReadForWhatItPicks)
{
    auto list = [](int from, int to, int step = 1) {
        std::string values;
        for (int i = from; step > 0 ? i <= to : i >= to; i += step)
            values += (values.empty() ? "" : ",") + std::to_string(i);
        return values;
    };
    struct Case {
        const char* name;
        std::string rule;
        std::string meaning; // the same rule as libical holds it
    };
    const std::string yearly = "FREQ=YEARLY;BYMONTH=1,2;BYDAY=MO,FR";
    std::string repeated;
    for (int i = 0; i < 400; ++i)
        repeated += "1,";
    const Case cases[] = {
        { "every position from either end (732 values)", yearly + ";BYSETPOS=" + list(1, 366) + "," + list(-1, -366, -1),
            yearly },
        { "every position from the last", "BYSETPOS=" + list(-366, -1) + ";" + yearly, yearly },
        { "positions past any year's set", yearly + ";BYSETPOS=" + list(1, 400), yearly },
        { "one value repeated", yearly + ";BYSETPOS=" + repeated + "-1", yearly + ";BYSETPOS=1,-1" },
        { "a monthly rule's", "FREQ=MONTHLY;BYDAY=TU,TH;BYSETPOS=" + list(2, 2) + "," + std::string(repeated) + "-2",
            "FREQ=MONTHLY;BYDAY=TU,TH;BYSETPOS=1,2,-2" },
    };
    auto source = std::make_shared<MemoryCalendarSource>();
    world().setService<CalendarSource>(source);
    auto starts = [&](const std::string& rule) {
        source->set("rule.ics",
            test::icsCalendar(test::icsEvent("e", "例会",
                "DTSTART;TZID=Asia/Shanghai:20130104T090000\r\nDURATION:PT1H\r\nRRULE:" + rule + "\r\n")));
        EKEventStore store;
        auto predicate = store.predicateForEventsWithStartDate(localTime(2013, 1, 1), localTime(2015, 1, 1), {});
        predicate.calendarIdentifiers = { "rule.ics" };
        std::vector<NSDate> found;
        bool leavesOut = false;
        for (const auto& event : store.eventsMatchingPredicate(predicate)) {
            found.push_back(event->startDate);
            leavesOut = leavesOut || event->leavesOutRules();
        }
        EXPECT_FALSE(leavesOut);
        return found;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wanted = starts(c.meaning);
        ASSERT_GT(wanted.size(), 3u);
        EXPECT_EQ(starts(c.rule), wanted);
    }
}

}
}

namespace daymark {
namespace {

// A calendar's entries as the reader hands them back, taken one by one
// (what the program holds after a reader's answer), and the same read
// from the calendars' texts the reader handed back (as the program read
// them before, and still reads a file of several calendars).
struct HandedBack {
    CalendarEntries taken;
    bool takenOneByOne { false };
    CalendarEntries read;
};

HandedBack handedBack(const std::string& text, const std::shared_ptr<EKCalendar>& calendar)
{
    const SharedRules rules;
    HandedBack result;
    StreamedEntries stream(calendar);
    icalfiles::CalendarScan texts;
    readCalendarRecords(text, [&](std::string_view record) {
        if (!record.empty() && record[0] == 'T')
            texts.calendars.emplace_back(record.substr(1));
        stream.take(record);
    });
    EXPECT_FALSE(stream.faulty());
    result.takenOneByOne = stream.finish(calendar, result.taken);
    readCalendarEntries(texts, calendar, result.read);
    return result;
}

std::string tzidOf(const icaltimezone* zone)
{
    return zone ? icalfiles::textOr(icaltimezone_get_tzid(const_cast<icaltimezone*>(zone))) : "";
}

void expectSameWall(const icaltimetype& a, const icaltimetype& b, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second, a.is_date, a.is_daylight),
        std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second, b.is_date, b.is_daylight));
    EXPECT_EQ(tzidOf(a.zone), tzidOf(b.zone));
}

void expectSameRule(const std::shared_ptr<const icalrecurrencetype>& a, const std::shared_ptr<const icalrecurrencetype>& b)
{
    ASSERT_EQ(a != nullptr, b != nullptr);
    if (!a)
        return;
    char* left = icalrecurrencetype_as_string_r(const_cast<icalrecurrencetype*>(a.get()));
    char* right = icalrecurrencetype_as_string_r(const_cast<icalrecurrencetype*>(b.get()));
    EXPECT_STREQ(left, right);
    std::free(left);
    std::free(right);
}

void expectSameFurther(const std::vector<EventKitFiles::Entry::FurtherRule>& a,
    const std::vector<EventKitFiles::Entry::FurtherRule>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        expectSameRule(a[i].rule, b[i].rule);
        EXPECT_EQ(a[i].until, b[i].until);
    }
}

std::vector<double> seconds(const std::vector<NSDate>& dates)
{
    std::vector<double> out;
    for (NSDate date : dates)
        out.push_back(date.timeIntervalSince1970());
    return out;
}

// Every field of an entry and of its event, as the views, the walker and
// the import read them.
void expectSameEntry(const EventKitFiles::Entry& a, const EventKitFiles::Entry& b, const std::vector<EventKitFiles::Entry>& as,
    const std::vector<EventKitFiles::Entry>& bs)
{
    EXPECT_EQ(a.sequence, b.sequence);
    expectSameWall(a.stamp, b.stamp, "DTSTAMP");
    expectSameWall(a.start, b.start, "DTSTART");
    EXPECT_EQ(a.base.zone.name(), b.base.zone.name());
    EXPECT_EQ(a.base.fileZone != nullptr, b.base.fileZone != nullptr);
    if (a.base.fileZone && b.base.fileZone) {
        EXPECT_EQ(a.base.fileZone->name, b.base.fileZone->name);
        EXPECT_EQ(a.base.fileZone->changes.size(), b.base.fileZone->changes.size());
    }
    EXPECT_EQ(a.base.unknownZone, b.base.unknownZone);
    EXPECT_EQ(a.base.toDate(a.start), b.base.toDate(b.start));
    EXPECT_EQ(a.allDayDays, b.allDayDays);
    EXPECT_EQ(a.duration, b.duration);
    expectSameRule(a.rule, b.rule);
    EXPECT_EQ(a.until, b.until);
    EXPECT_EQ(a.floating, b.floating);
    EXPECT_EQ(a.excluded, b.excluded);
    EXPECT_EQ(a.extra, b.extra);
    EXPECT_EQ(a.extraLengths, b.extraLengths);
    expectSameFurther(a.furtherRules, b.furtherRules);
    expectSameFurther(a.exclusionRules, b.exclusionRules);
    expectSameFurther(a.withinDayExclusions, b.withinDayExclusions);
    EXPECT_EQ(a.recurrenceId, b.recurrenceId);
    expectSameWall(a.recurrenceIdWall, b.recurrenceIdWall, "RECURRENCE-ID");
    EXPECT_EQ(a.recurrenceIdFloating, b.recurrenceIdFloating);
    EXPECT_EQ(a.thisAndFuture, b.thisAndFuture);
    EXPECT_EQ(a.continuesSeries, b.continuesSeries);
    EXPECT_EQ(a.stale, b.stale);
    EXPECT_EQ(a.moved, b.moved);
    ASSERT_EQ(a.parts.size(), b.parts.size());
    for (std::size_t i = 0; i < a.parts.size(); ++i) {
        EXPECT_EQ(a.parts[i].from, b.parts[i].from);
        EXPECT_EQ(a.parts[i].shift, b.parts[i].shift);
        EXPECT_EQ(a.parts[i].change ? a.parts[i].change - as.data() : -1,
            b.parts[i].change ? b.parts[i].change - bs.data() : -1);
    }
    EXPECT_EQ(a.partsReach, b.partsReach);
    EXPECT_EQ(a.partsEarlier, b.partsEarlier);
    const EKEvent& x = *a.event;
    const EKEvent& y = *b.event;
    EXPECT_EQ(x.eventIdentifier, y.eventIdentifier);
    EXPECT_EQ(x.title, y.title);
    EXPECT_EQ(x.notes, y.notes);
    EXPECT_EQ(x.location, y.location);
    EXPECT_EQ(x.startDate, y.startDate);
    EXPECT_EQ(x.endDate, y.endDate);
    EXPECT_EQ(x.allDay, y.allDay);
    EXPECT_EQ(x.attendees, y.attendees);
    EXPECT_EQ(x.calendar, y.calendar);
    EXPECT_EQ(x.timeZone ? x.timeZone->name() : "-", y.timeZone ? y.timeZone->name() : "-");
    ASSERT_EQ(x.recurrenceRule != nullptr, y.recurrenceRule != nullptr);
    if (x.recurrenceRule) {
        const EKRecurrenceRule& r = *x.recurrenceRule;
        const EKRecurrenceRule& q = *y.recurrenceRule;
        EXPECT_EQ(std::tie(r.frequency, r.interval, r.daysOfTheMonth, r.monthsOfTheYear, r.weeksOfTheYear,
                      r.daysOfTheYear, r.setPositions, r.calendarIdentifier),
            std::tie(q.frequency, q.interval, q.daysOfTheMonth, q.monthsOfTheYear, q.weeksOfTheYear, q.daysOfTheYear,
                q.setPositions, q.calendarIdentifier));
        ASSERT_EQ(r.daysOfTheWeek.size(), q.daysOfTheWeek.size());
        for (std::size_t i = 0; i < r.daysOfTheWeek.size(); ++i) {
            EXPECT_EQ(r.daysOfTheWeek[i].dayOfTheWeek, q.daysOfTheWeek[i].dayOfTheWeek);
            EXPECT_EQ(r.daysOfTheWeek[i].weekNumber, q.daysOfTheWeek[i].weekNumber);
        }
        ASSERT_EQ(r.recurrenceEnd.has_value(), q.recurrenceEnd.has_value());
        if (r.recurrenceEnd) {
            EXPECT_EQ(r.recurrenceEnd->endDate, q.recurrenceEnd->endDate);
            EXPECT_EQ(r.recurrenceEnd->occurrenceCount, q.recurrenceEnd->occurrenceCount);
        }
    }
    EXPECT_EQ(x.isDetached(), y.isDetached());
    EXPECT_EQ(x.isExtraOccurrence(), y.isExtraOccurrence());
    EXPECT_EQ(x.repeatsWithinDay(), y.repeatsWithinDay());
    EXPECT_EQ(x.leavesOutRules(), y.leavesOutRules());
    EXPECT_EQ(x.isFromFurtherRule(), y.isFromFurtherRule());
    EXPECT_EQ(x.occurrenceNumber(), y.occurrenceNumber());
    EXPECT_EQ(seconds(x.exceptionDates()), seconds(y.exceptionDates()));
    EXPECT_EQ(x.occurrenceDate(), y.occurrenceDate());
    EXPECT_EQ(x.seriesStartDate(), y.seriesStartDate());
    EXPECT_EQ(x.seriesChangeDate(), y.seriesChangeDate());
    EXPECT_EQ(x.lastOccurrenceDate(), y.lastOccurrenceDate());
    EXPECT_EQ(x.lastCountedOccurrenceDate(), y.lastCountedOccurrenceDate());
}

// Rows beside the kit's files for what those do not hold: every kind of
// zone a time names, rules of every part (another calendar's, further
// ones, exclusions by rule within and beyond a day), dates and periods
// added and left out, versions, changes of the following occurrences and
// texts in every field.
std::vector<std::string> handOverRows()
{
    const std::string zone = test::customZone("+0530");
    return {
        test::icsCalendar(zone
            + test::icsEvent("z", "自定义时区",
                "DTSTART;TZID=Custom Zone:20130110T090000\r\nDTEND;TZID=Custom Zone:20130110T100000\r\n"
                "RRULE:FREQ=WEEKLY;BYDAY=TH,2FR;UNTIL=20130401T000000Z\r\nEXDATE;TZID=Custom Zone:20130117T090000\r\n"
                "RDATE;VALUE=PERIOD:20130112T010000Z/20130112T040000Z,20130113T010000Z/PT90M\r\n"
                "DESCRIPTION:备注\\n第二行\r\nLOCATION:会议室 3\r\nATTENDEE:mailto:a@example.com\r\n"
                "ATTENDEE:mailto:b@example.com\r\nSEQUENCE:3\r\nDTSTAMP:20121201T000000Z\r\n")),
        test::icsCalendar(test::icsEvent("w", "Windows 时区",
                              "DTSTART;TZID=China Standard Time:20130110T090000\r\nDURATION:PT45M\r\n"
                              "RRULE:FREQ=MONTHLY;BYMONTHDAY=10,-1;COUNT=6\r\n")
            + test::icsEvent("g", "偏移时区",
                "DTSTART;TZID=\"(GMT+05:45) Kathmandu\":20130111T090000\r\nDURATION:PT1H\r\n")
            + test::icsEvent("u", "未知时区", "DTSTART;TZID=Nowhere/Atlantis:20130112T090000\r\nDURATION:PT1H\r\n")
            + test::icsEvent("f", "浮动", "DTSTART:20130113T090000\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=3\r\n")
            + test::icsEvent("utc", "世界时", "DTSTART:20130113T010000Z\r\nDTEND:20130113T020000Z\r\n")
            + test::icsEvent("d", "全天", "DTSTART;VALUE=DATE:20130114\r\nDTEND;VALUE=DATE:20130117\r\n"
                                          "RRULE:FREQ=YEARLY\r\nEXDATE;VALUE=DATE:20140114\r\nRDATE;VALUE=DATE:20130301\r\n")),
        test::icsCalendar(test::icsEvent("l", "农历",
                              "DTSTART;TZID=Asia/Shanghai:20130210T090000\r\nDURATION:PT1H\r\n"
                              "RRULE:RSCALE=CHINESE;FREQ=YEARLY;COUNT=5\r\n")
            + test::icsEvent("r", "多条规则",
                "DTSTART;TZID=Asia/Shanghai:20130107T090000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\n"
                "RRULE:FREQ=MONTHLY;BYDAY=-1FR;UNTIL=20131231T000000Z\r\nRRULE:FREQ=HOURLY\r\n"
                "EXRULE:FREQ=MONTHLY;BYMONTHDAY=1\r\nEXRULE:FREQ=MINUTELY;BYHOUR=9;UNTIL=20130301T000000Z\r\n")
            + test::icsEvent("s", "改了之后的",
                "DTSTART;TZID=Asia/Shanghai:20130101T080000\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=40\r\n")
            + test::icsEvent("s", "改了之后的（新）",
                "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Asia/Shanghai:20130115T080000\r\n"
                "DTSTART;TZID=Asia/Shanghai:20130115T100000\r\nDURATION:PT2H\r\n")
            + test::icsEvent("s", "改了一次", "RECURRENCE-ID:20130105T080000\r\nDTSTART:20130105T110000\r\n")
            + test::icsEvent("v", "旧版本", "DTSTART:20130120T080000\r\nSEQUENCE:1\r\n")
            + test::icsEvent("v", "新版本", "DTSTART:20130121T080000\r\nSEQUENCE:2\r\n")),
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-TIMEZONE:America/New_York\r\n"
            + test::icsEvent("ny", "纽约的浮动时间", "DTSTART:20130110T200000\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=2\r\n")
            + "END:VCALENDAR\r\n",
    };
}

// The reader hands back each event's entry as bytes; the program takes
// them without parsing the event again. What it takes is what a reading
// of the calendar's text gives, field by field, for every file of the kit
// and the rows above, in zones east and west and with daylight saving.
TEST(ReaderHandOverTest, EveryFieldOfAnEntryComesBackAsReadingTheTextGivesIt)
{
    std::vector<std::string> texts = handOverRows();
    const std::size_t rows = texts.size();
    for (const auto& file : test::deviceCalendarFiles())
        texts.push_back(file.text);
    for (const char* zone : { "Asia/Shanghai", "America/New_York", "Europe/Berlin", "Pacific/Chatham" }) {
        test::TestWorldOptions options;
        options.timeZone = zone;
        test::TestWorld world(options);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(std::string(zone) + ", file " + std::to_string(i) + ":\n" + texts[i]);
            auto calendar = std::make_shared<EKCalendar>();
            calendar->calendarIdentifier = "handed.ics";
            const HandedBack back = handedBack(texts[i], calendar);
            // Every file comes entry by entry, one of several calendars too
            // (merged as a reading of its texts merges them); only one that
            // holds no calendar brings none.
            EXPECT_TRUE(back.takenOneByOne || i >= rows) << "a file comes entry by entry";
            EXPECT_EQ(back.takenOneByOne, back.read.root != nullptr);
            if (!back.takenOneByOne)
                continue;
            ASSERT_EQ(back.taken.entries.size(), back.read.entries.size());
            EXPECT_EQ(entriesDigest(back.taken.entries), entriesDigest(back.read.entries));
            for (std::size_t k = 0; k < back.read.entries.size(); ++k) {
                SCOPED_TRACE("entry " + std::to_string(k));
                expectSameEntry(back.taken.entries[k], back.read.entries[k], back.taken.entries, back.read.entries);
            }
        }
    }
}

// An entry's bytes that are not whole (cut anywhere, with bytes after
// them) or name a zone the calendar does not define do not decode.
TEST(ReaderHandOverTest, AnEntryNotWholeOrNamingAZoneTheCalendarLacksDoesNotDecode)
{
    test::TestWorld world;
    const std::string text = handOverRows().front();
    CalendarEntries read;
    readCalendarFileEntries(text, read);
    ASSERT_FALSE(read.entries.empty());
    auto calendar = std::make_shared<EKCalendar>();
    calendar->calendarIdentifier = "handed.ics";
    const std::string bytes = encodeEntry(read.entries.front());
    EventKitFiles::Entry entry;
    ASSERT_TRUE(decodeEntry(bytes, read.zones, calendar, entry));
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(decodeEntry(std::string_view(bytes).substr(0, size), read.zones, calendar, entry)) << size;
    EXPECT_FALSE(decodeEntry(bytes + '\0', read.zones, calendar, entry));
    // The calendar's zones without the one the entry names.
    EXPECT_FALSE(decodeEntry(bytes, icalfiles::FileZones {}, calendar, entry));
}

// A reader that hands back an entry that does not decode has gone wrong on
// the file: the calendar says it could not be read (and is not written
// over), shows nothing of it, and the next start does not read it again
// until it changes.
TEST_F(OutsideFileReadersTest, AReaderWhoseEntriesDoNotDecodeIsAFaultOfTheReading)
{
    CalendarEntries read;
    readCalendarFileEntries(kEvent, read);
    ASSERT_EQ(read.entries.size(), 1u);
    const std::string entry = encodeEntry(read.entries.front());
    struct Case {
        const char* name;
        std::string entry;
        bool whole;
    };
    const Case cases[] = {
        { "the entry whole", entry, true },
        { "an entry cut short", entry.substr(0, entry.size() - 3), false },
        { "an entry with bytes after it", entry + "xyz", false },
        { "no entry at all", "\x01\x02", false },
    };
    const std::string folder = world().home() + "/fake-reader";
    NSFileManager().createDirectoryAtPath(folder, true);
    const std::string records = folder + "/records";
    const std::string script = folder + "/reader";
    {
        // The kit's reader for everything else (the walkers); for a file,
        // the answer of the case.
        std::ofstream out(script);
        out << "#!/bin/sh\nif [ \"$1\" != ics ]; then exec '" << World::current().bundlePath()
            << "/daymark-reader' \"$@\"; fi\ncat > /dev/null\nexec cat '" << records << "'\n";
    }
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    struct FakeReader {
        explicit FakeReader(const std::string& path) { Environment::set("DAYMARK_READER", path); }
        ~FakeReader() { Environment::set("DAYMARK_READER", std::nullopt); }
    } fake(script);
    auto source = std::make_shared<MemoryCalendarSource>();
    world().setService<CalendarSource>(source);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer;
        std::string findings = "M";
        for (const char* field : { "0", "0", "1", "", "" })
            appendRecord(findings, field);
        appendRecord(answer, findings);
        appendRecord(answer, "T" + kEvent);
        appendRecord(answer, "PVERSION:2.0\r\nPRODID:-//other//EN\r\n");
        appendRecord(answer, "B" + c.entry);
        {
            std::ofstream out(records, std::ios::binary);
            out << answer;
        }
        const std::string name = std::string(c.name) + ".ics";
        source->set(name, kEvent);
        EKEventStore store;
        auto titles = titlesOf(store, name);
        EXPECT_EQ(finished(titles), c.whole ? std::vector<std::string> { "事" } : std::vector<std::string> {});
        auto calendar = store.calendarWithIdentifier(name);
        ASSERT_TRUE(calendar);
        EXPECT_EQ(calendar->damage, c.whole ? EKCalendarDamage::None : EKCalendarDamage::ReadFailed);
        EXPECT_EQ(calendar->unread, !c.whole);
        EXPECT_EQ(calendar->allowsContentModifications, c.whole);
        if (c.whole)
            continue;
        const std::size_t started = readersStarted();
        EKEventStore next;
        EXPECT_EQ(next.calendarWithIdentifier(name)->damage, EKCalendarDamage::ReadFailed);
        EXPECT_EQ(readersStarted(), started);
    }
}

}
}
