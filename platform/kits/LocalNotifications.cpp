/*
 * Keeps a schedule of local notifications in memory, mirrors it to a JSON file and delivers
 * entries on the run loop when they fall due. Calls that change the schedule edit the shared State
 * under its mutex and end in changedLocked, which aims one timer at the earliest entry and posts a
 * write for a later turn. The timer runs fireDue, which removes due entries or moves them to the
 * date from nextFireDateOfLocalNotification, writes the file, and then calls the application and
 * the presenter with the mutex released. Where both locks are needed, the write lock is taken
 * before the mutex.
 */
#include "platform/kits/LocalNotifications.h"

#include "platform/foundation/CheckedNumbers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/OrderedWrites.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/foundation/XmlText.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/KitFiles.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace daymark {

namespace {

// Rounds to the nearest millisecond, so 1.2346 s is stored as 1235. A finer fraction of a date
// does not survive a restart.
std::int64_t millisecondsOf(NSDate date)
{
    return std::llround(date.timeIntervalSince1970() * 1000);
}

NSDate dateOfMilliseconds(const Value& value)
{
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(value.longLongValue()) / 1000);
}

Value optionalText(const std::optional<std::string>& text)
{
    return text ? Value(*text) : Value::null();
}

// Null, a missing key and a value of another type all become none, so the optional texts cannot
// make an entry malformed.
std::optional<std::string> optionalText(const Value& value)
{
    return value.text() ? std::optional<std::string>(*value.text()) : std::nullopt;
}

// A length no repetition of the unit exceeds (a lunar year has up to 385
// days; a day can gain an hour), so that skipping whole lengths never
// passes the date looked for.
std::optional<double> longestRepetition(unsigned unit)
{
    switch (unit) {
    case NSMinuteCalendarUnit:
        return 60.0;
    case NSHourCalendarUnit:
        return 3600.0;
    case NSDayCalendarUnit:
        return 90000.0;
    case NSWeekCalendarUnit:
    case NSWeekdayCalendarUnit:
    case NSWeekOfYearCalendarUnit:
        return 7 * 86400.0 + 3600;
    case NSMonthCalendarUnit:
    case NSWeekdayOrdinalCalendarUnit:
        return 32 * 86400.0;
    case NSYearCalendarUnit:
        return 386 * 86400.0;
    // Refuses the units that cannot be repeated. The cases here and in repetition must list the
    // same units: one known only here would run through all the tries and still give no date.
    default:
        return std::nullopt;
    }
}

// The k-th repetition of the fire date; none when that month has no such
// weekday (a fifth Monday).
std::optional<NSDate> repetition(const NSCalendar& calendar, NSDate fire, unsigned unit, int k)
{
    NSDateComponents step;
    switch (unit) {
    case NSMinuteCalendarUnit:
        step.minute = k;
        break;
    case NSHourCalendarUnit:
        step.hour = k;
        break;
    case NSDayCalendarUnit:
        step.day = k;
        break;
    case NSWeekCalendarUnit:
    case NSWeekdayCalendarUnit:
    case NSWeekOfYearCalendarUnit:
        step.day = 7 * k;
        break;
    case NSMonthCalendarUnit:
        step.month = k;
        break;
    case NSYearCalendarUnit:
        step.year = k;
        break;
    case NSWeekdayOrdinalCalendarUnit: {
        // The same n-th weekday, k months on, at the same time of day.
        const unsigned units = NSYearCalendarUnit | NSMonthCalendarUnit | NSWeekdayCalendarUnit
            | NSWeekdayOrdinalCalendarUnit | NSHourCalendarUnit | NSMinuteCalendarUnit | NSSecondCalendarUnit;
        const NSDateComponents from = calendar.components(units, fire);
        // The month may run past 12 here (November plus 3 gives 14); dateFromComponents is relied
        // on to carry it into the next year.
        NSDateComponents first { .year = from.year, .month = from.month + k, .day = 1, .hour = from.hour,
            .minute = from.minute, .second = from.second };
        const NSDate firstDay = calendar.dateFromComponents(first);
        const NSDateComponents target = calendar.components(NSMonthCalendarUnit | NSWeekdayCalendarUnit, firstDay);
        // Days from the 1st to the first such weekday, then whole weeks. For a third Monday
        // (weekday 2, ordinal 3) in a month that starts on a Thursday (5): 1 + (2 - 5 + 7) % 7 + 7
        // * 2 = 19.
        const int day = 1 + (from.weekday - target.weekday + 7) % 7 + 7 * (from.weekdayOrdinal - 1);
        const NSDate result = calendar.dateByAddingComponents(NSDateComponents { .day = day - 1 }, firstDay);
        // A fifth Monday in that same month would be day 33, which falls in the next month. The
        // comparison uses the month read back from firstDay, since from.month + k may exceed 12.
        if (calendar.components(NSMonthCalendarUnit, result).month != target.month)
            return std::nullopt;
        return result;
    }
    default:
        return std::nullopt;
    }
    return calendar.dateByAddingComponents(step, fire);
}

// The installed rules by calendar name, shared by the whole process and guarded by their own
// mutex, apart from that of any center.
struct RepeatCalendarRules {
    std::mutex mutex;
    std::map<std::string, RepeatCalendarRule, std::less<>> rules;
};

RepeatCalendarRules& repeatCalendarRules()
{
    static RepeatCalendarRules rules;
    return rules;
}

// Answers a copy, so the rule itself runs without the lock held. An empty function means that the
// calendar has no rule.
RepeatCalendarRule repeatCalendarRuleOf(const std::string& calendar)
{
    auto& rules = repeatCalendarRules();
    std::lock_guard lock(rules.mutex);
    auto found = rules.rules.find(calendar);
    return found == rules.rules.end() ? RepeatCalendarRule {} : found->second;
}

}

// Replaces an earlier rule of the same calendar. An empty rule has the effect of none, and the
// calendar's own counting applies again.
void setRepeatCalendarRule(const std::string& calendar, RepeatCalendarRule rule)
{
    auto& rules = repeatCalendarRules();
    std::lock_guard lock(rules.mutex);
    rules.rules[calendar] = std::move(rule);
}

// The keys are the format of the stored schedule: fromDictionary reads the same names, so a
// renamed key makes older files unreadable or drops its field.
Value UILocalNotification::dictionary() const
{
    Value value { ValueDictionary {} };
    value.set("fireDate", fireDate ? Value(millisecondsOf(*fireDate)) : Value::null());
    value.set("timeZone", optionalText(timeZone));
    value.set("alertBody", alertBody);
    value.set("alertAction", alertAction);
    value.set("repeatInterval", static_cast<std::int64_t>(repeatInterval));
    value.set("repeatCalendar", optionalText(repeatCalendar));
    value.set("soundName", optionalText(soundName));
    value.set("applicationIconBadgeNumber", applicationIconBadgeNumber);
    value.set("userInfo", Value(userInfo));
    return value;
}

// The types are checked before anything is read, because the dereferences of text() and
// dictionary() below rest on them. A fire date is required here although dictionary() can write
// null for it; the schedule holds no entry without one.
std::shared_ptr<UILocalNotification> UILocalNotification::fromDictionary(const Value& value)
{
    if (!value.isDictionary() || !value["fireDate"].isNumber() || !value["alertBody"].isText()
        || !value["alertAction"].isText() || !value["repeatInterval"].isNumber()
        || !value["applicationIconBadgeNumber"].isNumber() || !value["userInfo"].isDictionary())
        return nullptr;
    // Numbers the fields cannot hold make the entry malformed.
    const auto repeatInterval = checkedIntegerValue<unsigned>(value["repeatInterval"]);
    const auto badge = checkedIntegerValue<int>(value["applicationIconBadgeNumber"]);
    if (!repeatInterval || !badge)
        return nullptr;
    auto notification = std::make_shared<UILocalNotification>();
    notification->fireDate = dateOfMilliseconds(value["fireDate"]);
    notification->timeZone = optionalText(value["timeZone"]);
    notification->alertBody = *value["alertBody"].text();
    notification->alertAction = *value["alertAction"].text();
    notification->repeatInterval = *repeatInterval;
    notification->repeatCalendar = optionalText(value["repeatCalendar"]);
    notification->soundName = optionalText(value["soundName"]);
    notification->applicationIconBadgeNumber = *badge;
    notification->userInfo = *value["userInfo"].dictionary();
    return notification;
}

// Finds the first k whose repetition lies strictly after `after`. Counting starts at 1, so the
// fire date itself is never the answer, even when it is still to come.
std::optional<NSDate> nextFireDateOfLocalNotification(const UILocalNotification& notification, NSDate after)
{
    if (!notification.fireDate || notification.repeatInterval == 0)
        return std::nullopt;
    const auto longest = longestRepetition(notification.repeatInterval);
    if (!longest)
        return std::nullopt;
    const std::string calendarName = notification.repeatCalendar.value_or(NSGregorianCalendar);
    RepeatCalendarRule rule;
    // Rules cover years and months only; shorter units and the n-th weekday are left to the
    // calendar even when it has a rule.
    if (notification.repeatInterval == NSYearCalendarUnit || notification.repeatInterval == NSMonthCalendarUnit)
        rule = repeatCalendarRuleOf(calendarName);
    // With a rule installed the calendar serves only to supply the time zone, so a Gregorian one
    // will do.
    NSCalendar calendar(rule ? NSGregorianCalendar : calendarName);
    if (notification.timeZone) {
        // A zone name that is not known leaves the calendar in the zone it was created with.
        if (auto zone = NSTimeZone::timeZoneWithName(*notification.timeZone))
            calendar.setTimeZone(*zone);
    }
    const NSDate fire = *notification.fireDate;
    auto repeated = [&](int k) {
        return rule ? rule(fire, notification.repeatInterval, k, calendar.timeZone())
                    : repetition(calendar, fire, notification.repeatInterval, k);
    };
    // Whole repetitions that surely end before `after` are skipped, so a
    // notification many years old costs a few steps.
    const double behind = after.timeIntervalSinceDate(fire);
    // For a yearly alarm first fired 3652 days ago, 3652 / 386 is 9.46, so the search starts at k
    // = 9 and needs only a few steps. When `after` is less than one length past the fire date, it
    // starts at 1.
    int k = behind > *longest ? static_cast<int>(std::min(behind / *longest, 1.0e6)) : 1;
    for (int tries = 0; tries < 1000; ++tries, ++k) {
        const auto date = repeated(k);
        // A repetition that does not exist is passed over and the next k is tried. The limit on
        // tries ends the search when a rule or unit yields no date at all.
        if (date && *date > after)
            return date;
    }
    return std::nullopt;
}

// What outlives a single call of the center. It is held by shared_ptr so that timers, posted
// writes and the shutdown hook can keep weak references and do nothing once the center is gone.
// The mutex guards the entries, the presenter, the timer and the flags; world, path and runLoop
// are set in the center's constructor.
struct LocalNotificationCenter::State : std::enable_shared_from_this<State> {
    struct Entry {
        std::shared_ptr<UILocalNotification> notification;
        // Kept apart from the notification's fireDate, which stays as scheduled: repeats are
        // counted from it, and cancelling compares it.
        NSDate nextFire;
    };

    World* world { nullptr };
    std::string path;
    std::weak_ptr<RunLoop> runLoop;
    mutable std::mutex mutex;
    std::vector<Entry> entries;
    Presenter presenter;
    RunLoop::TimerId timer { 0 };
    // The date the timer is set for; none when no timer is wanted or the last one has just fired.
    std::optional<NSDate> armedFor;
    // The entries have changed since the last snapshot, or that snapshot could not be stored.
    bool dirty { false };
    // A write is already waiting on the run loop, so a burst of changes in one turn is stored
    // once.
    bool writePosted { false };
    // Orders whole writes of the file (taken before mutex, never inside).
    OrderedWrites writes;

    void load();
    // Called with the lock held after every change.
    void changedLocked();
    void armLocked();
    void write();
    void fireDue();
};

// Runs from the constructor, before other threads can reach the state, and so takes no lock.
// Loading does not set dirty: an unreadable file stays as it is until the schedule changes.
void LocalNotificationCenter::State::load()
{
    auto text = stringWithContentsOfFile(path);
    if (!text)
        return;
    auto value = Value::fromJson(*text);
    if (!value || !value->isArray()) {
        NSLog("local notifications: %@ is not a schedule; starting empty", path);
        return;
    }
    for (const auto& item : *value->array()) {
        auto notification = UILocalNotification::fromDictionary(item["notification"]);
        // A malformed entry is dropped alone; the rest of the schedule is still loaded.
        if (!notification || !item["nextFireDate"].isNumber())
            continue;
        // Entries that fell due while the program was not running are kept, and fire when the
        // timer first runs.
        entries.push_back({ notification, dateOfMilliseconds(item["nextFireDate"]) });
    }
}

void LocalNotificationCenter::State::changedLocked()
{
    dirty = true;
    armLocked();
    if (writePosted)
        return;
    auto loop = runLoop.lock();
    // Without a run loop nothing is posted, but dirty stays set, so synchronize, the shutdown hook
    // or the destructor still stores the change.
    if (!loop)
        return;
    writePosted = true;
    loop->post([weak = weak_from_this()] {
        if (auto state = weak.lock())
            state->write();
    });
}

// Called with the lock held. One timer serves the whole schedule and is replaced only when the
// earliest date changes.
void LocalNotificationCenter::State::armLocked()
{
    std::optional<NSDate> earliest;
    for (const auto& entry : entries) {
        if (!earliest || entry.nextFire < *earliest)
            earliest = entry.nextFire;
    }
    if (earliest == armedFor)
        return;
    auto loop = runLoop.lock();
    if (!loop)
        return;
    if (timer)
        loop->invalidateTimer(timer);
    timer = 0;
    armedFor = earliest;
    if (!earliest)
        return;
    // A date already past gives zero rather than a negative interval: an alarm for 08:00 found at
    // 09:30 would give -5400 and becomes 0.
    const double interval = std::max(0.0, earliest->timeIntervalSince1970() - world->clock().now());
    timer = loop->addTimer(interval, false, [weak = weak_from_this()] {
        if (auto state = weak.lock())
            state->fireDue();
    });
}

void LocalNotificationCenter::State::write()
{
    // Held from the snapshot to the rename: two writers on different
    // threads could otherwise store the older snapshot last.
    auto writing = writes.lock();
    std::string json;
    {
        std::lock_guard lock(mutex);
        // Cleared before the dirty check and under the same lock as the snapshot, so a change made
        // after it posts a write of its own.
        writePosted = false;
        if (!dirty)
            return;
        dirty = false;
        ValueArray items;
        for (const auto& entry : entries) {
            Value item { ValueDictionary {} };
            item.set("notification", entry.notification->dictionary());
            item.set("nextFireDate", millisecondsOf(entry.nextFire));
            items.push_back(std::move(item));
        }
        json = Value(std::move(items)).toJson();
    }
    // The mutex is free here while the write lock is still held: the schedule may change before
    // the file is stored, and such a change sets dirty again for the next write.
    writes.snapshotTaken();
    if (!writeToFile(std::string_view(json), path, true)) {
        NSLog("local notifications: cannot write %@", path);
        std::lock_guard lock(mutex);
        // No retry is posted. The next change, synchronize or the shutdown write tries again.
        dirty = true;
    }
}

// Works in two stages: the schedule is brought up to date under the lock, then the copies are
// handed out without it, so a delegate or presenter may schedule and cancel from inside its call.
void LocalNotificationCenter::State::fireDue()
{
    UILocalNotificationList fired;
    Presenter show;
    {
        std::lock_guard lock(mutex);
        timer = 0;
        // The timer has been used up. If armedFor kept its date, armLocked could take an entry
        // still waiting for that date as already armed and set no timer.
        armedFor.reset();
        const NSDate now = NSDate::dateWithTimeIntervalSince1970(world->clock().now());
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->nextFire > now) {
                ++it;
                continue;
            }
            // A copy, because the entry may be erased next, or changed by another thread during
            // delivery.
            fired.push_back(std::make_shared<UILocalNotification>(*it->notification));
            // Counted from now, so missed repetitions fire once together. A daily 08:00 alarm last
            // due on Monday and reached on Thursday at 09:00 fires once and then waits for Friday.
            if (auto next = nextFireDateOfLocalNotification(*it->notification, now)) {
                it->nextFire = *next;
                ++it;
            } else {
                it = entries.erase(it);
            }
        }
        show = presenter;
        // When nothing was due the entries are unchanged, and a new timer is enough without a
        // write.
        if (fired.empty())
            armLocked();
        else
            changedLocked();
    }
    if (fired.empty())
        return;
    // Stored before delivery, so if the program ends inside a callback, the next run does not find
    // these entries still due. The write that changedLocked posted then finds nothing dirty.
    write();
    UIApplication& application = world->service<UIApplication>();
    for (const auto& notification : fired) {
        application.fireLocalNotification(notification);
        if (show)
            show(*notification);
    }
}

LocalNotificationCenter::LocalNotificationCenter(World& world)
    : m_state(std::make_shared<State>())
{
    m_state->world = &world;
    m_state->path = stringByAppendingPathComponent(world.home(), scheduleFile);
    m_state->runLoop = world.service<RunLoop>().weak_from_this();
    m_state->load();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->armLocked();
    }
    // Holds the state weakly: the hook must not keep it alive after the center has gone.
    world.addShutdownHook([state = std::weak_ptr<State>(m_state)] {
        if (auto locked = state.lock())
            locked->write();
    });
}

LocalNotificationCenter::~LocalNotificationCenter()
{
    // Scheduled after the world's last turn: kept for the next run.
    m_state->write();
}

LocalNotificationCenter& LocalNotificationCenter::shared()
{
    return World::current().service<LocalNotificationCenter>();
}

// Equal notifications are not merged; scheduling one twice makes two entries. A fire date already
// past is accepted and fires on a coming turn of the loop.
void LocalNotificationCenter::scheduleLocalNotification(const std::shared_ptr<UILocalNotification>& notification)
{
    if (!notification || !notification->fireDate)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->entries.push_back({ std::make_shared<UILocalNotification>(*notification), *notification->fireDate });
    m_state->changedLocked();
}

UILocalNotificationList LocalNotificationCenter::scheduledLocalNotifications() const
{
    std::lock_guard lock(m_state->mutex);
    UILocalNotificationList list;
    for (const auto& entry : m_state->entries)
        list.push_back(std::make_shared<UILocalNotification>(*entry.notification));
    return list;
}

void LocalNotificationCenter::cancelLocalNotification(const std::shared_ptr<UILocalNotification>& notification)
{
    if (!notification)
        return;
    std::lock_guard lock(m_state->mutex);
    auto& entries = m_state->entries;
    // Compares all fields by value, since the schedule holds copies and the caller's pointer would
    // not match. Of several equal entries only the first goes.
    auto it = std::find_if(
        entries.begin(), entries.end(), [&](const State::Entry& entry) { return *entry.notification == *notification; });
    if (it == entries.end())
        return;
    entries.erase(it);
    m_state->changedLocked();
}

std::size_t LocalNotificationCenter::cancelLocalNotificationsWhere(
    const std::function<bool(const UILocalNotification&)>& matches)
{
    std::lock_guard lock(m_state->mutex);
    auto& entries = m_state->entries;
    // remove_if moves the kept entries forward in their order and returns their new end, so the
    // distance from there to the old end is the number cancelled.
    const auto kept = std::remove_if(
        entries.begin(), entries.end(), [&](const State::Entry& entry) { return matches(*entry.notification); });
    const auto cancelled = static_cast<std::size_t>(entries.end() - kept);
    // No match leaves the schedule unchanged, so neither the timer nor the file is touched.
    if (cancelled == 0)
        return 0;
    entries.erase(kept, entries.end());
    m_state->changedLocked();
    return cancelled;
}

void LocalNotificationCenter::cancelAllLocalNotifications()
{
    std::lock_guard lock(m_state->mutex);
    m_state->entries.clear();
    m_state->changedLocked();
}

void LocalNotificationCenter::setDesktopPresenter(Presenter presenter)
{
    std::lock_guard lock(m_state->mutex);
    m_state->presenter = std::move(presenter);
}

// Returns after the attempt to store, first waiting for a write in progress on another thread.
// Without unsaved changes the file is left alone.
void LocalNotificationCenter::synchronize()
{
    m_state->write();
}

void LocalNotificationCenter::setWriteHooks(OrderedWrites::Hooks hooks)
{
    m_state->writes.setHooks(std::move(hooks));
}

std::vector<std::string> desktopNotificationArguments(
    const std::string& title, const UILocalNotification& notification)
{
    std::string body;
    appendXmlEscaped(body, notification.alertBody);
    // "--" ends the options, so a body that starts with "-" is shown rather
    // than read as one.
    return { "notify-send", "--app-name=Daymark", "--", title, body };
}

LocalNotificationCenter::Presenter desktopNotificationPresenter(std::string title)
{
    return [title = std::move(title)](const UILocalNotification& notification) {
        // Without notify-send nothing is shown.
        launchProgram(desktopNotificationArguments(title, notification));
    };
}

}
