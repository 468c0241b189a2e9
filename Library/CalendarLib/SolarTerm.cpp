#include "Library/CalendarLib/SolarTerm.h"

#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/SolarTermExceptionUpdater.h"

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

// Where the approximation is a day off in 2000-2020: for the year and the
// pair of terms of one month, the day From becomes To.
struct Correction {
    int year;
    int firstTerm;
    int from;
    int to;
};

constexpr std::array<Correction, 34> kCorrections { {
    { 2000, 2, 4, 5 },
    { 2003, 2, 4, 5 },
    { 2004, 2, 4, 5 },
    { 2007, 2, 4, 5 },
    { 2008, 2, 4, 5 },
    { 2009, 2, 3, 4 },
    { 2010, 2, 5, 4 },
    { 2010, 14, 8, 7 },
    { 2011, 20, 22, 23 },
    { 2012, 0, 20, 21 },
    { 2012, 2, 4, 4 },
    { 2012, 8, 21, 20 },
    { 2012, 12, 6, 7 },
    { 2012, 22, 6, 7 },
    { 2013, 22, 21, 22 },
    { 2013, 12, 23, 22 },
    { 2013, 2, 3, 4 },
    { 2013, 2, 5, 4 },
    { 2014, 4, 5, 6 },
    { 2015, 2, 4, 5 },
    { 2015, 0, 5, 6 },
    { 2016, 22, 6, 7 },
    { 2016, 2, 5, 4 },
    { 2017, 22, 21, 22 },
    { 2017, 12, 23, 22 },
    { 2017, 2, 3, 4 },
    { 2018, 4, 20, 21 },
    { 2018, 2, 18, 19 },
    { 2019, 10, 22, 21 },
    { 2019, 2, 4, 5 },
    { 2020, 12, 7, 6 },
    { 2020, 14, 23, 22 },
    { 2020, 22, 6, 7 },
    { 2020, 2, 4, 5 },
} };

// The instant of the term by the approximation, in seconds since 1970.
double termInstant(int year, int term)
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

}

std::string SolarTerm::termName(int term)
{
    return isTerm(term) ? std::string(kTermNames[static_cast<std::size_t>(term)]) : std::string();
}

int SolarTerm::originalDayForYear(int year, int forTerm)
{
    if (!isTerm(forTerm))
        return 0;
    const double seconds = termInstant(year, forTerm);
    // Term days are days of China's calendar (UTC+8) wherever the device
    // is. The corrections were drawn up for those days too, so they are
    // matched against the UTC+8 day: matched against the device's own day
    // they would move terms to other days for a traveller (立春 2013 on
    // the 3rd east of China, 立春 2019 on the 4th in America).
    const auto days = static_cast<std::int64_t>(std::floor((seconds + 28800.0) / 86400.0));
    const int chinaDay = GregorianDay::fromDayNumber(days).day;
    const int pairStart = forTerm - forTerm % 2;
    for (const auto& row : kCorrections) {
        if (row.year == year && row.firstTerm == pairStart && row.from == chinaDay)
            return row.to;
    }
    return chinaDay;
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
