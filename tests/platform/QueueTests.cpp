/*
 * Checks the ways work is queued: SerialQueue with sync and async, the global queues,
 * NSOperationQueue, the condition locks and the hand-off to the main thread. Two themes recur.
 * Blocks of one queue run one at a time and in order, which lets the tests share plain vectors and
 * integers between them. Teardown is the other: destroying a queue or a world finishes what is
 * queued, even when the queue is destroyed from inside its own block. Flags, gates and promises
 * fix the order of steps between threads.
 */
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Locks.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/Gate.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TestWorld.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

class QueueTest : public test::WorldTest { };

TEST_F(QueueTest, SyncFromEightThreadsNeverOverlaps)
{
    SerialQueue queue("test.db");
    std::atomic<int> inFlight { 0 };
    std::atomic<int> overlaps { 0 };
    int total = 0; // touched only on the queue
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                int seen = queue.sync([&] {
                    // fetch_add returns the count before the addition, so anything but 0 means
                    // another block was inside at the same moment.
                    if (inFlight.fetch_add(1) != 0)
                        overlaps.fetch_add(1);
                    // Gives the other callers a chance to run while this block is inside, which
                    // makes an overlap likelier to show if the queue allowed one.
                    std::this_thread::yield();
                    int value = ++total;
                    inFlight.fetch_sub(1);
                    return value;
                });
                EXPECT_GT(seen, 0);
            }
        });
    }
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(overlaps.load(), 0);
    // 8 callers with 50 blocks each make 400. A lower total would mean lost increments of the
    // plain integer.
    EXPECT_EQ(queue.sync([&] { return total; }), 400);
}

TEST_F(QueueTest, AsyncBlocksRunInOrderOnTheQueue)
{
    SerialQueue queue("ordered");
    std::vector<int> order;
    bool onQueue = true;
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            onQueue = onQueue && queue.isCurrent() && SerialQueue::current() == &queue;
            order.push_back(i);
        });
    }
    // sync waits behind the 100 blocks queued before it, so the copy it returns is complete. It
    // also makes reading the plain onQueue flag below sound, as no block is left to write it.
    std::vector<int> seen = queue.sync([&] { return order; });
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
}

TEST_F(QueueTest, SyncOnAnIdleQueueRunsOnTheCallerAfterWhatIsQueued)
{
    SerialQueue queue("inline");
    std::thread::id ranOn;
    bool current = false;
    // Nothing is queued, so the block runs on this very thread, yet isCurrent must say true inside
    // it and false again afterwards.
    queue.sync([&] {
        ranOn = std::this_thread::get_id();
        current = queue.isCurrent();
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << "an idle queue spares the thread switch";
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent());

    // With blocks queued, sync still waits its turn behind them.
    std::vector<int> order;
    std::atomic<bool> release { false };
    std::atomic<bool> calling { false };
    queue.async([&] {
        // Holds the queue busy until released, so that the second block and the sync below have
        // something to wait behind.
        while (!release)
            std::this_thread::yield();
        order.push_back(1);
    });
    queue.async([&] { order.push_back(2); });
    // The first block is let go only once this thread is about to call
    // sync, so that sync meets a queue still busy with it.
    std::thread releaser([&] {
        while (!calling)
            std::this_thread::yield();
        release = true;
    });
    // Set just before sync. Releasing from this thread is impossible once sync blocks, which is
    // why another thread does it.
    calling = true;
    queue.sync([&] { order.push_back(3); });
    releaser.join();
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST_F(QueueTest, SyncRethrowsAndTheQueueGoesOn)
{
    SerialQueue queue("throws");
    // The exception is thrown inside the block and must come out of sync in the caller. The next
    // line shows that the queue is not left blocked by it.
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("bad statement"); }), std::runtime_error);
    EXPECT_EQ(queue.sync([] { return std::string("still serving"); }), "still serving");
}

TEST_F(QueueTest, DestroyingAQueueRunsWhatIsQueued)
{
    std::atomic<int> ran { 0 };
    {
        SerialQueue queue("teardown");
        for (int i = 0; i < 20; ++i)
            queue.async([&] { ran.fetch_add(1); });
    }
    // Read after the queue's destructor, which must run the 20 blocks and not drop those still
    // waiting; they also use "ran" by reference.
    EXPECT_EQ(ran.load(), 20);
}

TEST(QueueDeathTest, SyncFromInsideTheSameQueueAborts)
{
    // The threadsafe style runs the test binary anew for the dying part instead of continuing in a
    // plain fork, which would carry over just the forking thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A block that waits for its own queue could never be served, so the process is expected to
    // abort with this message instead of hanging.
    EXPECT_DEATH(
        {
            SerialQueue queue("reentrant");
            queue.sync([&] { queue.sync([] {}); });
        },
        "sync called from a block of the same queue");
}

TEST_F(QueueTest, SyncOnAnotherQueueFromInsideAQueueIsFine)
{
    SerialQueue outer("outer");
    SerialQueue inner("inner");
    EXPECT_EQ(outer.sync([&] { return inner.sync([] { return 42; }); }), 42);
}

TEST_F(QueueTest, GlobalQueuesRunEveryBlockOffTheMainThread)
{
    std::atomic<int> ran { 0 };
    std::atomic<int> onMain { 0 };
    const DispatchQueuePriority priorities[] { DispatchQueuePriority::High, DispatchQueuePriority::Default,
        DispatchQueuePriority::Low, DispatchQueuePriority::Background };
    for (int i = 0; i < 100; ++i) {
        dispatchGlobalAsync(priorities[i % 4], [&] {
            if (isMainThread())
                onMain.fetch_add(1);
            ran.fetch_add(1);
        });
    }
    // The counts mean nothing before the pool is idle, and the blocks refer to these locals, so
    // the test may not return earlier. With i % 4 each priority gets 25 of the 100 blocks.
    GlobalQueuePool::shared().waitUntilIdle();
    EXPECT_EQ(ran.load(), 100);
    EXPECT_EQ(onMain.load(), 0);
}

TEST(GlobalQueueShutdown, QueuedBlocksFinishBeforeTheWorldGoesAway)
{
    std::atomic<int> ran { 0 };
    {
        // The world lives in an inner scope because its destructor is what is tested: it has to
        // wait for the 30 sleeping blocks, which still write to "ran" outside.
        test::TestWorld world;
        for (int i = 0; i < 30; ++i)
            dispatchGlobalAsync(DispatchQueuePriority::Low, [&] {
                NSThread::sleepForTimeInterval(0.001);
                ran.fetch_add(1);
            });
    }
    EXPECT_EQ(ran.load(), 30);
}

// Notes its number when it runs and counts overlaps as it goes. The vector is a plain one:
// appending is sound as long as the queue runs one operation at a time, which the overlap count
// checks.
class RecordingOperation : public NSOperation {
public:
    RecordingOperation(int number, std::atomic<int>& inFlight, std::atomic<int>& overlaps, std::vector<int>& order)
        : m_number(number)
        , m_inFlight(inFlight)
        , m_overlaps(overlaps)
        , m_order(order)
    {
    }

    void main() override
    {
        if (m_inFlight.fetch_add(1) != 0)
            m_overlaps.fetch_add(1);
        NSThread::sleepForTimeInterval(0.001);
        m_order.push_back(m_number);
        m_inFlight.fetch_sub(1);
    }

private:
    int m_number;
    std::atomic<int>& m_inFlight;
    std::atomic<int>& m_overlaps;
    std::vector<int>& m_order;
};

TEST_F(QueueTest, OperationQueueRunsOneOperationAtATimeInOrder)
{
    NSOperationQueue queue;
    std::atomic<int> inFlight { 0 };
    std::atomic<int> overlaps { 0 };
    std::vector<int> order;
    for (int i = 0; i < 10; ++i)
        queue.addOperation(std::make_shared<RecordingOperation>(i, inFlight, overlaps, order));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0u);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
}

// Stays inside main until the test opens the gate, so the test can act while an operation is
// certainly running. What it saw is kept in atomics for the test thread to read.
class GatedOperation : public NSOperation {
public:
    explicit GatedOperation(std::atomic<bool>& gate)
        : m_gate(gate)
    {
    }

    void main() override
    {
        started.store(true);
        while (!m_gate.load())
            NSThread::sleepForTimeInterval(0.001);
        // Read after the gate, and the test cancels before opening it, so a running operation must
        // find itself cancelled here.
        sawCancel.store(isCancelled());
        ranMain.store(true);
    }

    std::atomic<bool> started { false };
    std::atomic<bool> sawCancel { false };
    std::atomic<bool> ranMain { false };

private:
    std::atomic<bool>& m_gate;
};

TEST_F(QueueTest, CancelAllOperationsStopsTheRunningOneAndSkipsTheRest)
{
    NSOperationQueue queue;
    std::atomic<bool> gate { false };
    std::vector<std::shared_ptr<GatedOperation>> operations;
    for (int i = 0; i < 4; ++i) {
        operations.push_back(std::make_shared<GatedOperation>(gate));
        queue.addOperation(operations.back());
    }
    // Waits by running the main run loop, with the hang guard as its limit, until the first
    // operation is inside main. From then on the states below hold until the gate opens.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return operations[0]->started.load(); }, test::kHangGuard));
    // The running operation still counts, so it is 1 running and 3 waiting.
    EXPECT_EQ(queue.operationCount(), 4u);
    EXPECT_TRUE(operations[0]->isExecuting());
    queue.cancelAllOperations();
    gate.store(true);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0u);
    EXPECT_TRUE(operations[0]->sawCancel.load());
    for (std::size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(operations[i]->isFinished());
        EXPECT_TRUE(operations[i]->isCancelled());
        // Cancelling does not break off a main already running, so operation 0 gets to its end.
        // The other three are marked finished and cancelled without main ever being called.
        EXPECT_EQ(operations[i]->ranMain.load(), i == 0);
    }
}

// An operation whose destructor, run by the queue's worker once it lets
// go of the last reference, waits at a gate.
class HeldInItsDestructor : public NSOperation {
public:
    HeldInItsDestructor(test::Gate& gate, std::atomic<bool>& destroyed) : m_gate(gate), m_destroyed(destroyed) { }
    ~HeldInItsDestructor() override
    {
        m_gate.pass();
        m_destroyed.store(true);
    }
    void main() override { }

private:
    test::Gate& m_gate;
    std::atomic<bool>& m_destroyed;
};

TEST_F(QueueTest, AnOperationCountsUntilItsDestructorHasRun)
{
    // What the operation's destructor uses must outlive it: whoever waits
    // for the queue to empty (a world's shutdown) waits for the destructor.
    test::Gate gate;
    std::atomic<bool> destroyed { false };
    NSOperationQueue queue;
    // No pointer is kept here, so the queue holds the last reference and the destructor runs when
    // the queue lets go.
    queue.addOperation(std::make_shared<HeldInItsDestructor>(gate, destroyed));
    gate.waitEntered();
    // main has long returned and the destructor is waiting at the gate, yet the operation must
    // still count. Otherwise the wait below could end while the destructor still uses "gate" and
    // "destroyed".
    EXPECT_EQ(queue.operationCount(), 1u);
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(queue.operationCount(), 0u);
}

class MainThreadHandOff : public NSOperation {
public:
    void main() override
    {
        performOnMainThread([this] { handedOver = isMainThread(); }, true);
    }
    bool handedOver { false };
};

TEST_F(QueueTest, WaitingOnTheMainThreadLetsOperationsReachIt)
{
    NSOperationQueue queue;
    auto operation = std::make_shared<MainThreadHandOff>();
    queue.addOperation(operation);
    // The test thread is the main thread and is the one that must run the operation's block. A
    // wait that merely slept would leave that block unserved, so waiting has to run main thread
    // work as well.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(operation->handedOver);
}

TEST_F(QueueTest, TheTestThreadIsMainEvenWhenAWorkerReachesTheRunLoopFirst)
{
    // A worker that asks for the run loop before the test thread does must
    // not leave the loop without a main thread to hand blocks to.
    std::thread worker([] { runThreadBody("first to the loop", [] { RunLoop::main(); }); });
    worker.join();
    EXPECT_TRUE(RunLoop::main().isMainThread());
    EXPECT_TRUE(isMainThread());
}

TEST_F(QueueTest, ConditionLocksExcludeEachOther)
{
    NSCondition condition;
    NSConditionLock conditionLock;
    long withCondition = 0;
    long withConditionLock = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                {
                    // Released at the closing brace, so the two locks are never held together and
                    // each guards its own counter.
                    NSLocking<NSCondition> hold(condition);
                    ++withCondition;
                }
                conditionLock.lock();
                ++withConditionLock;
                conditionLock.unlock();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads with 1000 rounds each. The counters are plain longs, so a lock that let two
    // threads in could lose increments and end below 4000.
    EXPECT_EQ(withCondition, 4000);
    EXPECT_EQ(withConditionLock, 4000);
}

TEST_F(QueueTest, AQueueDestroyedByItsOwnBlockFinishesWhatIsQueued)
{
    // The owner goes with its last reference, dropped inside a block of
    // its own queue; the blocks queued after it still run.
    auto queue = std::make_unique<SerialQueue>("ends itself");
    std::promise<void> gone;
    std::promise<int> last;
    std::atomic<int> ran { 0 };
    std::promise<void> queued;
    // A shared_future can be copied, so the block takes its own by value and stays copyable.
    std::shared_future<void> allQueued = queued.get_future().share();
    queue->async([&, allQueued] {
        allQueued.wait();
        // Destroys the queue on the thread that is running this block. The destructor therefore
        // cannot wait for the block to end, and the three blocks behind it have to outlive the
        // SerialQueue object.
        queue.reset();
        gone.set_value();
    });
    for (int i = 1; i <= 3; ++i)
        queue->async([&, i] {
            ran.fetch_add(1);
            // Runs last if order is kept, so 3 here shows that the two blocks before it ran as
            // well.
            if (i == 3)
                last.set_value(ran.load());
        });
    // The first block waits until the others are queued.
    queued.set_value();
    gone.get_future().wait();
    EXPECT_EQ(last.get_future().get(), 3);
}

// Destroys the queue that is running it. After the reset it still uses its own member, so the
// worker must keep the operation alive until main has returned.
class EndingOperation : public NSOperation {
public:
    EndingOperation(std::unique_ptr<NSOperationQueue>& queue, std::promise<void>& done)
        : m_queue(queue)
        , m_done(done)
    {
    }
    void main() override
    {
        m_queue.reset();
        m_done.set_value();
    }

private:
    std::unique_ptr<NSOperationQueue>& m_queue;
    std::promise<void>& m_done;
};

TEST_F(QueueTest, AnOperationQueueDestroyedByItsOwnOperationEndsCleanly)
{
    auto queue = std::make_unique<NSOperationQueue>();
    std::promise<void> done;
    std::atomic<int> inFlight { 0 };
    std::atomic<int> overlaps { 0 };
    std::vector<int> order;
    queue->addOperation(std::make_shared<EndingOperation>(queue, done));
    // The promise is set after the reset, so the pointer can be read below without racing with the
    // operation.
    done.get_future().wait();
    EXPECT_FALSE(queue);
    // A new queue still works after the old one's worker ended on its own.
    NSOperationQueue next;
    next.addOperation(std::make_shared<RecordingOperation>(1, inFlight, overlaps, order));
    next.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, std::vector<int> { 1 });
}

}
}
