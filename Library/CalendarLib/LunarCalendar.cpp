#include "Library/CalendarLib/LunarCalendar.h"

#include "Library/CalendarLib/LocalDay.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/kits/LocalNotifications.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace daymark {
namespace {

// The widely published table of lunar years 1900-2049, one word a year:
// bits 0-3 the month followed by a leap month (0 for none), bits 4-15 one
// bit per regular month, month 1 in bit 15, set for 30 days and clear for
// 29, bit 16 set when the leap month has 30 days. Two entries differ
// from the common copies of the table, which are wrong there by the rules
// of GB/T 33661-2017 (a month begins on the UTC+8 day of its new moon; the
// leap month is the first month of a thirteen-month year without a
// principal term): 1933's leap fifth month has 30 days and its sixth 29
// (the new moon of 1933-07-23 fell at 00:03), and 2033's leap month
// follows the eleventh month, not the seventh. Every day of the table is
// checked against ICU's Chinese calendar and, where ICU's coarser
// astronomy puts a new moon or a principal term on the other side of
// midnight, against an astronomical computation (tests/CalendarLib).
constexpr std::array<std::uint32_t, 150> kLunarInfo {
    0x04bd8, 0x04ae0, 0x0a570, 0x054d5, 0x0d260, 0x0d950, 0x16554, 0x056a0, 0x09ad0, 0x055d2, // 1900
    0x04ae0, 0x0a5b6, 0x0a4d0, 0x0d250, 0x1d255, 0x0b540, 0x0d6a0, 0x0ada2, 0x095b0, 0x14977, // 1910
    0x04970, 0x0a4b0, 0x0b4b5, 0x06a50, 0x06d40, 0x1ab54, 0x02b60, 0x09570, 0x052f2, 0x04970, // 1920
    0x06566, 0x0d4a0, 0x0ea50, 0x16a95, 0x05ad0, 0x02b60, 0x186e3, 0x092e0, 0x1c8d7, 0x0c950, // 1930
    0x0d4a0, 0x1d8a6, 0x0b550, 0x056a0, 0x1a5b4, 0x025d0, 0x092d0, 0x0d2b2, 0x0a950, 0x0b557, // 1940
    0x06ca0, 0x0b550, 0x15355, 0x04da0, 0x0a5b0, 0x14573, 0x052b0, 0x0a9a8, 0x0e950, 0x06aa0, // 1950
    0x0aea6, 0x0ab50, 0x04b60, 0x0aae4, 0x0a570, 0x05260, 0x0f263, 0x0d950, 0x05b57, 0x056a0, // 1960
    0x096d0, 0x04dd5, 0x04ad0, 0x0a4d0, 0x0d4d4, 0x0d250, 0x0d558, 0x0b540, 0x0b6a0, 0x195a6, // 1970
    0x095b0, 0x049b0, 0x0a974, 0x0a4b0, 0x0b27a, 0x06a50, 0x06d40, 0x0af46, 0x0ab60, 0x09570, // 1980
    0x04af5, 0x04970, 0x064b0, 0x074a3, 0x0ea50, 0x06b58, 0x05ac0, 0x0ab60, 0x096d5, 0x092e0, // 1990
    0x0c960, 0x0d954, 0x0d4a0, 0x0da50, 0x07552, 0x056a0, 0x0abb7, 0x025d0, 0x092d0, 0x0cab5, // 2000
    0x0a950, 0x0b4a0, 0x0baa4, 0x0ad50, 0x055d9, 0x04ba0, 0x0a5b0, 0x15176, 0x052b0, 0x0a930, // 2010
    0x07954, 0x06aa0, 0x0ad50, 0x05b52, 0x04b60, 0x0a6e6, 0x0a4e0, 0x0d260, 0x0ea65, 0x0d530, // 2020
    0x05aa0, 0x076a3, 0x096d0, 0x04afb, 0x04ad0, 0x0a4d0, 0x1d0b6, 0x0d250, 0x0d520, 0x0dd45, // 2030
    0x0b5a0, 0x056d0, 0x055b2, 0x049b0, 0x0a577, 0x0a4b0, 0x0aa50, 0x1b255, 0x06d20, 0x0ada0, // 2040
};

constexpr bool inTable(int year)
{
    return year >= LunarCalendar::kFirstYear && year <= LunarCalendar::kLastYear;
}
constexpr std::uint32_t info(int year)
{
    return kLunarInfo[static_cast<std::size_t>(year - LunarCalendar::kFirstYear)];
}

constexpr int regularMonthLength(std::uint32_t word, int month)
{
    return (word & (0x10000u >> month)) ? 30 : 29;
}
constexpr int leapMonthLength(std::uint32_t word)
{
    return (word & 0xf) ? ((word & 0x10000) ? 30 : 29) : 0;
}
constexpr int yearLength(std::uint32_t word)
{
    return 348 + std::popcount(word & 0xfff0u) + leapMonthLength(word);
}

// Day of lunar new year of each table year, counted from 1900-01-31; the
// last entry is the day after the table ends.
constexpr std::array<std::int64_t, 151> kYearStarts = [] {
    std::array<std::int64_t, 151> starts {};
    for (std::size_t i = 0; i < kLunarInfo.size(); ++i)
        starts[i + 1] = starts[i] + yearLength(kLunarInfo[i]);
    return starts;
}();

constexpr std::int64_t kEpoch = GregorianDay { 1900, 1, 31 }.dayNumber();

// The lunar month k months after the given one, leap months counted.
LunarDate lunarMonthsLater(LunarDate date, int k)
{
    for (int step = 0; step < k; ++step) {
        if (!date.leap && LunarCalendar::leapMonthOfYear(date.year) == date.month) {
            date.leap = true;
            continue;
        }
        date.leap = false;
        if (++date.month > 12) {
            date.month = 1;
            ++date.year;
        }
    }
    return date;
}

// A repeating notification in the lunar calendar: the same lunar day k
// years (a leap month's day comes back in the leap month where the year
// has one, else in its regular month) or k months on, at the same time of
// day in the zone; none when that month is too short for the day or lies
// outside the table.
std::optional<NSDate> lunarRepetition(NSDate fire, unsigned unit, int k, const NSTimeZone& zone)
{
    NSCalendar calendar(NSGregorianCalendar, zone);
    const unsigned units = NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit | NSHourCalendarUnit
        | NSMinuteCalendarUnit | NSSecondCalendarUnit;
    NSDateComponents parts = calendar.components(units, fire);
    const auto from = LunarCalendar::lunarDateOfDay(GregorianDay { parts.year, parts.month, parts.day });
    if (!from || k < 1 || k > 12 * (LunarCalendar::kLastYear - LunarCalendar::kFirstYear + 1))
        return std::nullopt;
    LunarDate target = *from;
    if (unit == NSYearCalendarUnit) {
        target.year += k;
        target.leap = from->leap && LunarCalendar::leapMonthOfYear(target.year) == from->month;
    } else if (unit == NSMonthCalendarUnit) {
        target = lunarMonthsLater(*from, k);
    } else {
        return std::nullopt;
    }
    const auto day = LunarCalendar::solarDayOfLunarDate(target);
    if (!day)
        return std::nullopt;
    parts.year = day->year;
    parts.month = day->month;
    parts.day = day->day;
    return calendar.dateFromComponents(parts);
}

// Installed when the program is loaded, before any notification fires.
[[maybe_unused]] const bool kLunarRepeatsInstalled = [] {
    setRepeatCalendarRule(NSChineseCalendar, lunarRepetition);
    return true;
}();

}

LunarCalendar& LunarCalendar::defaultLunarCalendarInstance()
{
    static LunarCalendar instance;
    return instance;
}

int LunarCalendar::leapMonthOfYear(int year)
{
    return inTable(year) ? static_cast<int>(info(year) & 0xf) : 0;
}

int LunarCalendar::daysInLunarMonth(int year, int monthInfo)
{
    if (!inTable(year) || monthInfo < 1 || monthInfo > 12)
        return 0;
    return regularMonthLength(info(year), monthInfo);
}

int LunarCalendar::daysInLunarMonth(int year, int monthInfo, bool isLeap)
{
    if (!isLeap)
        return daysInLunarMonth(year, monthInfo);
    if (!inTable(year) || monthInfo < 1 || leapMonthOfYear(year) != monthInfo)
        return 0;
    return leapMonthLength(info(year));
}

int LunarCalendar::daysInLunarYear(int year)
{
    return inTable(year) ? yearLength(info(year)) : 0;
}

int LunarCalendar::daysInLeapMonth(int year)
{
    return inTable(year) ? leapMonthLength(info(year)) : 0;
}

std::optional<LunarDate> LunarCalendar::lunarDateOfDay(const GregorianDay& day)
{
    std::int64_t offset = day.dayNumber() - kEpoch;
    if (offset < 0 || offset >= kYearStarts.back())
        return std::nullopt;
    const auto next = std::upper_bound(kYearStarts.begin(), kYearStarts.end(), offset);
    const auto index = static_cast<int>(next - kYearStarts.begin()) - 1;
    offset -= kYearStarts[static_cast<std::size_t>(index)];
    const int year = kFirstYear + index;
    const std::uint32_t word = info(year);
    const int leapMonth = static_cast<int>(word & 0xf);
    for (int month = 1; month <= 12; ++month) {
        const int length = regularMonthLength(word, month);
        if (offset < length)
            return LunarDate { year, month, static_cast<int>(offset) + 1, false };
        offset -= length;
        if (month == leapMonth) {
            const int leapLength = leapMonthLength(word);
            if (offset < leapLength)
                return LunarDate { year, month, static_cast<int>(offset) + 1, true };
            offset -= leapLength;
        }
    }
    // The year lengths above are the sums of these months, so every offset
    // inside the year has found its month.
    return std::nullopt;
}

std::optional<GregorianDay> LunarCalendar::solarDayOfLunarDate(const LunarDate& lunar, Fallback fallback)
{
    if (!inTable(lunar.year) || lunar.month < 1 || lunar.month > 12 || lunar.day < 1 || lunar.day > 30)
        return std::nullopt;
    const std::uint32_t word = info(lunar.year);
    const int leapMonth = static_cast<int>(word & 0xf);
    bool leap = lunar.leap;
    if (leap && leapMonth != lunar.month) {
        // Counting the month twice would land in the month after it.
        if (fallback == Fallback::None)
            return std::nullopt;
        leap = false;
    }
    const int length = leap ? leapMonthLength(word) : regularMonthLength(word, lunar.month);
    int day = lunar.day;
    if (day > length) {
        // Day 30 of a 29-day month would be the next month's first day.
        if (fallback == Fallback::None)
            return std::nullopt;
        day = length;
    }
    std::int64_t offset = kYearStarts[static_cast<std::size_t>(lunar.year - kFirstYear)];
    for (int month = 1; month < lunar.month; ++month) {
        if (month == leapMonth)
            offset += leapMonthLength(word);
        offset += regularMonthLength(word, month);
    }
    // A leap month follows its regular month.
    if (leap)
        offset += regularMonthLength(word, lunar.month);
    offset += day - 1;
    return GregorianDay::fromDayNumber(kEpoch + offset);
}

std::optional<LunarDate> LunarCalendar::calcLunarDate(NSDate date) const
{
    return lunarDateOfDay(localDayOf(date));
}

std::optional<NSDate> LunarCalendar::calcSolarDate(const LunarDate& lunar, Fallback fallback) const
{
    const auto day = solarDayOfLunarDate(lunar, fallback);
    if (!day)
        return std::nullopt;
    return startOfLocalDay(*day);
}

}
