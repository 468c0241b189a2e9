// The device calendars as the month view reads them: one month's events of
// twenty visible calendars holding two thousand events, a quarter of them
// repeating (daily, weekly, monthly, yearly), through
// LocalCalendarManager::loadEventsFrom; beside it the floor, libical
// parsing the same iCalendar texts and expanding the same rules over the
// same month. Compare the two "per_event" counters. Beside them, looking
// up single events of a 7 MB calendar, as the views do for a tapped event:
// the file is parsed once and kept until its text changes; the first month
// of that calendar, and of a roster of 100,000 dated exceptions, beside
// libical reading the same month. Last, the
// import of a year's events into the store, with the check that holds each
// stored series against the file's occurrences, beside the same import
// without it (each series stored from its first occurrence alone): compare
// their "per_series" counters. Then the reader of outside files: started on
// a file of one event or one card (its start-up), and reading a calendar of
// some 50 MB whole, with the reader's CPU time and peak memory and this
// program's peak once the events are read from what it handed back. Last,
// a month of daily series begun long ago (300 since 2000, 100 since
// 1500) as the views ask it of a file already read: compare their
// "per_event" counters, the cost of each occurrence shown; and a month of
// a daily series changed from each of 20,000 days on, beside its floor.

#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "accounts/EKEventManager.h"
#include "accounts/LocalCalendarManager.h"
#include "bench/BenchHome.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKit.h"
#include "platform/kits/ReaderProcess.h"

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using daymark::LocalCalendarManager;
using daymark::MemoryCalendarSource;
using daymark::NSDate;

constexpr int kCalendars = 20;
constexpr int kEventsPerCalendar = 100;
const char* const kRules[] = { "FREQ=DAILY;INTERVAL=3", "FREQ=WEEKLY", "FREQ=MONTHLY", "FREQ=YEARLY" };

std::string stamp(int month, int day, int hour)
{
    char text[32];
    std::snprintf(text, sizeof text, "2013%02d%02dT%02d0000", month, day, hour);
    return text;
}

// Events spread over 2013; every fourth repeats from early 2012.
std::string calendarText(int index)
{
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//daymark//bench//ZH\r\nX-WR-CALNAME:日历"
        + std::to_string(index) + "\r\nX-DAYMARK-CALENDAR-TYPE:caldav\r\n";
    for (int e = 0; e < kEventsPerCalendar; ++e) {
        int n = index * kEventsPerCalendar + e;
        bool repeats = e % 4 == 0;
        int month = 1 + n % 12;
        int day = 1 + n % 28;
        int hour = 8 + n % 10;
        std::string start = repeats ? "2012" + stamp(month, day, hour).substr(4) : stamp(month, day, hour);
        std::string end = repeats ? "2012" + stamp(month, day, hour + 1).substr(4) : stamp(month, day, hour + 1);
        text += "BEGIN:VEVENT\r\nUID:e" + std::to_string(n) + "\r\nSUMMARY:事件 " + std::to_string(n)
            + "\r\nDTSTART;TZID=Asia/Shanghai:" + start + "\r\nDTEND;TZID=Asia/Shanghai:" + end + "\r\n";
        if (repeats)
            text += std::string("RRULE:") + kRules[(n / 4) % 4] + "\r\n";
        text += "END:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

struct Fixture {
    Fixture()
    {
        auto source = std::make_shared<MemoryCalendarSource>();
        for (int i = 0; i < kCalendars; ++i) {
            texts.push_back(calendarText(i));
            char name[16];
            std::snprintf(name, sizeof name, "c%02d.ics", i);
            source->set(name, texts.back());
        }
        daymark::World::current().setService<daymark::CalendarSource>(source);
        manager = std::make_unique<LocalCalendarManager>();
        manager->updateVisibilityOfLocalCalendars(true);
        for (const auto& row : manager->calendars()) {
            if (row->iOSCalendar)
                manager->updateVisibility(true, row->iOSCalendar);
        }
    }

    daymark::bench::BenchHome home;
    std::vector<std::string> texts;
    std::unique_ptr<LocalCalendarManager> manager;
    // March 2013 in Beijing.
    NSDate from = NSDate::dateWithTimeIntervalSince1970(1362067200.0);
    NSDate to = NSDate::dateWithTimeIntervalSince1970(1364745600.0);
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void setPerEvent(benchmark::State& state, std::size_t events);

void BM_LoadEventsOfAMonth(benchmark::State& state)
{
    Fixture& f = fixture();
    std::size_t events = 0;
    for (auto _ : state) {
        auto list = f.manager->loadEventsFrom(f.from, f.to);
        events = list.size();
        benchmark::DoNotOptimize(list);
    }
    setPerEvent(state, events);
}
BENCHMARK(BM_LoadEventsOfAMonth)->Unit(benchmark::kMillisecond)->UseRealTime();

// What any reader of these texts has to do: parse each, and for every
// event find the occurrences that overlap the range.
std::size_t libicalOccurrences(const std::vector<std::string>& texts, NSDate fromDate, NSDate toDate)
{
    icaltimezone* zone = icaltimezone_get_builtin_timezone("Asia/Shanghai");
    const time_t from = static_cast<time_t>(fromDate.timeIntervalSince1970());
    const time_t to = static_cast<time_t>(toDate.timeIntervalSince1970());
    struct Occurrence {
        std::string title;
        time_t start;
        time_t end;
    };
    std::vector<Occurrence> found;
    for (const auto& text : texts) {
        icalcomponent* root = icalparser_parse_string(text.c_str());
        for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
            icaltimetype start = icalcomponent_get_dtstart(c);
            icaltimetype end = icalcomponent_get_dtend(c);
            time_t length = icaltime_as_timet_with_zone(end, zone) - icaltime_as_timet_with_zone(start, zone);
            const char* summary = icalcomponent_get_summary(c);
            auto consider = [&](icaltimetype t) {
                time_t s = icaltime_as_timet_with_zone(t, zone);
                if (s < to && s + length > from)
                    found.push_back({ summary ? summary : "", s, s + length });
                return s < to;
            };
            icalproperty* rrule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY);
            if (!rrule) {
                consider(start);
                continue;
            }
            icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(rrule), start);
            for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
                if (!consider(t))
                    break;
            }
            icalrecur_iterator_free(it);
        }
        icalcomponent_free(root);
    }
    benchmark::DoNotOptimize(found);
    return found.size();
}

void setPerEvent(benchmark::State& state, std::size_t events)
{
    state.counters["events"] = static_cast<double>(events);
    state.counters["per_event"] = benchmark::Counter(
        static_cast<double>(events) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LibicalFloor(benchmark::State& state)
{
    Fixture& f = fixture();
    std::size_t events = 0;
    for (auto _ : state)
        events = libicalOccurrences(f.texts, f.from, f.to);
    setPerEvent(state, events);
}
BENCHMARK(BM_LibicalFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// A calendar of 20,000 events with long notes, about 7 MB, as a busy
// user's export holds them: every fourth repeats (daily for a month,
// weekly, monthly for a year, or yearly), with an occurrence left out or
// moved, and some with a reminder.
std::string largeCalendarText(int events = 20000)
{
    const std::string notes(300, 'n');
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//daymark//bench//ZH\r\n";
    const char* const rules[] = { "FREQ=DAILY;COUNT=30", "FREQ=WEEKLY;COUNT=20", "FREQ=MONTHLY;COUNT=12", "FREQ=YEARLY" };
    for (int n = 0; n < events; ++n) {
        const int month = 1 + n % 12;
        const int day = 1 + n % 28;
        const int hour = 8 + n % 10;
        const std::string uid = "big" + std::to_string(n);
        text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20121220T080000Z\r\nSUMMARY:事件 " + std::to_string(n)
            + "\r\nDESCRIPTION:" + notes + "\r\nDTSTART;TZID=Asia/Shanghai:" + stamp(month, day, hour)
            + "\r\nDURATION:PT1H\r\n";
        if (n % 4 == 0) {
            text += std::string("RRULE:") + rules[(n / 4) % 4] + "\r\nEXDATE;TZID=Asia/Shanghai:"
                + stamp(month, std::min(day + 1, 28), hour) + "\r\n";
        }
        if (n % 8 == 1)
            text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:提醒\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
        text += "END:VEVENT\r\n";
        if (n % 16 == 0) {
            text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nRECURRENCE-ID;TZID=Asia/Shanghai:" + stamp(month, day, hour)
                + "\r\nDTSTART;TZID=Asia/Shanghai:" + stamp(month, day, 20) + "\r\nDURATION:PT1H\r\nSUMMARY:改期\r\nEND:VEVENT\r\n";
        }
    }
    return text + "END:VCALENDAR\r\n";
}

const std::string& largeCalendar()
{
    static const std::string text = largeCalendarText();
    return text;
}

void BM_LookUpInALargeFile(benchmark::State& state)
{
    fixture();
    auto source = std::make_shared<MemoryCalendarSource>();
    const std::string& text = largeCalendar();
    source->set("big.ics", text);
    daymark::World::current().setService<daymark::CalendarSource>(source);
    daymark::EKEventStore store;
    // The file is read at the first look-up; the ones timed find it kept.
    benchmark::DoNotOptimize(store.eventWithIdentifier("big.ics/big0"));
    int n = 0;
    for (auto _ : state) {
        auto event = store.eventWithIdentifier("big.ics/big" + std::to_string(n++ % 20000));
        benchmark::DoNotOptimize(event);
    }
    state.counters["megabytes"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_LookUpInALargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// A reader of outside files started on a file of one event and a file of
// one card: what each file costs before any of its reading.
void BM_ReaderOnATinyFile(benchmark::State& state)
{
    fixture();
    const bool cards = state.range(0) == 1;
    const std::string text = cards ? "BEGIN:VCARD\r\nVERSION:3.0\r\nN:张;三;;;\r\nTEL:123\r\nEND:VCARD\r\n"
                                   : "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:one\r\n"
                                     "DTSTART;TZID=Asia/Shanghai:20130105T090000\r\nSUMMARY:会议\r\nEND:VEVENT\r\n"
                                     "END:VCALENDAR\r\n";
    for (auto _ : state) {
        auto run = daymark::readApart(cards ? "vcard" : "ics", text, daymark::defaultReaderBounds());
        if (run.outcome != daymark::ReaderOutcome::Done || run.records.empty())
            state.SkipWithError("the reader did not read the file");
    }
}
BENCHMARK(BM_ReaderOnATinyFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

long peakKilobytesOf(const char* field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long value = 0;
    char line[256];
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, std::strlen(field)) == 0)
            value = std::strtol(line + std::strlen(field), nullptr, 10);
    }
    if (status)
        std::fclose(status);
    return value;
}

// A calendar of some 50 MB (100,000 events) read whole: the reader's CPU
// time and peak memory (counted from this process's children), and this
// program's peak memory once the events are read from what it handed
// back. Run alone (--benchmark_filter) for a peak that is this file's.
void BM_FiftyMegabyteCalendar(benchmark::State& state)
{
    fixture();
    auto source = std::make_shared<MemoryCalendarSource>();
    const std::string text = largeCalendarText(100000);
    for (auto _ : state) {
        source->set("fifty.ics", text);
        daymark::World::current().setService<daymark::CalendarSource>(source);
        rusage before {};
        ::getrusage(RUSAGE_CHILDREN, &before);
        daymark::EKEventStore store;
        // A query that waits for every file: January's events.
        auto events = store.eventsMatchingPredicate(store.predicateForEventsWithStartDate(
            NSDate::dateWithTimeIntervalSince1970(1356969600.0), NSDate::dateWithTimeIntervalSince1970(1359648000.0), {}));
        if (events.empty())
            state.SkipWithError("the calendar was not read");
        rusage after {};
        ::getrusage(RUSAGE_CHILDREN, &after);
        const auto seconds = [](const rusage& r) {
            return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        };
        state.counters["reader_cpu_s"] = seconds(after) - seconds(before);
        state.counters["reader_peak_mb"] = double(after.ru_maxrss) / 1024;
        source->set("fifty.ics", "");
    }
    state.counters["megabytes"] = double(text.size()) / 1e6;
    state.counters["program_peak_mb"] = double(peakKilobytesOf("VmHWM:")) / 1024;
}
BENCHMARK(BM_FiftyMegabyteCalendar)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();


// The first month read from a large calendar that just changed: its parse,
// its events read, and the month's occurrences. The floor parses the same
// text and expands the same rules over the same month with libical alone.
//
// Each side reads the month once untimed before it is timed. The read of
// a changed file happens in a program that has long run: the process's
// own caches (ICU's zones and calendars, libical's built-in zones) are
// warm, and only the file is new. Timed cold, a run's first iterations
// would also measure whichever case of this binary ran before it; each
// timed iteration still parses the whole file, in a store of its own.
void readFirstMonth(benchmark::State& state, const char* name, const std::string& text)
{
    fixture();
    auto source = std::make_shared<MemoryCalendarSource>();
    source->set(name, text);
    daymark::World::current().setService<daymark::CalendarSource>(source);
    const NSDate from = fixture().from;
    const NSDate to = fixture().to;
    const auto firstMonth = [&] {
        daymark::EKEventStore store;
        return store.eventsMatchingPredicate(store.predicateForEventsWithStartDate(from, to, {}));
    };
    benchmark::DoNotOptimize(firstMonth());
    std::size_t events = 0;
    for (auto _ : state) {
        auto list = firstMonth();
        events = list.size();
        benchmark::DoNotOptimize(list);
    }
    setPerEvent(state, events);
    state.counters["megabytes"] = static_cast<double>(text.size()) / 1e6;
}

void BM_FirstMonthOfALargeFile(benchmark::State& state)
{
    readFirstMonth(state, "big.ics", largeCalendar());
}
BENCHMARK(BM_FirstMonthOfALargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstMonthOfALargeFileFloor(benchmark::State& state)
{
    const std::vector<std::string> texts { largeCalendar() };
    benchmark::DoNotOptimize(libicalOccurrences(texts, fixture().from, fixture().to));
    std::size_t events = 0;
    for (auto _ : state)
        events = libicalOccurrences(texts, fixture().from, fixture().to);
    setPerEvent(state, events);
    state.counters["megabytes"] = static_cast<double>(texts.front().size()) / 1e6;
}
BENCHMARK(BM_FirstMonthOfALargeFileFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// A roster of some 4 MB: ten daily shifts over fifty years, each with
// 5,000 days left out (EXDATE) and 5,000 added (RDATE), one date a line as
// calendar programs export them.
std::string rosterText()
{
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//daymark//bench//ZH\r\nX-WR-CALNAME:排班\r\n";
    char line[96];
    auto dayStamp = [&](const char* name, int day, int hour) {
        const time_t t = 1356998400 + static_cast<time_t>(day) * 86400;  // 2013-01-01 UTC
        struct tm wall {};
        gmtime_r(&t, &wall);
        std::snprintf(line, sizeof line, "%s;TZID=Asia/Shanghai:%04d%02d%02dT%02d0000\r\n", name, wall.tm_year + 1900,
            wall.tm_mon + 1, wall.tm_mday, hour);
        return std::string(line);
    };
    for (int n = 0; n < 10; ++n) {
        const int hour = 6 + n;
        text += "BEGIN:VEVENT\r\nUID:roster-" + std::to_string(n) + "\r\nDTSTAMP:20121220T080000Z\r\nSUMMARY:值班"
            + std::to_string(n) + "\r\n" + dayStamp("DTSTART", 0, hour) + dayStamp("DTEND", 0, hour + 1)
            + "RRULE:FREQ=DAILY;UNTIL=20621220T000000Z\r\n";
        // Every third or fourth day, a different one for each series.
        for (int d = 0, k = 0; k < 5000; d += 3 + (d + n) % 2, ++k)
            text += dayStamp("EXDATE", d, hour);
        for (int d = 1, k = 0; k < 5000; d += 3 + (d + n) % 2, ++k)
            text += dayStamp("RDATE", d, hour + 12);
        text += "END:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

const std::string& roster()
{
    static const std::string text = rosterText();
    return text;
}

// The first month of the roster, as the month view reads it from a file
// that just changed (see readFirstMonth).
void BM_FirstMonthOfARoster(benchmark::State& state)
{
    readFirstMonth(state, "roster.ics", roster());
}
BENCHMARK(BM_FirstMonthOfARoster)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least a reader does for the roster's month with libical: parse the
// text, walk each rule to the month's end, and take from the dated lines
// only those of the month's days (compared as written, all in one zone),
// converting only those.
std::size_t libicalRosterOccurrences(const std::string& text, NSDate fromDate, NSDate toDate)
{
    icaltimezone* zone = icaltimezone_get_builtin_timezone("Asia/Shanghai");
    const time_t from = static_cast<time_t>(fromDate.timeIntervalSince1970());
    const time_t to = static_cast<time_t>(toDate.timeIntervalSince1970());
    const icaltimetype first = icaltime_from_timet_with_zone(from - 86400, 0, zone);
    const icaltimetype last = icaltime_from_timet_with_zone(to + 86400, 0, zone);
    auto key = [](const icaltimetype& t) { return (t.year * 16 + t.month) * 32 + t.day; };
    auto nearMonth = [&](const icaltimetype& t) { return key(t) >= key(first) && key(t) <= key(last); };
    std::vector<time_t> found;
    icalcomponent* root = icalparser_parse_string(text.c_str());
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        icaltimetype start = icalcomponent_get_dtstart(c);
        const time_t length = 3600;
        std::set<time_t> excluded;
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_EXDATE_PROPERTY)) {
            icaltimetype t = icalvalue_get_datetime(icalproperty_get_value(p));
            if (nearMonth(t))
                excluded.insert(icaltime_as_timet_with_zone(t, zone));
        }
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_RDATE_PROPERTY)) {
            icaltimetype t = icalproperty_get_rdate(p).time;
            if (!nearMonth(t))
                continue;
            const time_t s = icaltime_as_timet_with_zone(t, zone);
            if (s < to && s + length > from)
                found.push_back(s);
        }
        icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)), start);
        for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
            const time_t s = icaltime_as_timet_with_zone(t, zone);
            if (s >= to)
                break;
            if (s + length > from && !excluded.count(s))
                found.push_back(s);
        }
        icalrecur_iterator_free(it);
    }
    icalcomponent_free(root);
    benchmark::DoNotOptimize(found);
    return found.size();
}

void BM_FirstMonthOfARosterFloor(benchmark::State& state)
{
    benchmark::DoNotOptimize(libicalRosterOccurrences(roster(), fixture().from, fixture().to));
    std::size_t events = 0;
    for (auto _ : state)
        events = libicalRosterOccurrences(roster(), fixture().from, fixture().to);
    setPerEvent(state, events);
    state.counters["megabytes"] = static_cast<double>(roster().size()) / 1e6;
}
BENCHMARK(BM_FirstMonthOfARosterFloor)->Unit(benchmark::kMillisecond)->UseRealTime();


// A year of a user's series: weekly and daily ones, monthly on a day, and
// one in ten on a weekday's position in the month (which a schedule does
// not hold, so the check adds its other occurrences), at times spread
// over the day.
std::string importCalendarText()
{
    const char* const rules[] = { "FREQ=WEEKLY;COUNT=40", "FREQ=DAILY;INTERVAL=2;COUNT=60", "FREQ=MONTHLY;COUNT=12",
        "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=60", "FREQ=MONTHLY;BYDAY=2TU;COUNT=12" };
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//daymark//bench//ZH\r\n";
    for (int n = 0; n < 200; ++n) {
        const int rule = n % 10 == 9 ? 4 : n % 4;
        text += "BEGIN:VEVENT\r\nUID:i" + std::to_string(n) + "\r\nSUMMARY:系列 " + std::to_string(n)
            + "\r\nDTSTART;TZID=Asia/Shanghai:" + stamp(1, 8, 8 + n % 10) + "\r\nDURATION:PT1H\r\nRRULE:" + rules[rule]
            + "\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// The year's occurrences as the import screen reads them, in a store of
// their own with a calendar to import into.
struct ImportFixture {
    ImportFixture()
    {
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("year.ics", importCalendarText());
        daymark::World::current().setService<daymark::CalendarSource>(source);
        daymark::EKEventStore store;
        events = store.eventsMatchingPredicate(store.predicateForEventsWithStartDate(
            NSDate::dateWithTimeIntervalSince1970(1356969600.0), NSDate::dateWithTimeIntervalSince1970(1388505600.0), {}));
        std::set<std::string> seen;
        for (const auto& event : events) {
            if (seen.insert(event->eventIdentifier).second)
                firsts.push_back(event);
        }
        if (daymark::CalendarManager::defaultManager().listAllCalendars().empty()) {
            daymark::Calendar calendar;
            calendar.title = "bench";
            calendar.display = true;
            daymark::CalendarManager::defaultManager().createCalendar(calendar);
        }
    }

    daymark::bench::BenchHome home { nullptr, "-import" };
    std::vector<std::shared_ptr<daymark::EKEvent>> events;
    // Each series' first occurrence.
    std::vector<std::shared_ptr<daymark::EKEvent>> firsts;
};

ImportFixture& importFixture()
{
    static ImportFixture f;
    return f;
}

void setPerSeries(benchmark::State& state, std::size_t series)
{
    state.counters["series"] = static_cast<double>(series);
    state.counters["per_series"] = benchmark::Counter(static_cast<double>(series) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ImportWithSelfCheck(benchmark::State& state)
{
    ImportFixture& f = importFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(daymark::EKEventManager::importEKEvents(f.events));
    setPerSeries(state, f.firsts.size());
}
BENCHMARK(BM_ImportWithSelfCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportWithoutSelfCheck(benchmark::State& state)
{
    ImportFixture& f = importFixture();
    for (auto _ : state) {
        for (const auto& event : f.firsts)
            benchmark::DoNotOptimize(daymark::EKEventManager::importEKEvent(*event));
    }
    setPerSeries(state, f.firsts.size());
}
BENCHMARK(BM_ImportWithoutSelfCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

}

// A views' query of a month over daily series begun long ago, as the
// views ask once the file is read: its cost follows the month's
// occurrences (compare "per_event"), not the years since each series
// began. The floor does the least the job needs: the rules parsed before,
// libical's iterator of each set to the month and walked through it.
std::string dailySeriesText(int series, int year)
{
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//daymark//bench//ZH\r\n";
    for (int n = 0; n < series; ++n) {
        char start[32];
        std::snprintf(start, sizeof start, "%04d%02d%02dT%02d0000", year, 1 + n % 12, 1 + n % 28, 8 + n % 10);
        text += "BEGIN:VEVENT\r\nUID:daily" + std::to_string(n) + "\r\nSUMMARY:值班 " + std::to_string(n)
            + "\r\nDTSTART;TZID=Asia/Shanghai:" + start + "\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// A views' query of the month, timed over a file of `text` read before.
void monthOfAFileRead(benchmark::State& state, const std::string& text, std::size_t expected)
{
    fixture();
    auto source = std::make_shared<MemoryCalendarSource>();
    source->set("month.ics", text);
    daymark::World::current().setService<daymark::CalendarSource>(source);
    daymark::EKEventStore store;
    const auto month = [&](double patience) {
        auto predicate = store.predicateForEventsWithStartDate(fixture().from, fixture().to, {});
        predicate.patience = patience;
        return store.eventsMatchingPredicate(predicate);
    };
    // The file is read before the queries timed.
    benchmark::DoNotOptimize(month(-1));
    std::size_t events = 0;
    for (auto _ : state) {
        auto list = month(1);
        events = list.size();
        benchmark::DoNotOptimize(list);
    }
    if (events != expected)
        state.SkipWithError("the month does not hold every occurrence it has");
    setPerEvent(state, events);
}

void monthOfDailySeries(benchmark::State& state, int series, int year)
{
    monthOfAFileRead(state, dailySeriesText(series, year), std::size_t(series) * 31);
}

// The month the floors walk: its bounds, and its first day in `zone`;
// and what they find of it.
struct FloorMonth {
    explicit FloorMonth(icaltimezone* zone)
        : from(static_cast<time_t>(fixture().from.timeIntervalSince1970()))
        , to(static_cast<time_t>(fixture().to.timeIntervalSince1970()))
        , first(icaltime_from_timet_with_zone(from, 0, zone))
    {
    }
    time_t from;
    time_t to;
    icaltimetype first;
};

struct FloorOccurrence {
    const std::string* title;
    time_t start;
};

void monthOfDailySeriesFloor(benchmark::State& state, int series, int year)
{
    const std::string text = dailySeriesText(series, year);
    icalcomponent* root = icalparser_parse_string(text.c_str());
    icaltimezone* zone = icaltimezone_get_builtin_timezone("Asia/Shanghai");
    struct Series {
        icalrecurrencetype rule;
        icaltimetype start;
        std::string title;
    };
    std::vector<Series> all;
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        all.push_back({ icalproperty_get_rrule(icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)),
            icalcomponent_get_dtstart(c), icalcomponent_get_summary(c) });
    }
    const FloorMonth month(zone);
    const time_t from = month.from;
    const time_t to = month.to;
    const icaltimetype first = month.first;
    std::vector<FloorOccurrence> found;
    for (auto _ : state) {
        found.clear();
        for (const Series& one : all) {
            icalrecur_iterator* it = icalrecur_iterator_new(one.rule, one.start);
            // The month's first day at the series' time.
            icaltimetype at = one.start;
            at.year = first.year;
            at.month = first.month;
            at.day = first.day;
            icalrecur_iterator_set_start(it, at);
            for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
                const time_t s = icaltime_as_timet_with_zone(t, zone);
                if (s >= to)
                    break;
                if (s + 3600 > from)
                    found.push_back({ &one.title, s });
            }
            icalrecur_iterator_free(it);
        }
        benchmark::DoNotOptimize(found);
    }
    icalcomponent_free(root);
    if (found.size() != std::size_t(series) * 31)
        state.SkipWithError("the floor does not hold every series' days");
    setPerEvent(state, found.size());
}

void BM_MonthOfThreeHundredDailySeriesSince2000(benchmark::State& state)
{
    monthOfDailySeries(state, 300, 2000);
}
BENCHMARK(BM_MonthOfThreeHundredDailySeriesSince2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonthOfThreeHundredDailySeriesSince2000Floor(benchmark::State& state)
{
    monthOfDailySeriesFloor(state, 300, 2000);
}
BENCHMARK(BM_MonthOfThreeHundredDailySeriesSince2000Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonthOfAHundredDailySeriesSince1500(benchmark::State& state)
{
    monthOfDailySeries(state, 100, 1500);
}
BENCHMARK(BM_MonthOfAHundredDailySeriesSince1500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonthOfAHundredDailySeriesSince1500Floor(benchmark::State& state)
{
    monthOfDailySeriesFloor(state, 100, 1500);
}
BENCHMARK(BM_MonthOfAHundredDailySeriesSince1500Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// A month of a daily series changed from each of 20,000 days on (each
// change moves the following occurrences an hour and names them anew), as
// the views ask it of a file already read: its cost follows the month's
// occurrences, not the changes. The floor: the rule and the changes parsed
// before, libical's iterator set to the month, and each occurrence given
// the change that holds from it by a search of the changes in order.
constexpr int kSeriesChanges = 20000;

std::string changedSeriesText()
{
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//daymark//bench//ZH\r\n"
                       "BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:值班\r\nDTSTART;TZID=Asia/Shanghai:19600101T090000\r\n"
                       "DURATION:PT1H\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n";
    icaltimetype day = icaltime_null_time();
    day.year = 1960;
    day.month = 1;
    day.day = 1;
    day.is_date = 1;
    for (int k = 0; k < kSeriesChanges; ++k) {
        icaltime_adjust(&day, 1, 0, 0, 0);
        char lines[256];
        std::snprintf(lines, sizeof lines,
            "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Asia/Shanghai:%04d%02d%02dT090000\r\n"
            "DTSTART;TZID=Asia/Shanghai:%04d%02d%02dT%02d0000\r\n",
            day.year, day.month, day.day, day.year, day.month, day.day, k % 2 ? 10 : 8);
        text += "BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:值班 " + std::to_string(k) + "\r\n" + lines
            + "DURATION:PT1H\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

void BM_MonthOfTwentyThousandChangesOfASeries(benchmark::State& state)
{
    monthOfAFileRead(state, changedSeriesText(), 31);
}
BENCHMARK(BM_MonthOfTwentyThousandChangesOfASeries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonthOfTwentyThousandChangesOfASeriesFloor(benchmark::State& state)
{
    const std::string text = changedSeriesText();
    icalcomponent* root = icalparser_parse_string(text.c_str());
    icaltimezone* zone = icaltimezone_get_builtin_timezone("Asia/Shanghai");
    icalrecurrencetype rule {};
    icaltimetype start {};
    struct Change {
        time_t from;
        time_t shift;
        std::string title;
    };
    std::vector<Change> changes;
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        icalproperty* id = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
        if (!id) {
            rule = icalproperty_get_rrule(icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY));
            start = icalcomponent_get_dtstart(c);
            continue;
        }
        const time_t from = icaltime_as_timet_with_zone(icalproperty_get_recurrenceid(id), zone);
        changes.push_back(
            { from, icaltime_as_timet_with_zone(icalcomponent_get_dtstart(c), zone) - from, icalcomponent_get_summary(c) });
    }
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.from < b.from; });
    const FloorMonth month(zone);
    const time_t from = month.from;
    const time_t to = month.to;
    const icaltimetype first = month.first;
    std::vector<FloorOccurrence> found;
    for (auto _ : state) {
        found.clear();
        icalrecur_iterator* it = icalrecur_iterator_new(rule, start);
        // A day before the month, at the series' time: a change may move
        // an occurrence into it.
        icaltimetype at = start;
        at.year = first.year;
        at.month = first.month;
        at.day = first.day;
        icaltime_adjust(&at, -1, 0, 0, 0);
        icalrecur_iterator_set_start(it, at);
        for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
            const time_t slot = icaltime_as_timet_with_zone(t, zone);
            auto after = std::upper_bound(changes.begin(), changes.end(), slot,
                [](time_t s, const Change& c) { return s < c.from; });
            const Change* change = after == changes.begin() ? nullptr : &*(after - 1);
            const time_t s = slot + (change ? change->shift : 0);
            if (s >= to + 86400)
                break;
            if (s + 3600 > from && s < to)
                found.push_back({ change ? &change->title : nullptr, s });
        }
        icalrecur_iterator_free(it);
        benchmark::DoNotOptimize(found);
    }
    icalcomponent_free(root);
    if (found.size() != 31)
        state.SkipWithError("the floor does not hold the series' days");
    setPerEvent(state, found.size());
}
BENCHMARK(BM_MonthOfTwentyThousandChangesOfASeriesFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
