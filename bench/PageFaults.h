#pragma once

// Page faults taken by the whole process (every thread) since a point, for
// benchmarks that report them beside their time: on machines where a fault
// is dear, memory handed back to the system and touched again costs more
// than the work around it.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace daymark::bench {

class PageFaults {
public:
    PageFaults()
        : m_start(now())
    {
    }

    long taken() const { return now() - m_start; }

    // Reports the faults since construction per iteration of state.
    void report(benchmark::State& state) const
    {
        state.counters["page_faults"] = benchmark::Counter(static_cast<double>(taken()), benchmark::Counter::kAvgIterations);
    }

private:
    static long now()
    {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    }

    long m_start;
};

}
