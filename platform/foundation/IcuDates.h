#pragma once

// Private to the date classes: per-thread caches of the ICU objects behind
// NSTimeZone, NSCalendar, NSDateFormatter and the CFGregorianDate functions.
// Making an ICU zone, calendar or formatter costs tens of microseconds and
// the views and expanders make one per day or per instance, so each thread
// keeps the ones it has made and resets them per use. Never include this
// from a public header.

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <string>

namespace daymark::icudates {

// The zone of a name; ICU's unknown zone (GMT) when the name is unknown.
const icu::TimeZone& zone(const std::string& name);
bool isKnownZone(const std::string& name);

enum class CalendarKind { Gregorian, ProlepticGregorian, Chinese };
CalendarKind calendarKind(const std::string& identifier);

// A lenient calendar of this thread in the named zone, with the week rules
// given and its fields cleared. Valid until the next call on this thread.
icu::Calendar& calendar(CalendarKind kind, const std::string& zoneName, int firstWeekday = 1, int minimumDaysInFirstWeek = 1);

struct WeekRules {
    int firstWeekday { 1 };
    int minimumDaysInFirstWeek { 1 };
};
WeekRules weekRules(const std::string& locale);

// A Gregorian formatter of this thread for the pattern, locale and zone;
// it parses strictly. Valid until the next call on this thread.
icu::SimpleDateFormat* formatter(const std::string& pattern, const std::string& locale, const std::string& zoneName);

inline double toUDate(double secondsSince1970) { return secondsSince1970 * 1000.0; }

std::string toUtf8(const icu::UnicodeString& text);

}
