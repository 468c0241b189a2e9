/*
 * Checks scrolling as a user and a delegate see it: pulls and bounces, paging, gliding, moves made
 * by code, the wheel, nested views, and touches shared with a button. The host feeds in drags and
 * wheel notches, and the test then moves the clock by hand to let animations run. The recorder
 * keeps the delegate calls as text with their offsets, so one comparison checks order and position
 * together.
 */
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"
#include "tests/ui/UiTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace daymark {
namespace {

// Rounds to whole points, so the expected strings ignore fractions in the offset.
std::string at(CGPoint p) { return "(" + std::to_string(int(std::lround(p.x))) + "," + std::to_string(int(std::lround(p.y))) + ")"; }

// Writes down the delegate's calls, with the offset where it matters.
struct Recorder : UIScrollViewDelegate {
    std::vector<std::string> calls;
    // Counted apart from the log, as the number of scroll steps depends on how the motion is cut
    // up.
    int scrolls { 0 };
    std::function<void(UIScrollView&)> onEndDragging;
    void scrollViewDidScroll(UIScrollView&) override { ++scrolls; }
    void scrollViewWillBeginDragging(UIScrollView& s) override { calls.push_back("begin " + at(s.contentOffset())); }
    void scrollViewDidEndDragging(UIScrollView& s, bool decelerate) override
    {
        calls.push_back(std::string("end ") + at(s.contentOffset()) + (decelerate ? " decelerate" : ""));
        // Runs after the call is logged, so the log keeps the offset from before the hook changes
        // anything.
        if (onEndDragging)
            onEndDragging(s);
    }
    void scrollViewDidEndDecelerating(UIScrollView& s) override { calls.push_back("rest " + at(s.contentOffset())); }
    void scrollViewDidEndScrollingAnimation(UIScrollView& s) override { calls.push_back("animated " + at(s.contentOffset())); }
};

class ScrollViews : public test::UiTest {
protected:
    // Every view made here reports to the same recorder, passed by address; as a member of the
    // fixture it lasts for the whole test.
    std::shared_ptr<UIScrollView> make(CGRect frame, CGSize content)
    {
        auto scroll = std::make_shared<UIScrollView>(frame);
        scroll->setContentSize(content);
        scroll->setDelegate(&recorder);
        window().addSubview(scroll);
        return scroll;
    }
    Recorder recorder;
};

TEST_F(ScrollViews, APullPastTheTopEndsWhereTheFingerLeftItAndSettles)
{
    auto scroll = make(CGRectMake(0, 0, 320, 400), { 320, 1000 });
    // The finger goes down 53 points and the offset follows one to one, to -53, with no damping
    // beyond the edge.
    host().drag({ 160, 100 }, { 160, 153 });
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "begin (0,0)", "end (0,-53) decelerate" }));
    EXPECT_TRUE(scroll->isDecelerating());
    EXPECT_FALSE(scroll->isDragging());
    host().advanceClock(1);
    EXPECT_EQ(recorder.calls.back(), "rest (0,0)");
    EXPECT_FALSE(scroll->isDecelerating());

    // A delegate that keeps the pull open by widening the inset.
    recorder.calls.clear();
    // With an inset of 52 the top resting place is -52 and not 0, so the pull to -70 settles
    // there.
    recorder.onEndDragging = [](UIScrollView& s) {
        if (s.contentOffset().y <= -52)
            s.setContentInset(UIEdgeInsetsMake(52, 0, 0, 0));
    };
    host().drag({ 160, 100 }, { 160, 170 });
    host().advanceClock(1);
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "begin (0,0)", "end (0,-70) decelerate", "rest (0,-52)" }));

    // Without bouncing the content stops at its edge.
    recorder.onEndDragging = nullptr;
    // The inset and the hook would otherwise carry over and change where the content stops.
    scroll->setContentInset({});
    scroll->setContentOffset({ 0, 0 });
    scroll->setBounces(false);
    recorder.calls.clear();
    host().drag({ 160, 100 }, { 160, 153 });
    // With nothing to settle, the drag ends without deceleration and no "rest" follows.
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "begin (0,0)", "end (0,0)" }));
}

TEST_F(ScrollViews, PagingSnapsToAPage)
{
    auto scroll = make(CGRectMake(0, 100, 320, 200), { 960, 200 });
    scroll->setPagingEnabled(true);
    struct Case {
        const char* name;
        CGFloat fromX, toX;
        int steps;
        double duration;
        CGFloat page;
    };
    // The rows build on each other, going through 320, 320, 640, 640 and 320. From 0 a slow drag
    // of 200 passes half a page, 160, and turns; from 320 one of 100 does not. The flick covers
    // only 60 points but in 0.06 seconds, 1000 points a second, so its speed turns the page.
    const Case cases[] = {
        { "past the middle", 300, 100, 20, 2.0, 320 },
        { "short and slow stays", 300, 200, 20, 2.0, 320 },
        { "short flick turns", 300, 240, 3, 0.06, 640 },
        { "no page past the last", 300, 20, 20, 2.0, 640 },
        { "back by a flick", 20, 100, 3, 0.06, 320 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        host().drag({ c.fromX, 200 }, { c.toX, 200 }, c.steps, c.duration);
        host().advanceClock(1);
        EXPECT_EQ(scroll->contentOffset(), CGPointMake(c.page, 0));
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(recorder.calls.back(), "rest " + at({ c.page, 0 }));
    }
    // The wheel turns one page per notch.
    host().scroll({ 160, 200 }, 40, 0);
    host().advanceClock(1);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(640, 0));
    host().scroll({ 160, 200 }, -40, 0);
    host().advanceClock(1);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(320, 0));
}

TEST_F(ScrollViews, AFlickGlidesOnAndComesToRest)
{
    auto scroll = make(CGRectMake(0, 0, 320, 400), { 320, 5000 });
    host().drag({ 160, 300 }, { 160, 200 }, 4, 0.1);
    EXPECT_EQ(recorder.calls.back(), "end (0,100) decelerate");
    int scrollsAtRelease = recorder.scrolls;
    host().advanceClock(0.2);
    CGFloat early = scroll->contentOffset().y;
    EXPECT_GT(early, 100);
    host().advanceClock(5);
    CGFloat rest = scroll->contentOffset().y;
    EXPECT_GT(rest, early);
    // Resting short of the furthest offset, 4600, shows that the glide ran out by itself and was
    // not stopped by the edge.
    EXPECT_LT(rest, 5000 - 400);
    EXPECT_GT(recorder.scrolls, scrollsAtRelease + 5);
    EXPECT_EQ(recorder.calls.back(), "rest " + at({ 0, rest }));
    host().advanceClock(1);
    // An exact comparison: after "rest" nothing may move the content any further.
    EXPECT_EQ(scroll->contentOffset().y, rest);

    // A flick toward the end stops at the end.
    host().drag({ 160, 390 }, { 160, 10 }, 4, 0.05);
    host().advanceClock(10);
    // The end is the content height less the view's height, 5000 - 400.
    EXPECT_EQ(scroll->contentOffset().y, 4600);
}

TEST_F(ScrollViews, ProgrammaticMovesAndTheWheel)
{
    auto scroll = make(CGRectMake(0, 0, 320, 400), { 320, 1000 });
    scroll->setContentOffset({ 0, 300 }, true);
    host().advanceClock(0.1);
    EXPECT_GT(scroll->contentOffset().y, 0);
    EXPECT_LT(scroll->contentOffset().y, 300);
    host().advanceClock(0.3);
    // A move made by code reports only the end of its animation, with no drag calls.
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "animated (0,300)" }));

    recorder.calls.clear();
    scroll->scrollRectToVisible(CGRectMake(0, 900, 10, 50), false);
    // The content moves just far enough: the rectangle's bottom at 950 less the height of 400
    // gives 550. Going back, its top at 100 becomes the offset.
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 550));
    scroll->scrollRectToVisible(CGRectMake(0, 100, 10, 50), false);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 100));
    EXPECT_TRUE(recorder.calls.empty());

    // A notch is a short drag; past the top it is a pull that settles.
    scroll->setContentOffset({ 0, 0 });
    host().scroll({ 160, 200 }, 0, 40);
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "begin (0,0)", "end (0,40)" }));
    recorder.calls.clear();
    host().scroll({ 160, 200 }, 0, -93);
    // From 40 a notch of -93 leads to -53, beyond the top, and so it has to settle.
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "begin (0,40)", "end (0,-53) decelerate" }));
    host().advanceClock(1);
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 0));

    // Off the scroll view, or with scrolling off, the wheel does nothing.
    recorder.calls.clear();
    scroll->setScrollEnabled(false);
    host().scroll({ 160, 200 }, 0, 40);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 0));
}

TEST_F(ScrollViews, NestedScrollViewsShareDragsByAxis)
{
    auto outer = make(CGRectMake(0, 0, 320, 480), { 320, 2000 });
    Recorder inner;
    auto row = std::make_shared<UIScrollView>(CGRectMake(0, 100, 320, 100));
    row->setContentSize({ 960, 100 });
    row->setPagingEnabled(true);
    row->setDelegate(&inner);
    outer->addSubview(row);
    // The search starts with the view itself, so finding the outer one means asking from the
    // parent.
    EXPECT_EQ(enclosingScrollView(row.get()), row.get());
    EXPECT_EQ(enclosingScrollView(row->superview()), outer.get());

    host().drag({ 300, 150 }, { 100, 150 }, 20, 2.0);
    host().advanceClock(1);
    // The drag of 200 points passes half a page of 320, so the row turns while the outer view
    // stays.
    EXPECT_EQ(row->contentOffset(), CGPointMake(320, 0));
    EXPECT_EQ(outer->contentOffset(), CGPointMake(0, 0));

    host().drag({ 160, 180 }, { 160, 130 }, 20, 2.0);
    host().advanceClock(1);
    // This drag starts on the row too, but it is vertical and so moves the outer view by its 50
    // points.
    EXPECT_EQ(outer->contentOffset(), CGPointMake(0, 50));
    EXPECT_EQ(row->contentOffset(), CGPointMake(320, 0));

    // With the outer view at 50 the row shows from 50 to 150, so the pointer is over it; the
    // vertical notch still goes to the outer view, 50 + 30 = 80.
    host().scroll({ 160, 100 }, 0, 30);
    EXPECT_EQ(outer->contentOffset(), CGPointMake(0, 80));
}

TEST_F(ScrollViews, ADragTakesTheTouchFromAButtonUnlessItMayNot)
{
    auto scroll = make(CGRectMake(0, 0, 320, 400), { 320, 1000 });
    auto button = std::make_shared<UIButton>(CGRectMake(0, 100, 320, 60));
    scroll->addSubview(button);
    std::vector<std::string> events;
    button->addTarget(this, [&](UIControl&) { events.push_back("up"); }, UIControlEventTouchUpInside);
    button->addTarget(this, [&](UIControl&) { events.push_back("cancel"); }, UIControlEventTouchCancel);
    host().drag({ 160, 130 }, { 160, 80 }, 10, 2.0);
    // Once the scroll view takes the drag, the button gets a cancel in place of its touch up.
    EXPECT_EQ(events, (std::vector<std::string> { "cancel" }));
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 50));

    events.clear();
    scroll->setContentOffset({ 0, 0 });
    scroll->setCanCancelContentTouches(false);
    // The button spans 100 to 160. The first drag ends inside it, at 125, and counts as a tap; the
    // second ends above it, at 80, and adds no event. Neither one scrolls, since the touch stays
    // with the button.
    host().drag({ 160, 130 }, { 160, 125 }, 10, 1.0);
    host().drag({ 160, 130 }, { 160, 80 }, 10, 1.0);
    EXPECT_EQ(events, (std::vector<std::string> { "up" }));
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 0));
}

}
}
