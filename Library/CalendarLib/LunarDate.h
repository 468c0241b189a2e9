#pragma once

#include "platform/foundation/NSDate.h"

#include <string>

namespace daymark {

// A date of the Chinese lunar calendar and its Chinese names. A plain value:
// all fields are zero after construction. Names of a month or day outside
// 1-12 / 1-30 are empty rather than read past the name lists.
struct LunarDate {
    int year { 0 }; // numbered like the Gregorian year in which it begins
    int month { 0 }; // 1-12
    int day { 0 }; // 1-30
    bool leap { false }; // the leap month that follows month `month`

    static LunarDate initWithDateInfo(int year, int monthInfo, int dayInfo, bool leapInfo)
    {
        return LunarDate { year, monthInfo, dayInfo, leapInfo };
    }

    // 初一 ... 初十, 十一 ... 二十, 廿一 ... 三十.
    std::string getLunarDayDisplay() const { return getLunarDayDisplay(day); }
    static std::string getLunarDayDisplay(int day);
    // 正, 闰四, 腊: without 月.
    std::string getLunarMonthDisplay() const;
    // 正月, 闰四月.
    static std::string getLunarMonthDisplay(int month, bool isLeap);
    // 正月初一, 闰四月十五.
    std::string getLunarMonthDayString() const;
    // The traditional holiday of the month and day (a leap month counts as
    // the month it follows), or the empty text.
    std::string getLunarHoliday() const;

    // Stem-branch (sexagenary) names. The year turns at 立春, the month at
    // the first solar term of each Gregorian month.
    static std::string updateLunarYearData(NSDate date);
    static std::string updateLunarMonthData(int year, int monthInfo, int dayInfo);
    static std::string updateLunarDayData(int year, int monthInfo, int dayInfo);

    bool operator==(const LunarDate&) const = default;
};

}
