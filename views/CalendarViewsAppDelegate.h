#pragma once

#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/Value.h"

#include <atomic>

namespace daymark {

// What the calendar views read of the application delegate: the holiday
// flag dictionary (keys "yyyy-MM-dd", values 1 holiday and 2 workday), the
// day pictures (keys "yyyyMMdd", values the picture's id) and the views'
// reload flags. The application delegate implements it; the views find it
// through the running application.
//
// The flags live here, so that every delegate (the application's and a
// test's) holds the same ones. They are read and set from the main thread
// and from worker threads (save threads, sync, the list's loads).
class CalendarViewsAppDelegate {
public:
    virtual ~CalendarViewsAppDelegate() = default;

    virtual ValueDictionary holidayFlagDict() const = 0;
    virtual ValueDictionary dayFeedIconDict() const { return {}; }

#define DAYMARK_VIEWS_RELOAD_FLAG(getter, setter, member)                                                            \
    bool getter() const { return member.load(); }                                                                   \
    void setter(bool value) { member.store(value); }
    DAYMARK_VIEWS_RELOAD_FLAG(shouldReloadListView, setShouldReloadListView, m_shouldReloadListView)
    DAYMARK_VIEWS_RELOAD_FLAG(shouldReloadListViewCell, setShouldReloadListViewCell, m_shouldReloadListViewCell)
    DAYMARK_VIEWS_RELOAD_FLAG(shouldReloadMonthView, setShouldReloadMonthView, m_shouldReloadMonthView)
    DAYMARK_VIEWS_RELOAD_FLAG(shouldReloadWeekView, setShouldReloadWeekView, m_shouldReloadWeekView)
    DAYMARK_VIEWS_RELOAD_FLAG(shouldReloadThemeListView, setShouldReloadThemeListView, m_shouldReloadThemeListView)
    DAYMARK_VIEWS_RELOAD_FLAG(shouldReloadThemeMonthView, setShouldReloadThemeMonthView, m_shouldReloadThemeMonthView)
    DAYMARK_VIEWS_RELOAD_FLAG(shouldReloadThemeDayView, setShouldReloadThemeDayView, m_shouldReloadThemeDayView)
    DAYMARK_VIEWS_RELOAD_FLAG(shouldReloadThemeWeekView, setShouldReloadThemeWeekView, m_shouldReloadThemeWeekView)
#undef DAYMARK_VIEWS_RELOAD_FLAG

    // Sets the list and month flags, then posts "refreshListView",
    // "refreshMonthView", "refreshDayView", "refreshWeekView",
    // "refreshMultiCalView" on the calling thread. Here rather than on the
    // application's delegate alone, so that every screen reaches them
    // through the running application, a test's delegate included.
    void reloadAllCalendarViews();
    // "refreshListViewPlugins", "refreshMonthViewPlugins",
    // "refreshDayViewPlugins", "refreshWeekViewPlugins".
    void reloadAllPluginsDataOnViews();

private:
    std::atomic<bool> m_shouldReloadListView { false };
    std::atomic<bool> m_shouldReloadListViewCell { false };
    std::atomic<bool> m_shouldReloadMonthView { false };
    std::atomic<bool> m_shouldReloadWeekView { false };
    std::atomic<bool> m_shouldReloadThemeListView { false };
    std::atomic<bool> m_shouldReloadThemeMonthView { false };
    std::atomic<bool> m_shouldReloadThemeDayView { false };
    std::atomic<bool> m_shouldReloadThemeWeekView { false };
};

// The running application's delegate when it is one of these, else nullptr.
CalendarViewsAppDelegate* currentCalendarViewsAppDelegate();

// The holiday flag dictionary's entry for the date's day; a missing value
// when there is no delegate or no entry.
Value holidayFlagOfDate(const CFGregorianDate& date);

}
