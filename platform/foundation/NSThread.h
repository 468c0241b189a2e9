#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace daymark {

// A thread of the system's own. Every thread started here is tracked by the
// current world and joined at its shutdown, so none outlives the process's
// teardown; an exception that escapes a thread's body is caught and logged.
//
// An NSThread is held by std::shared_ptr; start() keeps it alive until its
// body returns.
class NSThread : public std::enable_shared_from_this<NSThread> {
public:
    explicit NSThread(std::function<void()> body, std::string name = "NSThread");
    ~NSThread();
    NSThread(const NSThread&) = delete;
    NSThread& operator=(const NSThread&) = delete;

    // Starts the body on a new thread; a second start does nothing.
    void start();
    // Only marks the thread: its body reads isCancelled() and returns.
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    bool isExecuting() const { return m_executing.load(); }
    bool isFinished() const { return m_finished.load(); }
    const std::string& name() const { return m_name; }

    static void detachNewThread(std::function<void()> body, std::string name = "detached");
    // The NSThread whose body the caller runs, or null (main thread, queues).
    static NSThread* currentThread();
    static bool isMainThread();
    // Sleeps in real time, also under a virtual clock: the waits that use
    // it poll for work done by other real threads.
    static void sleepForTimeInterval(double seconds);

private:
    void runBody();

    std::function<void()> m_body;
    std::string m_name;
    std::atomic<bool> m_started { false };
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_executing { false };
    std::atomic<bool> m_finished { false };
};

// The top of every platform thread: marks the thread as a worker (never the
// main thread), runs body and logs to stderr whatever it throws.
void runThreadBody(const std::string& threadName, const std::function<void()>& body);
// Logs an exception that reached the top of a thread or of a run-loop block.
void logEscapedException(const std::string& where, std::exception_ptr error);
// Whether the caller is one of the platform's worker threads.
bool isWorkerThread();

// Starts fn on a new thread tracked by the current world (joined at its
// shutdown). The building block of NSThread and of the callers' own
// worker threads.
void startTrackedThread(std::string name, std::function<void()> fn);
// Waits until every thread that the current world started has ended
// (those it starts meanwhile too). Never from a thread that such a thread
// waits on.
void joinTrackedThreads();
// Whether a thread that the current world started has not ended yet: for
// a caller that keeps serving the main thread while it waits.
bool trackedThreadsRunning();

}
