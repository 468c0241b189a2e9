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
    ValueDictionary flags = app->holidayFlagDict();
    auto found = flags.find(fullStyleDateWithSep(dateFromCFGregorianDate(date), "-"));
    if (found == flags.end())
        return {};
    return found->second;
}

}
