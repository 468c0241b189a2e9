/*
 * Lists the device's calendars in titled groups, remembers which ones are shown, loads their
 * events for the views and words the damage of a calendar file. The list is built once in the
 * constructor, which also reads the stored switch and the flag of each calendar. Later changes go
 * through the two update methods, which alter the state in memory under the mutex and then write
 * it to the user defaults. loadEventsFrom() copies that state under the same mutex and queries the
 * store without holding it.
 */
#include "accounts/LocalCalendarManager.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/kits/EventKit.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"

#include <algorithm>
#include <cstdint>

namespace daymark {

namespace {

constexpr const char* kLocalCalendarKey = "local_calendar";

// Gives the untranslated group title of a calendar type, or nullptr for a type that gets no group;
// the constructor leaves such calendars out of the list.
const char* groupKeyOf(EKCalendarType type)
{
    switch (type) {
    case EKCalendarTypeCalDAV:
        return "CalDAV";
    case EKCalendarTypeExchange:
        return "Exchange";
    case EKCalendarTypeSubscription:
        return "Subscription";
    case EKCalendarTypeBirthday:
        return "Birthday";
    default:
        return nullptr;
    }
}

bool caseInsensitiveLess(const std::string& a, const std::string& b)
{
    return caseInsensitiveCompare(a, b) == NSOrderedAscending;
}

}

// A header row carries only a title and a calendar row only its calendar, so readers must look at
// the row's type before using either.
std::shared_ptr<LocalCalendarData> LocalCalendarData::dataFromTitle(std::string title)
{
    auto row = std::make_shared<LocalCalendarData>(kTypeHeader);
    row->title = std::move(title);
    return row;
}

std::shared_ptr<LocalCalendarData> LocalCalendarData::dataFromEKCalendar(std::shared_ptr<EKCalendar> calendar)
{
    auto row = std::make_shared<LocalCalendarData>(kTypeCalendar);
    row->iOSCalendar = std::move(calendar);
    return row;
}

LocalCalendarManager::LocalCalendarManager()
    : m_eventStore(std::make_shared<EKEventStore>())
{
    // The handler captures nothing, so it does not depend on this object's state; it asks for the
    // app delegate at each call because there may be none. It reloads the views but does not
    // rebuild the list below.
    NSNotificationCenter::defaultCenter().addObserver(this, EKEventStoreChangedNotification, [](const NSNotification&) {
        if (auto* app = DaymarkAppDelegate::shared())
            app->reloadAllCalendarViews();
    });
    std::vector<std::pair<std::string, std::vector<std::shared_ptr<EKCalendar>>>> groups;
    for (const auto& calendar : m_eventStore->calendars()) {
        const char* key = groupKeyOf(calendar->type);
        if (!key)
            continue;
        std::string name = NSLocalizedString(key, "");
        // Groups are matched by translated name, so two types whose names translate alike end up
        // under one header.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
        if (group == groups.end())
            group = groups.insert(groups.end(), { name, {} });
        group->second.push_back(calendar);
    }
    // With nothing to list, the stored switch is not read and the member keeps its initial value.
    if (groups.empty())
        return;
    auto& defaults = NSUserDefaults::standardUserDefaults();
    m_isLocalCalendarEnabled = defaults.boolForKey(kLocalCalendarKey);
    // Headers are put in order by translated name, so the order depends on the language.
    std::stable_sort(groups.begin(), groups.end(),
        [](const auto& a, const auto& b) { return caseInsensitiveLess(a.first, b.first); });
    for (auto& [name, members] : groups) {
        m_calendars.push_back(LocalCalendarData::dataFromTitle(name));
        std::stable_sort(members.begin(), members.end(),
            [](const auto& a, const auto& b) { return caseInsensitiveLess(a->title, b->title); });
        // Restarts for each group: a row's index is its place under its own header, not in the
        // whole list.
        std::int32_t index = 0;
        for (const auto& calendar : members) {
            auto row = LocalCalendarData::dataFromEKCalendar(calendar);
            row->index = index++;
            m_calendars.push_back(row);
            std::string key = visibilityKey(*calendar);
            // An absent default reads as false, so a calendar stays hidden until it has been
            // turned on once.
            if (defaults.boolForKey(key))
                m_visibleCalendarDict[key] = calendar;
        }
    }
}

LocalCalendarManager::~LocalCalendarManager()
{
    // The notification center is asked for only while a World exists, as this object may be
    // destroyed after it.
    if (World::hasCurrent())
        NSNotificationCenter::defaultCenter().removeObserver(this, EKEventStoreChangedNotification);
}

// The key serves both the dictionary and the user defaults. A calendar "Work" whose type has the
// value 1 gives "Work:1"; a change of title or type gives a new key, and the old flag no longer
// applies.
std::string LocalCalendarManager::visibilityKey(const EKCalendar& calendar)
{
    return formatString("%@:%d", calendar.title, static_cast<int>(calendar.type));
}

bool LocalCalendarManager::isLocalCalendarEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_isLocalCalendarEnabled;
}

// Returns a copy, so the caller can walk it without the lock while updateVisibility() changes the
// original.
std::map<std::string, std::shared_ptr<EKCalendar>> LocalCalendarManager::visibleCalendarDict() const
{
    std::lock_guard lock(m_mutex);
    return m_visibleCalendarDict;
}

void LocalCalendarManager::updateVisibility(bool on, const std::shared_ptr<EKCalendar>& calendar)
{
    if (!calendar)
        return;
    std::string key = visibilityKey(*calendar);
    {
        // The lock covers only the dictionary; the slower write to the defaults happens after it
        // is released.
        std::lock_guard lock(m_mutex);
        if (on)
            m_visibleCalendarDict[key] = calendar;
        else
            m_visibleCalendarDict.erase(key);
    }
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setBool(on, key);
    defaults.synchronize();
}

// The main switch leaves the flag of each calendar alone, so turning it on again brings back the
// same selection.
void LocalCalendarManager::updateVisibilityOfLocalCalendars(bool on)
{
    {
        std::lock_guard lock(m_mutex);
        m_isLocalCalendarEnabled = on;
    }
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setBool(on, kLocalCalendarKey);
    defaults.synchronize();
}

UnifiedEventList LocalCalendarManager::loadEventsFrom(NSDate from, NSDate to) const
{
    UnifiedEventList events;
    std::vector<std::shared_ptr<EKCalendar>> visible;
    {
        // The calendars are copied out under the lock, so a slow read of the store does not block
        // the update methods.
        std::lock_guard lock(m_mutex);
        if (!m_isLocalCalendarEnabled)
            return events;
        for (const auto& [key, calendar] : m_visibleCalendarDict)
            visible.push_back(calendar);
    }
    // Returns early rather than handing the store an empty list of calendars.
    if (visible.empty())
        return events;
    // The store leaves out an event that ends exactly as the range begins;
    // the views show it on the range's first day, so the query starts a
    // second earlier and what ended before `from` is dropped here.
    auto predicate = m_eventStore->predicateForEventsWithStartDate(from.dateByAddingTimeInterval(-1), to, visible);
    // A view shows the rest without waiting long for one large file; the
    // views reload once it is read.
    predicate.patience = kReadPatience;
    for (const auto& event : m_eventStore->eventsMatchingPredicate(predicate)) {
        if (event->startDate < from && event->endDate != from)
            continue;
        events.push_back(UnifiedEvent::eventFromEKEvent(event));
    }
    return events;
}

std::shared_ptr<EKEvent> LocalCalendarManager::loadEvent(const std::string& eventIdentifier) const
{
    if (eventIdentifier.empty())
        return nullptr;
    return m_eventStore->eventWithIdentifier(eventIdentifier);
}

std::string LocalCalendarManager::damageText(const EKCalendar& calendar)
{
    const char* key = nullptr;
    // There is no default case: a new damage value needs its own text here, or key is still null
    // when it is looked up below.
    switch (calendar.damage) {
    case EKCalendarDamage::None:
        // Empty text means an undamaged file; dropped zones are not looked at in that case.
        return {};
    case EKCalendarDamage::Unclosed:
        key = "Calendar file cut short";
        break;
    case EKCalendarDamage::NulByte:
        key = "Calendar file holds a NUL byte";
        break;
    case EKCalendarDamage::Nesting:
        key = "Calendar file nested too deep";
        break;
    case EKCalendarDamage::TooLarge:
        key = "Calendar file part too large";
        break;
    case EKCalendarDamage::ZoneRule:
        key = "Calendar file zone rules too dense";
        break;
    case EKCalendarDamage::NoStart:
        key = "Calendar file event without a start";
        break;
    case EKCalendarDamage::NotACalendar:
        key = "Calendar file holds no calendar";
        break;
    case EKCalendarDamage::StrayEnd:
        key = "Calendar file ends before its events";
        break;
    case EKCalendarDamage::TimedOut:
        key = "Calendar file read timed out";
        break;
    case EKCalendarDamage::ReadFailed:
        key = "Calendar file could not be read";
        break;
    case EKCalendarDamage::RulesTooCostly:
        key = "Calendar file repeat rules too costly";
        break;
    }
    // A zone the damage cost moves its events: the word says where they
    // are read now, whatever damaged the file first.
    std::string how = NSLocalizedString(key, "");
    const auto& zones = calendar.droppedZones;
    if (!zones.empty()) {
        // Zones with readIn set count as read in the standard zone of their name. If one of two
        // has it, named is 1, neither 0 nor the size, and the mixed wording is used.
        const auto named = std::count_if(zones.begin(), zones.end(), [](const auto& zone) { return zone.readIn; });
        const char* where = named == 0 ? "its events read in this device's zone"
            : std::size_t(named) == zones.size() ? "its events read in the standard zone of its name"
                                                 : "its events read in the standard zone of its name or this device's";
        if (zones.size() == 1) {
            // A zone without a name gets a placeholder, so the sentence has no gap.
            const std::string name = zones[0].name.empty() ? NSLocalizedString("Unnamed zone", "") : zones[0].name;
            how += formatString(NSLocalizedString(", zone %@ dropped, %@", ""), name, NSLocalizedString(where, ""));
        } else {
            how += formatString(NSLocalizedString(", %d zones dropped, %@", ""),
                static_cast<int>(std::min<std::size_t>(zones.size(), INT32_MAX)), NSLocalizedString(where, ""));
        }
    }
    // Without a translation, a file cut short gives "Calendar file cut short, read-only", and with
    // 3 unread events "Calendar file cut short, 3 events not read, read-only".
    if (calendar.unreadEventCount == 0)
        return formatString(NSLocalizedString("%@, read-only", ""), how);
    return formatString(NSLocalizedString("%@, %d events not read, read-only", ""), how,
        static_cast<int>(std::min<std::size_t>(calendar.unreadEventCount, INT32_MAX)));
}

// Makes room for the longer text that dropped zones bring; other notes keep their layout. The
// title is moved relative to its present frame, so call this once per layout, or it shifts again.
void LocalCalendarManager::fitDamageNote(UILabel& title, UILabel& note, const EKCalendar& calendar)
{
    if (calendar.droppedZones.empty())
        return;
    // The title moves up; the note takes the rest of the row.
    CGRect titleFrame = title.frame();
    titleFrame.origin.y -= 2;
    titleFrame.size.height -= 5;
    title.setFrame(titleFrame);
    CGRect frame = note.frame();
    // The note overlaps the title's frame by one point and ends at y 50. A title at y 5 with
    // height 30 becomes y 3 with height 25, so the note starts at 27 and is 23 high.
    frame.origin.y = titleFrame.origin.y + titleFrame.size.height - 1;
    frame.size.height = 50 - frame.origin.y;
    note.setFrame(frame);
    note.setFont(UIFont::systemFontOfSize(10));
    // Shrinking is turned off so that the text wraps over two lines at a fixed size.
    note.setAdjustsFontSizeToFitWidth(false);
    note.setNumberOfLines(2);
    note.setLineBreakMode(UILineBreakMode::CharacterWrap);
}

std::string LocalCalendarManager::getTimeLabelText(const EKEvent& event)
{
    // An all-day event has no meaningful clock time, so it gets a fixed text.
    if (event.allDay)
        return "全天";
    DateInformation info = dateInformation(event.startDate);
    // Both parts are padded to two digits: five past nine gives "09:05".
    return formatString("%02d:%02d", info.hour, info.minute);
}

}
