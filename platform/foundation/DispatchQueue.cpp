/*
 * Runs blocks in order on a named serial queue, and by priority on a fixed pool of threads. A
 * serial queue's blocks run on its worker or, when nothing is queued or running, directly on the
 * thread that calls sync; the running flag in the shared Core, guarded by its mutex, keeps the two
 * apart. The pool's workers share their deques and a count of running blocks under one mutex. In
 * both, blocks run with the mutex released, so they may queue more work.
 */
#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace daymark {

namespace {

thread_local SerialQueue* t_currentQueue { nullptr };

}

SerialQueue::SerialQueue(std::string label)
    : m_core(std::make_shared<Core>())
    , m_label(std::move(label))
{
    m_core->label = m_label;
    m_core->owner = this;
}

std::shared_ptr<SerialQueue> SerialQueue::process(const std::string& label)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<SerialQueue>> queues;
    // Held through the creation too, so two threads asking for a new label get the same queue; the
    // map's own reference keeps it after its users let go.
    std::lock_guard lock(mutex);
    std::shared_ptr<SerialQueue>& queue = queues[label];
    if (!queue)
        queue = std::make_shared<SerialQueue>(label);
    return queue;
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_core->mutex);
        m_core->stopping = true;
        // Blocks the worker starts after this find current() null, so none gets a pointer to a
        // destroyed queue.
        m_core->owner = nullptr;
    }
    m_core->ready.notify_all();
    if (m_worker.joinable()) {
        // Destroyed by one of its own blocks: the worker cannot be joined
        // from itself. It holds the shared state, runs what is still
        // queued and ends on its own; nothing of this object is touched.
        if (m_worker.get_id() == std::this_thread::get_id())
            m_worker.detach();
        else
            m_worker.join();
    }
}

// Called by async with the core's mutex held, so two first callers cannot both start a thread.
void SerialQueue::start()
{
    // Started on first use: most of the table's queues by path never run.
    if (!m_worker.joinable())
        m_worker = std::thread([core = m_core] { runThreadBody(core->label, [&core] { work(core); }); });
}

void SerialQueue::async(Block block)
{
    {
        std::lock_guard lock(m_core->mutex);
        start();
        m_core->blocks.push_back(std::move(block));
    }
    m_core->ready.notify_one();
}

void SerialQueue::syncBlock(const std::function<void()>& block)
{
    if (isCurrent()) {
        std::fprintf(stderr, "SerialQueue \"%s\": sync called from a block of the same queue\n", m_label.c_str());
        std::abort();
    }
    // Kept here: a block run inline may end the queue's owner.
    const std::shared_ptr<Core> core = m_core;
    {
        std::unique_lock lock(core->mutex);
        // An empty deque is not enough: the worker takes a block out before running it, so running
        // must be false too.
        if (!core->running && core->blocks.empty()) {
            core->running = true;
            lock.unlock();
            // An inline block of queue A may sync on queue B in the same thread; A must be current
            // again afterwards.
            SerialQueue* outer = t_currentQueue;
            t_currentQueue = this;
            std::exception_ptr error;
            try {
                block();
            } catch (...) {
                // Kept until running is cleared; leaving at once would block the queue for good.
                error = std::current_exception();
            }
            t_currentQueue = outer;
            lock.lock();
            core->running = false;
            // An async made during the inline block woke the worker in vain, since running was
            // still true, so it needs a second signal.
            bool queued = !core->blocks.empty();
            lock.unlock();
            if (queued)
                core->ready.notify_all();
            if (error)
                std::rethrow_exception(error);
            return;
        }
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr error;
    async([&] {
        try {
            block();
        } catch (...) {
            error = std::current_exception();
        }
        // Signalled under the lock, so the caller cannot return and destroy doneSignal while it is
        // still being notified.
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
    if (error)
        std::rethrow_exception(error);
}

bool SerialQueue::isCurrent() const
{
    return t_currentQueue == this;
}

SerialQueue* SerialQueue::current()
{
    return t_currentQueue;
}

void SerialQueue::work(const std::shared_ptr<Core>& core)
{
    std::unique_lock lock(core->mutex);
    for (;;) {
        core->ready.wait(lock, [&core] { return !core->running && (core->stopping || !core->blocks.empty()); });
        // What was queued before the queue went away still runs: an async
        // write must not be lost at teardown.
        if (core->blocks.empty())
            break;
        Block block = std::move(core->blocks.front());
        core->blocks.pop_front();
        core->running = true;
        t_currentQueue = core->owner;
        lock.unlock();
        try {
            block();
        } catch (...) {
            logEscapedException(core->label, std::current_exception());
        }
        // Captured objects go while the mutex is free: one may hold the last reference to the
        // queue, whose destructor takes this same mutex.
        block = nullptr;
        lock.lock();
        t_currentQueue = nullptr;
        core->running = false;
    }
}

// hardware_concurrency may answer 0 when the count is unknown, which gives 2 threads; 3 gives 3
// and 16 gives 4.
GlobalQueuePool::GlobalQueuePool(World& world)
    : m_world(world)
    , m_threadCount(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4))
{
    world.addShutdownHook([this] { shutdown(); });
}

GlobalQueuePool::~GlobalQueuePool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (auto& worker : m_workers) {
        if (worker.joinable())
            worker.join();
    }
}

GlobalQueuePool& GlobalQueuePool::shared()
{
    return World::current().service<GlobalQueuePool>();
}

void GlobalQueuePool::async(DispatchQueuePriority priority, std::function<void()> block)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_workers.empty()) {
            for (std::size_t i = 0; i < m_threadCount; ++i)
                m_workers.emplace_back([this] { runThreadBody("global queue", [this] { work(); }); });
        }
        m_queues[static_cast<int>(priority)].push_back(std::move(block));
    }
    m_ready.notify_one();
}

bool GlobalQueuePool::hasWorkLocked() const
{
    return std::any_of(std::begin(m_queues), std::end(m_queues), [](const auto& queue) { return !queue.empty(); });
}

void GlobalQueuePool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_ready.wait(lock, [this] { return m_stopping || hasWorkLocked(); });
        if (!hasWorkLocked())
            break;
        auto& queue = *std::find_if(std::begin(m_queues), std::end(m_queues), [](const auto& q) { return !q.empty(); });
        std::function<void()> block = std::move(queue.front());
        queue.pop_front();
        // Counted under the same lock as the pop, so waitUntilIdle cannot see empty queues and a
        // zero count while a block is in hand.
        ++m_running;
        lock.unlock();
        try {
            block();
        } catch (...) {
            logEscapedException("global queue", std::current_exception());
        }
        block = nullptr;
        lock.lock();
        --m_running;
        if (m_running == 0 && !hasWorkLocked())
            m_idle.notify_all();
    }
}

// Must not be called from a pool block: that block keeps m_running above 0, so the wait would not
// end.
void GlobalQueuePool::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_running == 0 && !hasWorkLocked(); });
}

void GlobalQueuePool::shutdown()
{
    // Blocks that wait for the main thread are released before the join.
    m_world.service<RunLoop>().shutdown();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Taken out so that the joins run without the mutex, which the workers need to finish.
        workers.swap(m_workers);
    }
    m_ready.notify_all();
    for (auto& worker : workers) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
}

void dispatchGlobalAsync(DispatchQueuePriority priority, std::function<void()> block)
{
    GlobalQueuePool::shared().async(priority, std::move(block));
}

}
