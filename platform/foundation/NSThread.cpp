#include "platform/foundation/NSThread.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadList.h"
#include "platform/foundation/World.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <variant>

namespace daymark {

namespace {

thread_local bool t_isWorker { false };
thread_local NSThread* t_currentThread { nullptr };

// The threads that the world started and has not joined yet. Finished
// threads are joined as new ones start, the rest at the world's shutdown.
class ThreadRegistry {
public:
    explicit ThreadRegistry(World& world)
        : m_world(world)
    {
        world.addShutdownHook([this] {
            // A thread that hands a block to the main thread and waits for
            // it would never finish while the main thread waits here: the
            // loop drops pending blocks first, which releases such waiters.
            m_world.service<RunLoop>().shutdown();
            joinAll();
        });
    }

    // Threads started while the world was being torn down.
    ~ThreadRegistry() { joinAll(); }

    void start(std::string name, std::function<void()> fn)
    {
        m_threads.start([name = std::move(name), fn = std::move(fn)] { runThreadBody(name, fn); }, {});
    }

    void joinAll() { m_threads.joinAll(); }
    bool anyRunning() { return m_threads.anyRunning(); }

private:
    World& m_world;
    ThreadList<std::monostate> m_threads;
};

}

void logEscapedException(const std::string& where, std::exception_ptr error)
{
    std::string what = "unknown exception";
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        what = exception.what();
    } catch (...) {
    }
    std::fprintf(stderr, "%s: uncaught exception: %s\n", where.c_str(), what.c_str());
}

void runThreadBody(const std::string& threadName, const std::function<void()>& body)
{
    t_isWorker = true;
    // The system keeps 15 bytes of a thread's name; debuggers, top and
    // /proc show it.
    pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
    try {
        body();
    } catch (...) {
        logEscapedException(threadName, std::current_exception());
    }
}

bool isWorkerThread()
{
    return t_isWorker;
}

void startTrackedThread(std::string name, std::function<void()> fn)
{
    World::current().service<ThreadRegistry>().start(std::move(name), std::move(fn));
}

void joinTrackedThreads()
{
    World::current().service<ThreadRegistry>().joinAll();
}

bool trackedThreadsRunning()
{
    return World::current().service<ThreadRegistry>().anyRunning();
}

NSThread::NSThread(std::function<void()> body, std::string name)
    : m_body(std::move(body))
    , m_name(std::move(name))
{
}

NSThread::~NSThread() = default;

void NSThread::start()
{
    if (m_started.exchange(true))
        return;
    m_executing.store(true);
    startTrackedThread(m_name, [self = shared_from_this()] { self->runBody(); });
}

void NSThread::runBody()
{
    t_currentThread = this;
    struct Finish {
        NSThread* thread;
        ~Finish()
        {
            t_currentThread = nullptr;
            thread->m_executing.store(false);
            thread->m_finished.store(true);
        }
    } finish { this };
    m_body();
}

void NSThread::detachNewThread(std::function<void()> body, std::string name)
{
    startTrackedThread(std::move(name), std::move(body));
}

NSThread* NSThread::currentThread()
{
    return t_currentThread;
}

bool NSThread::isMainThread()
{
    return daymark::isMainThread();
}

void NSThread::sleepForTimeInterval(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}
