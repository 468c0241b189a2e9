#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/ui/UIViewController.h"

#include <memory>
#include <string>

namespace daymark {

class Note;
class UIAlertView;
class UIAlertViewDelegate;
class Schedule;

// What the calendar views tell the schedule editor screen, which they make
// by its class name "AddViewController" from the screen registry: the
// schedule to edit, or the start of a new one and whether it is all-day.
class ScheduleEditorScreen {
public:
    virtual ~ScheduleEditorScreen() = default;
    virtual void setSchedule(std::shared_ptr<Schedule> schedule) = 0;
    virtual void setSTime(NSDate start) = 0;
    // Whether a new schedule starts as all-day (it does unless told).
    virtual void setDefaultAllDay(bool allDay) = 0;
};

// The note editor, "AddNoteViewController": the note to edit. It is
// presented by itself and dismisses itself.
class NoteEditorScreen {
public:
    virtual ~NoteEditorScreen() = default;
    virtual void setNote(std::shared_ptr<Note> note) = 0;
};

// The feed screen of a day, "FeedViewController".
class FeedScreen {
public:
    virtual ~FeedScreen() = default;
    virtual void setCurrentDate(NSDate date) = 0;
};

// The web page screen, "SimpleWebViewController": its header title and
// the address it loads.
class WebPageScreen {
public:
    virtual ~WebPageScreen() = default;
    virtual void setTitleStr(const std::string& title) = 0;
    virtual void setUrlStr(const std::string& url) = 0;
};

// What a screen that needs a signed-in account offers whoever opens it:
// its log-in alert, answered by the delegate, with the tag. The alert is
// handed back so that a delegate that may go first can release it.
class LoginAlertScreen {
public:
    virtual ~LoginAlertScreen() = default;
    virtual std::shared_ptr<UIAlertView> showLoginAlertView(UIAlertViewDelegate* delegate, int viewTag) = 0;
};

// A new screen of that class name from the registry, with the interface
// the caller needs; nullptr when none is registered or the registered one
// lacks the interface.
template<typename Interface>
std::shared_ptr<UIViewController> makeScreenWith(const std::string& className)
{
    auto screen = ViewControllerRegistry::shared().controllerWithClassName(className);
    return dynamic_cast<Interface*>(screen.get()) ? screen : nullptr;
}

inline std::shared_ptr<UIViewController> makeScheduleEditorScreen()
{
    return makeScreenWith<ScheduleEditorScreen>("AddViewController");
}

}
