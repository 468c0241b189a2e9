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
class WeekScreen : public CalendarScreenTest<WeekViewController> {
protected:
    explicit WeekScreen(int firstWeekday = 0, double start = test::august10th2015, std::string timeZone = "Asia/Shanghai")
        : CalendarScreenTest(start, firstWeekday, std::move(timeZone))
    {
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
    // The week's table has one section.
    std::shared_ptr<UITableViewCell> cell(int row) { return CalendarScreenTest::cell(0, row); }
    std::shared_ptr<ListScheduleButton> buttonIn(int row) { return CalendarScreenTest::buttonIn(0, row); }
    // A tap in the middle of a column of the strip.
    void tapColumn(int column)
    {
        auto& strip = *screen->weekVw();
        world.host().tap(strip.convertPointToView(CGPointMake(23 + 46 * column, 40), nullptr));
    }

    StandInScreens standIns;
    OpenedScreens& opened { *standIns.opened };
};

}
