#pragma once

#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/UnifiedEvent.h"
#include "platform/foundation/NSDate.h"
#include "views/CalendarViewSources.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace daymark {

// The loader that the month and week screens run after each change of the
// shown range: a worker reads the range's birthdays, instances and device
// events and hands the screen's steps to the main thread in order, without
// waiting for them. The worker is one thread of the world's that stays: a
// change pays neither a thread's start nor the warm-up of a new thread's
// calendar and time zone caches. No lock is held while the main thread works; a loader
// overtaken by a newer change stops at its next step and hands nothing
// over; a change never waits for an older loader. A full reload asked for
// while a loader runs is kept until that loader has handed its last step.
//
// The loader is a member of its screen and is used on the main thread;
// `owner` is the screen, so that nothing reaches a screen that has gone.
class CalendarRangeLoader {
public:
    struct Range {
        NSDate first;
        // Instances and device events from `first` up to this moment.
        NSDate end;
        // Birthdays are looked for on this many days from `first`.
        int birthdayDays { 0 };
        // The days of the instances and device events are found on this
        // many days from `first`, off the main thread.
        int markedDays { 0 };
    };
    struct Data {
        // Offsets from `first`, in calendar days, of the days with a birthday.
        std::vector<int> birthdayDays;
        // Ordered by start.
        ScheduleWithOnlyDateList instances;
        UnifiedEventList events;
        // Offsets of the days, among the range's marked days, with an
        // instance, and with a device event; ascending.
        std::vector<int> instanceDays;
        std::vector<int> eventDays;
    };
    // The screen's steps, run on the main thread in this order.
    struct Steps {
        std::function<void(const std::vector<int>& birthdayDays)> birthdays;
        std::function<void(ScheduleWithOnlyDateList instances, const std::vector<int>& days)> instances;
        std::function<void(UnifiedEventList events, const std::vector<int>& days)> events;
        // The last step; the loader counts as done before it runs.
        std::function<void()> finished;
    };

    // `settleDelay`: how long a loader lets the screen's slide run before it
    // reads (real seconds).
    explicit CalendarRangeLoader(double settleDelay = 0);
    ~CalendarRangeLoader();
    CalendarRangeLoader(const CalendarRangeLoader&) = delete;
    CalendarRangeLoader& operator=(const CalendarRangeLoader&) = delete;

    // The range's data, read on the caller's thread; `cancelled` is asked
    // between the reads, and a true answer leaves the rest unread.
    static Data load(const CalendarViewSources& sources, const Range& range,
        const std::function<bool()>& cancelled = {});
    // The same on the main thread, for a full reload, in turn with the
    // loaders' reads.
    Data loadNow(const CalendarViewSources& sources, const Range& range);

    // Starts a loader for the range; the one before it stops and its
    // remaining steps are dropped.
    void start(std::weak_ptr<const void> owner, CalendarViewSources sources, Range range, Steps steps);
    // Drops the running loader's remaining steps.
    void cancel();

    // Hands what a screen has done with (the last range's thousands of
    // instances, a day's rows) to the worker, which frees it there instead
    // of on the main thread.
    template <class T> static void release(T&& value)
    {
        releaseLater(std::make_shared<std::decay_t<T>>(std::forward<T>(value)));
    }

    bool isLoading() const { return m_loading; }
    // Each start counts one.
    std::uint64_t generation() const { return m_generation; }
    // When a loader runs, keeps `reload` for its end and answers true.
    bool deferWhileLoading(std::function<void()> reload);

private:
    // What a loader on a worker shares with its screen's loader, which may
    // go before the worker is done.
    struct Shared {
        // Serialises the loaders' reads of the store.
        std::mutex readLock;
        // The generation of the latest start; an older loader stops.
        std::atomic<std::uint64_t> latest { 0 };
    };
    struct Job {
        CalendarRangeLoader* loader;
        std::weak_ptr<const void> owner;
        std::uint64_t generation;
        std::shared_ptr<Shared> shared;
        double settleDelay;
        CalendarViewSources sources;
        Range range;
        Steps steps;
    };

    // Queues step for the main thread; it runs only while the owner lives
    // and the loader is still the latest.
    static void handOver(const Job& job, std::function<void()> step);
    static void run(const Job& job);
    static void releaseLater(std::shared_ptr<void> held);

    double m_settleDelay { 0 };
    std::shared_ptr<Shared> m_shared { std::make_shared<Shared>() };
    std::uint64_t m_generation { 0 };
    bool m_loading { false };
    std::function<void()> m_deferredReload;
};

}
