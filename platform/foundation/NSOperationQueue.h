#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace daymark {

// A unit of work for an operation queue. A cancelled operation that has not
// started is finished without its main() running; one that runs reads
// isCancelled() and stops early.
class NSOperation {
public:
    virtual ~NSOperation() = default;

    virtual void main() = 0;
    // Called on the queue's thread instead of main() for an operation that
    // was cancelled before it started, so that it can tell whoever waits
    // for its end.
    virtual void droppedUnrun() { }

    void cancel()
    {
        m_cancelled.store(true);
        m_cancelled.notify_all();
    }
    bool isCancelled() const { return m_cancelled.load(); }
    // Blocks until cancel() has been called.
    void waitUntilCancelled() const { m_cancelled.wait(false); }
    bool isExecuting() const { return m_executing.load(); }
    bool isFinished() const { return m_finished.load(); }

private:
    friend class NSOperationQueue;
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_executing { false };
    std::atomic<bool> m_finished { false };
};

// A queue that runs one operation at a time, in the order added, on a
// worker thread of its own. The destructor cancels what is left and joins.
class NSOperationQueue {
public:
    NSOperationQueue() = default;
    ~NSOperationQueue();
    NSOperationQueue(const NSOperationQueue&) = delete;
    NSOperationQueue& operator=(const NSOperationQueue&) = delete;

    void addOperation(std::shared_ptr<NSOperation> operation);
    // Queued plus running operations.
    std::size_t operationCount() const;
    void cancelAllOperations();
    // On the main thread this pumps the main run loop while it waits, so
    // operations that hand work to the main thread can finish.
    void waitUntilAllOperationsAreFinished();

private:
    // Shared with the worker: an operation may destroy the queue that runs
    // it, and the worker then ends over this state alone.
    struct Core {
        mutable std::mutex mutex;
        std::condition_variable ready;
        std::condition_variable done;
        std::deque<std::shared_ptr<NSOperation>> operations;
        std::shared_ptr<NSOperation> running;
        // From taking an operation until the worker has let go of it: an
        // operation's destructor still belongs to the queue's work, so
        // whoever waits for the queue to empty (a world's shutdown, say)
        // does not tear down what that destructor uses.
        bool busy { false };
        bool stopping { false };
    };
    static void work(const std::shared_ptr<Core>& core);

    std::shared_ptr<Core> m_core { std::make_shared<Core>() };
    std::thread m_worker;
};

}
