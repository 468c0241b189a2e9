#pragma once

#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/Value.h"

namespace daymark {

// What the calendar views read of the application delegate: the holiday
// flag dictionary, keys "yyyy-MM-dd", values 1 holiday and 2 workday. The
// application delegate implements it; the views find it through the
// running application.
class CalendarViewsAppDelegate {
public:
    virtual ~CalendarViewsAppDelegate() = default;

    virtual ValueDictionary holidayFlagDict() const = 0;
};

// The running application's delegate when it is one of these, else nullptr.
CalendarViewsAppDelegate* currentCalendarViewsAppDelegate();

// The holiday flag dictionary's entry for the date's day; a missing value
// when there is no delegate or no entry.
Value holidayFlagOfDate(const CFGregorianDate& date);

}
