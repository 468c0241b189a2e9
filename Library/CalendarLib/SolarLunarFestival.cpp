/*
 * Picks the one text that a calendar day shows besides its number, and whether to highlight it.
 * getLunarDisplay tries the sources in a fixed order and stops at the first that gives a name:
 * Gregorian festival, lunar festival, solar term. Those are highlighted; failing them, the plain
 * lunar month or day is returned without highlight. The festival lookups hold no state and report
 * "no festival" as an empty string, which is what moves the search on to the next source.
 */
#include "Library/CalendarLib/SolarLunarFestival.h"

#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/SolarTerm.h"
#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/Value.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace daymark {
namespace {

// Keys are month * 100 + day, so 1001 is 1 October.
constexpr std::array<std::pair<int, std::string_view>, 15> kSolarFestivals { {
    { 101, "元旦" },
    { 214, "情人" },
    { 308, "妇女" },
    { 312, "植树" },
    { 401, "愚人" },
    { 501, "劳动" },
    { 504, "青年" },
    { 601, "儿童" },
    { 701, "建党" },
    { 801, "建军" },
    { 910, "教师" },
    { 1001, "国庆" },
    { 1111, "光棍" },
    { 1224, "平安" },
    { 1225, "圣诞" },
} };

constexpr std::array<std::pair<int, std::string_view>, 9> kLunarFestivals { {
    { 101, "春节" },
    { 115, "元宵" },
    { 505, "端午" },
    { 707, "七夕" },
    { 815, "中秋" },
    { 909, "重阳" },
    { 1208, "腊八" },
    { 1223, "小年" },
    { 1230, "除夕" },
} };

// The first entry with the key wins, so a second entry with the same key would never be found.
template <std::size_t N> std::string lookUp(const std::array<std::pair<int, std::string_view>, N>& table, int key)
{
    for (const auto& [code, name] : table) {
        if (code == key)
            return std::string(name);
    }
    return {};
}

// The platform marks a second that was never computed with the largest
// 32-bit integer; such a second adds nothing.
constexpr double kSecondNotSet = 2147483647.0;

Value label(std::string name, bool highlighted)
{
    ValueDictionary label;
    label["name"] = Value(std::move(name));
    label["shouldHighlight"] = Value(highlighted ? 1 : 0);
    return Value(std::move(label));
}

}

GregorianDay SolarLunarFestival::dayOfRecord(const CFGregorianDate& date)
{
    std::int64_t seconds = std::int64_t { date.hour } * 3600 + std::int64_t { date.minute } * 60;
    // Fractions are dropped toward zero, and the bounds keep the cast within 64 bits; NaN and
    // infinity add nothing.
    if (std::isfinite(date.second) && std::trunc(date.second) < kSecondNotSet && std::fabs(date.second) < 1e12)
        seconds += static_cast<std::int64_t>(std::trunc(date.second));
    // Division rounds toward zero, so negative totals are lowered first to get the floor: -1
    // second gives -86400 / 86400 = -1, the day before, while 86400 seconds give +1.
    const std::int64_t shift = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    return GregorianDay::fromDayNumber(GregorianDay { date.year, date.month, date.day }.dayNumber() + shift);
}

std::string SolarLunarFestival::getSolarFestival(const GregorianDay& day)
{
    std::string name = lookUp(kSolarFestivals, day.month * 100 + day.day);
    if (!name.empty())
        return name;
    const bool sunday = day.weekdayWithMondayFirst() == 7;
    // The first Sunday falls on 1 to 7, so the third falls on 15 to 21; the second, used for May
    // below, falls on 8 to 14.
    if (day.month == 6 && sunday && day.day >= 15 && day.day <= 21)
        return "父亲";
    if (day.month == 5 && sunday && day.day >= 8 && day.day <= 14)
        return "母亲";
    return {};
}

std::string SolarLunarFestival::getSolarFestival(const CFGregorianDate& date)
{
    return getSolarFestival(GregorianDay { date.year, date.month, date.day });
}

std::string SolarLunarFestival::getLunarFestival(const LunarDate& date)
{
    std::string name = lookUp(kLunarFestivals, date.month * 100 + date.day);
    if (!name.empty())
        return name;
    // New year's eve is the last day of the twelfth month, which may be 29.
    if (date.month == 12 && date.day == 29 && LunarCalendar().daysInLunarMonth(date.year, 12) == 29)
        return "除夕";
    return {};
}

int SolarLunarFestival::getWeekday(const CFGregorianDate& date)
{
    return GregorianDay { date.year, date.month, date.day }.weekdayWithMondayFirst();
}

Value LunarCalendar::getLunarDisplay(const CFGregorianDate& date)
{
    const GregorianDay day = SolarLunarFestival::dayOfRecord(date);
    std::string name = SolarLunarFestival::getSolarFestival(date);
    if (!name.empty())
        return label(std::move(name), true);
    const auto lunar = defaultLunarCalendarInstance().lunarDateOfDay(day);
    // A day outside the lunar table skips only this lookup; the solar term is still tried.
    if (lunar) {
        name = SolarLunarFestival::getLunarFestival(*lunar);
        if (!name.empty())
            return label(std::move(name), true);
    }
    name = SolarTerm::getSolarTerm(day);
    if (!name.empty())
        return label(std::move(name), true);
    // Outside the lunar table there is no lunar day to show.
    if (!lunar)
        return label({}, false);
    // The first day of a lunar month shows the month's name instead of the day's.
    if (lunar->day == 1)
        return label(lunar->getLunarMonthDisplay() + "月", false);
    return label(lunar->getLunarDayDisplay(), false);
}

}
