/*
 * Moves a test clock by hand and compares what a view holds with what it shows while animations
 * run, are cut short, are chained or wait for a delay. Completion callbacks write into local
 * lists, which shows their order and whether each animation reached its end. advanceClock lets
 * time pass, while runUntilIdle handles what is already due without moving an animation on.
 */
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"
#include "tests/ui/UiTestWorld.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

class Animations : public test::UiTest {
protected:
    // The view goes into the window because leaving the tree ends its animations. Its frame puts
    // the center at (50, 25), where the movements below start.
    std::shared_ptr<UIView> addView()
    {
        auto view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 50));
        window().addSubview(view);
        return view;
    }
};

TEST_F(Animations, AlphaAndFrameReachTheirEndsAtTheDuration)
{
    auto view = addView();
    std::vector<bool> finished;
    // The linear curve is what makes half of the time give half of the change.
    UIView::animateWithDuration(0.3, 0, UIViewAnimationOptionCurveLinear, [&] {
        view->setAlpha(0);
        view->setFrame(CGRectMake(100, 200, 50, 50));
    }, [&](bool done) { finished.push_back(done); });

    // The model holds the end values at once; the screen moves over time.
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(view->frame(), CGRectMake(100, 200, 50, 50));
    EXPECT_EQ(view->presentation().alpha, 1);
    host().advanceClock(0.15);
    // Clock seconds since 1970 carry a little rounding.
    EXPECT_NEAR(view->presentation().alpha, 0.5, 1e-5);
    // The center moves from 50 to 100 + 50 / 2 = 125, so halfway it is at 87.5.
    EXPECT_NEAR(view->presentation().center.x, (50 + 125) / 2.0, 1e-3);
    EXPECT_TRUE(finished.empty());
    // The two steps add up to the duration of 0.3, and the completion is made within this call.
    host().advanceClock(0.15);
    EXPECT_EQ(finished, std::vector<bool> { true });
    EXPECT_EQ(view->presentation().alpha, 0);
    EXPECT_EQ(view->presentation().center, (CGPoint { 125, 225 }));
    EXPECT_FALSE(Animator::current().hasRunningAnimations());
}

TEST_F(Animations, AnInterruptedAnimationReportsNotFinished)
{
    auto view = addView();
    std::vector<std::string> log;
    UIView::animateWithDuration(0.5, [&] { view->setAlpha(0); }, [&](bool done) { log.push_back(done ? "fade done" : "fade cut"); });
    host().advanceClock(0.25);
    // Read from the view and not calculated, because the animation was started without naming a
    // curve.
    CGFloat midway = view->presentation().alpha;
    UIView::animateWithDuration(0.5, [&] { view->setAlpha(1); }, [&](bool done) { log.push_back(done ? "back done" : "back cut"); });
    // The log is read only after the loop has run, so the test does not depend on whether a cut is
    // reported at once or on a later turn.
    host().runUntilIdle();
    EXPECT_EQ(log, std::vector<std::string> { "fade cut" });
    // The second animation starts where the first one showed.
    EXPECT_NEAR(view->presentation().alpha, midway, 1e-9);
    host().advanceClock(0.5);
    EXPECT_EQ(log, (std::vector<std::string> { "fade cut", "back done" }));

    // Leaving the tree cuts a view's animations short too.
    UIView::animateWithDuration(0.3, [&] { view->setCenter({ 5, 5 }); }, [&](bool done) { log.push_back(done ? "move done" : "move cut"); });
    view->removeFromSuperview();
    host().runUntilIdle();
    EXPECT_EQ(log.back(), "move cut");
}

TEST_F(Animations, BeginCommitCallsDidStopWithItsNameAndContext)
{
    auto view = addView();
    // The callback gets this address back and reads the 7 through it, so the variable must live
    // until the animation has stopped.
    int context = 7;
    std::vector<std::string> calls;
    // The number is never used; what counts is whether the object is still alive.
    auto delegate = std::make_shared<int>(0);
    UIView::beginAnimations("Show month picker", &context);
    UIView::setAnimationDuration(0.3);
    UIView::setAnimationCurve(UIViewAnimationCurve::EaseInOut);
    UIView::setAnimationDelegate(delegate);
    UIView::setAnimationDidStopSelector([&](const std::string& id, bool finished, void* ctx) {
        calls.push_back(id + (finished ? " finished " : " cut ") + std::to_string(*static_cast<int*>(ctx)));
    });
    view->setCenter({ 160, 400 });
    UIView::commitAnimations();
    EXPECT_EQ(view->center(), (CGPoint { 160, 400 }));
    host().advanceClock(0.29);
    EXPECT_TRUE(calls.empty());
    // 0.29 and 0.01 make up the duration of 0.3, so the callback comes at the end and not before
    // it.
    host().advanceClock(0.01);
    EXPECT_EQ(calls, std::vector<std::string> { "Show month picker finished 7" });

    // Once the delegate is gone its callback is not made.
    UIView::beginAnimations("Dismiss month picker", nullptr);
    UIView::setAnimationDelegate(delegate);
    UIView::setAnimationDidStopSelector([&](const std::string&, bool, void*) { calls.push_back("late"); });
    view->setCenter({ 0, 0 });
    UIView::commitAnimations();
    // This was the only owner in the test. If the animation kept the delegate alive, "late" would
    // be added and the count below would be 2.
    delegate.reset();
    host().advanceClock(1);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Animations, StagesChainAndFinishAllSettlesThemAtOnce)
{
    auto view = addView();
    std::vector<int> stages;
    // The second stage starts only if the first reports that it finished. finishAllAnimations must
    // therefore report true, and must also settle an animation that begins while it is at work.
    UIView::animateWithDuration(0.2, [&] { view->setAlpha(0.5); }, [&](bool finished) {
        stages.push_back(1);
        if (finished)
            UIView::animateWithDuration(0.2, [&] { view->setAlpha(1); }, [&](bool) { stages.push_back(2); });
    });
    Animator::current().finishAllAnimations();
    EXPECT_EQ(stages, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(view->presentation().alpha, 1);

    // Nothing animated, or no time: completion comes on the next turn.
    bool called = false;
    // called takes the value of finished, so the check after the loop also shows that an animation
    // without time counts as finished.
    UIView::animateWithDuration(0, [&] { view->setAlpha(0.2); }, [&](bool finished) { called = finished; });
    EXPECT_FALSE(called);
    host().runUntilIdle();
    EXPECT_TRUE(called);
    EXPECT_EQ(view->presentation().alpha, 0.2);
}

TEST_F(Animations, DelayedAndRotatingAnimationsShowTheirStartThenTurn)
{
    auto view = addView();
    UIView::animateWithDuration(0.4, 0.1, UIViewAnimationOptionCurveLinear,
        [&] { view->setTransform(CGAffineTransformMakeRotation(M_PI)); }, nullptr);
    // Still inside the delay of 0.1, so the view shows its start although the model already has
    // the new transform.
    host().advanceClock(0.05);
    EXPECT_EQ(view->presentation().transform, CGAffineTransformIdentity);
    // 0.05 + 0.25 = 0.3 since the start; less the delay of 0.1 that is 0.2 of the 0.4 duration.
    host().advanceClock(0.25); // halfway through the turn
    CGAffineTransform t = view->presentation().transform;
    // At a quarter turn a is the cosine, 0, and b is the sine, 1. Blending the matrices number by
    // number would give 0 for both.
    EXPECT_NEAR(t.a, 0, 1e-5);
    EXPECT_NEAR(t.b, 1, 1e-5); // a quarter turn, not a collapse through zero scale
    // 0.5 in all is the delay plus the duration, so the half turn is complete and a is -1.
    host().advanceClock(0.2);
    EXPECT_NEAR(view->presentation().transform.a, -1, 1e-5);
}

}
}
