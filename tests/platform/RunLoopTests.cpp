/*
 * Checks how the main run loop, its timers and its worker threads behave together, mostly by
 * pumping the loop from the test body. Dispatched, posted or scheduled closures wait until the
 * test calls runUntilIdle, advanceBy, runUntil or run; they then write into locals that the test
 * reads afterwards. On the virtual clock time moves as far as the test advances it, so firing
 * times can be compared as plain numbers. The shutdown tests instead let a world go out of scope
 * and look at what its teardown left behind, and the last test runs against a real clock.
 */
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestWorld.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace daymark {
namespace {

using Fired = std::vector<std::pair<std::string, double>>;

class RunLoopTest : public test::WorldTest {
protected:
    RunLoop& loop() { return RunLoop::main(); }
    double elapsed() { return clock().now() - m_start; }

    // Read while the fixture is being constructed, so the base class must already have its clock
    // ready in its constructor; work done in SetUp would come too late.
    double m_start { clock().now() };
};

TEST_F(RunLoopTest, VirtualClockFiresTimersAndDelayedCallsInTimeOrder)
{
    struct Request {
        std::string name;
        int target; // 0: a plain timer; otherwise a delayed call of that target
        double delay;
        bool repeats { false };
    };
    struct Case {
        std::string name;
        std::vector<Request> requests;
        // Indexes into the targets array of the test body, so values must stay within 0 to 2.
        std::vector<int> cancelledTargets;
        double advance;
        // Times are offsets from the start of the case, not absolute clock readings.
        Fired expected;
    };
    const std::vector<Case> cases {
        { "delayed calls in time order", { { "a", 1, 0.5 }, { "b", 1, 0.1 }, { "c", 2, 0.3 } }, {}, 1.0,
            { { "b", 0.1 }, { "c", 0.3 }, { "a", 0.5 } } },
        { "equal delays keep the order of request", { { "a", 1, 0.3 }, { "b", 2, 0.3 }, { "t", 0, 0.3 } }, {}, 0.3,
            { { "a", 0.3 }, { "b", 0.3 }, { "t", 0.3 } } },
        { "a cancelled target's calls never fire", { { "x1", 1, 0.1 }, { "y", 2, 0.2 }, { "x2", 1, 0.3 }, { "t", 0, 0.4 } }, { 1 },
            1.0, { { "y", 0.2 }, { "t", 0.4 } } },
        { "cancelling a target leaves plain timers alone", { { "t", 0, 0.2 } }, { 0 }, 1.0, { { "t", 0.2 } } },
        { "a call after the advance waits", { { "late", 1, 10.0 }, { "soon", 1, 0.6 } }, {}, 1.0, { { "soon", 0.6 } } },
        { "a repeating timer fires on each period", { { "r", 0, 0.4, true }, { "d", 1, 0.5 } }, {}, 1.0,
            { { "r", 0.4 }, { "d", 0.5 }, { "r", 0.8 } } },
        { "zero delay fires without time passing", { { "z", 1, 0 } }, {}, 0, { { "z", 0 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A world per case keeps pending calls and clock time from leaking into the next one. The
        // loop is looked up after the world exists, and the start time comes from this world's
        // clock, not the fixture's.
        test::TestWorld world;
        RunLoop& loop = RunLoop::main();
        double start = world.clock().now();
        // The addresses alone matter, as identities to cancel by; the ints are never read. Slot 0
        // is never given to a delayed call, so cancelling it must match nothing and leave plain
        // timers running.
        int targets[3] {};
        Fired fired;
        std::vector<RunLoop::TimerId> timers;
        for (const auto& request : c.requests) {
            // The name is copied into the closure, while fired and world are held by reference, so
            // both have to be alive whenever the loop fires it.
            auto record = [&fired, &world, start, name = request.name] { fired.emplace_back(name, world.clock().now() - start); };
            if (request.target == 0)
                timers.push_back(loop.addTimer(request.delay, request.repeats, record));
            else
                loop.performAfterDelay(&targets[request.target], record, request.delay);
        }
        // Cancelling comes after all requests are in, so one call has to remove several: target 1
        // loses both x1 and x2, while y on target 2 stays.
        for (int target : c.cancelledTargets)
            loop.cancelPreviousPerformRequests(&targets[target]);
        // Fires what falls due on the way. With a period of 0.4 and an advance of 1.0, r fires at
        // 0.4 and 0.8, and its next turn at 1.2 is out of reach.
        loop.advanceBy(c.advance);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the size
        // of the first.
        ASSERT_EQ(fired.size(), c.expected.size());
        for (std::size_t i = 0; i < fired.size(); ++i) {
            EXPECT_EQ(fired[i].first, c.expected[i].first) << i;
            EXPECT_NEAR(fired[i].second, c.expected[i].second, 1e-6) << i;
        }
        // The clock has to end at the full advance, not at the last firing: soon fires at 0.6, yet
        // the time reads 1.0 afterwards.
        EXPECT_NEAR(world.clock().now() - start, c.advance, 1e-6);
        // The list also holds one-shot timers that have already fired, so invalidating a spent id
        // has to be harmless.
        for (auto id : timers)
            loop.invalidateTimer(id);
    }
}

TEST_F(RunLoopTest, PostedBlocksRunOnLaterTurnsInOrder)
{
    std::vector<std::string> order;
    dispatchMainAsync([&] {
        order.push_back("first");
        dispatchMainAsync([&] { order.push_back("posted by first"); });
    });
    dispatchMainAsync([&] { order.push_back("second"); });
    EXPECT_TRUE(order.empty());
    // True means that some work was done. The second call below finds nothing queued and answers
    // false.
    EXPECT_TRUE(loop().runUntilIdle());
    // The nested block is queued while first runs, behind second, which was already waiting;
    // running it inline would put it in the middle.
    EXPECT_EQ(order, (std::vector<std::string> { "first", "second", "posted by first" }));
    EXPECT_FALSE(loop().runUntilIdle());
    // Draining posted blocks must not move the virtual clock.
    EXPECT_DOUBLE_EQ(elapsed(), 0);
}

TEST_F(RunLoopTest, ABlockThatThrowsIsLoggedAndTheLoopGoesOn)
{
    bool after = false;
    dispatchMainAsync([] { throw std::runtime_error("broken block"); });
    dispatchMainAsync([&] { after = true; });
    // Capture can start after posting because the throwing block does not run before the loop is
    // pumped.
    testing::internal::CaptureStderr();
    loop().runUntilIdle();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(after);
    EXPECT_NE(log.find("broken block"), std::string::npos) << log;
}

TEST_F(RunLoopTest, TimersInvalidateRestartAndStopThemselves)
{
    int oneShot = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0, false, [&] { ++oneShot; });
    EXPECT_TRUE(timer->isValid());
    // Coalescing: a new request invalidates the pending timer and starts again.
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    timer = NSTimer::scheduledTimerWithTimeInterval(0, false, [&] { ++oneShot; });
    loop().runUntilIdle();
    // One, not two: the timer invalidated above must not fire although its interval of 0 was
    // already due.
    EXPECT_EQ(oneShot, 1);
    EXPECT_FALSE(timer->isValid());

    int ticks = 0;
    // The returned pointer is kept weakly, so once this statement ends nothing in the test owns
    // the timer and the loop alone keeps it alive.
    std::weak_ptr<NSTimer> repeating = NSTimer::scheduledTimerWithTimeInterval(1.0, true, [&](NSTimer& self) {
        if (++ticks == 3)
            self.invalidate();
    });
    // Ten periods fit into the advance, but the third tick invalidates the timer from inside its
    // own callback, so the other seven must not come.
    loop().advanceBy(10);
    EXPECT_EQ(ticks, 3);
    // The loop held the timer only while it was valid.
    EXPECT_TRUE(repeating.expired());
    EXPECT_EQ(loop().timerCount(), 0u);
}

TEST_F(RunLoopTest, PerformOnMainThreadRunsInlineOnMain)
{
    for (bool wait : { false, true }) {
        SCOPED_TRACE(wait);
        bool ran = false;
        performOnMainThread([&] { ran = true; }, wait);
        EXPECT_TRUE(ran);
        // The block was called directly and not also queued, otherwise it would run a second time
        // on the next turn.
        EXPECT_EQ(loop().pendingBlockCount(), 0u);
    }
}

TEST_F(RunLoopTest, PerformOnMainThreadFromAWorkerRunsOnMain)
{
    struct Case {
        const char* name;
        bool wait;
    };
    for (const auto& c : { Case { "waits until done", true }, Case { "returns at once", false } }) {
        SCOPED_TRACE(c.name);
        auto mainId = std::this_thread::get_id();
        std::thread::id ranOn;
        std::atomic<bool> returned { false };
        bool sawEffect = false;
        NSThread::detachNewThread([&] {
            EXPECT_FALSE(isMainThread());
            // With wait set, the block has finished on main before this returns. Without it, main
            // may still be writing ranOn, which is a plain variable, so the worker reads it in the
            // waiting case alone.
            performOnMainThread([&] { ranOn = std::this_thread::get_id(); }, c.wait);
            if (c.wait)
                sawEffect = ranOn == mainId;
            // Stored last, so that main sees the final sawEffect once it has seen this flag.
            returned.store(true);
        });
        // Both conditions are needed: without waiting, the worker can return before its block has
        // run. The closures also refer to locals of this iteration, which must not end before they
        // are done.
        EXPECT_TRUE(loop().runUntil([&] { return returned.load() && ranOn != std::thread::id(); }, 30));
        EXPECT_EQ(ranOn, mainId);
        EXPECT_EQ(sawEffect, c.wait);
    }
}

TEST(RunLoopShutdown, ReleasesWorkersWaitingOnMainAndJoinsThreads)
{
    // Declared outside the inner scope because the worker still writes to them while the world is
    // being torn down.
    std::atomic<bool> blockRan { false };
    std::atomic<bool> workerFinished { false };
    {
        test::TestWorld world;
        RunLoop::main();
        std::atomic<bool> posting { false };
        NSThread::detachNewThread([&] {
            posting.store(true);
            // The main thread never pumps: the world's shutdown releases this.
            performOnMainThread([&] { blockRan.store(true); }, true);
            // Delays the flag so that a teardown that did not join the thread would be caught with
            // workerFinished still false.
            NSThread::sleepForTimeInterval(0.02);
            workerFinished.store(true);
        });
        // Makes sure the worker is running before the world goes. Shutdown may then come just
        // before or during its wait on main, and the call has to return in both cases.
        while (!posting.load())
            std::this_thread::yield();
    }
    EXPECT_TRUE(workerFinished.load());
    EXPECT_FALSE(blockRan.load());
}

TEST(RunLoopShutdown, ThreadExceptionsAreLoggedAndTheThreadIsJoined)
{
    testing::internal::CaptureStderr();
    {
        test::TestWorld world;
        // An exception that escapes a std::thread ends the process, so it has to be caught and
        // logged inside the thread wrapper. The log is read after the scope closes, when the
        // thread has been joined.
        NSThread::detachNewThread([] { throw std::runtime_error("worker failed"); }, "saver");
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("saver"), std::string::npos) << log;
    EXPECT_NE(log.find("worker failed"), std::string::npos) << log;
}

TEST_F(RunLoopTest, NSThreadReportsItsStateAndCancellation)
{
    std::atomic<bool> sawCancel { false };
    auto thread = std::make_shared<NSThread>([&] {
        NSThread* self = NSThread::currentThread();
        // Cancelling sets a state that the body has to poll; it does not interrupt the thread.
        while (!self->isCancelled())
            NSThread::sleepForTimeInterval(0.001);
        sawCancel.store(true);
    });
    EXPECT_FALSE(thread->isExecuting());
    thread->start();
    // Holds without a race, since the body cannot end before cancel is called below.
    EXPECT_TRUE(thread->isExecuting());
    EXPECT_FALSE(thread->isFinished());
    thread->cancel();
    EXPECT_TRUE(thread->isCancelled());
    EXPECT_TRUE(loop().runUntil([&] { return thread->isFinished(); }, 30));
    EXPECT_FALSE(thread->isExecuting());
    EXPECT_TRUE(sawCancel.load());
    // The main thread was not started through NSThread, so it has no object of its own.
    EXPECT_EQ(NSThread::currentThread(), nullptr);
    EXPECT_TRUE(NSThread::isMainThread());
}

TEST(RunLoopRealClock, RunSleepsUntilTimersAndPostsAndStops)
{
    // The process id keeps test runs going on at the same time out of each other's directory.
    auto home = std::filesystem::temp_directory_path() / ("daymark-runloop-" + std::to_string(::getpid()));
    std::vector<std::string> order;
    {
        World::Settings settings;
        settings.home = home.string();
        settings.clock = std::make_shared<RealClock>();
        ScopedWorld scoped(std::move(settings));
        RunLoop& loop = RunLoop::main();
        loop.performAfterDelay(&order, [&] {
            order.push_back("delayed");
            // Stopping from another thread shows that a post wakes a loop that is asleep with no
            // timer left; if the wake were lost, run would not return.
            NSThread::detachNewThread([&loop] { loop.post([&loop] { loop.stop(); }); });
        }, 0.02);
        loop.post([&] { order.push_back("posted"); });
        loop.run();
    }
    std::filesystem::remove_all(home);
    // The delayed call was requested first but is due 0.02 later, so the posted block goes ahead
    // of it.
    EXPECT_EQ(order, (std::vector<std::string> { "posted", "delayed" }));
}

}
}
