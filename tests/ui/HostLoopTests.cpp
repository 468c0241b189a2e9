/*
 * Runs the host loop on virtual time and checks when it wakes, when it draws and how long it is
 * willing to sleep. The loop asks a host object to wait, draw and say whether it is animating or
 * out of date; the fakes here answer by jumping the clock and noting what was asked. Timers and
 * posted blocks come from the shared main run loop, so tests clean up what would disturb the next
 * case. Further tests cover the session bus variable, wheel scrolling in a picker and toolbar
 * items that change after layout.
 */
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HostLoop.h"
#include "platform/host/Renderer.h"
#include "platform/host/SdlHost.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/Animator.h"
#include "platform/foundation/Text.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/UiTestWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

// A host whose waits pass virtual time: each wait jumps the clock to the
// end of its timeout (or to the end of the test's span), as a host that
// sleeps until then would; it counts how often the host woke.
class VirtualHostEvents : public HostEvents {
public:
    // The end of the span is fixed from the clock at construction, so a host should be made right
    // before it is run.
    VirtualHostEvents(VirtualClock& clock, double span)
        : m_clock(clock)
        , m_end(clock.now() + span)
    {
    }

    // Returning false ends the loop. With a span of 1 s and a timer every 0.25 s, the waits end at
    // 0.25, 0.5, 0.75 and 1.0, and the last returns false. An infinite timeout goes straight to
    // the end of the span.
    bool waitAndHandle(double timeout) override
    {
        ++waits;
        lastTimeout = timeout;
        double wakeAt = std::isinf(timeout) ? m_end : std::min(m_end, m_clock.now() + timeout);
        m_clock.set(wakeAt);
        return wakeAt < m_end;
    }
    void drawIfNeeded() override
    {
        ++draws;
        drawnAt.push_back(m_clock.now());
    }
    bool animating() const override { return animate; }
    // Compares the draws so far with the number that leave the window changed. With 0, only the
    // first draw is wanted; with 2, draws one to three are wanted and the third leaves it clean.
    bool needsDraw() const override { return draws <= dirtyDraws; }

    int waits { 0 };
    // Kept so a test can see whether the last sleep was without limit.
    double lastTimeout { 0 };
    int draws { 0 };
    std::vector<double> drawnAt;
    bool animate { false };
    // How many draws leave the window changed again.
    int dirtyDraws { 0 };

private:
    VirtualClock& m_clock;
    double m_end;
};

class HostLoop : public test::WorldTest { };

TEST_F(HostLoop, WakesOnlyForTimersOverAnIdleSecond)
{
    struct Case {
        const char* name;
        double timerInterval; // 0: no timer
        int wakes;
        int fired;
    };
    // There is one more wake than firings, because the wait that reaches the end of the second
    // stops the loop before the timer due at that moment can run.
    const Case cases[] = {
        { "nothing to do: one wait for the whole second", 0, 1, 0 },
        { "a timer every quarter second", 0.25, 4, 3 },
        { "a timer every eighth of a second", 0.125, 8, 7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunLoop& loop = RunLoop::main();
        int fired = 0;
        std::optional<RunLoop::TimerId> timer;
        if (c.timerInterval > 0)
            timer = loop.addTimer(c.timerInterval, true, [&] { ++fired; });
        VirtualHostEvents events(clock(), 1.0);
        runHostLoop(loop, events);
        EXPECT_EQ(events.waits, c.wakes);
        EXPECT_EQ(fired, c.fired);
        // The timer repeats on the shared loop and refers to this case's counter, so it must be
        // gone before the counter is, and before the next case counts its wakes.
        if (timer)
            loop.invalidateTimer(*timer);
    }
}

TEST_F(HostLoop, AnimationsAskForFramesAndPostedBlocksForNoWait)
{
    RunLoop& loop = RunLoop::main();
    // No timer, no block and no animation: the host may sleep without limit.
    EXPECT_TRUE(std::isinf(hostWaitTimeout(loop, false)));
    EXPECT_LE(hostWaitTimeout(loop, true), 1.0 / 60 + 1e-9);
    loop.addTimer(5, false, [] {});
    EXPECT_DOUBLE_EQ(hostWaitTimeout(loop, false), 5);
    // A waiting block beats the timer 5 s away and allows no sleep at all.
    loop.post([] {});
    EXPECT_EQ(hostWaitTimeout(loop, false), 0);
    // Runs the posted block, which would otherwise hold the timeout at zero. The 5 s timer may
    // stay, since it lies beyond the 1 s span.
    loop.runUntilIdle();

    VirtualHostEvents events(clock(), 1.0);
    events.animate = true;
    runHostLoop(loop, events);
    // Sixty frames of 1/60 s fill the second. The margin of one either way allows for rounding in
    // the summed times.
    EXPECT_GE(events.waits, 59);
    EXPECT_LE(events.waits, 61);
}

TEST_F(HostLoop, AWindowChangedWhileDrawingIsDrawnOnTheNextFrameNotAfterTheNextEvent)
{
    RunLoop& loop = RunLoop::main();
    const double start = clock().now();
    VirtualHostEvents events(clock(), 1.0);
    // The first two draws leave the window changed, so the third is the first clean one.
    events.dirtyDraws = 2;
    runHostLoop(loop, events);
    ASSERT_EQ(events.draws, 3);
    EXPECT_LE(events.drawnAt[2] - start, 2.0 / 60 + 1e-9);
    // Drawn clean, the host sleeps until something happens.
    EXPECT_EQ(events.waits, 3);
}

TEST_F(HostLoop, OtherThreadsWakeTheHostAndTheMainThreadDoesNot)
{
    RunLoop& loop = RunLoop::main();
    // Atomic because the wake handler may run on the worker thread.
    std::atomic<int> wakes { 0 };
    loop.setWakeHandler([&] { ++wakes; });
    struct Case {
        const char* name;
        bool fromOtherThread;
        void (*work)(RunLoop&);
    };
    // The lambdas capture nothing, so they convert to plain function pointers and take the loop as
    // an argument.
    const Case cases[] = {
        { "a post on the main thread", false, [](RunLoop& l) { l.post([] {}); } },
        { "a timer on the main thread", false, [](RunLoop& l) { l.addTimer(1, false, [] {}); } },
        { "a post from a worker", true, [](RunLoop& l) { l.post([] {}); } },
        { "a timer from a worker", true, [](RunLoop& l) { l.addTimer(1, false, [] {}); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wakes = 0;
        if (c.fromOtherThread) {
            std::thread worker([&] { c.work(loop); });
            // Joining first makes sure the worker's wake has been counted before it is checked.
            worker.join();
        } else {
            c.work(loop);
        }
        EXPECT_EQ(wakes.load(), c.fromOtherThread ? 1 : 0);
        // Two seconds are enough for the 1 s timers to fire, so the loop is empty again for the
        // next case.
        clock().advance(2);
        loop.runUntilIdle();
    }
    // The handler refers to a local counter, while the main loop lives on.
    loop.setWakeHandler(nullptr);
}

// A window host that no input reaches: its waits pass virtual time, and it
// draws the key window when the host's own test says the picture is out of
// date, noting where the moving view showed in each frame.
class UntouchedWindowHost : public VirtualHostEvents {
public:
    UntouchedWindowHost(VirtualClock& clock, UIWindow& window, const UIView& moving, double span)
        : VirtualHostEvents(clock, span)
        , m_clock(clock)
        , m_window(window)
        , m_moving(moving)
    {
    }

    // Replaces the counting in the base class, so here the frames list is the record and the draw
    // count stays at zero. A call that finds the picture up to date leaves no frame.
    void drawIfNeeded() override
    {
        if (!windowNeedsFrame(&m_window, false))
            return;
        m_renderer.render(m_window);
        // The presentation shows the view where the animation has it at this moment, whereas its
        // own frame is set to the target as soon as the animation is made.
        frames.push_back({ m_clock.now(), m_moving.presentation().center.x });
    }
    bool animating() const override { return Animator::current().hasRunningAnimations(); }
    // Answers no throughout, so further frames must come from the running animation or from the
    // loop itself, including the one that shows the resting place.
    bool needsDraw() const override { return false; }

    struct Frame {
        double at;
        CGFloat x;
    };
    std::vector<Frame> frames;

private:
    VirtualClock& m_clock;
    UIWindow& m_window;
    const UIView& m_moving;
    Renderer m_renderer;
};

class HostFrames : public test::UiTest { };

TEST_F(HostFrames, AnAnimationWithNoInputDrawsFramesToItsEndAndThenTheHostSleeps)
{
    // At 60 frames a second, 0.31 s is 18.6 frames, and 0.05 + 0.27 s is 19.2. Neither ends on a
    // frame, so one more has to be drawn after the animation is over.
    struct Case {
        const char* name;
        double duration;
        double delay;
    };
    // Durations off the frame grid, so that the last frame of the run
    // falls short of the end.
    const Case cases[] = {
        { "a screen sliding in", 0.31, 0 },
        { "a sheet sliding up after a pause", 0.27, 0.05 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts one screen width to the right with its centre at x 480, and comes to rest with
        // its centre at 160.
        auto moving = std::make_shared<UIView>(CGRectMake(320, 0, 320, 480));
        window().addSubview(moving);
        RunLoop& loop = RunLoop::main();
        // A short run first draws the window with the newly added view, so the frames recorded
        // later belong to the animation.
        UntouchedWindowHost settled(clock(), window(), *moving, 0.1);
        runHostLoop(loop, settled);

        const double start = clock().now();
        bool completed = false;
        UIView::animateWithDuration(c.duration, c.delay, 0, [&] { moving->setFrame(CGRectMake(0, 0, 320, 480)); },
            [&](bool) { completed = true; });
        UntouchedWindowHost host(clock(), window(), *moving, 1.0);
        runHostLoop(loop, host);

        EXPECT_TRUE(completed);
        // Guards the look at the last frame and makes sure there are gaps to measure.
        ASSERT_GE(host.frames.size(), 3u);
        const double end = start + c.delay + c.duration;
        for (std::size_t i = 1; i < host.frames.size(); ++i)
            EXPECT_LE(host.frames[i].at - host.frames[i - 1].at, 1.0 / 60 + 1e-6) << "frame " << i;
        // The last frame shows the view where it came to rest, drawn at the
        // end rather than at the next input event, and then no more frames
        // come: the host's last wait is the one without limit.
        EXPECT_EQ(host.frames.back().x, 160);
        // The last frame may come up to one frame after the end but not before it, apart from
        // rounding.
        EXPECT_GE(host.frames.back().at - end, -1e-6);
        EXPECT_LE(host.frames.back().at - end, 1.0 / 60 + 1e-6);
        EXPECT_TRUE(std::isinf(host.lastTimeout));
        // Takes the view out again, so the next case starts without it.
        moving->removeFromSuperview();
    }
}

// With the variable unset, libdbus falls back to autolaunch, which may start a bus of its own. Any
// value stops that, so a placeholder is written only when nothing is set, and a real address is
// left alone.
TEST(BusAutolaunch, ANamedBusIsKeptAndAMissingOneIsNamedAway)
{
    const char* kVariable = "DBUS_SESSION_BUS_ADDRESS";
    // Whatever the cases leave, the address goes back as it was.
    test::ScopedEnvironmentVariable restored(kVariable, Environment::value(kVariable));
    struct Case {
        const char* name;
        const char* before; // null: unset
        const char* after;
    };
    const Case cases[] = {
        { "no bus: named away so that none is started", nullptr, "disabled:" },
        { "a desktop's bus stays", "unix:path=/run/user/1000/bus", "unix:path=/run/user/1000/bus" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null entry removes the variable, which is not the same as setting it to an empty
        // string.
        Environment::set(kVariable, c.before ? std::optional<std::string>(c.before) : std::nullopt);
        avoidBusAutolaunch();
        EXPECT_EQ(Environment::value(kVariable), c.after);
    }
}

// Ten rows of one component; remembers what the picker told.
class TenRows : public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    int numberOfComponentsInPickerView(UIPickerView&) override { return 1; }
    int pickerViewNumberOfRowsInComponent(UIPickerView&, int) override { return 10; }
    std::string pickerViewTitleForRowForComponent(UIPickerView&, int row, int) override { return std::to_string(row); }
    // Notes each report, so a test can tell one report from several as well as check the row.
    void pickerViewDidSelectRowInComponent(UIPickerView&, int row, int) override { told.push_back(row); }
    std::vector<int> told;
};

class Wheel : public test::UiTest { };

TEST_F(Wheel, TurnsAPickerOneRowPerNotch)
{
    // The picker gets plain pointers to this object, which is why they are cleared at the end,
    // while the window still holds the picker.
    TenRows rows;
    auto picker = std::make_shared<UIPickerView>(CGRectMake(0, 200, 320, 216));
    picker->setDataSource(&rows);
    picker->setDelegate(&rows);
    window().addSubview(picker);
    picker->reloadAllComponents();
    window().layoutIfNeeded();
    struct Case {
        const char* name;
        int notches; // positive: towards later rows
        int row;
    };
    // The rows build on one another: 0 + 1 = 1, then 1 + 3 = 4, then 4 - 1 = 3. From 3, twenty
    // more would be 23 and stops at 9; from 9, thirty back stops at 0.
    const Case cases[] = {
        { "one notch down", 1, 1 },
        { "three notches at once", 3, 4 },
        { "one notch up", -1, 3 },
        { "past the end stops at the last row", 20, 9 },
        { "past the start stops at the first row", -30, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rows.told.clear();
        // The point is the middle of the picker, 200 + 216 / 2 = 308. A true result means that a
        // view took the scroll.
        EXPECT_TRUE(window().scrollWheelAt(CGPointMake(160, 308), 0, c.notches * UIView::kWheelNotch));
        // Gives the wheel time to come to rest before the row is read.
        host().advanceClock(1);
        EXPECT_EQ(picker->selectedRowInComponent(0), c.row);
        // One scroll brings one report, even when it passes several rows.
        ASSERT_EQ(rows.told.size(), 1u);
        EXPECT_EQ(rows.told.back(), c.row);
    }
    picker->setDelegate(nullptr);
    picker->setDataSource(nullptr);
}

class BarItems : public test::UiTest { };

TEST_F(BarItems, ChangesReachTheButtonsAToolbarAlreadyMade)
{
    auto toolbar = std::make_shared<UIToolbar>(CGRectMake(0, 0, 320, UIToolbar::kHeight));
    window().addSubview(toolbar);
    // The titles start empty so that the first layout makes narrow buttons; the later titles must
    // then reach those same buttons and widen them.
    auto cancel = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Bordered, nullptr);
    auto title = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Plain, nullptr);
    // Makes a new item per call, since the two gaps in the bar need separate items.
    auto space = [] { return UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr); };
    toolbar->setItems({ cancel, space(), title, space() });
    window().layoutIfNeeded();

    cancel->setTitle("取消");
    title->setTitle("请选择日期");
    window().layoutIfNeeded();
    struct Case {
        const char* name;
        std::shared_ptr<UIBarButtonItem> item;
        const char* text;
    };
    const Case cases[] = { { "cancel", cancel, "取消" }, { "title", title, "请选择日期" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fails here if the bar made something other than a button, as the pointer is used right
        // after.
        auto button = std::dynamic_pointer_cast<UIButton>(c.item->barView());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->superview(), toolbar.get());
        EXPECT_EQ(button->titleForState(UIControlStateNormal), c.text);
        // Wide enough for the title: one em per character in these metrics.
        EXPECT_GE(button->frame().size.width, 13.0 * utf16Length(c.text));
    }
    // The bar laid its items out again for the wider buttons.
    EXPECT_GT(title->barView()->frame().origin.x, CGRectGetMaxX(cancel->barView()->frame()));

    // Goes through disabled first, so the second pass also proves that the button and its label
    // come back to life.
    for (bool enabled : { false, true }) {
        SCOPED_TRACE(enabled);
        cancel->setEnabled(enabled);
        auto button = std::dynamic_pointer_cast<UIButton>(cancel->barView());
        EXPECT_EQ(button->isEnabled(), enabled);
        // The title dims, whatever colour the bar gave it.
        button->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
        window().layoutIfNeeded();
        EXPECT_EQ(button->titleLabel()->isEnabled(), enabled);
    }
    auto red = UIColor::redColor();
    cancel->setTintColor(red);
    // The tint of this bordered item must arrive as the background of the view already in the bar.
    EXPECT_EQ(cancel->barView()->backgroundColor(), red);
}

}
}
