/*
 * Fixture and recorder for tests of the friend schedule editor inside the launched application. A
 * test calls open() with a schedule, works on the editor, and calls saveAndWait(); the editor
 * reports to RecordingDelegate, whose list tells which operation ended and with which schedule and
 * flag. Saving runs on a thread of its own, so the recorded calls are complete only after that
 * wait.
 */
#pragma once

#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "social/Friend.h"
#include "social/FriendAddViewController.h"
#include "tests/support/Dates.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// What the friend calendar would hear.
class RecordingDelegate : public FriendAddViewDelegate {
public:
    struct Call {
        std::string what;
        std::shared_ptr<Schedule> schedule;
        bool flag;
    };
    void addScheduleOk(std::shared_ptr<Schedule> schedule, bool flag) override { calls.push_back({ "add", schedule, flag }); }
    void editScheduleOK(std::shared_ptr<Schedule> schedule, bool flag) override { calls.push_back({ "edit", schedule, flag }); }
    void deleteScheduleOK(std::shared_ptr<Schedule> schedule, bool flag) override
    {
        calls.push_back({ "delete", schedule, flag });
    }
    // Kept in the order of arrival and never cleared here, so a second save in one test would find
    // the list already filled.
    std::vector<Call> calls;
};

// The launched application with the editor opened modally over the month
// screen, as the friend calendar opens it.
class FriendEditorTest : public LaunchedAppTest {
protected:
    // The body runs before the members are destroyed, so a save thread still at work ends while
    // the delegate it reports to exists.
    ~FriendEditorTest() override { joinTrackedThreads(); }

    std::shared_ptr<FriendAddViewController> open(std::shared_ptr<Schedule> schedule, NSDate day = localTime(2012, 12, 24))
    {
        auto editor = std::dynamic_pointer_cast<FriendAddViewController>(
            ViewControllerRegistry::shared().controllerWithClassName(FriendScheduleEditorScreen::kClassName));
        EXPECT_TRUE(editor) << "the application registers the editor";
        auto person = std::make_shared<Friend>();
        person->setShowName("小李");
        editor->setAddViewDelegate(&delegate);
        // The delegate and the parameters are set before the editor is presented, so they are
        // there when its view appears.
        editor->initParams(calendarId(), person, std::move(schedule), day);
        app().navigationController()->presentModalViewController(std::make_shared<UINavigationController>(editor), false);
        settle();
        return editor;
    }
    std::uint64_t calendarId()
    {
        auto calendars = app().calendarManager()->listAllCalendars();
        // Takes the first calendar listed, or 0 when there is none.
        return calendars.empty() ? 0 : calendars.front()->ID;
    }
    // Built in memory only and not stored in the calendar manager, so a test that needs it there
    // has to save it first.
    std::shared_ptr<Schedule> existing()
    {
        auto schedule = std::make_shared<Schedule>();
        schedule->ID = 9;
        schedule->uuid = "friend-9";
        schedule->title = "看电影";
        schedule->calendarId = calendarId();
        schedule->startTime = localTime(2012, 12, 24, 19, 30);
        schedule->repeatFrequency = 1;
        return schedule;
    }
    void settle()
    {
        host().runUntilIdle();
        // Moving the clock makes delayed work due, and the second run carries it out.
        host().advanceClock(1);
        host().runUntilIdle();
    }
    bool isOpen() { return app().navigationController()->modalViewController() != nullptr; }
    // Saves and waits for the save thread to have closed the screen.
    void saveAndWait(FriendAddViewController& editor)
    {
        host().tap(*editor.confirmBtn());
        // Both conditions are needed, since the delegate's call and the closing of the screen need
        // not come at the same moment. The time limit turns a hanging save into a failure.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return !delegate.calls.empty() && !isOpen(); }, test::kHangGuard));
        joinTrackedThreads();
        settle();
    }

    RecordingDelegate delegate;
};

}
