#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKit.h"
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
#include <future>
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
