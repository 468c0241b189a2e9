#pragma once

#include "Library/CalendarLib/GregorianDay.h"
#include "platform/foundation/NSDate.h"

#include <optional>
#include <string>

namespace daymark {

// The 24 solar terms, numbered 0 ("小寒") to 23 ("冬至"); term n falls in
// Gregorian month n / 2 + 1. A term's day is the UTC+8 date of the moment
// the Sun's apparent longitude reaches the term's multiple of 15 degrees,
// read from the table computed at build time (SolarTermMoments), then the
// downloaded exception list (SolarTermExceptionUpdater) has its say.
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
    // The term's own day, before the exception list.
    static int originalDayForYear(int year, int forTerm);
    // The moment of term n of a year of the table (1900-2100), to the
    // minute (rounded down); none outside it.
    static std::optional<NSDate> termMoment(int year, int term);
    // "小寒" ... "冬至"; "" when n is not a term.
    static std::string termName(int term);
};

}
