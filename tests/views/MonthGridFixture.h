#pragma once

#include "platform/ui/UIWindow.h"
#include "tests/views/CalendarViewsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace daymark::test {

// A month grid of type `Grid` as its screen makes it (with the tap and
// swipe recognisers), at (0, 20) in the window of a world of its own, that
// reports to `delegate`. Each build replaces the world and the grid.
template<class Grid, class Delegate>
class MonthGridTest : public ::testing::Test {
protected:
    void build(CGFloat height, double start, int firstWeekday)
    {
        // The old world goes first: one world is current at a time.
        grid.reset();
        world.reset();
        world = std::make_unique<CalendarWorld>(start, firstWeekday);
        grid = Grid::initWithCoder(CGRectMake(0, 20, 320, height));
        grid->setCalendarViewDelegate(&delegate);
        world->window().addSubview(grid);
        world->settle();
    }
    void TearDown() override
    {
        grid.reset();
        world.reset();
    }
    // A point of the grid in the window.
    CGPoint at(CGFloat x, CGFloat y) const { return CGPointMake(x, y + 20); }

    Delegate delegate;
    std::unique_ptr<CalendarWorld> world;
    std::shared_ptr<Grid> grid;
};

}
