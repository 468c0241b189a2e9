#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace daymark {

class World;

// A named FIFO queue that runs one block at a time on its own worker
// thread: each database file's queue, and any other owner that needs its
// work in order. The destructor runs what is still queued, then joins.
class SerialQueue {
public:
    using Block = std::function<void()>;

    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return m_label; }

    void async(Block block);

    // Runs fn on the queue after everything queued before it and waits for
    // it; returns its result and rethrows what it throws. When the queue is
    // idle the block runs on the calling thread (still one block at a time,
    // and the queue counts as current inside it), which spares two thread
    // switches for every short store look-up. Calling sync from a block of
    // the same queue would wait for itself forever: that is a programming
    // error and aborts.
    template <class F> auto sync(F&& fn) -> std::invoke_result_t<F&>
    {
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<Result>) {
            syncBlock([&fn] { fn(); });
        } else {
            std::optional<Result> result;
            syncBlock([&fn, &result] { result.emplace(fn()); });
            return std::move(*result);
        }
    }

    // The process's queue of that label, started on first use and kept to
    // the end: for work that comes back session after session (a sync's
    // transfers, its reads ahead, its item cache's writes), so that a
    // session neither starts threads nor gives them back, nor their heap
    // arenas with them. Its users take turns; one that goes away first
    // waits for its own blocks with sync().
    static std::shared_ptr<SerialQueue> process(const std::string& label);

    // Whether the calling code runs in a block of this queue.
    bool isCurrent() const;
    // The queue whose block the calling thread is running, if any.
    static SerialQueue* current();

private:
    // What the worker uses, shared with it: a block may destroy the queue
    // that runs it (its owner goes with the last reference), and the worker
    // then finishes the blocks still queued over this state alone.
    struct Core {
        std::string label;
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Block> blocks;
        bool stopping { false };
        // A block runs, on the worker or inline on a caller of sync.
        bool running { false };
        // The queue while it lives; what current() answers on the worker.
        SerialQueue* owner { nullptr };
    };

    void syncBlock(const std::function<void()>& block);
    void start();
    static void work(const std::shared_ptr<Core>& core);

    std::shared_ptr<Core> m_core;
    std::string m_label;
    std::thread m_worker;
};

enum class DispatchQueuePriority { High, Default, Low, Background };

// The global queues: one fixed pool of worker threads that takes blocks
// highest priority first, in order within a priority. A service of the
// world; its shutdown runs what is queued and joins the workers.
class GlobalQueuePool {
public:
    explicit GlobalQueuePool(World& world);
    ~GlobalQueuePool();
    GlobalQueuePool(const GlobalQueuePool&) = delete;
    GlobalQueuePool& operator=(const GlobalQueuePool&) = delete;

    static GlobalQueuePool& shared();

    void async(DispatchQueuePriority priority, std::function<void()> block);
    std::size_t threadCount() const { return m_threadCount; }
    // Waits until every queued block has run (tests, start-up hand-over).
    void waitUntilIdle();
    void shutdown();

private:
    void work();
    bool hasWorkLocked() const;

    World& m_world;
    std::size_t m_threadCount { 4 };
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queues[4];
    std::vector<std::thread> m_workers;
    std::size_t m_running { 0 };
    bool m_stopping { false };
};

// dispatch_async onto a global queue of the current world.
void dispatchGlobalAsync(DispatchQueuePriority priority, std::function<void()> block);

}
