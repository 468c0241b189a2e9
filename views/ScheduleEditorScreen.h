#pragma once

#include "platform/foundation/NSDate.h"

#include <memory>

namespace daymark {

class Schedule;
class UIViewController;

// What the calendar views tell the schedule editor screen, which they make
// by its class name "AddViewController" from the screen registry: the
// schedule to edit, or the start of a new one.
class ScheduleEditorScreen {
public:
    virtual ~ScheduleEditorScreen() = default;
    virtual void setSchedule(std::shared_ptr<Schedule> schedule) = 0;
    virtual void setSTime(NSDate start) = 0;
};

// A new editor screen from the registry, or nullptr when none is
// registered or the registered one is not an editor.
std::shared_ptr<UIViewController> makeScheduleEditorScreen();

}
