#include "Library/CalendarLib/SolarTerm.h"

#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/SolarTermExceptionUpdater.h"
#include "Library/CalendarLib/SolarTermMoments.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace daymark {
namespace {

constexpr std::array<std::string_view, 24> kTermNames { "小寒", "大寒", "立春", "雨水", "惊蛰", "春分", "清明", "谷雨",
    "立夏", "小满", "芒种", "夏至", "小暑", "大暑", "立秋", "处暑", "白露", "秋分", "寒露", "霜降", "立冬", "小雪",
    "大雪", "冬至" };

// Minutes from the first term of a year to each term, the published table.
constexpr std::array<int, 24> kTermMinutes { 0, 21208, 42467, 63836, 85337, 107014, 128867, 150921, 173149, 195551,
    218072, 240693, 263343, 285989, 308563, 331033, 353350, 375494, 397447, 419210, 440795, 462224, 483532, 504758 };

// Outside the years of the computed table: the published approximation, a
// mean year and a table of minutes, in seconds since 1970. It can be a day
// off; no year that the lunar calendar covers uses it.
double approximateInstant(int year, int term)
{
    double seconds = (year - 1900.0) * 31556925.9747 + kTermMinutes[static_cast<std::size_t>(term)] * 60.0;
    seconds += -2208579900.0;
    seconds += 1604.0;
    return seconds;
}

bool isTerm(int term)
{
    return static_cast<unsigned>(term) < 24u;
}

// 1900-01-01 00:00 UTC in seconds since 1970.
constexpr double kTableEpoch = -2208988800.0;

}

std::string SolarTerm::termName(int term)
{
    return isTerm(term) ? std::string(kTermNames[static_cast<std::size_t>(term)]) : std::string();
}

std::optional<NSDate> SolarTerm::termMoment(int year, int term)
{
    if (!isTerm(term) || year < SolarTermMoments::kFirstYear || year > SolarTermMoments::kLastYear)
        return std::nullopt;
    const auto index
        = static_cast<std::size_t>(year - SolarTermMoments::kFirstYear) * 24 + static_cast<std::size_t>(term);
    return NSDate::dateWithTimeIntervalSince1970(kTableEpoch + SolarTermMoments::kMinutes[index] * 60.0);
}

int SolarTerm::originalDayForYear(int year, int forTerm)
{
    if (!isTerm(forTerm))
        return 0;
    // Term days are days of China's calendar (UTC+8) wherever the device
    // is. The moments are whole minutes, so the day is exact. Nothing
    // corrects it further here: the corrections that the approximation
    // once needed for 2000-2020 would move exact days off.
    const auto moment = termMoment(year, forTerm);
    const double seconds = moment ? moment->timeIntervalSince1970() : approximateInstant(year, forTerm);
    const auto days = static_cast<std::int64_t>(std::floor((seconds + 28800.0) / 86400.0));
    return GregorianDay::fromDayNumber(days).day;
}

int SolarTerm::getDayForTerm(int year, int indexAtTermArray)
{
    if (!isTerm(indexAtTermArray))
        return 0;
    const int day = originalDayForYear(year, indexAtTermArray);
    return SolarTermExceptionUpdater::amendmentDayOfTerm(indexAtTermArray, year, day);
}

std::string SolarTerm::getSolarTerm(const GregorianDay& day)
{
    const int first = 2 * day.month - 2;
    if (day.day == getDayForTerm(day.year, first))
        return termName(first);
    if (day.day == getDayForTerm(day.year, first + 1))
        return termName(first + 1);
    return {};
}

std::string SolarTerm::getSolarTerm(NSDate date)
{
    return getSolarTerm(localDayOf(date));
}

}
