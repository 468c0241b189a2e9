/*
 * Checks where a page control puts its dots, how it keeps the current page within the page count,
 * and how taps to either side turn pages. The layout cases ask for the rectangles directly; the
 * tap test needs the control in the window.
 */
#include "platform/ui/UIPageControl.h"
#include "tests/ui/UiTestWorld.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

class PageControls : public test::UiTest { };

TEST_F(PageControls, DotsCentreAndHideForASinglePage)
{
    struct Case {
        const char* name;
        int pages;
        bool hidesForSingle;
        std::size_t dots;
        CGFloat firstX;
    };
    // Nine-point dots nine points apart in a 320-point row.
    const Case cases[] = {
        { "three pages", 3, true, 3, (320 - 45) / 2.0 },
        { "one page shown", 1, false, 1, (320 - 9) / 2.0 },
        { "one page hidden", 1, true, 0, 0 },
        { "no pages", 0, false, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIPageControl dots(CGRectMake(0, 55, 320, 10));
        dots.setDotDiameter(9);
        dots.setNumberOfPages(c.pages);
        dots.setHidesForSinglePage(c.hidesForSingle);
        auto rects = dots.dotRects();
        ASSERT_EQ(rects.size(), c.dots);
        if (!rects.empty()) {
            // A nine-point dot centred in the ten-point height starts at 0.5.
            EXPECT_EQ(rects.front(), CGRectMake(c.firstX, 0.5, 9, 9));
        }
    }
    UIPageControl dots;
    dots.setNumberOfPages(4);
    dots.setCurrentPage(9);
    // Page 9 of 4 is held to the last index, 3; cutting the count to 2 then pulls it down to 1.
    EXPECT_EQ(dots.currentPage(), 3);
    dots.setNumberOfPages(2);
    EXPECT_EQ(dots.currentPage(), 1);
}

TEST_F(PageControls, TapsBesideTheCurrentDotTurnPagesUnlessTouchesAreOff)
{
    auto dots = std::make_shared<UIPageControl>(CGRectMake(0, 100, 320, 36));
    dots->setNumberOfPages(5);
    dots->setCurrentPage(2);
    window().addSubview(dots);
    int changes = 0;
    dots->addTarget(this, [&](UIControl&) { ++changes; }, UIControlEventValueChanged);
    host().tap({ 300, 118 });
    EXPECT_EQ(dots->currentPage(), 3);
    host().tap({ 20, 118 });
    host().advanceClock(1);
    host().tap({ 20, 118 });
    EXPECT_EQ(dots->currentPage(), 1);
    // The page went 2 to 3, then 3 to 2 and 2 to 1, one event for each turn.
    EXPECT_EQ(changes, 3);
    dots->setUserInteractionEnabled(false);
    host().tap({ 300, 118 });
    EXPECT_EQ(dots->currentPage(), 1);
}

}
}
