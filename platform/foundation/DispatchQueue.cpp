#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace daymark {

namespace {

thread_local SerialQueue* t_currentQueue { nullptr };

}

SerialQueue::SerialQueue(std::string label)
    : m_label(std::move(label))
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    if (m_worker.joinable()) {
        if (m_worker.get_id() == std::this_thread::get_id())
            m_worker.detach();
        else
            m_worker.join();
    }
}

void SerialQueue::start()
{
    // Started on first use: most of the table's queues by path never run.
    if (!m_worker.joinable())
        m_worker = std::thread([this] { runThreadBody(m_label, [this] { work(); }); });
}

void SerialQueue::async(Block block)
{
    {
        std::lock_guard lock(m_mutex);
        start();
        m_blocks.push_back(std::move(block));
    }
    m_ready.notify_one();
}

void SerialQueue::syncBlock(const std::function<void()>& block)
{
    if (isCurrent()) {
        std::fprintf(stderr, "SerialQueue \"%s\": sync called from a block of the same queue\n", m_label.c_str());
        std::abort();
    }
    {
        std::unique_lock lock(m_mutex);
        if (!m_running && m_blocks.empty()) {
            m_running = true;
            lock.unlock();
            SerialQueue* outer = t_currentQueue;
            t_currentQueue = this;
            std::exception_ptr error;
            try {
                block();
            } catch (...) {
                error = std::current_exception();
            }
            t_currentQueue = outer;
            lock.lock();
            m_running = false;
            bool queued = !m_blocks.empty();
            lock.unlock();
            if (queued)
                m_ready.notify_all();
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

void SerialQueue::work()
{
    t_currentQueue = this;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_ready.wait(lock, [this] { return !m_running && (m_stopping || !m_blocks.empty()); });
        // What was queued before the queue went away still runs: an async
        // write must not be lost at teardown.
        if (m_blocks.empty())
            break;
        Block block = std::move(m_blocks.front());
        m_blocks.pop_front();
        m_running = true;
        lock.unlock();
        try {
            block();
        } catch (...) {
            logEscapedException(m_label, std::current_exception());
        }
        block = nullptr;
        lock.lock();
        m_running = false;
    }
    t_currentQueue = nullptr;
}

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
