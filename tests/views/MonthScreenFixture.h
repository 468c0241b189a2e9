/*
 * Runs a calendar screen over an in-memory store inside a simulated world, so a test can drive it
 * by taps and read back what it shows and what it asked for. A test fills the store, calls show(),
 * which hands the screen closures over that store, then taps and calls waitForLoader() before it
 * checks marks and rows. The loader's thread and the test's thread meet in the log and the held
 * flag, which share one mutex. The other containers have no lock, so fill them before the load
 * that reads them starts.
 */
#pragma once

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/EventKit.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "tests/support/HangGuard.h"
#include "tests/views/CalendarScreenStandIns.h"
#include "tests/views/CalendarViewsTestSupport.h"
#include "views/CalendarMonthView.h"
#include "views/ListScheduleButton.h"
#include "views/MonthViewController.h"
#include "views/ScheduleEditorScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace daymark::test {

// Month and day count from one: at(2012, 5, 15, 9) is nine in the morning of 15 May 2012.
inline NSDate at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    CFGregorianDate date = test::gregorian(year, month, day);
    date.hour = static_cast<std::int8_t>(hour);
    date.minute = static_cast<std::int8_t>(minute);
    date.second = second;
    return dateFromCFGregorianDate(date);
}

// Makes the record only. A screen finds it once it is in FakeStore::schedules, and marks a day for
// it only where an instance with the same id starts.
inline std::shared_ptr<Schedule> schedule(std::uint64_t id, const char* title, NSDate start, bool allDay = false)
{
    auto s = std::make_shared<Schedule>();
    s->ID = id;
    s->title = title;
    s->startTime = start;
    s->allDayEvent = allDay;
    s->duration = 3600;
    return s;
}

// A store of the test's own: schedules by id, their instances, birthdays
// and device events, with a log of what the screen asked for in order.
struct FakeStore {
    // Lookups go by the map's key, so the key has to equal the schedule's own ID.
    std::map<std::uint64_t, std::shared_ptr<Schedule>> schedules;
    // One entry for each occurrence, so a repeating schedule has several with the same id. An id
    // with no entry in schedules stands for an occurrence whose schedule is gone.
    ScheduleWithOnlyDateList instances;
    // Compared for equality with the day the screen asks about, so give midnight, as at(2012, 5,
    // 3) does, and no time of day.
    std::vector<NSDate> birthdays;
    UnifiedEventList events;
    // Ids handed to removeInstances, in call order. The instances stay in the list, so the next
    // load meets them again.
    std::vector<std::uint64_t> removed;
    NoteList notes;
    // The important, recent and days arguments of each request for notes, in call order.
    std::vector<std::tuple<bool, bool, std::int32_t>> noteAsks;
    ValueArray pluginRows;
    ValueArray festivals;
    // Found by identifier only; what the grid marks comes from events.
    std::vector<std::shared_ptr<EKEvent>> deviceEvents;
    // Guards log and held, the two members that both threads touch during a load.
    std::mutex lock;
    std::vector<std::string> log;
    // While held, a load waits at its first read: a month change's loader
    // stays in progress until the test lets it go.
    bool held { false };
    // Signalled when held turns false. Waiters test the flag itself, so a load that starts after
    // the release does not wait at all.
    std::condition_variable released;

    // Call it before the action that starts the load, since only birthday queries wait. A load run
    // on the test's own thread while held would never return, as nobody would be left to release
    // it.
    void holdLoads()
    {
        std::lock_guard guard(lock);
        held = true;
    }
    void releaseLoads()
    {
        {
            // The lock ends with this block, before the notification, so a woken loader can take
            // the mutex at once.
            std::lock_guard guard(lock);
            held = false;
        }
        released.notify_all();
    }

    // Folds a run of equal entries into one, so a query repeated for many days leaves a single
    // "birthdays". Only neighbours fold: birthdays, instances, birthdays stays three entries.
    void note(const std::string& what)
    {
        std::lock_guard guard(lock);
        if (log.empty() || log.back() != what)
            log.push_back(what);
    }
    // A device event on the grid and behind its identifier.
    void addEvent(const std::string& identifier, const char* title, NSDate start)
    {
        auto event = std::make_shared<EKEvent>();
        event->eventIdentifier = identifier;
        event->title = title;
        event->startDate = start;
        event->endDate = start.dateByAddingTimeInterval(3600);
        auto unified = std::make_shared<UnifiedEvent>(UnifiedEvent::kTypeDeviceEvent);
        unified->startTime = start;
        unified->iOSEvent = event;
        // Both lists share one EKEvent, so the event behind the grid's entry is the very object
        // that loadEvent returns.
        events.push_back(unified);
        deviceEvents.push_back(event);
    }
    void addInstance(std::uint64_t id, NSDate start)
    {
        auto occurrence = std::make_shared<ScheduleWithOnlyDate>();
        occurrence->ID = id;
        occurrence->startTime = start;
        instances.push_back(occurrence);
    }
    // The closures hold this store by pointer and read it at each call. What a test adds after
    // show() is therefore seen by the next load, and the store must neither move nor die while a
    // screen may still call them.
    CalendarViewSources sources()
    {
        CalendarViewSources s;
        s.isBirthday = [this](NSDate day) {
            {
                // The guard must end with this block: note() locks the same mutex, which is not
                // recursive, so keeping it would deadlock.
                std::unique_lock guard(lock);
                released.wait(guard, [this] { return !held; });
            }
            note("birthdays");
            return std::find(birthdays.begin(), birthdays.end(), day) != birthdays.end();
        };
        // Both ends count: an instance exactly at `to` is returned, and the screen has to keep it
        // out of the month itself.
        s.instances = [this](NSDate from, NSDate to) {
            note("instances");
            ScheduleWithOnlyDateList found;
            for (const auto& i : instances)
                if (*i->startTime >= from && *i->startTime <= to)
                    found.push_back(i);
            return found;
        };
        // Logs the same word as instances, so the log does not tell which of the two a screen
        // used. Occurrences without a schedule are passed over.
        s.instanceSchedules = [this](NSDate from, NSDate to) {
            note("instances");
            std::vector<std::shared_ptr<Schedule>> found;
            for (const auto& i : instances) {
                auto known = schedules.find(i->ID);
                if (known == schedules.end() || *i->startTime < from || *i->startTime > to)
                    continue;
                // A copy starting at the instance, as the store gives it.
                auto copy = std::make_shared<Schedule>(*known->second);
                // Set on the copy, because the stored schedule must keep its own first start for
                // its other instances.
                copy->startTime = i->startTime;
                found.push_back(copy);
            }
            return found;
        };
        // Here the end is excluded, unlike for instances: an event exactly at `to` is left out.
        s.deviceEvents = [this](NSDate from, NSDate to) {
            note("events");
            UnifiedEventList found;
            for (const auto& e : events)
                if (*e->startTime >= from && *e->startTime < to)
                    found.push_back(e);
            return found;
        };
        s.scheduleForId = [this](std::uint64_t id) -> std::shared_ptr<Schedule> {
            note("day");
            auto found = schedules.find(id);
            return found == schedules.end() ? nullptr : found->second;
        };
        // The same lookup as scheduleForId but without a log entry, so it does not disturb a
        // test's expected load order.
        s.findSchedule = [this](std::uint64_t id) -> std::shared_ptr<Schedule> {
            auto found = schedules.find(id);
            return found == schedules.end() ? nullptr : found->second;
        };
        s.removeInstances = [this](std::uint64_t id) { removed.push_back(id); };
        s.pluginRows = [this](NSDate) { return pluginRows; };
        // The arguments are recorded but filter nothing: all notes come back whatever was asked.
        s.showOnCalendarNotes = [this](bool important, bool recent, std::int32_t days) {
            noteAsks.emplace_back(important, recent, days);
            return notes;
        };
        s.noteCount = [this] { return static_cast<std::int32_t>(notes.size()); };
        s.festivals = [this](NSDate) { return festivals; };
        s.findNote = [this](std::uint64_t id) -> std::shared_ptr<Note> {
            for (const auto& n : notes)
                if (n->ID == id)
                    return n;
            return nullptr;
        };
        s.loadEvent = [this](const std::string& identifier) -> std::shared_ptr<EKEvent> {
            for (const auto& e : deviceEvents)
                if (e->eventIdentifier == identifier)
                    return e;
            return nullptr;
        };
        return s;
    }
};

// A calendar screen (month, week or day) over a store of the test's own,
// shown as the root of the world's window.
template<class Screen>
class CalendarScreenTest : public ::testing::Test {
protected:
    CalendarScreenTest(double start, int firstWeekday, std::string timeZone)
        : world(start, firstWeekday, std::move(timeZone))
    {
    }

    // Makes a new screen at each call, so a test may call it again after changing the skin. The
    // sources go in before the screen becomes the root, so its first load already reads the store.
    void show()
    {
        screen = std::make_shared<Screen>();
        screen->setSources(store.sources());
        world.window().setRootViewController(screen);
        world.settle(0);
    }
    // Runs the main thread until the screen's loader has handed everything
    // over (at most ten seconds of real time).
    void waitForLoader()
    {
        // runUntil also returns when its time is up, so the flag is checked again. A fatal failure
        // there leaves this helper only, not the test that called it.
        RunLoop::main().runUntil([this] { return !screen->isRefreshingData(); }, test::kHangGuard);
        ASSERT_FALSE(screen->isRefreshingData());
        world.settle();
    }
    // An item without a schedule must carry a device event, as its title is read without a check.
    static std::vector<std::string> titles(const UnifiedEventList& items)
    {
        std::vector<std::string> found;
        for (const auto& item : items)
            found.push_back(item->schedule ? item->schedule->title.value_or("") : item->iOSEvent->title);
        return found;
    }
    // The titles of the selected day's items.
    std::vector<std::string> rowTitles() { return titles(screen->schedulesAry()); }
    // A schedule with one instance at its start.
    void addSchedule(std::uint64_t id, const char* title, NSDate start, bool allDay = false, double duration = 3600)
    {
        // A repeated id replaces the schedule but adds a further instance.
        store.schedules[id] = schedule(id, title, start, allDay);
        store.schedules[id]->duration = duration;
        store.addInstance(id, start);
    }
    // The cell of a row of the screen's table, scrolled into view.
    std::shared_ptr<UITableViewCell> cell(int section, int row)
    {
        // A table hands out cells only for rows in view, so the row is scrolled there first,
        // without animation, and laid out before the cell is asked for.
        auto& table = *screen->mainTableVw();
        auto path = NSIndexPath::indexPathForRow(row, section);
        table.scrollToRowAtIndexPath(path, UITableViewScrollPosition::Middle, false);
        world.window().layoutIfNeeded();
        return table.cellForRowAtIndexPath(path);
    }
    std::shared_ptr<ListScheduleButton> buttonIn(int section, int row)
    {
        return firstInCell<ListScheduleButton>(cell(section, row));
    }

    // Members are destroyed in reverse order, so the fixture lets go of the screen first, then of
    // the store its closures point into, and of the world last.
    test::CalendarWorld world;
    FakeStore store;
    std::shared_ptr<Screen> screen;
};

class MonthScreen : public CalendarScreenTest<MonthViewController> {
protected:
    explicit MonthScreen(double start = test::may15th2012, std::string timeZone = "Asia/Shanghai")
        : CalendarScreenTest(start, 0, std::move(timeZone))
    {
    }

    // Row 0 of the table is the day's header; the items follow from row 1. The bracketed texts
    // make a failed comparison say what was absent.
    std::string headerRow()
    {
        auto cell = screen->schedulesTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
        if (!cell)
            return "<no cell>";
        for (const auto& view : cell->contentView()->subviews())
            if (auto* label = dynamic_cast<UILabel*>(view.get()))
                return label->text();
        return "<no label>";
    }
    // The flag belongs to a day number of the month on show, not to a full date.
    bool marked(int day) { return screen->monthVw()->getDayFlag(day) != 0; }
};


}
