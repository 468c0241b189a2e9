#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace daymark {

class World;

// The main run loop of a world: blocks handed to the main queue, timers and
// delayed calls, all timed by the world's clock. The thread that builds it
// (unless that is one of the platform's worker threads) or that drives it
// (run, runUntilIdle, advanceBy, runUntil) is the main thread.
//
// With a real clock the app calls run(), which sleeps until the next timer
// or post. With a virtual clock the tests drive it by hand: runUntilIdle()
// runs what is ready now, advanceBy() moves the clock from timer to timer.
class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    using Block = std::function<void()>;
    using TimerId = std::uint64_t;

    explicit RunLoop(World& world);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The current world's main run loop.
    static RunLoop& main();

    bool isMainThread() const;
    // Makes the calling thread the main thread (the app's start-up).
    void becomeMainThread();

    // Main-queue async: the block runs on a later turn of the loop, after
    // the blocks posted before it.
    void post(Block block);

    // Runs inline when called on the main thread; otherwise posts, and when
    // wait is true blocks until the block has run (or was dropped because
    // the world is shutting down).
    void performOnMainThread(Block block, bool wait);

    // A delayed call keyed by its target, so that the target can cancel all
    // of its pending calls at once (on teardown, or to restart a delay).
    void performAfterDelay(const void* target, Block block, double delay);
    void cancelPreviousPerformRequests(const void* target);

    // Timers: the first firing is interval seconds from now; a repeating
    // timer then fires every interval (at least 0.1 ms).
    TimerId addTimer(double interval, bool repeats, Block block);
    void invalidateTimer(TimerId id);
    bool isTimerValid(TimerId id) const;
    // The clock time of the timer's next firing, or 0 when it is not valid.
    double timerFireDate(TimerId id) const;

    // Runs the loop on the calling thread until stop(). A stop() that comes
    // before run() makes the next run() return after one turn.
    void run();
    void stop();

    // Runs posted blocks and due timers until none is left. Returns whether
    // anything ran.
    bool runUntilIdle();
    // Virtual clock only: moves the clock forward by seconds, stopping at
    // each timer that falls due on the way so that timers fire in time
    // order at their own times; ends at now + seconds with the loop idle.
    void advanceBy(double seconds);
    // Pumps the loop (posted blocks and due timers) while waiting for a
    // predicate that other threads make true. The timeout is real time,
    // also under a virtual clock, whose time never passes by itself; a
    // negative timeout waits without limit. Returns the predicate's value.
    bool runUntil(const std::function<bool()>& predicate, double timeout);
    // Wakes a loop that sleeps in run() or runUntil().
    void wakeUp();

    // For a host that sleeps in its own event wait rather than in run():
    // seconds until the loop has work (0 when blocks are posted, the delay
    // to the next timer, infinity when there is neither).
    double timeUntilNextWork() const;
    // Called, from the calling thread, whenever another thread posts a
    // block, adds or changes a timer or wakes the loop, so that the host
    // can end its wait. Work added on the main thread needs no call: the
    // host asks timeUntilNextWork() before it waits. Null removes it.
    void setWakeHandler(std::function<void()> handler);

    std::size_t pendingBlockCount() const;
    // Waits, without running anything, until at least count blocks are
    // posted; false when the patience ran out first.
    bool waitForPendingBlocks(std::size_t count, std::chrono::steady_clock::duration patience) const;
    std::size_t timerCount() const;

    // Called by the world's shutdown: drops every pending block and timer
    // (releasing threads that wait for them) and refuses later ones.
    void shutdown();

private:
    struct Timer {
        double fireAt { 0 };
        double interval { 0 };
        bool repeats { false };
        // Delayed calls carry their target; plain timers are never
        // cancelled by target.
        bool delayedCall { false };
        const void* target { nullptr };
        std::shared_ptr<Block> block;
    };
    using TimerKey = std::pair<double, TimerId>;

    TimerId schedule(double interval, bool repeats, Block block, bool delayedCall, const void* target);
    void changed();
    bool runPostedBlocks();
    bool fireOneDueTimer(double now);
    bool runTurn();
    double nextFireDateLocked() const;

    World& m_world;
    std::atomic<std::thread::id> m_mainThread {};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    std::deque<Block> m_posted;
    std::map<TimerId, Timer> m_timers;
    std::set<TimerKey> m_schedule;
    TimerId m_nextTimerId { 1 };
    std::uint64_t m_generation { 0 };
    std::function<void()> m_wakeHandler;
    bool m_stopRequested { false };
    bool m_shutDown { false };
};

// The main loop of the current world, in the words that the callers use.
bool isMainThread();
void dispatchMainAsync(std::function<void()> block);
void performOnMainThread(std::function<void()> block, bool wait);
void performAfterDelay(const void* target, std::function<void()> block, double delay);
void cancelPreviousPerformRequests(const void* target);

}
