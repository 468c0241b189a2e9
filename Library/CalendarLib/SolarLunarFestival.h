#pragma once

#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LunarDate.h"

#include <string>

namespace daymark {

struct CFGregorianDate;

// The festivals known without any data file: Gregorian ones by date or by
// the n-th Sunday of a month, lunar ones by lunar date. Festival packs and
// the common database's festival table are separate (CalendarManager).
class SolarLunarFestival {
public:
    // The Gregorian festival of the record's month and day, or "".
    static std::string getSolarFestival(const CFGregorianDate& date);
    static std::string getSolarFestival(const GregorianDay& day);
    // The lunar festival of the date (a leap month counts as the month it
    // follows), or "".
    static std::string getLunarFestival(const LunarDate& date);
    // 1 = Monday to 7 = Sunday.
    static int getWeekday(const CFGregorianDate& date);

    // The Gregorian day a record stands for: its fields rolled over as the
    // calendar would, hour and minute included.
    static GregorianDay dayOfRecord(const CFGregorianDate& date);
};

}
