/*
 * Derives everything shown about a birthday from one stored birth date: its date in a given year,
 * its next occurrence, its display text and its age text. The kind of birthday decides whether
 * that date is read as a Gregorian or a lunar one. The search for the next birthday walks forward
 * year by year through the per-year methods and relies on them to answer none for a year without
 * that day. The two age helpers read the birth date unchecked, so getAgeDisplay tests for it
 * before calling them.
 */
#include "Library/CalendarLib/PluginRecords.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/foundation/Text.h"

#include <utility>

namespace daymark {

namespace {

// Seven years always hold a leap year except across a skipped century
// year; a 29 February birth looks no further.
constexpr std::int32_t kLeapYearSearch = 7;

NSDate today()
{
    return getDatePart(NSDate::date());
}

std::optional<LunarDate> lunarDateOf(NSDate date)
{
    return LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(date);
}

std::string ageText(std::int32_t years)
{
    return formatString("%d岁生日", years);
}

}

bool BirthdayBase::isSorlarLeapYear(std::int32_t year)
{
    // 2024 and 2000 are leap years, 1900 is not: a century year counts only when 400 divides it.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::optional<NSDate> BirthdayBase::calculateSorlarBirthdayOfYear(std::int32_t year) const
{
    if (!birthdayDateTime)
        return std::nullopt;
    DateInformation birth = dateInformation(*birthdayDateTime);
    // A 29 February birth has no date in a common year, rather than 28 February or 1 March; the
    // next-birthday search depends on this none.
    if (birth.month == 2 && birth.day == 29 && !isSorlarLeapYear(year))
        return std::nullopt;
    NSDateComponents day;
    day.year = year;
    day.month = birth.month;
    day.day = birth.day;
    return NSCalendar::currentCalendar().dateFromComponents(day);
}

std::optional<NSDate> BirthdayBase::lunarBirthdayOfYear(std::int32_t year, bool inLeapMonth) const
{
    if (!birthdayDateTime)
        return std::nullopt;
    auto birth = lunarDateOf(*birthdayDateTime);
    if (!birth)
        return std::nullopt;
    // The birth's own leap flag plays no part: the caller chooses the month, and a leap month
    // counts only in years whose leap month has the birth month's number.
    if (inLeapMonth && LunarCalendar::leapMonthOfYear(year) != birth->month)
        return std::nullopt;
    // A lunar month has 29 or 30 days, so a birth on the 30th has no birthday in a year where that
    // month is short.
    if (LunarCalendar::daysInLunarMonth(year, birth->month, inLeapMonth) < birth->day)
        return std::nullopt;
    return LunarCalendar::defaultLunarCalendarInstance().calcSolarDate(
        LunarDate { year, birth->month, birth->day, inLeapMonth });
}

std::optional<NSDate> BirthdayBase::calculateLunarBirthdayOfYear(std::int32_t year) const
{
    return lunarBirthdayOfYear(year, false);
}

std::optional<NSDate> BirthdayBase::calculateLunarLeapBirthdayOfYear(std::int32_t year) const
{
    return lunarBirthdayOfYear(year, true);
}

std::optional<NSDate> BirthdayBase::calculateNextBirthday() const
{
    return calculateNextBirthdayFrom(today());
}

std::optional<NSDate> BirthdayBase::calculateNextBirthdayFrom(NSDate day) const
{
    // Cutting the time off lets a birthday that falls on the given day itself count as the next
    // one.
    NSDate now = getDatePart(day);
    auto notBefore = [now](const std::optional<NSDate>& candidate) { return candidate && *candidate >= now; };
    if (isSolar()) {
        std::int32_t year = dateInformation(now).year;
        for (std::int32_t next = year; next <= year + 1; ++next) {
            // For a birth on 10 March asked from 5 May 2023, the 2023 date has passed and the 2024
            // one is returned.
            if (auto candidate = calculateSorlarBirthdayOfYear(next); notBefore(candidate))
                return candidate;
        }
        // Only a 29 February birth gets here.
        for (std::int32_t next = year + 2; next <= year + kLeapYearSearch; ++next) {
            // Asked from 1 March 2024, a 29 February birth skips 2026 and 2027 here and gets 2028.
            if (isSorlarLeapYear(next))
                return calculateSorlarBirthdayOfYear(next);
        }
        // Asked from 1 March 2096, the search ends at 2103, one year short of 2104, and gives
        // none.
        return std::nullopt;
    }
    auto lunarToday = lunarDateOf(now);
    if (!lunarToday)
        return std::nullopt;
    // Counting starts from the lunar year, which in January is usually still the previous one, so
    // a birthday late in that lunar year is not missed.
    for (std::int32_t year = lunarToday->year; year <= LunarCalendar::kLastYear; ++year) {
        if (auto candidate = calculateLunarBirthdayOfYear(year); notBefore(candidate))
            return candidate;
        // A leap month follows the regular month of the same number, so trying it second keeps the
        // candidates in date order. In 2020, which had a leap fourth month, a fourth-month
        // birthday can come twice.
        if (auto candidate = calculateLunarLeapBirthdayOfYear(year); notBefore(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Both getters go through this, so month and day are read in the same calendar; they turn none
// into 0, which is no real month or day.
std::optional<std::pair<std::int32_t, std::int32_t>> BirthdayBase::storedMonthDay() const
{
    if (!birthdayDateTime)
        return std::nullopt;
    if (isSolar()) {
        DateInformation birth = dateInformation(*birthdayDateTime);
        return std::pair { birth.month, birth.day };
    }
    auto lunar = lunarDateOf(*birthdayDateTime);
    if (!lunar)
        return std::nullopt;
    return std::pair { lunar->month, lunar->day };
}

std::int32_t BirthdayBase::getBirthdayMonth() const
{
    auto monthDay = storedMonthDay();
    return monthDay ? monthDay->first : 0;
}

std::int32_t BirthdayBase::getBirthdayDay() const
{
    auto monthDay = storedMonthDay();
    return monthDay ? monthDay->second : 0;
}

std::string BirthdayBase::getBirthdayDisplay() const
{
    if (!birthdayDateTime)
        return {};
    if (isSolar())
        return ignoreYear ? fullStyleChineseDateWithoutYear(*birthdayDateTime) : fullStyleDateChinese(*birthdayDateTime);
    auto lunar = lunarDateOf(*birthdayDateTime);
    if (!lunar)
        return {};
    std::string monthDay = lunar->getLunarMonthDayString();
    // The year is the lunar one: a birth on 15 January 1990 shows 1989.
    return ignoreYear ? monthDay : formatString("%d年%@", lunar->year, monthDay);
}

std::string BirthdayBase::getAgeDisplay() const
{
    if (!birthdayDateTime)
        return {};
    return isSolar() ? solarAgeDisplay(today()) : lunarAgeDisplay(today());
}

std::string BirthdayBase::solarAgeDisplay(NSDate now) const
{
    DateInformation birth = dateInformation(*birthdayDateTime);
    DateInformation day = dateInformation(now);
    // The age is the plain difference of years, whether or not the day has come: born in December
    // 2000, the text says 24 from January 2024.
    if (birth.year < day.year)
        return ageText(day.year - birth.year);
    if (birth.year > day.year || birth.month > day.month)
        return {};
    // The days are compared only when the months are equal, since a later birth month has already
    // returned.
    if (birth.month < day.month || birth.day < day.day)
        return ageText(1);
    return birth.day == day.day ? "出生" : "";
}

// Within the same lunar month number of the same year, a month that is
// this year's leap month is told apart by the leap flags of today and of
// the birth, as the birthday screens have always shown it.
std::string BirthdayBase::lunarAgeDisplay(NSDate now) const
{
    auto birth = lunarDateOf(*birthdayDateTime);
    auto day = lunarDateOf(now);
    if (!birth || !day)
        return {};
    if (birth->year < day->year)
        return ageText(day->year - birth->year);
    if (birth->year > day->year || birth->month > day->month)
        return {};
    if (birth->month < day->month)
        return ageText(1);
    if (birth->day > day->day)
        return {};
    // The birth day is not after today's here, so if it is not earlier either, today is the day of
    // birth.
    if (day->month != LunarCalendar::leapMonthOfYear(day->year))
        return birth->day < day->day ? ageText(1) : "出生";
    if (day->leap == birth->leap)
        return day->leap ? "生日" : "出生";
    return day->leap ? "生日" : "";
}

}
