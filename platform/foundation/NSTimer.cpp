/*
 * Leaves the timing to the main run loop and keeps a weak reference to it with the timer's id,
 * through which the other calls work. Once the loop is gone, the timer counts as invalid and its
 * fire date is 0.
 */
#include "platform/foundation/NSTimer.h"

namespace daymark {

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double interval, bool repeats, Callback callback)
{
    auto timer = std::make_shared<NSTimer>(interval, repeats, std::move(callback));
    // Scheduling needs an owning shared pointer for shared_from_this, so it cannot happen in the
    // constructor.
    timer->schedule();
    return timer;
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double interval, bool repeats, std::function<void()> callback)
{
    return scheduledTimerWithTimeInterval(interval, repeats, Callback([callback = std::move(callback)](NSTimer&) { callback(); }));
}

NSTimer::NSTimer(double interval, bool repeats, Callback callback)
    : m_interval(interval)
    , m_repeats(repeats)
    , m_callback(std::move(callback))
{
}

NSTimer::~NSTimer() = default;

void NSTimer::schedule()
{
    RunLoop& loop = RunLoop::main();
    m_runLoop = loop.weak_from_this();
    // The loop holds the timer while it is valid, as the platform's does.
    m_id = loop.addTimer(m_interval, m_repeats, [self = shared_from_this()] {
        if (self->m_callback)
            self->m_callback(*self);
    });
}

void NSTimer::invalidate()
{
    if (auto loop = m_runLoop.lock())
        loop->invalidateTimer(m_id);
}

bool NSTimer::isValid() const
{
    auto loop = m_runLoop.lock();
    return loop && loop->isTimerValid(m_id);
}

double NSTimer::fireDate() const
{
    auto loop = m_runLoop.lock();
    return loop ? loop->timerFireDate(m_id) : 0;
}

// Runs the callback at once on the calling thread. A repeating timer keeps its place in the loop;
// a one-shot timer is invalidated afterwards.
void NSTimer::fire()
{
    if (m_callback)
        m_callback(*this);
    if (!m_repeats)
        invalidate();
}

}
