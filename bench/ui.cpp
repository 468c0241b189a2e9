// Full redraws of a month grid's load: a 320 x 480 window at scale 2
// holding 49 tiles, each with a day number and a lunar label.
#include "platform/foundation/World.h"
#include "platform/graphics/UIFont.h"
#include "platform/host/Renderer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void fullRedraw(benchmark::State& state)
{
    using namespace daymark;
    World::Settings settings = World::settingsFromEnvironment();
    settings.clock = std::make_shared<VirtualClock>(1356055200.0);
    ScopedWorld scoped(settings);
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
    window->setBackgroundColor(UIColor::whiteColor());
    window->makeKeyAndVisible();
    const char* lunar[] = { "初一", "初二", "十五", "廿三", "冬至", "腊八", "除夕" };
    for (int i = 0; i < 49; ++i) {
        auto tile = std::make_shared<UIView>(CGRectMake((i % 7) * 45.7, 60 + (i / 7) * 58, 45, 57));
        tile->setBackgroundColor(UIColor::colorWithWhite(i % 2 ? 0.97 : 0.93, 1));
        auto day = std::make_shared<UILabel>(CGRectMake(0, 4, 45, 26));
        day->setText(std::to_string(i % 31 + 1));
        day->setFont(UIFont::boldSystemFontOfSize(18));
        day->setTextAlignment(UITextAlignment::Center);
        auto sub = std::make_shared<UILabel>(CGRectMake(0, 32, 45, 16));
        sub->setText(lunar[i % 7]);
        sub->setFont(UIFont::systemFontOfSize(11));
        sub->setTextColor(UIColor::grayColor());
        sub->setTextAlignment(UITextAlignment::Center);
        tile->addSubview(day);
        tile->addSubview(sub);
        window->addSubview(tile);
    }
    Renderer renderer;
    for (auto _ : state) {
        window->setNeedsDisplay();
        benchmark::DoNotOptimize(&renderer.render(*window));
    }
    state.counters["redraws/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}

BENCHMARK(fullRedraw)->Unit(benchmark::kMillisecond);
