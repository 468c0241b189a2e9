#include "platform/foundation/NSOperationQueue.h"

#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"

namespace daymark {

NSOperationQueue::~NSOperationQueue()
{
    cancelAllOperations();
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

void NSOperationQueue::addOperation(std::shared_ptr<NSOperation> operation)
{
    if (!operation)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (!m_worker.joinable())
            m_worker = std::thread([this] { runThreadBody("operation queue", [this] { work(); }); });
        m_operations.push_back(std::move(operation));
    }
    m_ready.notify_one();
}

std::size_t NSOperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_operations.size() + (m_running ? 1 : 0);
}

void NSOperationQueue::cancelAllOperations()
{
    std::lock_guard lock(m_mutex);
    for (auto& operation : m_operations)
        operation->cancel();
    if (m_running)
        m_running->cancel();
}

void NSOperationQueue::waitUntilAllOperationsAreFinished()
{
    if (isMainThread()) {
        RunLoop::main().runUntil([this] { return operationCount() == 0; }, -1);
        return;
    }
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_operations.empty() && !m_running; });
}

void NSOperationQueue::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_ready.wait(lock, [this] { return m_stopping || !m_operations.empty(); });
        if (m_operations.empty())
            break;
        m_running = std::move(m_operations.front());
        m_operations.pop_front();
        std::shared_ptr<NSOperation> operation = m_running;
        lock.unlock();
        if (!operation->isCancelled()) {
            operation->m_executing.store(true);
            try {
                operation->main();
            } catch (...) {
                logEscapedException("operation queue", std::current_exception());
            }
            operation->m_executing.store(false);
        }
        operation->m_finished.store(true);
        lock.lock();
        m_running.reset();
        if (m_operations.empty())
            m_done.notify_all();
        // The operation may be destroyed here; not under the queue's lock.
        lock.unlock();
        operation.reset();
        lock.lock();
    }
}

}
