/*
 * Connects the calendar views to the running application's delegate: it finds the delegate,
 * broadcasts reload requests by notification name and looks up a day's holiday flag. The screens
 * that observe those names do the reloading themselves.
 */
#include "views/CalendarViewsAppDelegate.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/host/UIApplication.h"

namespace daymark {

CalendarViewsAppDelegate* currentCalendarViewsAppDelegate()
{
    // The cast gives nullptr both when no delegate is set and when it is of another type.
    return dynamic_cast<CalendarViewsAppDelegate*>(UIApplication::sharedApplication().delegate().get());
}

void CalendarViewsAppDelegate::reloadAllCalendarViews()
{
    // The flags are set before the posts, because observers run during the post and may read them.
    setShouldReloadListView(true);
    setShouldReloadMonthView(true);
    NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
    for (const char* name :
        { "refreshListView", "refreshMonthView", "refreshDayView", "refreshWeekView", "refreshMultiCalView" })
        center.postNotificationName(name);
}

void CalendarViewsAppDelegate::reloadAllPluginsDataOnViews()
{
    NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
    for (const char* name :
        { "refreshListViewPlugins", "refreshMonthViewPlugins", "refreshDayViewPlugins", "refreshWeekViewPlugins" })
        center.postNotificationName(name);
}

Value holidayFlagOfDate(const CFGregorianDate& date)
{
    auto* app = currentCalendarViewsAppDelegate();
    if (!app)
        return {};
    // The dictionary is a local copy, so the entry is returned by value.
    ValueDictionary flags = app->holidayFlagDict();
    auto found = flags.find(fullStyleDateWithSep(dateFromCFGregorianDate(date), "-"));
    if (found == flags.end())
        return {};
    return found->second;
}

}
