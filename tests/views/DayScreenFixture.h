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
class DayScreen : public CalendarScreenTest<DayViewController> {
protected:
    explicit DayScreen(double start = test::august10th2015, std::string timeZone = "Asia/Shanghai")
        : CalendarScreenTest(start, 0, std::move(timeZone))
    {
    }

    // A tap on a row beside its buttons.
    void tapBeside(int section, int row)
    {
        auto found = cell(section, row);
        ASSERT_TRUE(found);
        world.host().tap(found->contentView()->convertPointToView(CGPointMake(10, 42), nullptr));
        world.settle();
    }

    StandInScreens standIns;
    OpenedScreens& opened { *standIns.opened };
};

}
