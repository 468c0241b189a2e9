#include "platform/foundation/World.h"

#include <benchmark/benchmark.h>

namespace {

struct Service {
    int value { 0 };
};

// Shared services are looked up on hot paths (defaults, the clock).
void BM_WorldServiceLookup(benchmark::State& state)
{
    daymark::World world(daymark::World::settingsFromEnvironment());
    for (auto _ : state)
        benchmark::DoNotOptimize(world.service<Service>().value);
}
BENCHMARK(BM_WorldServiceLookup);

}
