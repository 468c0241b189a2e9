#include "views/CalendarRangeLoader.h"

#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <utility>

namespace daymark {

namespace {

NSDate daysAfter(NSDate midnight, int days)
{
    NSDateComponents step;
    step.day = days;
    return NSCalendar::currentCalendar().dateByAddingComponents(step, midnight);
}

bool threadCancelled()
{
    auto* self = NSThread::currentThread();
    return self && self->isCancelled();
}

}

CalendarRangeLoader::CalendarRangeLoader(std::string threadName, double settleDelay)
    : m_threadName(std::move(threadName))
    , m_settleDelay(settleDelay)
{
}

CalendarRangeLoader::~CalendarRangeLoader() { cancel(); }

CalendarRangeLoader::Data CalendarRangeLoader::load(
    const CalendarViewSources& sources, const Range& range, const std::function<bool()>& cancelled)
{
    auto stop = [&cancelled] { return cancelled && cancelled(); };
    Data data;
    for (int d = 0; d < range.birthdayDays && sources.isBirthday; ++d) {
        if (sources.isBirthday(daysAfter(range.first, d)))
            data.birthdayDays.push_back(d);
    }
    if (stop())
        return data;
    if (sources.instances) {
        data.instances = sources.instances(range.first, range.end);
        std::stable_sort(data.instances.begin(), data.instances.end(),
            [](const auto& a, const auto& b) { return compareDates(a->startTime, b->startTime) == NSOrderedAscending; });
    }
    if (stop())
        return data;
    if (sources.deviceEvents)
        data.events = sources.deviceEvents(range.first, range.end);
    return data;
}

CalendarRangeLoader::Data CalendarRangeLoader::loadNow(const CalendarViewSources& sources, const Range& range)
{
    std::lock_guard lock(*m_readLock);
    return load(sources, range);
}

void CalendarRangeLoader::cancel()
{
    if (m_thread) {
        m_thread->cancel();
        m_thread.reset();
    }
    // Steps already queued by the old loader see another generation.
    ++m_generation;
    m_loading = false;
}

bool CalendarRangeLoader::deferWhileLoading(std::function<void()> reload)
{
    if (!m_loading)
        return false;
    m_deferredReload = std::move(reload);
    return true;
}

void CalendarRangeLoader::start(std::weak_ptr<const void> owner, CalendarViewSources sources, Range range, Steps steps)
{
    if (m_thread) {
        m_thread->cancel();
        m_thread.reset();
    }
    const std::uint64_t generation = ++m_generation;
    m_loading = true;
    m_thread = std::make_shared<NSThread>(
        [this, owner = std::move(owner), generation, lock = m_readLock, delay = m_settleDelay, sources = std::move(sources),
            range, steps = std::move(steps)] { run(this, owner, generation, lock, delay, sources, range, steps); },
        m_threadName);
    m_thread->start();
}

void CalendarRangeLoader::handOver(CalendarRangeLoader* loader, const std::weak_ptr<const void>& owner,
    std::uint64_t generation, std::function<void()> step)
{
    // The loader is reached only while the owner, which holds it, lives.
    performOnMainThread(
        [loader, owner, generation, step = std::move(step)] {
            auto alive = owner.lock();
            if (alive && loader->m_generation == generation)
                step();
        },
        false);
}

void CalendarRangeLoader::run(CalendarRangeLoader* loader, std::weak_ptr<const void> owner, std::uint64_t generation,
    std::shared_ptr<std::mutex> readLock, double settleDelay, CalendarViewSources sources, Range range, Steps steps)
{
    if (settleDelay > 0)
        NSThread::sleepForTimeInterval(settleDelay);
    if (threadCancelled())
        return;
    auto data = std::make_shared<Data>();
    {
        std::lock_guard lock(*readLock);
        if (threadCancelled())
            return;
        *data = load(sources, range, threadCancelled);
    }
    if (threadCancelled())
        return;
    // The main queue keeps the order: birthday marks, instance marks,
    // device-event marks, then the rest of the screen's work.
    handOver(loader, owner, generation, [data, step = steps.birthdays] {
        if (step)
            step(data->birthdayDays);
    });
    handOver(loader, owner, generation, [data, step = steps.instances] {
        if (step)
            step(std::move(data->instances));
    });
    handOver(loader, owner, generation, [data, step = steps.events] {
        if (step)
            step(std::move(data->events));
    });
    handOver(loader, owner, generation, [loader, step = steps.finished] {
        loader->m_loading = false;
        loader->m_thread.reset();
        if (step)
            step();
        if (auto reload = std::exchange(loader->m_deferredReload, nullptr))
            reload();
    });
}

}
