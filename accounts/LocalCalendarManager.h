#pragma once

#include "Library/CalendarLib/UnifiedEvent.h"
#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace daymark {

class EKCalendar;
class UILabel;
class EKEvent;
class EKEventStore;

// One row of the device-calendar list: a group header (type 1, title) or a
// calendar (type 2, the calendar and its position in its group).
class LocalCalendarData {
public:
    static constexpr std::int32_t kTypeHeader = 1;
    static constexpr std::int32_t kTypeCalendar = 2;

    explicit LocalCalendarData(std::int32_t type)
        : type(type)
    {
    }
    static std::shared_ptr<LocalCalendarData> dataFromTitle(std::string title);
    static std::shared_ptr<LocalCalendarData> dataFromEKCalendar(std::shared_ptr<EKCalendar> calendar);

    std::int32_t type { 0 };
    std::string title;
    std::shared_ptr<EKCalendar> iOSCalendar;
    std::int32_t index { 0 };
};

// Access to the device's calendars: the one event store of the process,
// the grouped list of its CalDAV, Exchange, subscribed and birthday
// calendars (built once, when the manager is made), and the user's choice
// of what the calendar views show: the master switch "local_calendar" and
// one switch per calendar under "title:type". Calendars of other types are
// never listed nor shown.
//
// The views' loader threads read the visible set while the switches change
// it on the main thread; a lock guards it.
class LocalCalendarManager {
public:
    // How long a view's load waits for a calendar file read for the first
    // time (seconds): one not read by then is shown when it is, the views
    // reloading.
    static constexpr double kReadPatience = 1;

    LocalCalendarManager();
    ~LocalCalendarManager();
    LocalCalendarManager(const LocalCalendarManager&) = delete;
    LocalCalendarManager& operator=(const LocalCalendarManager&) = delete;

    const std::shared_ptr<EKEventStore>& eventStore() const { return m_eventStore; }
    const std::vector<std::shared_ptr<LocalCalendarData>>& calendars() const { return m_calendars; }
    bool isLocalCalendarEnabled() const;
    // The visible calendars by their keys.
    std::map<std::string, std::shared_ptr<EKCalendar>> visibleCalendarDict() const;
    // "title:type", the user-defaults key of a calendar's switch; calendars
    // of one type and title share it.
    static std::string visibilityKey(const EKCalendar& calendar);

    // Each switch is stored and written out at once.
    void updateVisibility(bool on, const std::shared_ptr<EKCalendar>& calendar);
    void updateVisibilityOfLocalCalendars(bool on);

    // The visible calendars' events in the range as type-2 unified events,
    // in the store's order; an event that began before `from` is left out
    // unless it ends exactly then. Empty while the master switch is off or no
    // calendar is visible. Safe on the views' loader threads. A calendar
    // whose file takes longer than kReadPatience to read is left out until
    // it is read; then every calendar view reloads.
    UnifiedEventList loadEventsFrom(NSDate from, NSDate to) const;
    // The store's event with that identifier, or nullptr when it is gone.
    std::shared_ptr<EKEvent> loadEvent(const std::string& eventIdentifier) const;
    // "全天" for an all-day event, else the start's "%02d:%02d".
    static std::string getTimeLabelText(const EKEvent& event);
    // What a calendar whose file did not read whole says beside its title
    // (how it is damaged, how many events did not read, and that it takes
    // no change); empty for one that read whole.
    static std::string damageText(const EKCalendar& calendar);
    // Lays out the label of that text under a calendar's title in a row of
    // 50 points: a text that names lost zones takes two lines of a smaller
    // font (the title moves up), where one line would shrink it past
    // reading.
    static void fitDamageNote(UILabel& title, UILabel& note, const EKCalendar& calendar);

private:
    std::shared_ptr<EKEventStore> m_eventStore;
    std::vector<std::shared_ptr<LocalCalendarData>> m_calendars;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<EKCalendar>> m_visibleCalendarDict;
    bool m_isLocalCalendarEnabled { false };
};

}
