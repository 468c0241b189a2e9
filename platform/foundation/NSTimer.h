#pragma once

#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>

namespace daymark {

// A timer on the main run loop. The loop keeps a valid timer alive, as the
// platform's loop retains its timers; a one-shot timer becomes invalid after
// it fires, a repeating one when invalidated.
class NSTimer : public std::enable_shared_from_this<NSTimer> {
public:
    using Callback = std::function<void(NSTimer&)>;

    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double interval, bool repeats, Callback callback);
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double interval, bool repeats, std::function<void()> callback);

    NSTimer(double interval, bool repeats, Callback callback);
    ~NSTimer();
    NSTimer(const NSTimer&) = delete;
    NSTimer& operator=(const NSTimer&) = delete;

    void invalidate();
    bool isValid() const;
    double timeInterval() const { return m_interval; }
    // Clock seconds of the next firing; 0 once the timer is invalid.
    double fireDate() const;
    // Fires now without changing the schedule (a one-shot timer is then
    // invalid, as on the platform).
    void fire();

private:
    void schedule();

    double m_interval { 0 };
    bool m_repeats { false };
    Callback m_callback;
    std::weak_ptr<RunLoop> m_runLoop;
    RunLoop::TimerId m_id { 0 };
};

}
