#include "platform/foundation/NSOperationQueue.h"

#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"

namespace daymark {

NSOperationQueue::~NSOperationQueue()
{
    cancelAllOperations();
    {
        std::lock_guard lock(m_core->mutex);
        m_core->stopping = true;
    }
    m_core->ready.notify_all();
    if (m_worker.joinable()) {
        // Destroyed by one of its own operations: the worker holds the
        // shared state and ends on its own.
        if (m_worker.get_id() == std::this_thread::get_id())
            m_worker.detach();
        else
            m_worker.join();
    }
}

void NSOperationQueue::addOperation(std::shared_ptr<NSOperation> operation)
{
    if (!operation)
        return;
    // Once the operation is queued it may run and destroy this queue at
    // once: what follows goes through the shared state alone, never this.
    std::shared_ptr<Core> core = m_core;
    {
        std::lock_guard lock(core->mutex);
        if (!m_worker.joinable())
            m_worker = std::thread([core] { runThreadBody("operation queue", [&core] { work(core); }); });
        core->operations.push_back(std::move(operation));
    }
    core->ready.notify_one();
}

std::size_t NSOperationQueue::operationCount() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->operations.size() + (m_core->busy ? 1 : 0);
}

void NSOperationQueue::cancelAllOperations()
{
    std::lock_guard lock(m_core->mutex);
    for (auto& operation : m_core->operations)
        operation->cancel();
    if (m_core->running)
        m_core->running->cancel();
}

void NSOperationQueue::waitUntilAllOperationsAreFinished()
{
    if (isMainThread()) {
        RunLoop::main().runUntil([this] { return operationCount() == 0; }, -1);
        return;
    }
    // An operation may destroy the queue while this thread waits.
    std::shared_ptr<Core> core = m_core;
    std::unique_lock lock(core->mutex);
    core->done.wait(lock, [&core] { return core->operations.empty() && !core->busy; });
}

void NSOperationQueue::work(const std::shared_ptr<Core>& core)
{
    std::unique_lock lock(core->mutex);
    for (;;) {
        core->ready.wait(lock, [&core] { return core->stopping || !core->operations.empty(); });
        if (core->operations.empty())
            break;
        core->running = std::move(core->operations.front());
        core->operations.pop_front();
        core->busy = true;
        std::shared_ptr<NSOperation> operation = core->running;
        // A queue being destroyed drops what is left without a word: its
        // owner is going, and with it whoever would hear.
        const bool stopping = core->stopping;
        lock.unlock();
        if (!operation->isCancelled()) {
            operation->m_executing.store(true);
            try {
                operation->main();
            } catch (...) {
                logEscapedException("operation queue", std::current_exception());
            }
            operation->m_executing.store(false);
        } else if (!stopping) {
            try {
                operation->droppedUnrun();
            } catch (...) {
                logEscapedException("operation queue", std::current_exception());
            }
        }
        operation->m_finished.store(true);
        lock.lock();
        core->running.reset();
        // The operation may be destroyed here; not under the queue's lock.
        lock.unlock();
        operation.reset();
        lock.lock();
        core->busy = false;
        if (core->operations.empty())
            core->done.notify_all();
    }
}

}
