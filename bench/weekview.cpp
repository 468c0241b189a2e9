// The week screen over ten thousand expanded schedules (daily, weekly,
// monthly and yearly in turn): one week change, from the arrow until the
// loader has handed the new week's marks and selected day to the screen,
// beside the bare queries of the same week (the eight birthday days, the
// store's instances and the device calendars' events) timed in the same
// iterations. The screen's work on top of the queries is the strip's
// snapshot and new tiles, the marks, the selected day's rows and the hand
// over to the main thread; "ratio" is what that costs, and "arrow_ms" the
// share of it that the arrow's own work on the main thread takes.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "bench/BenchScreens.h"
#include "bench/BenchWorld.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/UIApplication.h"
#include "views/CalendarViewsAppDelegate.h"
#include "views/CalendarWeekView.h"
#include "views/WeekViewController.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace daymark;

// 2013-06-12 10:00 Beijing time, a Wednesday; the schedules start in
// January 2013.
constexpr double kNow = 1371002400.0;
constexpr double kFirstDay = 1356969600.0;
constexpr int kSchedules = 10000;

using BenchApp = bench::BenchViewsApp;

class WeekBench {
public:
    WeekBench()
        : m_world(std::make_shared<VirtualClock>(kNow))
    {
        RunLoop::main().becomeMainThread();
        bench::storeRepeatingSchedules(kSchedules, kFirstDay);
        UIApplication::sharedApplication().setDelegate(app);
        screen = std::make_shared<WeekViewController>();
        screen->view();
    }
    ~WeekBench()
    {
        screen.reset();
        UIApplication::sharedApplication().setDelegate(nullptr);
    }

    // The queries that a loader of the week beginning `first` makes.
    std::size_t bareQueries(NSDate first)
    {
        const auto& sources = screen->sources();
        std::size_t found = 0;
        for (int d = 0; d < 8; ++d)
            found += sources.isBirthday(CalendarWeekView::dayAfter(first, d)) ? 1 : 0;
        const NSDate end = CalendarWeekView::dayAfter(first, 7);
        found += sources.instances(first, end).size();
        found += sources.deviceEvents(first, end).size();
        return found;
    }
    void waitForLoader()
    {
        RunLoop::main().runUntil([this] { return !screen->isRefreshingData(); }, -1);
    }

    std::shared_ptr<BenchApp> app { std::make_shared<BenchApp>() };
    std::shared_ptr<WeekViewController> screen;

private:
    bench::BenchWorld m_world;
};

void BM_WeekChange(benchmark::State& state)
{
    WeekBench bench;
    std::chrono::steady_clock::duration bare {};
    std::chrono::steady_clock::duration change {};
    std::chrono::steady_clock::duration arrow {};
    // A change there and back first, untimed: the world is new, and its
    // first change pays once what a running app paid long before (the
    // loader's worker, the snapshots' fonts and images, the store's pages).
    for (bool there : { true, false }) {
        if (there)
            bench.screen->next();
        else
            bench.screen->prev();
        bench.waitForLoader();
        RunLoop::main().advanceBy(1);
    }
    bool forward = true;
    for (auto _ : state) {
        // Back and forth between two weeks; the bare queries of the week
        // the change goes to, first, under the same conditions.
        const NSDate target = CalendarWeekView::dayAfter(bench.screen->weekVw()->startDate(), forward ? 7 : -7);
        state.PauseTiming();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bench.bareQueries(target));
        bare += std::chrono::steady_clock::now() - start;
        state.ResumeTiming();

        start = std::chrono::steady_clock::now();
        if (forward)
            bench.screen->next();
        else
            bench.screen->prev();
        arrow += std::chrono::steady_clock::now() - start;
        bench.waitForLoader();
        change += std::chrono::steady_clock::now() - start;

        // The slides end outside the timing.
        state.PauseTiming();
        RunLoop::main().advanceBy(1);
        forward = !forward;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = std::chrono::duration<double, std::milli>(bare).count() / n;
    state.counters["change_ms"] = std::chrono::duration<double, std::milli>(change).count() / n;
    state.counters["arrow_ms"] = std::chrono::duration<double, std::milli>(arrow).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(change) / std::chrono::duration<double>(bare);
    state.counters["instances"] = static_cast<double>(bench.screen->scheduleWeekCache().size());
    if (bench.screen->scheduleWeekCache().empty())
        state.SkipWithError("the week holds no instances");
}
BENCHMARK(BM_WeekChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}
