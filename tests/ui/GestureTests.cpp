/*
 * Sends touches to one pad view and checks which gesture recognisers act on them and what the view
 * itself still hears. Two records are compared: the log that the recognisers' actions write, and
 * the phases that the pad notes. A recogniser that succeeds takes the touch away, so the pad ends
 * on cancelled, while a touch nobody claims ends on ended. Time comes from the world's virtual
 * clock, so tests move it by hand wherever a gesture depends on duration or on the gap between
 * taps.
 */
#include "platform/foundation/World.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "tests/ui/UiTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace daymark {
namespace {

// A view that writes down the touches that reach it.
class TouchLog : public UIView {
public:
    using UIView::UIView;
    std::vector<std::string> phases;
    void touchesBegan(const UITouchSet&, UIEvent*) override { phases.push_back("began"); }
    // A run of moves is noted once, so the expected phases do not depend on how many steps a drag
    // or swipe is made of.
    void touchesMoved(const UITouchSet&, UIEvent*) override
    {
        if (phases.empty() || phases.back() != "moved")
            phases.push_back("moved");
    }
    void touchesEnded(const UITouchSet&, UIEvent*) override { phases.push_back("ended"); }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { phases.push_back("cancelled"); }
};

class Gestures : public test::UiTest {
protected:
    // The pad starts 100 points down the window, so window point (40, 150) is (40, 50) in the pad.
    // Tests rely on this offset.
    Gestures()
    {
        pad = std::make_shared<TouchLog>(CGRectMake(0, 100, 320, 300));
        window().addSubview(pad);
    }

    // Touches sent straight to the window need a time stamp from the same clock that advanceClock
    // moves.
    double now() { return World::current().clock().now(); }

    // Makes a recogniser that logs its name and state whenever its action runs, and puts it on the
    // pad. The log is held by reference and must outlive the touches; the name is copied, so a
    // temporary will do.
    template<class R>
    std::shared_ptr<R> add(std::vector<std::string>& log, const std::string& name)
    {
        auto r = std::make_shared<R>(this, [&log, name](UIGestureRecognizer& g) {
            // Indexed by the numeric value of the state, so the words must stay in the order of
            // the enumeration.
            static const char* states[] = { "possible", "began", "changed", "ended", "cancelled", "failed" };
            log.push_back(name + " " + states[int(g.state())]);
        });
        pad->addGestureRecognizer(r);
        return r;
    }

    std::shared_ptr<TouchLog> pad;
};

TEST_F(Gestures, SwipesRecogniseTheirOwnDirectionOnly)
{
    std::vector<std::string> log;
    struct Dir {
        const char* name;
        unsigned mask;
        SwipeDirection host;
    };
    const Dir dirs[] = {
        { "right", UISwipeGestureRecognizerDirectionRight, SwipeDirection::Right },
        { "left", UISwipeGestureRecognizerDirectionLeft, SwipeDirection::Left },
        { "up", UISwipeGestureRecognizerDirectionUp, SwipeDirection::Up },
        { "down", UISwipeGestureRecognizerDirectionDown, SwipeDirection::Down },
    };
    // All four recognisers sit on the pad together, so a log with a single entry also proves that
    // the other three kept quiet.
    for (const auto& d : dirs)
        add<UISwipeGestureRecognizer>(log, d.name)->setDirection(d.mask);
    for (const auto& d : dirs) {
        SCOPED_TRACE(d.name);
        log.clear();
        pad->phases.clear();
        host().swipe({ 160, 250 }, d.host, 100);
        EXPECT_EQ(log, (std::vector<std::string> { std::string(d.name) + " ended" }));
        // The swipe took the touch from the view.
        EXPECT_EQ(pad->phases, (std::vector<std::string> { "began", "moved", "cancelled" }));
    }

    struct Case {
        const char* name;
        CGPoint to;
        int steps;
        double duration;
    };
    // The first drag is quick but covers only 25 points. The second goes 40 points but takes a
    // full second. Neither may be claimed, so the pad keeps the touch to its end.
    const Case misses[] = {
        { "too short", { 185, 250 }, 5, 0.1 },
        { "too slow", { 200, 250 }, 10, 1.0 },
    };
    for (const auto& c : misses) {
        SCOPED_TRACE(c.name);
        log.clear();
        pad->phases.clear();
        host().drag({ 160, 250 }, c.to, c.steps, c.duration);
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(pad->phases.back(), "ended");
    }
}

TEST_F(Gestures, TapsCountAndReportWhereTheyHappened)
{
    std::vector<std::string> log;
    auto single = add<UITapGestureRecognizer>(log, "tap");
    host().tap({ 40, 150 });
    EXPECT_EQ(log, (std::vector<std::string> { "tap ended" }));
    EXPECT_EQ(single->locationInView(pad.get()), CGPointMake(40, 50));
    // With no view given, the location is in window coordinates.
    EXPECT_EQ(single->locationInView(nullptr), CGPointMake(40, 150));
    EXPECT_EQ(pad->phases, (std::vector<std::string> { "began", "cancelled" }));

    log.clear();
    host().drag({ 40, 150 }, { 40, 162 });
    EXPECT_TRUE(log.empty()) << "a touch that moved 12 points is no tap";

    // The single tap recogniser has to go first, or it would log an entry for the taps meant for
    // the double tap.
    pad->removeGestureRecognizer(single.get());
    auto twice = add<UITapGestureRecognizer>(log, "double");
    twice->setNumberOfTapsRequired(2);
    // Puts a second between the earlier touches and the pair, so they cannot count as part of it.
    host().advanceClock(1);
    host().tap({ 40, 150 });
    EXPECT_TRUE(log.empty());
    // The second tap lands 2 points across and 1 down from the first: a double tap allows a small
    // shift.
    host().tap({ 42, 151 });
    EXPECT_EQ(log, (std::vector<std::string> { "double ended" }));

    log.clear();
    host().tap({ 40, 150 });
    host().advanceClock(0.5);
    host().tap({ 40, 150 });
    EXPECT_TRUE(log.empty()) << "taps 0.5 s apart are two single taps";
}

TEST_F(Gestures, DelegateKeepsTouchesFromRecognisers)
{
    // The recognisers get a plain pointer to this local delegate, so it must live until the last
    // touch of the test.
    struct Below50 : UIGestureRecognizerDelegate {
        UIView* pad { nullptr };
        bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer&, UITouch& touch) override
        {
            // Measured in the pad: a touch at window y 140 is at 40 and is let through, one at 200
            // is at 100 and is refused.
            return touch.locationInView(pad).y <= 50;
        }
    } delegate;
    delegate.pad = pad.get();
    std::vector<std::string> log;
    add<UITapGestureRecognizer>(log, "tap")->setDelegate(&delegate);
    add<UISwipeGestureRecognizer>(log, "swipe")->setDelegate(&delegate);
    struct Case {
        const char* name;
        CGFloat y;
        std::vector<std::string> expected;
        std::vector<std::string> phases;
    };
    // The phases list the tap first and the swipe after it. Where the delegate refuses the touch,
    // the pad receives both in full.
    const Case cases[] = {
        { "inside the band", 140, { "tap ended", "swipe ended" }, { "began", "cancelled", "began", "moved", "cancelled" } },
        { "below the band", 200, {}, { "began", "ended", "began", "moved", "ended" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        pad->phases.clear();
        host().advanceClock(1);
        host().tap({ 100, c.y });
        host().swipe({ 100, c.y }, SwipeDirection::Right, 60);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(pad->phases, c.phases);
    }
}

TEST_F(Gestures, AButtonKeepsItsTapFromARecogniserBehindIt)
{
    std::vector<std::string> log;
    add<UITapGestureRecognizer>(log, "tap");
    add<UISwipeGestureRecognizer>(log, "swipe");
    // In the window the button covers x 10 to 110 and y 110 to 150, so both gestures below begin
    // on it.
    auto button = std::make_shared<UIButton>(CGRectMake(10, 10, 100, 40));
    pad->addSubview(button);
    button->addTarget(this, [&](UIControl&) { log.push_back("button"); }, UIControlEventTouchUpInside);
    button->addTarget(this, [&](UIControl&) { log.push_back("button cancelled"); }, UIControlEventTouchCancel);
    host().tap({ 60, 130 });
    EXPECT_EQ(log, (std::vector<std::string> { "button" }));
    log.clear();
    // The finger goes from x 20 to 80 and never leaves the button. The cancel therefore comes from
    // the swipe taking the touch, and the button hears of it before the swipe's action runs.
    host().swipe({ 20, 130 }, SwipeDirection::Right, 60);
    EXPECT_EQ(log, (std::vector<std::string> { "button cancelled", "swipe ended" }));
}

TEST_F(Gestures, PanAndLongPressGoThroughTheirStates)
{
    std::vector<std::string> log;
    auto pan = add<UIPanGestureRecognizer>(log, "pan");
    host().drag({ 100, 200 }, { 100, 260 }, 6, 0.3);
    // Stops here if too few states came, since the lines below index into the log.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "pan began");
    EXPECT_EQ(log[1], "pan changed");
    EXPECT_EQ(log.back(), "pan ended");
    EXPECT_EQ(pan->translationInView(pad.get()), CGPointMake(0, 60));
    // 60 points in 0.3 s make 200 points a second.
    EXPECT_NEAR(pan->velocityInView(pad.get()).y, 200, 1);
    pad->removeGestureRecognizer(pan.get());

    log.clear();
    auto press = add<UILongPressGestureRecognizer>(log, "press");
    // Touches are sent by hand because the clock has to advance while the finger is down. The
    // press has not begun after 0.4 s and has after 0.6 s.
    window().touchBegan({ 100, 200 }, now());
    host().advanceClock(0.4);
    EXPECT_TRUE(log.empty());
    host().advanceClock(0.2);
    EXPECT_EQ(log, (std::vector<std::string> { "press began" }));
    EXPECT_EQ(pad->phases.back(), "cancelled");
    window().touchEnded({ 100, 200 }, now());
    EXPECT_EQ(log.back(), "press ended");

    log.clear();
    window().touchBegan({ 100, 200 }, now());
    // The finger moves 30 points before any time passes, so the press has already failed when the
    // second goes by.
    window().touchMoved({ 100, 230 }, now());
    host().advanceClock(1);
    window().touchEnded({ 100, 230 }, now());
    EXPECT_TRUE(log.empty()) << "a press that wandered is no long press";
}

}
}
