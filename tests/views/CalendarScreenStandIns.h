#pragma once

#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UIViewController.h"
#include "plugins/framework/Plugin.h"
#include "views/ScheduleEditorScreen.h"

#include <memory>
#include <optional>
#include <string>

namespace daymark::test {

// What the calendar screens told the screens they opened, kept per test.
struct OpenedScreens {
    std::shared_ptr<Schedule> schedule;
    std::optional<NSDate> sTime;
    std::optional<bool> defaultAllDay;
    std::shared_ptr<Note> note;
    std::optional<NSDate> feedDay;

    void clear() { *this = {}; }
};

// The schedule editor as the calendar screens see it.
class EditorStandIn : public UIViewController, public ScheduleEditorScreen {
public:
    explicit EditorStandIn(std::shared_ptr<OpenedScreens> opened) : m_opened(std::move(opened)) { }
    void setSchedule(std::shared_ptr<Schedule> schedule) override { m_opened->schedule = std::move(schedule); }
    void setSTime(NSDate start) override { m_opened->sTime = start; }
    void setDefaultAllDay(bool allDay) override { m_opened->defaultAllDay = allDay; }

private:
    std::shared_ptr<OpenedScreens> m_opened;
};

class NoteEditorStandIn : public UIViewController, public NoteEditorScreen {
public:
    explicit NoteEditorStandIn(std::shared_ptr<OpenedScreens> opened) : m_opened(std::move(opened)) { }
    void setNote(std::shared_ptr<Note> note) override { m_opened->note = std::move(note); }

private:
    std::shared_ptr<OpenedScreens> m_opened;
};

class FeedStandIn : public UIViewController, public FeedScreen {
public:
    explicit FeedStandIn(std::shared_ptr<OpenedScreens> opened) : m_opened(std::move(opened)) { }
    void setCurrentDate(NSDate date) override { m_opened->feedDay = date; }

private:
    std::shared_ptr<OpenedScreens> m_opened;
};

// A plug-in that remembers the title of the row it was opened with.
class PluginStandIn : public Plugin {
public:
    void openPluginWithParams(const ValueDictionary& params, UIViewController*) override
    {
        opened = params.at("title").stringValue();
    }
    std::string opened;
};

// The editor, the note editor and the feed screen registered under their
// names for the life of this object, and forgotten after it, so that no
// test finds another's stand-ins.
class StandInScreens {
public:
    StandInScreens()
    {
        auto& registry = ViewControllerRegistry::shared();
        registry.registerClass("AddViewController", [opened = opened] { return std::make_shared<EditorStandIn>(opened); });
        registry.registerClass("AddNoteViewController", [opened = opened] { return std::make_shared<NoteEditorStandIn>(opened); });
        registry.registerClass("FeedViewController", [opened = opened] { return std::make_shared<FeedStandIn>(opened); });
    }
    ~StandInScreens()
    {
        for (const char* name : { "AddViewController", "AddNoteViewController", "FeedViewController" })
            ViewControllerRegistry::shared().unregisterClass(name);
    }
    StandInScreens(const StandInScreens&) = delete;
    StandInScreens& operator=(const StandInScreens&) = delete;

    const std::shared_ptr<OpenedScreens> opened { std::make_shared<OpenedScreens>() };
};

}
