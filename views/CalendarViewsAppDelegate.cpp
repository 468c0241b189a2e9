#include "views/CalendarViewsAppDelegate.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/host/UIApplication.h"

namespace daymark {

CalendarViewsAppDelegate* currentCalendarViewsAppDelegate()
{
    return dynamic_cast<CalendarViewsAppDelegate*>(UIApplication::sharedApplication().delegate().get());
}

Value holidayFlagOfDate(const CFGregorianDate& date)
{
    auto* app = currentCalendarViewsAppDelegate();
    if (!app)
        return {};
    Value flags = app->holidayFlagDict();
    std::string key = fullStyleDateWithSep(dateFromCFGregorianDate(date), "-");
    if (!flags.isDictionary() || !flags.contains(key))
        return {};
    return flags[key];
}

}
