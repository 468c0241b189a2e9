// Scrolling a 10,000-row table of two-line cells one screen per frame,
// each frame laid out and drawn at scale 2 (the goal: every frame under
// 8 ms).
#include "platform/foundation/World.h"
#include "platform/host/Renderer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace daymark;

// Cells are reused under one identifier, so a new one is made only when the table has none to give
// back. Both texts are set on every call, because a reused cell still holds those of its former
// row.
struct TwoLineRows : UITableViewDataSource {
    int tableViewNumberOfRowsInSection(UITableView&, int) override { return 10000; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& ip) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("two lines");
        if (!cell)
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "two lines");
        cell->textLabel()->setText("日程 " + std::to_string(ip.row));
        cell->detailTextLabel()->setText("2012年12月21日 10:00 会议室");
        return cell;
    }
};

void scrollTwoLineTable(benchmark::State& state)
{
    World::Settings settings = World::settingsFromEnvironment();
    settings.clock = std::make_shared<VirtualClock>(1356055200.0);
    ScopedWorld scoped(settings);
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
    window->makeKeyAndVisible();
    TwoLineRows rows;
    auto table = std::make_shared<UITableView>(CGRectMake(0, 20, 320, 460));
    table->setRowHeight(60);
    table->setDataSource(&rows);
    window->addSubview(table);
    Renderer renderer;
    // The first layout and the first cells are made here, outside the timing.
    renderer.render(*window);
    // Ten thousand rows of 60 make 600,000, so the last full screen starts at 599,540.
    CGFloat end = table->contentSize().height - 460;
    CGFloat y = 0;
    for (auto _ : state) {
        // A step of the table's whole height replaces nearly all rows: offset 0 shows rows 0 to 7,
        // offset 460 rows 7 to 15. After 1,303 steps y is 599,380; the next would pass the end, so
        // it returns to the top.
        y += 460;
        if (y > end)
            y = 0;
        table->setContentOffset({ 0, y });
        benchmark::DoNotOptimize(&renderer.render(*window));
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}

BENCHMARK(scrollTwoLineTable)->Unit(benchmark::kMillisecond);
