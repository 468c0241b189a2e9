/*
 * Times four small date jobs: breaking an instant into calendar fields, building a day's start
 * back from them, formatting a day, and a round trip through CFGregorianDate. Each benchmark first
 * sets up a DateWorld, which fixes the time zone to Shanghai, and then moves its instant on by
 * 86,400 seconds per iteration, so each pass gets a different day. A million iterations therefore
 * run some 2,700 years ahead.
 */
#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/World.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace daymark;

// The views and the expanders break a date down, build one back and format
// it once per day or per instance, each with a calendar made for the call.
class DateWorld {
public:
    DateWorld()
    {
        World::Settings settings;
        settings.home = (std::filesystem::temp_directory_path() / "daymark-bench-dates").string();
        settings.timeZone = "Asia/Shanghai";
        settings.clock = std::make_shared<VirtualClock>(1356055200.0);
        m_scoped = std::make_unique<ScopedWorld>(std::move(settings));
    }

private:
    std::unique_ptr<ScopedWorld> m_scoped;
};

constexpr unsigned dayUnits = NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit | NSHourCalendarUnit | NSMinuteCalendarUnit | NSWeekdayCalendarUnit;

void BM_CalendarComponents(benchmark::State& state)
{
    DateWorld world;
    double t = 1356055200.0;
    for (auto _ : state) {
        // Made inside the loop so that its construction counts in the time.
        NSCalendar calendar(NSGregorianCalendar);
        benchmark::DoNotOptimize(calendar.components(dayUnits, NSDate::dateWithTimeIntervalSince1970(t)));
        t += 86400;
    }
}
BENCHMARK(BM_CalendarComponents);

void BM_CalendarStartOfDay(benchmark::State& state)
{
    DateWorld world;
    double t = 1356055200.0;
    for (auto _ : state) {
        NSCalendar calendar(NSGregorianCalendar);
        // Only year, month and day are asked for, so the date built back is the day's start: 10:00
        // on 2012-12-21 gives 00:00.
        auto c = calendar.components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, NSDate::dateWithTimeIntervalSince1970(t));
        benchmark::DoNotOptimize(calendar.dateFromComponents(c));
        t += 86400;
    }
}
BENCHMARK(BM_CalendarStartOfDay);

void BM_FormatDay(benchmark::State& state)
{
    DateWorld world;
    double t = 1356055200.0;
    for (auto _ : state) {
        NSDateFormatter formatter;
        formatter.setDateFormat("yyyy-MM-dd");
        benchmark::DoNotOptimize(formatter.stringFromDate(NSDate::dateWithTimeIntervalSince1970(t)));
        t += 86400;
    }
}
BENCHMARK(BM_FormatDay);

void BM_GregorianDateRoundTrip(benchmark::State& state)
{
    DateWorld world;
    // Fetched after the world is set up, and once, so the look-up stays out of the timing.
    NSTimeZone zone = NSTimeZone::defaultTimeZone();
    // Counted from 2001-01-01 UTC, not 1970: adding 978307200 gives 1355976000, noon on 2012-12-20
    // in Shanghai.
    CFAbsoluteTime t = 377668800.0;
    for (auto _ : state) {
        CFGregorianDate date = CFAbsoluteTimeGetGregorianDate(t, zone);
        date.hour = 0;
        date.minute = 0;
        date.second = 0;
        benchmark::DoNotOptimize(CFGregorianDateGetAbsoluteTime(date, zone));
        t += 86400;
    }
}
BENCHMARK(BM_GregorianDateRoundTrip);

}
