/*
 * Gives editor tests a launched application, ways to store calendars and schedules, and ways to
 * present the editor on them. Data goes through the real calendar store and is read back before an
 * editor gets it; the editor is then configured, presented modally and settled. Tests that look at
 * the editor alone can create SubScreenStandIns first, which replaces three sub-screens in the
 * shared registry and collects what the editor passes to them in one record.
 */
#pragma once

#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/Schedule.h"
#include "editor/AddViewController.h"
#include "editor/EditorSubScreens.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/RevealSideViewController.h"
#include "shell/SkinManager.h"
#include "tests/support/Dates.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/ScreenStack.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace daymark::test {

// Looks texts up the way the application does, so expectations follow the language in use.
inline std::string L(std::string_view key) { return NSLocalizedString(key, ""); }


// The sub-screens of the More sheet as stand-ins that remember what the
// editor told them; registered for the life of the object.
struct SubScreenRecord {
    std::optional<std::string> location;
    // Stays empty until the editor calls the setter, so a test can tell "never told" from "told an
    // empty text".
    std::optional<std::string> description;
    std::optional<std::int64_t> calendarId;
    std::optional<std::string> mapSearch;
};

// Being both a view controller and a MapScreen, it can be pushed by the editor and still be
// addressed through the interface.
class MapStandIn : public UIViewController, public MapScreen {
public:
    explicit MapStandIn(std::shared_ptr<SubScreenRecord> record) : m_record(std::move(record)) { }
    void setSearchStr(const std::string& search) override { m_record->mapSearch = search; }

private:
    // Shared with the test, so the recorded values remain readable after the editor has dropped
    // the screen.
    std::shared_ptr<SubScreenRecord> m_record;
};

class DescriptionStandIn : public UIViewController, public ScheduleNoteScreen {
public:
    explicit DescriptionStandIn(std::shared_ptr<SubScreenRecord> record) : m_record(std::move(record)) { }
    void setDescStr(const std::string& text) override { m_record->description = text; }

private:
    std::shared_ptr<SubScreenRecord> m_record;
};

class CalendarChoiceStandIn : public UIViewController, public CalendarSelectScreen {
public:
    explicit CalendarChoiceStandIn(std::shared_ptr<SubScreenRecord> record) : m_record(std::move(record)) { }
    void setSelectedCalId(std::int64_t id) override { m_record->calendarId = id; }

private:
    std::shared_ptr<SubScreenRecord> m_record;
};

// Must exist before the editor opens a sub-screen, because the registry is asked by name at that
// moment. The location screen is not replaced.
class SubScreenStandIns {
public:
    SubScreenStandIns()
    {
        auto& registry = ViewControllerRegistry::shared();
        // Each factory keeps its own reference to the record instead of pointing to this object,
        // so every screen it makes writes to the same record.
        registry.registerClass("ScheduleNoteViewController",
            [record = record] { return std::make_shared<DescriptionStandIn>(record); });
        registry.registerClass("CalendarSelectViewController",
            [record = record] { return std::make_shared<CalendarChoiceStandIn>(record); });
        registry.registerClass("MapViewController", [record = record] { return std::make_shared<MapStandIn>(record); });
    }
    ~SubScreenStandIns()
    {
        for (const char* name : { "ScheduleNoteViewController", "CalendarSelectViewController", "MapViewController" })
            ViewControllerRegistry::shared().unregisterClass(name);
    }
    // Initialised before the constructor body runs, which is what lets the factories copy it
    // there.
    std::shared_ptr<SubScreenRecord> record { std::make_shared<SubScreenRecord>() };
};

// The launched application with helpers to store schedules and open the
// editor on them the way the calendar views do.
class EditorTest : public LaunchedAppTest {
protected:
    CalendarManager& store() { return *app().calendarManager(); }

    // The first editable calendar, or null when there is none; storeSchedule dereferences the
    // result and so needs at least one.
    std::shared_ptr<Calendar> defaultCalendar()
    {
        auto calendars = store().listEditableCalendars();
        return calendars.empty() ? nullptr : calendars.front();
    }

    std::uint64_t addCalendar(const std::string& title, std::int32_t access)
    {
        Calendar calendar;
        calendar.title = title;
        calendar.accessType = access;
        // Derived from the title, so calendars with different titles get different identifiers.
        calendar.uuid = "cal-" + title;
        calendar.setDisplay(true);
        EXPECT_TRUE(store().createCalendar(calendar));
        // Read after createCalendar, which fills in the ID on the object passed to it.
        return calendar.ID;
    }

    // A timed schedule at 2012-12-21 10:30 in the default calendar, shaped
    // by the caller, stored and read back as the views would.
    std::shared_ptr<Schedule> storeSchedule(const std::function<void(Schedule&)>& shape = {})
    {
        // The caller's function runs after these defaults and can therefore override any of them,
        // the calendar included.
        Schedule schedule;
        schedule.title = "开会";
        schedule.calendarId = defaultCalendar()->ID;
        schedule.startTime = localTime(2012, 12, 21, 10, 30);
        schedule.repeatFrequency = 1;
        schedule.calendarType = "S";
        if (shape)
            shape(schedule);
        EXPECT_TRUE(store().createSchedule(schedule));
        return store().findSchedule(schedule.ID);
    }

    // Presents a new editor in its own navigation controller over the
    // month screen; prepare sets its inputs first.
    std::shared_ptr<AddViewController> open(const std::function<void(AddViewController&)>& prepare)
    {
        auto screen = makeScheduleEditorScreen();
        auto editor = std::dynamic_pointer_cast<AddViewController>(screen);
        EXPECT_TRUE(editor);
        if (!editor)
            return nullptr;
        // Inputs are set before the presentation, so the editor has them when it first appears.
        prepare(*editor);
        app().navigationController()->topViewController()->presentModalViewController(
            UINavigationController::initWithRootViewController(editor), true);
        settle();
        return editor;
    }

    std::shared_ptr<AddViewController> openSchedule(std::shared_ptr<Schedule> schedule)
    {
        return open([&](AddViewController& editor) { editor.setSchedule(std::move(schedule)); });
    }

    std::shared_ptr<AddViewController> openNew(NSDate start)
    {
        return open([&](AddViewController& editor) { editor.setSTime(start); });
    }

    // Moves the test clock on so that transitions and pending answers can finish without real
    // waiting.
    void settle() { host().advanceClock(1); }

    // The editor that the month screen presented, if any.
    AddViewController* presentedEditor()
    {
        // Either controller may be the one presenting, so both are asked, the reveal controller
        // first. The returned pointer is owned by the navigation controller and is null if its
        // first screen is not an editor.
        for (UIViewController* screen : { static_cast<UIViewController*>(app().revealSideViewController().get()),
                 static_cast<UIViewController*>(app().navigationController().get()) }) {
            auto navigation = std::dynamic_pointer_cast<UINavigationController>(screen->modalViewController());
            if (navigation && !navigation->viewControllers().empty())
                return dynamic_cast<AddViewController*>(navigation->viewControllers().front().get());
        }
        return nullptr;
    }
};

}
