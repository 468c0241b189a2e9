// Full redraws of the month screen as the application builds it at launch,
// headless: the delegate launched on a home of its own (the package that the
// build made, a fixed clock), the run loop idle, then the whole window drawn
// again and again. The "views" counter tells how many views each redraw
// walks, so a screen that lost its content shows as a drop there.
//
// At launch the launch picture still lies whole over the screen (the fixed
// clock never lets its fade start), with the first-run guide beneath it;
// the grid's own redraw is measured after the fade, for a user who has seen
// the guide and the month screen's hint.
#include "bench/BenchHome.h"
#include "bench/LaunchedBenchApp.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/host/Renderer.h"
#include "platform/ui/UIWindow.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void redrawMonthScreen(benchmark::State& state, bool gridInView)
{
    using namespace daymark;
    bench::BenchHome home(std::make_shared<VirtualClock>(1356055200.0)); // 2012-12-21 10:00 Beijing time
    if (gridInView) {
        // A user past the first-run guide and the month screen's hint.
        NSUserDefaults::standardUserDefaults().setBool(true, "has_show_new_guide");
        NSUserDefaults::standardUserDefaults().setBool(true, "month_view_show_hint");
    }
    bench::LaunchedBenchApp app;
    HeadlessHost& host = app.host();
    if (gridInView)
        host.advanceClock(2);
    const std::size_t views = host.allViews().size();
    if (views < 20)
        state.SkipWithError("the month screen was not built");
    UIWindow& window = host.window();
    Renderer renderer;
    for (auto _ : state) {
        window.setNeedsDisplay();
        benchmark::DoNotOptimize(&renderer.render(window));
    }
    state.counters["views"] = static_cast<double>(views);
    state.counters["redraws/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MonthScreenFullRedraw(benchmark::State& state) { redrawMonthScreen(state, false); }
void BM_MonthGridRedrawAfterTheFade(benchmark::State& state) { redrawMonthScreen(state, true); }

}

BENCHMARK(BM_MonthScreenFullRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthGridRedrawAfterTheFade)->Unit(benchmark::kMillisecond);
