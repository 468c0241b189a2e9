#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace daymark {

// How long the alarm worker waits and when it gives up; tests shorten them.
struct RegisterWorkerTimings {
    // The worker ends after this many idle passes in a row.
    int idlePasses { 3000 };
    // Pause after each registration.
    std::chrono::milliseconds workPause { 10 };
    // Pause of an idle pass (a request that comes in ends it early).
    std::chrono::milliseconds idlePause { 50 };
};

// The alarm registrars' worker thread: takes registration jobs first in
// first out from a locked list, one at a time, and ends after its idle
// passes, so that no thread stays while the application sits idle. A job
// queued at any moment is run: by the worker that will look at the list
// again, or by a new one, since the worker decides to end under the same
// lock under which jobs are queued.
class AlarmRegisterWorker {
public:
    using Job = std::function<void()>;

    explicit AlarmRegisterWorker(RegisterWorkerTimings timings = {});
    // Stops the worker and waits for it; queued jobs that have not started
    // are dropped.
    ~AlarmRegisterWorker();
    AlarmRegisterWorker(const AlarmRegisterWorker&) = delete;
    AlarmRegisterWorker& operator=(const AlarmRegisterWorker&) = delete;

    // Appends the jobs and starts a worker when none runs. Nothing after stop().
    void enqueue(std::vector<Job> jobs);
    // Asks the worker to end after its current job.
    void stop();
    bool isRunning() const;
    // Waits (real time, at most `limit`) until no worker runs and every
    // worker thread has returned; whether that happened.
    bool waitUntilFinished(std::chrono::milliseconds limit) const;
    // Runs on the worker after it has decided to end, outside the lock
    // (a test's window on the moment the worker leaves).
    void setLeavingHook(std::function<void()> hook);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}
