// Solar->lunar and lunar->solar conversions of the lunar calendar beside
// ICU's Chinese calendar doing the same work, in one run. The views convert
// once per drawn day and the lunar repeat rules once per occurrence.

#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/World.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <vector>

namespace {

using daymark::GregorianDay;
using daymark::LunarCalendar;
using daymark::LunarDate;
using daymark::NSDate;

// Length of each sample vector; the loops below wrap their index with it, so the three vectors
// must all hold this many entries.
constexpr std::size_t kSamples = 4096;

// Noon in Beijing of days spread over 1950-2049.
struct Samples {
    // Index i means the same day in all three vectors: as a civil day, as an instant and as a
    // lunar date.
    std::vector<GregorianDay> days;
    std::vector<NSDate> dates;
    std::vector<LunarDate> lunar;

    Samples()
    {
        // The days are spaced evenly by integer arithmetic. The span is 36524 days, so sample 1
        // lies 36524 / 4096 = 8 days after the first, and neighbours are 8 or 9 days apart. The
        // last sample, 4095, lands at offset 36515, which is 2049-12-22.
        const std::int64_t first = GregorianDay { 1950, 1, 1 }.dayNumber();
        const std::int64_t span = GregorianDay { 2049, 12, 31 }.dayNumber() - first;
        for (std::size_t i = 0; i < kSamples; ++i) {
            const GregorianDay day
                = GregorianDay::fromDayNumber(first + static_cast<std::int64_t>(i) * span / kSamples);
            days.push_back(day);
            // 04:00 UTC is 12:00 in Beijing. Noon leaves hours on both sides, so a summer-time
            // shift of one hour cannot move the instant into another civil day.
            dates.push_back(
                NSDate::dateWithTimeIntervalSince1970(static_cast<double>(day.dayNumber()) * 86400.0 + 4 * 3600.0));
            // The result is dereferenced unchecked, so the sampled years must stay within those
            // the lunar calendar can convert.
            lunar.push_back(*LunarCalendar::lunarDateOfDay(day));
        }
    }
};

// Built on the first call. The benchmarks call it ahead of their timed loops, which keeps the
// construction out of the measurements.
const Samples& samples()
{
    static const Samples made;
    return made;
}

// The device's zone of the benchmark's world.
daymark::World& world()
{
    // The lambda finishes the settings before the World is constructed from them; the zone set
    // here replaces whatever the environment gave.
    static daymark::World made([] {
        auto settings = daymark::World::settingsFromEnvironment();
        settings.timeZone = "Asia/Shanghai";
        return settings;
    }());
    // The comma expression turns the install into a static initialiser, so it runs once, on the
    // first call, with a pointer to an object that lives until the program exits.
    static const bool installed = (daymark::World::install(&made), true);
    (void)installed;
    return made;
}

// Gives null if ICU reports a failure, which callers must check. ICU adopts the time zone passed
// in, so it is not deleted here.
std::unique_ptr<icu::Calendar> chineseCalendar()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone("Asia/Shanghai"), icu::Locale("zh_CN@calendar=chinese"), status));
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

void BM_SolarToLunar_Daymark(benchmark::State& state)
{
    world();
    const LunarCalendar& calendar = LunarCalendar::defaultLunarCalendarInstance();
    const auto& dates = samples().dates;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calendar.calcLunarDate(dates[i]));
        i = (i + 1) % kSamples;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SolarToLunar_Daymark);

// Starts from civil days instead of instants, so no time zone is involved and world() is not
// needed.
void BM_SolarToLunar_DaymarkDays(benchmark::State& state)
{
    const auto& days = samples().days;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LunarCalendar::lunarDateOfDay(days[i]));
        i = (i + 1) % kSamples;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SolarToLunar_DaymarkDays);

void BM_SolarToLunar_IcuChinese(benchmark::State& state)
{
    auto calendar = chineseCalendar();
    if (!calendar) {
        state.SkipWithError("no Chinese calendar in ICU");
        return;
    }
    const auto& dates = samples().dates;
    std::size_t i = 0;
    for (auto _ : state) {
        // Fresh for each pass: ICU functions return early when handed a failed status, so an old
        // error would turn the later conversions into no-ops.
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(dates[i].timeIntervalSince1970() * 1000.0, status);
        LunarDate lunar;
        // The first get() after setTime() computes the fields; the others read them. The offset
        // brings ICU's year to the one LunarDate uses, 4650 becoming 2013, and ICU's months count
        // from 0.
        lunar.year = calendar->get(UCAL_EXTENDED_YEAR, status) - 2637;
        lunar.month = calendar->get(UCAL_MONTH, status) + 1;
        lunar.leap = calendar->get(UCAL_IS_LEAP_MONTH, status) != 0;
        lunar.day = calendar->get(UCAL_DATE, status);
        benchmark::DoNotOptimize(lunar);
        i = (i + 1) % kSamples;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SolarToLunar_IcuChinese);

// Each iteration converts one date, so the items per second are conversions per second.
void BM_LunarToSolar_Daymark(benchmark::State& state)
{
    world();
    const LunarCalendar& calendar = LunarCalendar::defaultLunarCalendarInstance();
    const auto& lunar = samples().lunar;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calendar.calcSolarDate(lunar[i]));
        i = (i + 1) % kSamples;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LunarToSolar_Daymark);

void BM_LunarToSolar_DaymarkDays(benchmark::State& state)
{
    const auto& lunar = samples().lunar;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LunarCalendar::solarDayOfLunarDate(lunar[i]));
        i = (i + 1) % kSamples;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LunarToSolar_DaymarkDays);

void BM_LunarToSolar_IcuChinese(benchmark::State& state)
{
    auto calendar = chineseCalendar();
    if (!calendar) {
        state.SkipWithError("no Chinese calendar in ICU");
        return;
    }
    const auto& lunar = samples().lunar;
    std::size_t i = 0;
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        const LunarDate& date = lunar[i];
        // Drops the fields and time left by the previous date, which could otherwise take part in
        // resolving this one.
        calendar->clear();
        // The reverse of the mapping in the solar to lunar benchmark: 2013 becomes 4650 and month
        // 1 becomes 0. A leap month has the number of the month it repeats, so only the flag tells
        // them apart.
        calendar->set(UCAL_EXTENDED_YEAR, date.year + 2637);
        calendar->set(UCAL_MONTH, date.month - 1);
        calendar->set(UCAL_IS_LEAP_MONTH, date.leap ? 1 : 0);
        calendar->set(UCAL_DATE, date.day);
        // set() merely records fields; getTime() is what makes ICU do the conversion.
        benchmark::DoNotOptimize(calendar->getTime(status));
        i = (i + 1) % kSamples;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LunarToSolar_IcuChinese);

}
