/*
 * Runs posted blocks and timer callbacks one at a time on the thread that drives the loop, while
 * other threads may add or cancel work. Posted blocks wait in a queue, timers in a map with a
 * schedule ordered by fire time, and one mutex covers them. A change raises a generation counter
 * and wakes the sleepers. A turn takes the queued blocks first, then the due timers, and runs them
 * with the mutex released, so that a callback can use the loop itself. Shutdown drops pending work
 * and refuses more.
 */
#include "platform/foundation/RunLoop.h"

#include "platform/foundation/NSThread.h"
#include "platform/foundation/World.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace daymark {

namespace {

// The shortest period of a repeating timer, so that a zero interval cannot
// keep the loop busy forever.
constexpr double kMinimumRepeatInterval = 0.0001;
// How often runUntil() looks at its predicate when nothing wakes it.
constexpr auto kPollInterval = std::chrono::milliseconds(2);

// An exception that leaves a block is logged and stops here, so the loop goes on to the work after
// it.
void runGuarded(const RunLoop::Block& block)
{
    try {
        block();
    } catch (...) {
        logEscapedException("main run loop", std::current_exception());
    }
}

// Released when the last copy of a posted block goes away, whether it ran
// or was dropped at shutdown: performOnMainThread(wait) waits for this.
struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done { false };

    void finish()
    {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done; });
    }
};

}

RunLoop::RunLoop(World& world)
    : m_world(world)
{
    // A loop first built on a worker thread leaves the id empty. It then equals no running thread,
    // so isMainThread() is false everywhere until some thread drives the loop.
    if (!isWorkerThread())
        m_mainThread.store(std::this_thread::get_id());
    world.addShutdownHook([this] { shutdown(); });
}

RunLoop::~RunLoop()
{
    shutdown();
}

RunLoop& RunLoop::main()
{
    return World::current().service<RunLoop>();
}

bool RunLoop::isMainThread() const
{
    return m_mainThread.load() == std::this_thread::get_id();
}

void RunLoop::becomeMainThread()
{
    m_mainThread.store(std::this_thread::get_id());
}

// Called with m_mutex held. The wake handler therefore runs under the lock too, and must not call
// back into methods that take it.
void RunLoop::changed()
{
    ++m_generation;
    // Sleeping loops and waitForPendingBlocks() share this condition, so waking just one waiter
    // could pick the wrong one.
    m_wake.notify_all();
    if (m_wakeHandler && !isMainThread())
        m_wakeHandler();
}

double RunLoop::timeUntilNextWork() const
{
    std::lock_guard lock(m_mutex);
    if (!m_posted.empty())
        return 0;
    double next = nextFireDateLocked();
    if (std::isinf(next))
        return next;
    return std::max(0.0, next - m_world.clock().now());
}

void RunLoop::setWakeHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_wakeHandler = std::move(handler);
}

void RunLoop::post(Block block)
{
    std::lock_guard lock(m_mutex);
    if (m_shutDown)
        return; // block is destroyed on return, after the lock is released
    m_posted.push_back(std::move(block));
    changed();
}

void RunLoop::performOnMainThread(Block block, bool wait)
{
    if (isMainThread()) {
        // Run directly, without the guard that queued blocks get: an exception reaches the caller.
        block();
        return;
    }
    if (!wait) {
        post(std::move(block));
        return;
    }
    // Shared with the deleter below, because the main thread may still be inside finish() when the
    // waiting thread returns.
    auto completion = std::make_shared<Completion>();
    {
        // The deleter is the signal: it runs when the closure that holds the pointer is destroyed,
        // whether after running, after throwing or unrun. A post refused after shutdown thus ends
        // the wait at once.
        std::shared_ptr<int> signal(new int(0), [completion](int* p) {
            delete p;
            completion->finish();
        });
        post([block = std::move(block), signal = std::move(signal)] { block(); });
    }
    completion->wait();
}

void RunLoop::performAfterDelay(const void* target, Block block, double delay)
{
    schedule(delay, false, std::move(block), true, target);
}

void RunLoop::cancelPreviousPerformRequests(const void* target)
{
    // Destroyed after the lock is released: a block's captures may call
    // back into the loop from their destructors.
    std::vector<std::shared_ptr<Block>> dropped;
    std::lock_guard lock(m_mutex);
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->second.delayedCall && it->second.target == target) {
            // The schedule is keyed by the exact pair of fire time and id, so the key is built
            // from the map entry before that entry goes.
            m_schedule.erase({ it->second.fireAt, it->first });
            dropped.push_back(std::move(it->second.block));
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    changed();
}

RunLoop::TimerId RunLoop::addTimer(double interval, bool repeats, Block block)
{
    return schedule(interval, repeats, std::move(block), false, nullptr);
}

// Keeps m_timers and m_schedule in step: a pending timer has one entry in each, with the same fire
// time. Timers due at the same time fire in the order of their ids, that is, as they were added.
RunLoop::TimerId RunLoop::schedule(double interval, bool repeats, Block block, bool delayedCall, const void* target)
{
    // NaN, infinite and negative delays count as zero, which keeps the schedule's ordering valid.
    if (!std::isfinite(interval) || interval < 0)
        interval = 0;
    if (repeats)
        interval = std::max(interval, kMinimumRepeatInterval);
    double fireAt = m_world.clock().now() + interval;
    std::lock_guard lock(m_mutex);
    // Ids start at 1, so 0 names no timer and can be passed to invalidateTimer() without effect.
    if (m_shutDown)
        return 0;
    TimerId id = m_nextTimerId++;
    m_timers.emplace(
        id, Timer { fireAt, interval, repeats, delayedCall, target, std::make_shared<Block>(std::move(block)) });
    m_schedule.insert({ fireAt, id });
    changed();
    return id;
}

void RunLoop::invalidateTimer(TimerId id)
{
    // Declared outside the lock's scope, so that the destructors of the block's captures run
    // unlocked. A block that is already running stays alive through the copy fireOneDueTimer()
    // holds.
    std::shared_ptr<Block> dropped;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        m_schedule.erase({ it->second.fireAt, id });
        dropped = std::move(it->second.block);
        m_timers.erase(it);
        changed();
    }
}

// A one-shot timer is already invalid inside its own block; a repeating one is still valid there
// and can invalidate itself.
bool RunLoop::isTimerValid(TimerId id) const
{
    std::lock_guard lock(m_mutex);
    return m_timers.count(id) != 0;
}

double RunLoop::timerFireDate(TimerId id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_timers.find(id);
    return it == m_timers.end() ? 0 : it->second.fireAt;
}

// The caller holds m_mutex. Infinity stands for no timer, so callers can compare it like a time.
double RunLoop::nextFireDateLocked() const
{
    return m_schedule.empty() ? std::numeric_limits<double>::infinity() : m_schedule.begin()->first;
}

bool RunLoop::runPostedBlocks()
{
    std::deque<Block> blocks;
    {
        std::lock_guard lock(m_mutex);
        blocks.swap(m_posted);
    }
    // Blocks posted while these run wait for the next turn.
    bool ran = !blocks.empty();
    while (!blocks.empty()) {
        // Moved into a local so that each block is destroyed right after it runs, which releases a
        // thread waiting in performOnMainThread() before the next block starts.
        Block block = std::move(blocks.front());
        blocks.pop_front();
        runGuarded(block);
    }
    return ran;
}

bool RunLoop::fireOneDueTimer(double now)
{
    std::shared_ptr<Block> block;
    {
        std::lock_guard lock(m_mutex);
        if (m_schedule.empty() || m_schedule.begin()->first > now)
            return false;
        TimerId id = m_schedule.begin()->second;
        m_schedule.erase(m_schedule.begin());
        auto it = m_timers.find(id);
        Timer& timer = it->second;
        if (timer.repeats) {
            // A loop that fell behind fires once and resumes on the period.
            double next = timer.fireAt + timer.interval;
            // With a fire time of 10, an interval of 2 and now at 15, the plain next time, 12, has
            // passed; floor(5 / 2) + 1 = 3 periods give 16, still on the timer's original beat.
            if (next <= now)
                next = timer.fireAt + timer.interval * (std::floor((now - timer.fireAt) / timer.interval) + 1);
            timer.fireAt = next;
            m_schedule.insert({ next, id });
            block = timer.block;
        } else {
            // Removed before it runs, so the block may add timers or cancel calls without meeting
            // its own entry.
            block = std::move(timer.block);
            m_timers.erase(it);
        }
    }
    runGuarded(*block);
    return true;
}

bool RunLoop::runTurn()
{
    bool ran = runPostedBlocks();
    // Read once for the whole turn: a repeating timer is moved past this time when it fires, so it
    // cannot hold the turn open.
    double now = m_world.clock().now();
    while (fireOneDueTimer(now))
        ran = true;
    return ran;
}

void RunLoop::run()
{
    becomeMainThread();
    for (;;) {
        runTurn();
        std::unique_lock lock(m_mutex);
        // Checked after the turn and under the lock. The stop request is used up here, so a later
        // run() starts afresh unless the loop was shut down.
        if (m_stopRequested || m_shutDown) {
            m_stopRequested = false;
            return;
        }
        if (!m_posted.empty())
            continue;
        // Taken under the same lock as the checks above, so a change made after them alters the
        // generation and ends the wait; a spurious wake-up does not.
        std::uint64_t seen = m_generation;
        auto woken = [&] { return m_generation != seen; };
        double next = nextFireDateLocked();
        if (std::isinf(next)) {
            m_wake.wait(lock, woken);
        } else {
            double delay = next - m_world.clock().now();
            if (delay > 0)
                m_wake.wait_for(lock, std::chrono::duration<double>(delay), woken);
        }
    }
}

void RunLoop::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopRequested = true;
    changed();
}

void RunLoop::wakeUp()
{
    std::lock_guard lock(m_mutex);
    changed();
}

bool RunLoop::runUntilIdle()
{
    becomeMainThread();
    bool any = false;
    while (runTurn())
        any = true;
    return any;
}

void RunLoop::advanceBy(double seconds)
{
    auto* clock = dynamic_cast<VirtualClock*>(&m_world.clock());
    if (!clock)
        throw std::logic_error("RunLoop::advanceBy needs a virtual clock");
    becomeMainThread();
    // From 100, advancing by 5 with timers at 102 and 107 sets the clock to 102, fires the first,
    // leaves the second, and ends at 105.
    double end = clock->now() + std::max(seconds, 0.0);
    runUntilIdle();
    for (;;) {
        double next;
        {
            std::lock_guard lock(m_mutex);
            next = nextFireDateLocked();
        }
        if (next > end)
            break;
        // The clock only moves forward; a timer that is already due runs at the present time.
        if (next > clock->now())
            clock->set(next);
        runUntilIdle();
    }
    if (end > clock->now())
        clock->set(end);
    runUntilIdle();
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeout)
{
    becomeMainThread();
    auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(std::max(timeout, 0.0)));
    for (;;) {
        if (predicate())
            return true;
        if (runTurn())
            continue;
        auto now = std::chrono::steady_clock::now();
        // The predicate gets a last look, since another thread may have made it true during the
        // turn.
        if (timeout >= 0 && now >= deadline)
            return predicate();
        auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kPollInterval);
        if (timeout >= 0)
            wait = std::min(wait, deadline - now);
        std::unique_lock lock(m_mutex);
        std::uint64_t seen = m_generation;
        // A block posted between the turn and this lock has already raised the generation, so
        // waiting for a change would overlook it for a poll interval.
        if (m_posted.empty())
            m_wake.wait_for(lock, wait, [&] { return m_generation != seen; });
    }
}

// Blocks that a turn has already taken out of the queue are not counted.
std::size_t RunLoop::pendingBlockCount() const
{
    std::lock_guard lock(m_mutex);
    return m_posted.size();
}

bool RunLoop::waitForPendingBlocks(std::size_t count, std::chrono::steady_clock::duration patience) const
{
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, patience, [&] { return m_posted.size() >= count; });
}

std::size_t RunLoop::timerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

// Can be called twice, by the world's hook and by the destructor. The work is swapped into locals
// and destroyed after the lock is released, as captures may call back into the loop.
void RunLoop::shutdown()
{
    std::deque<Block> posted;
    std::map<TimerId, Timer> timers;
    {
        std::lock_guard lock(m_mutex);
        m_shutDown = true;
        m_stopRequested = true;
        posted.swap(m_posted);
        timers.swap(m_timers);
        m_schedule.clear();
        // Comes before the handler is cleared, so that a host asleep in its own wait is woken one
        // last time.
        changed();
        m_wakeHandler = nullptr;
    }
}

bool isMainThread()
{
    return RunLoop::main().isMainThread();
}

void dispatchMainAsync(std::function<void()> block)
{
    RunLoop::main().post(std::move(block));
}

void performOnMainThread(std::function<void()> block, bool wait)
{
    RunLoop::main().performOnMainThread(std::move(block), wait);
}

void performAfterDelay(const void* target, std::function<void()> block, double delay)
{
    RunLoop::main().performAfterDelay(target, std::move(block), delay);
}

void cancelPreviousPerformRequests(const void* target)
{
    RunLoop::main().cancelPreviousPerformRequests(target);
}

}
