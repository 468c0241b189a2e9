#pragma once

#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "tests/views/MonthScreenFixture.h"
#include "views/DayViewController.h"
#include "views/ListScheduleButton.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// The day screen over a store of the test's own, with the editor, note
// editor and feed stand-ins registered.
class DayScreen : public ::testing::Test {
protected:
    explicit DayScreen(double start = test::august10th2015, std::string timeZone = "Asia/Shanghai")
        : world(start, 0, std::move(timeZone))
    {
    }

    void show()
    {
        screen = std::make_shared<DayViewController>();
        screen->setSources(store.sources());
        world.window().setRootViewController(screen);
        world.settle(0);
    }
    static std::vector<std::string> titles(const UnifiedEventList& items)
    {
        std::vector<std::string> found;
        for (const auto& item : items)
            found.push_back(item->schedule ? item->schedule->title.value_or("") : item->iOSEvent->title);
        return found;
    }
    // A schedule with one instance at its start.
    void addSchedule(std::uint64_t id, const char* title, NSDate start, bool allDay = false, double duration = 3600)
    {
        store.schedules[id] = schedule(id, title, start, allDay);
        store.schedules[id]->duration = duration;
        store.addInstance(id, start);
    }
    // The cell of a row, scrolled into view.
    std::shared_ptr<UITableViewCell> cell(int section, int row)
    {
        auto& table = *screen->mainTableVw();
        auto path = NSIndexPath::indexPathForRow(row, section);
        table.scrollToRowAtIndexPath(path, UITableViewScrollPosition::Middle, false);
        world.window().layoutIfNeeded();
        return table.cellForRowAtIndexPath(path);
    }
    std::shared_ptr<ListScheduleButton> buttonIn(int section, int row)
    {
        auto found = cell(section, row);
        if (!found)
            return nullptr;
        for (const auto& view : found->contentView()->subviews())
            if (auto button = std::dynamic_pointer_cast<ListScheduleButton>(view))
                return button;
        return nullptr;
    }
    // A tap on a row beside its buttons.
    void tapBeside(int section, int row)
    {
        auto found = cell(section, row);
        ASSERT_TRUE(found);
        world.host().tap(found->contentView()->convertPointToView(CGPointMake(10, 42), nullptr));
        world.settle();
    }

    test::CalendarWorld world;
    FakeStore store;
    StandInScreens standIns;
    OpenedScreens& opened { *standIns.opened };
    std::shared_ptr<DayViewController> screen;
};

}
