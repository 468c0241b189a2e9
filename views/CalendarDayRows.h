#pragma once

#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/UnifiedEvent.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"
#include "views/CalendarViewSources.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class ListScheduleButton;
class MasterViewController;
class Schedule;
class UIView;
class UIViewController;

// How the calendar screens show today's notes: "recent_note_days" (0 or
// absent reads as 3, which is written back) and the two switches of the
// note settings.
struct CalendarNoteSettings {
    bool important { true };
    bool recent { true };
    std::int32_t days { 3 };

    static CalendarNoteSettings read();
};

// The day rows that the month, week, day and list screens share: the
// day's items in occurrence order, the row buttons with their actions, and
// the screens those actions open over the host screen (the schedule editor,
// the device event's screen, a plug-in, the note editor, the day's feeds).
// The host owns this and outlives it; a row's action does nothing once the
// host has gone.
class CalendarDayRows {
public:
    explicit CalendarDayRows(UIViewController& host) : m_host(host) { }

    void setSources(CalendarViewSources sources) { m_sources = std::move(sources); }
    const CalendarViewSources& sources() const { return m_sources; }

    // The day's schedules (by their occurrence that day) and device
    // events, all-day ones first, then by start. `instances` and `events`
    // hold at least that day, instances ordered by start. An instance whose
    // schedule has gone has its stored instances deleted and sets
    // `dropped`.
    struct DayItems {
        UnifiedEventList items;
        bool dropped { false };
    };
    DayItems itemsOfDay(const ScheduleWithOnlyDateList& instances, const UnifiedEventList& events, NSDate day) const;
    // Today's notes as the note settings ask for them.
    NoteList loadNotes() const;

    // Each filling lays the button out for `showType` and attaches the tap
    // action; the action carries the whole 64-bit id, which the button's
    // 32-bit tag cannot.
    void fillWithItem(ListScheduleButton& button, const UnifiedEvent& item, std::int32_t showType);
    void fillWithNote(ListScheduleButton& button, const std::shared_ptr<Note>& note, std::int32_t showType,
        CGPoint iconOrigin);
    void fillWithPluginRow(ListScheduleButton& button, const ValueDictionary& row, std::int32_t index,
        std::int32_t showType);

    // The actions. Editors, the note editor and the feed screen come from
    // the screen registry; nothing opens while their name is unregistered
    // or what they would show is gone.
    void tapSchedule(std::uint64_t scheduleId);
    void tapEvent(const std::string& eventIdentifier);
    void tapPlugin(const ValueDictionary& row);
    void tapNote(std::uint64_t noteId);
    // A new schedule on `day` at the current time of day.
    void addSchedule(NSDate day);
    void openFeed(NSDate day);
    // In a new navigation controller, presented modally over the host.
    void presentEditor(const std::shared_ptr<UIViewController>& editor);

    // "Today", "Yesterday", "Tomorrow", "%d Day before" or "%d Day after",
    // localised, counted in calendar days.
    static std::string distanceFromToday(NSDate day);
    // Whether the schedule ends after the local midnight that ends its
    // start day.
    static bool crossesDays(const Schedule& schedule);

    MasterViewController* master() const;
    // Builds the master screen's plug-ins bar for `day`; `shut` take no
    // touches meanwhile, so the shown day cannot change under the bar.
    // When the bar is built, `ready` runs and `shut` open again, for the
    // latest build only (builds overlap when the day changes while one
    // runs) and only while the host is loaded. Without a master screen or
    // its bar nothing would call back: `ready` runs at once.
    void buildPluginsBar(NSDate day, std::vector<std::shared_ptr<UIView>> shut, std::function<void()> ready);

private:
    void attach(ListScheduleButton& button, std::function<void(CalendarDayRows&)> action);
    // The host's view moves back to the top after presenting.
    void presented();

    UIViewController& m_host;
    CalendarViewSources m_sources { CalendarViewSources::store() };
    std::uint64_t m_pluginsBarBuild { 0 };
};

}
