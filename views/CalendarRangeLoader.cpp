#include "views/CalendarRangeLoader.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"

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

// The midnights of a run of days, computed once: a range holds thousands
// of instances, and a calendar computation for each would cost more than
// reading them.
class DayBounds {
public:
    DayBounds(NSDate first, int days)
    {
        m_midnights.reserve(static_cast<std::size_t>(days) + 1);
        for (int d = 0; d <= days; ++d)
            m_midnights.push_back(getDatePart(daysAfter(getDatePart(first), d)));
    }

    // The offsets of the days on which the items start, ascending, each
    // once; a start outside the days falls on none.
    template <class List> std::vector<int> daysOf(const List& items) const
    {
        const int days = static_cast<int>(m_midnights.size()) - 1;
        std::vector<char> marked(static_cast<std::size_t>(std::max(days, 0)), 0);
        for (const auto& item : items) {
            if (!item || !item->startTime)
                continue;
            const auto after = std::upper_bound(m_midnights.begin(), m_midnights.end(), *item->startTime);
            const int d = static_cast<int>(after - m_midnights.begin()) - 1;
            if (d >= 0 && d < days)
                marked[static_cast<std::size_t>(d)] = 1;
        }
        std::vector<int> found;
        for (int d = 0; d < days; ++d) {
            if (marked[static_cast<std::size_t>(d)])
                found.push_back(d);
        }
        return found;
    }

private:
    std::vector<NSDate> m_midnights;
};

// The one worker that the screens' loaders share. A single thread that
// stays: its calendar and time zone caches stay warm from one change to
// the next, and the loaders' reads are one at a time anyway. It stops when
// the world shuts down, before the services that its blocks read go; what
// is queued then still runs.
class CalendarLoaderQueue {
public:
    explicit CalendarLoaderQueue(World& world)
        : m_world(world)
    {
        world.addShutdownHook([this] { shutdown(); });
    }

    static CalendarLoaderQueue& shared() { return World::current().service<CalendarLoaderQueue>(); }

    void async(std::function<void()> block)
    {
        std::lock_guard lock(m_mutex);
        if (m_queue)
            m_queue->async(std::move(block));
    }

    void shutdown()
    {
        // A block that waits for the main thread is let go first.
        m_world.service<RunLoop>().shutdown();
        std::unique_ptr<SerialQueue> queue;
        {
            std::lock_guard lock(m_mutex);
            queue = std::move(m_queue);
        }
        queue.reset();
    }

private:
    World& m_world;
    std::mutex m_mutex;
    std::unique_ptr<SerialQueue> m_queue { std::make_unique<SerialQueue>("calendar loader") };
};

}

CalendarRangeLoader::CalendarRangeLoader(double settleDelay)
    : m_settleDelay(settleDelay)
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
        // The store's answer is in order already; only another source's is
        // sorted.
        auto earlier = [](const auto& a, const auto& b) {
            return compareDates(a->startTime, b->startTime) == NSOrderedAscending;
        };
        if (!std::is_sorted(data.instances.begin(), data.instances.end(), earlier))
            std::stable_sort(data.instances.begin(), data.instances.end(), earlier);
    }
    if (stop())
        return data;
    if (sources.deviceEvents)
        data.events = sources.deviceEvents(range.first, range.end);
    if (range.markedDays > 0) {
        const DayBounds bounds(range.first, range.markedDays);
        data.instanceDays = bounds.daysOf(data.instances);
        data.eventDays = bounds.daysOf(data.events);
    }
    return data;
}

CalendarRangeLoader::Data CalendarRangeLoader::loadNow(const CalendarViewSources& sources, const Range& range)
{
    std::lock_guard lock(m_shared->readLock);
    return load(sources, range);
}

void CalendarRangeLoader::cancel()
{
    // Steps already queued by the old loader see another generation, and
    // the loader itself stops at its next step.
    m_shared->latest.store(++m_generation);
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
    const std::uint64_t generation = ++m_generation;
    m_shared->latest.store(generation);
    m_loading = true;
    auto job = std::make_shared<Job>(Job { .loader = this,
        .owner = std::move(owner),
        .generation = generation,
        .shared = m_shared,
        .settleDelay = m_settleDelay,
        .sources = std::move(sources),
        .range = range,
        .steps = std::move(steps) });
    CalendarLoaderQueue::shared().async([job] { run(*job); });
}

void CalendarRangeLoader::releaseLater(std::shared_ptr<void> held)
{
    CalendarLoaderQueue::shared().async([held = std::move(held)]() mutable { held.reset(); });
}

void CalendarRangeLoader::handOver(const Job& job, std::function<void()> step)
{
    // The loader is reached only while the owner, which holds it, lives.
    performOnMainThread(
        [loader = job.loader, owner = job.owner, generation = job.generation, step = std::move(step)] {
            auto alive = owner.lock();
            if (alive && loader->m_generation == generation)
                step();
        },
        false);
}

void CalendarRangeLoader::run(const Job& job)
{
    auto cancelled = [&job] { return job.shared->latest.load() != job.generation; };
    if (job.settleDelay > 0)
        NSThread::sleepForTimeInterval(job.settleDelay);
    if (cancelled())
        return;
    auto data = std::make_shared<Data>();
    {
        std::lock_guard lock(job.shared->readLock);
        if (cancelled())
            return;
        *data = load(job.sources, job.range, cancelled);
    }
    if (cancelled())
        return;
    // The main queue keeps the order: birthday marks, instance marks,
    // device-event marks, then the rest of the screen's work.
    handOver(job, [data, step = job.steps.birthdays] {
        if (step)
            step(data->birthdayDays);
    });
    handOver(job, [data, step = job.steps.instances] {
        if (step)
            step(std::move(data->instances), data->instanceDays);
    });
    handOver(job, [data, step = job.steps.events] {
        if (step)
            step(std::move(data->events), data->eventDays);
    });
    handOver(job, [loader = job.loader, step = job.steps.finished] {
        loader->m_loading = false;
        if (step)
            step();
        if (auto reload = std::exchange(loader->m_deferredReload, nullptr))
            reload();
    });
}

}
