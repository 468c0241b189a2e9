#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "tests/views/MonthScreenFixture.h"
#include "views/CalendarWeekView.h"
#include "views/ListScheduleButton.h"
#include "views/WeekTileView.h"
#include "views/WeekViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// The week screen over a store of the test's own, with the editor, note
// editor and feed stand-ins registered. The clock starts on Monday
// 2015-08-10, 10:00 in Beijing; weeks begin on `firstWeekday`.
class WeekScreen : public ::testing::Test {
protected:
    explicit WeekScreen(int firstWeekday = 0, double start = test::august10th2015, std::string timeZone = "Asia/Shanghai")
        : world(start, firstWeekday, std::move(timeZone))
    {
    }

    void show()
    {
        screen = std::make_shared<WeekViewController>();
        screen->setSources(store.sources());
        world.window().setRootViewController(screen);
        world.settle(0);
    }
    // Runs the main thread until the week's loader has handed everything
    // over (at most ten seconds of real time).
    void waitForLoader()
    {
        RunLoop::main().runUntil([this] { return !screen->isRefreshingData(); }, 10);
        ASSERT_FALSE(screen->isRefreshingData());
        world.settle();
    }
    std::vector<std::string> rowTitles()
    {
        std::vector<std::string> titles;
        for (const auto& item : screen->schedulesAry())
            titles.push_back(item->schedule ? item->schedule->title.value_or("") : item->iOSEvent->title);
        return titles;
    }
    std::vector<int> markedColumns()
    {
        std::vector<int> columns;
        for (int i = 0; i < 7; ++i) {
            auto tile = screen->weekVw()->tileAt(i);
            if (screen->weekVw()->getDayFlag(i) && tile && tile->isMarked())
                columns.push_back(i);
        }
        return columns;
    }
    std::shared_ptr<UITableViewCell> cell(int row)
    {
        auto& table = *screen->mainTableVw();
        auto path = NSIndexPath::indexPathForRow(row, 0);
        table.scrollToRowAtIndexPath(path, UITableViewScrollPosition::Middle, false);
        world.window().layoutIfNeeded();
        return table.cellForRowAtIndexPath(path);
    }
    std::shared_ptr<ListScheduleButton> buttonIn(int row)
    {
        auto found = cell(row);
        if (!found)
            return nullptr;
        for (const auto& view : found->contentView()->subviews())
            if (auto button = std::dynamic_pointer_cast<ListScheduleButton>(view))
                return button;
        return nullptr;
    }
    // A schedule with one instance at its start.
    void addSchedule(std::uint64_t id, const char* title, NSDate start, bool allDay = false, double duration = 3600)
    {
        store.schedules[id] = schedule(id, title, start, allDay);
        store.schedules[id]->duration = duration;
        store.addInstance(id, start);
    }
    // A tap in the middle of a column of the strip.
    void tapColumn(int column)
    {
        auto& strip = *screen->weekVw();
        world.host().tap(strip.convertPointToView(CGPointMake(23 + 46 * column, 40), nullptr));
    }

    test::CalendarWorld world;
    FakeStore store;
    StandInScreens standIns;
    OpenedScreens& opened { *standIns.opened };
    std::shared_ptr<WeekViewController> screen;
};

}
