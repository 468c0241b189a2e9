// The device calendars as the month view reads them: one month's events of
// twenty visible calendars holding two thousand events, a quarter of them
// repeating (daily, weekly, monthly, yearly), through
// LocalCalendarManager::loadEventsFrom; beside it the floor, libical
// parsing the same iCalendar texts and expanding the same rules over the
// same month. Compare the two "per_event" counters. Beside them, looking
// up single events of a 7 MB calendar, as the views do for a tapped event:
// the file is parsed once and kept until its text changes.

#include "Library/CalendarLib/DateHelpers.h"
#include "accounts/LocalCalendarManager.h"
#include "bench/BenchHome.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKit.h"

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

void BM_LoadEventsOfAMonth(benchmark::State& state)
{
    Fixture& f = fixture();
    std::size_t events = 0;
    for (auto _ : state) {
        auto list = f.manager->loadEventsFrom(f.from, f.to);
        events = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["events"] = static_cast<double>(events);
    state.counters["per_event"] = benchmark::Counter(
        static_cast<double>(events) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadEventsOfAMonth)->Unit(benchmark::kMillisecond)->UseRealTime();

// What any reader of these texts has to do: parse each, and for every
// event find the occurrences that overlap the month.
void BM_LibicalFloor(benchmark::State& state)
{
    Fixture& f = fixture();
    icaltimezone* zone = icaltimezone_get_builtin_timezone("Asia/Shanghai");
    const time_t from = static_cast<time_t>(f.from.timeIntervalSince1970());
    const time_t to = static_cast<time_t>(f.to.timeIntervalSince1970());
    struct Occurrence {
        std::string title;
        time_t start;
        time_t end;
    };
    std::size_t events = 0;
    for (auto _ : state) {
        std::vector<Occurrence> found;
        for (const auto& text : f.texts) {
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
        events = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["events"] = static_cast<double>(events);
    state.counters["per_event"] = benchmark::Counter(
        static_cast<double>(events) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LibicalFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// A calendar of 20,000 events with long notes, about 7 MB.
std::string largeCalendarText()
{
    const std::string notes(300, 'n');
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//daymark//bench//ZH\r\n";
    for (int n = 0; n < 20000; ++n) {
        text += "BEGIN:VEVENT\r\nUID:big" + std::to_string(n) + "\r\nSUMMARY:事件 " + std::to_string(n)
            + "\r\nDESCRIPTION:" + notes + "\r\nDTSTART;TZID=Asia/Shanghai:" + stamp(1 + n % 12, 1 + n % 28, 8 + n % 10)
            + "\r\nDURATION:PT1H\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

void BM_LookUpInALargeFile(benchmark::State& state)
{
    fixture();
    auto source = std::make_shared<MemoryCalendarSource>();
    const std::string text = largeCalendarText();
    source->set("big.ics", text);
    daymark::World::current().setService<daymark::CalendarSource>(source);
    daymark::EKEventStore store;
    int n = 0;
    for (auto _ : state) {
        auto event = store.eventWithIdentifier("big.ics/big" + std::to_string(n++ % 20000));
        benchmark::DoNotOptimize(event);
    }
    state.counters["megabytes"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_LookUpInALargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}
