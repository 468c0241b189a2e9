#include "Library/CalendarLib/AlarmRegisterWorker.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/World.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace daymark {

struct AlarmRegisterWorker::State : std::enable_shared_from_this<State> {
    RegisterWorkerTimings timings;
    mutable std::mutex mutex;
    // Wakes an idle worker (a job, a stop) and the waiters of its end.
    mutable std::condition_variable changed;
    std::deque<Job> jobs;
    std::function<void()> leavingHook;
    int leisureCount { 0 };
    // Whether a worker takes jobs; a job queued while it is false starts one.
    bool running { false };
    // Worker threads that have not yet returned: one that has decided to end
    // still runs its leaving hook and its last log line.
    int alive { 0 };
    bool stopping { false };
    bool shutdownHookAdded { false };

    // Under the lock: marks a worker as running. Whether the caller, once
    // it has let go of the lock, starts its thread with start().
    bool claimWorkerLocked();
    // Without the lock: the world's own locks are taken here (its thread
    // list, its shutdown hooks), and the world takes them before it stops
    // this worker, so taking them under this worker's lock could deadlock.
    void start();
    void run();
};

bool AlarmRegisterWorker::State::claimWorkerLocked()
{
    if (running)
        return false;
    leisureCount = 0;
    running = true;
    ++alive;
    return true;
}

void AlarmRegisterWorker::State::start()
{
    // The thread holds the state, so its last lines never touch a freed one.
    auto thread = std::make_shared<NSThread>([self = shared_from_this()] { self->run(); }, "register alarm");
    thread->start();
    bool addHook = false;
    {
        std::lock_guard lock(mutex);
        addHook = !std::exchange(shutdownHookAdded, true);
    }
    // Added once the world tracks a thread, so that it runs before the
    // world joins its threads: an idle worker would otherwise hold the
    // shutdown for its whole idle time.
    if (addHook) {
        World::current().addShutdownHook([weak = weak_from_this()] {
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->stopping = true;
                state->changed.notify_all();
            }
        });
    }
}

void AlarmRegisterWorker::State::run()
{
    NSLog("register alarm thread start");
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (!jobs.empty()) {
            Job job = std::move(jobs.front());
            jobs.pop_front();
            leisureCount = 0;
            lock.unlock();
            job();
            lock.lock();
            changed.wait_for(lock, timings.workPause, [this] { return stopping; });
            continue;
        }
        if (++leisureCount >= timings.idlePasses)
            break;
        changed.wait_for(lock, timings.idlePause, [this] { return stopping || !jobs.empty(); });
    }
    // Decided under the lock: a job queued from here on starts a new worker.
    running = false;
    auto hook = leavingHook;
    changed.notify_all();
    lock.unlock();
    if (hook)
        hook();
    NSLog("register alarm thread finished");
    // Only now is the worker finished for those who wait on it.
    lock.lock();
    --alive;
    changed.notify_all();
}

AlarmRegisterWorker::AlarmRegisterWorker(RegisterWorkerTimings timings)
    : m_state(std::make_shared<State>())
{
    m_state->timings = timings;
}

AlarmRegisterWorker::~AlarmRegisterWorker()
{
    stop();
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return !m_state->running && m_state->alive == 0; });
}

void AlarmRegisterWorker::enqueue(std::vector<Job> jobs)
{
    bool startWorker = false;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->stopping || jobs.empty())
            return;
        for (auto& job : jobs)
            m_state->jobs.push_back(std::move(job));
        startWorker = m_state->claimWorkerLocked();
        m_state->changed.notify_all();
    }
    if (startWorker)
        m_state->start();
}

void AlarmRegisterWorker::stop()
{
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
    m_state->jobs.clear();
    m_state->changed.notify_all();
}

bool AlarmRegisterWorker::isRunning() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

bool AlarmRegisterWorker::waitUntilFinished(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, limit, [this] { return !m_state->running && m_state->alive == 0; });
}

void AlarmRegisterWorker::setLeavingHook(std::function<void()> hook)
{
    std::lock_guard lock(m_state->mutex);
    m_state->leavingHook = std::move(hook);
}

}
