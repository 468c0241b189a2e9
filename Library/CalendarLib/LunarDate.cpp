/*
 * Turns lunar month and day numbers into Chinese names and computes the sexagenary names of years,
 * months and days. The display methods check the range first and then pick characters from the
 * constant lists. The stem-branch methods each reduce a date to a running count, whose remainders
 * by 10 and 12 choose the stem and the branch. Year and month names share one pair of lists
 * starting at 甲子, while day names use a second pair rotated by one place, so a count made for one
 * pair gives a wrong name with the other.
 */
#include "Library/CalendarLib/LunarDate.h"

#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/SolarTerm.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace daymark {
namespace {

constexpr std::array<std::string_view, 11> kDayUnits { "日", "一", "二", "三", "四", "五", "六", "七", "八", "九",
    "十" };
constexpr std::array<std::string_view, 5> kDayTens { "初", "十", "廿", "卅", "\u3000" };
constexpr std::array<std::string_view, 12> kMonthNames { "正", "二", "三", "四", "五", "六", "七", "八", "九", "十",
    "十一", "腊" };
constexpr std::string_view kLeapMark = "闰";
constexpr std::array<std::string_view, 10> kStems { "甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸" };
constexpr std::array<std::string_view, 12> kBranches { "子", "丑", "寅", "卯", "辰", "巳", "午", "未", "申", "酉", "戌",
    "亥" };
// The day formula counts from 癸 and 亥, one before the usual start.
constexpr std::array<std::string_view, 10> kDayStems { "癸", "甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬" };
constexpr std::array<std::string_view, 12> kDayBranches { "亥", "子", "丑", "寅", "卯", "辰", "巳", "午", "未", "申",
    "酉", "戌" };

// Each key is month * 100 + day, so 815 is the 15th day of the 8th month.
constexpr std::array<std::pair<int, std::string_view>, 6> kHolidays { {
    { 101, "春节" },
    { 115, "元宵" },
    { 505, "端午" },
    { 707, "七夕" },
    { 815, "中秋" },
    { 909, "重阳" },
} };

// Counts before the 甲子 origin are negative; a floor modulo keeps the
// cycle running backwards instead of indexing before the lists.
constexpr std::size_t cycleIndex(std::int64_t count, std::int64_t length)
{
    // C++ remainders take the sign of the dividend: for count -1 and length 10, -1 % 10 is -1,
    // adding 10 gives 9, and the entry is 癸. The outer modulo brings non-negative remainders back
    // into range.
    return static_cast<std::size_t>(((count % length) + length) % length);
}

// Count 0 is 甲子. Both parts come from the same count, so the pair repeats after 60: count 160
// leaves 0 and 4, which is 甲辰.
std::string stemBranch(std::int64_t count)
{
    std::string name(kStems[cycleIndex(count, 10)]);
    name += kBranches[cycleIndex(count, 12)];
    return name;
}

}

std::string LunarDate::getLunarDayDisplay(int day)
{
    if (day < 1 || day > 30)
        return {};
    // Whole tens do not follow the tens-plus-unit pattern: the lists would give 廿日 for day 20
    // instead of 二十.
    switch (day) {
    case 10:
        return "初十";
    case 20:
        return "二十";
    case 30:
        return "三十";
    default:
        break;
    }
    // Day 21 splits into 2 and 1, giving 廿 and 一; day 5 splits into 0 and 5, giving 初五.
    std::string name(kDayTens[static_cast<std::size_t>(day / 10)]);
    name += kDayUnits[static_cast<std::size_t>(day % 10)];
    return name;
}

std::string LunarDate::getLunarMonthDisplay() const
{
    // The guard must come before the lookup below, since month - 1 would turn a
    // default-constructed month 0 into a huge index.
    if (month < 1 || month > 12)
        return {};
    std::string name = leap ? std::string(kLeapMark) : std::string();
    name += kMonthNames[static_cast<std::size_t>(month - 1)];
    return name;
}

std::string LunarDate::getLunarMonthDisplay(int month, bool isLeap)
{
    if (month < 1 || month > 12)
        return {};
    std::string name = isLeap ? std::string(kLeapMark) : std::string();
    name += kMonthNames[static_cast<std::size_t>(month - 1)];
    name += "月";
    return name;
}

std::string LunarDate::getLunarMonthDayString() const
{
    const std::string monthName = getLunarMonthDisplay();
    const std::string dayName = getLunarDayDisplay();
    // One invalid part empties the whole text, so a caller never gets a month without its day or a
    // lone 月.
    if (monthName.empty() || dayName.empty())
        return {};
    return monthName + "月" + dayName;
}

std::string LunarDate::getLunarHoliday() const
{
    const int code = month * 100 + day;
    for (const auto& [key, name] : kHolidays) {
        if (key == code)
            return std::string(name);
    }
    return {};
}

// Works on Gregorian years that start at 立春 rather than at the lunar new year, so the result can
// differ from the lunar year's own name in the days between the two.
std::string LunarDate::updateLunarYearData(NSDate date)
{
    const GregorianDay today = localDayOf(date);
    const GregorianDay springBegins { today.year, 2, SolarTerm::getDayForTerm(today.year, 2) };
    // 1864 is a 甲子 year, so it counts as 0. For 2024 the count is 160, or 甲辰; a date in January
    // 2024 drops to 159, or 癸卯.
    std::int64_t count = std::int64_t { today.year } - 1864;
    // Before the local day of 立春 the previous year's name still holds.
    if (today.dayNumber() < springBegins.dayNumber())
        --count;
    return stemBranch(count);
}

// Takes a Gregorian year, month and day. The name changes on the day of the month's first solar
// term, that day included.
std::string LunarDate::updateLunarMonthData(int year, int monthInfo, int dayInfo)
{
    // The offset aligns the count with 甲子. February 2024 gives 24288 + 2 - 22789 = 1501, 乙丑, until
    // the term is reached, then 1502, 丙寅.
    std::int64_t count = std::int64_t { year } * 12 + monthInfo - 22789;
    // Term numbers start at 0 with two to a month, so month 1 asks for term 0 and month 2 for term
    // 2, the same 立春 that the year name uses.
    if (dayInfo >= SolarTerm::getDayForTerm(year, 2 * monthInfo - 2))
        ++count;
    return stemBranch(count) + "月";
}

std::string LunarDate::updateLunarDayData(int year, int monthInfo, int dayInfo)
{
    std::int64_t y = year;
    std::int64_t m = monthInfo;
    // January and February count as months 13 and 14 of the previous year, which puts the leap day
    // at the end of the counted year. Adding 12 keeps the month's parity, which the branch needs
    // below.
    if (m == 1 || m == 2) {
        y -= 1;
        m += 12;
    }
    // Floor division keeps the century terms continuous before year 0.
    auto floorDiv = [](std::int64_t a, std::int64_t b) { return (a >= 0 ? a : a - b + 1) / b; };
    const std::int64_t century = floorDiv(y, 100);
    const std::int64_t inCentury = y - century * 100;
    const std::int64_t e = (3 * m + 3) / 5;
    // For 2024-01-01, y is 2023 and m is 13, so the sum is 1 + 115 + 5 + 5 + 8 = 134. The stem is
    // then 134 + 80 - 3 = 211, remainder 1, 甲; the branch is 134 + 160 + 7 = 301, remainder 1, 子.
    const std::int64_t common = dayInfo + 5 * inCentury + floorDiv(y, 400) + inCentury / 4 + e;
    const std::int64_t stem = common + 4 * century - 3;
    const std::int64_t branch = common + 8 * century + (m % 2 == 1 ? 7 : 1);
    std::string name(kDayStems[cycleIndex(stem, 10)]);
    name += kDayBranches[cycleIndex(branch, 12)];
    name += "日";
    return name;
}

}
