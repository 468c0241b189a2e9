#pragma once

#include "Library/CalendarLib/GregorianDay.h"
#include "platform/foundation/NSDate.h"

#include <string>

namespace daymark {

// The 24 solar terms, numbered 0 ("小寒") to 23 ("冬至"); term n falls in
// Gregorian month n / 2 + 1. Days come from the astronomical approximation,
// then the built-in corrections of 2000-2020, then the downloaded exception
// list (SolarTermExceptionUpdater).
class SolarTerm {
public:
    static constexpr int kTermCount = 24;

    // The name of the term on the date's day in the device's zone, or "".
    static std::string getSolarTerm(NSDate date);
    // The same for a Gregorian day.
    static std::string getSolarTerm(const GregorianDay& day);
    // Day of month of term n in the year after every correction; 0 when n
    // is not a term.
    static int getDayForTerm(int year, int indexAtTermArray);
    // The formula's day after the built-in corrections only.
    static int originalDayForYear(int year, int forTerm);
    // "小寒" ... "冬至"; "" when n is not a term.
    static std::string termName(int term);
};

}
