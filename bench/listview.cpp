// The list screen over ten thousand expanded schedules (daily, weekly,
// monthly and yearly in turn): its full reload of the 22-day window and a
// pull load of 15 days, each from the request until the new rows are in
// the table, beside the bare range queries of the same days (the store's
// occurrences and the device calendars' events) timed in the same
// iterations. The screen's work on top of the queries is placing and
// sorting the events, building the day records (festivals, solar terms,
// plug-in rows) and handing them over; "ratio" is what that costs.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "bench/BenchHome.h"
#include "bench/BenchScreens.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/UIApplication.h"
#include "views/CalendarViewsAppDelegate.h"
#include "views/ListViewController.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace daymark;

// 2013-06-15 10:00 Beijing time; the schedules start in January 2013.
constexpr double kNow = 1371261600.0;
constexpr double kFirstDay = 1356969600.0;
constexpr int kSchedules = 10000;

using BenchApp = bench::BenchViewsApp;

// A home with ten thousand expanded schedules, the list screen loaded
// over the store, and the application delegate that holds its flags.
class ListBench {
public:
    ListBench()
        : m_home(std::make_shared<VirtualClock>(kNow))
    {
        RunLoop::main().becomeMainThread();
        bench::storeRepeatingSchedules(kSchedules, kFirstDay);
        UIApplication::sharedApplication().setDelegate(app);
        newScreen();
    }
    ~ListBench()
    {
        screen.reset();
        UIApplication::sharedApplication().setDelegate(nullptr);
    }

    void newScreen()
    {
        screen = std::make_shared<ListViewController>();
        screen->view();
    }
    void waitForLoad()
    {
        RunLoop::main().runUntil([this] { return !screen->isLoadingSchedule(); }, -1);
    }
    // The bare queries of the days first .. last, as the loads ask them.
    std::size_t bareQueries(NSDate first, NSDate last)
    {
        NSDateComponents day;
        day.day = 1;
        NSDate end = NSCalendar::currentCalendar().dateByAddingComponents(day, last).dateByAddingTimeInterval(1);
        const auto& sources = screen->sources();
        auto occurrences = sources.instanceEvents(first, end);
        auto events = sources.deviceEvents(first, end);
        return occurrences.size() + events.size();
    }

    std::shared_ptr<BenchApp> app { std::make_shared<BenchApp>() };
    std::shared_ptr<ListViewController> screen;

private:
    bench::BenchHome m_home;
};

std::size_t eventsOf(const ListViewController& screen)
{
    std::size_t n = 0;
    for (const auto& record : screen.schedulesAry())
        n += record.schedule->size();
    return n;
}

// Times the load and, before it in the same iteration, the bare queries
// of the same days: the machine's load drifts over a run, and interleaving
// keeps the two under the same conditions. "ratio" is load over queries.
class Interleaved {
public:
    explicit Interleaved(benchmark::State& state) : m_state(state) { }
    template<class F> void bare(F&& queries)
    {
        m_state.PauseTiming();
        auto start = std::chrono::steady_clock::now();
        queries();
        m_bare += std::chrono::steady_clock::now() - start;
        m_state.ResumeTiming();
    }
    template<class F> void load(F&& work)
    {
        auto start = std::chrono::steady_clock::now();
        work();
        m_load += std::chrono::steady_clock::now() - start;
    }
    void report()
    {
        const double n = static_cast<double>(m_state.iterations());
        m_state.counters["bare_ms"] = std::chrono::duration<double, std::milli>(m_bare).count() / n;
        m_state.counters["load_ms"] = std::chrono::duration<double, std::milli>(m_load).count() / n;
        m_state.counters["ratio"] = std::chrono::duration<double>(m_load) / std::chrono::duration<double>(m_bare);
    }

private:
    benchmark::State& m_state;
    std::chrono::steady_clock::duration m_bare {};
    std::chrono::steady_clock::duration m_load {};
};

void BM_ListFullReload(benchmark::State& state)
{
    ListBench bench;
    Interleaved timing(state);
    std::size_t found = 0;
    for (auto _ : state) {
        timing.bare([&] { found = bench.bareQueries(bench.screen->oldestDate(), bench.screen->newestDate()); });
        timing.load([&] {
            bench.app->setShouldReloadListView(true);
            bench.screen->reloadListView();
            bench.waitForLoad();
        });
    }
    timing.report();
    state.counters["events"] = static_cast<double>(eventsOf(*bench.screen));
    if (eventsOf(*bench.screen) != found)
        state.SkipWithError("the screen holds other events than the queries found");
}
BENCHMARK(BM_ListFullReload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Each pull starts from a fresh window, so that every one loads the same
// 15 days after it.
void BM_ListPullUpLoad(benchmark::State& state)
{
    ListBench bench;
    Interleaved timing(state);
    NSCalendar calendar = NSCalendar::currentCalendar();
    NSDateComponents step;
    step.day = 1;
    const NSDate first = calendar.dateByAddingComponents(step, bench.screen->newestDate());
    step.day = ListViewController::kPullDays;
    const NSDate last = calendar.dateByAddingComponents(step, bench.screen->newestDate());
    for (auto _ : state) {
        state.PauseTiming();
        bench.newScreen();
        state.ResumeTiming();
        timing.bare([&] { bench.bareQueries(first, last); });
        timing.load([&] {
            bench.screen->loadFutureSchedules();
            bench.waitForLoad();
        });
    }
    timing.report();
    state.counters["days"] = static_cast<double>(bench.screen->schedulesAry().size());
}
BENCHMARK(BM_ListPullUpLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}
