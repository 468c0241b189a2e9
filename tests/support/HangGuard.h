#pragma once

namespace daymark::test {

// How long, in seconds of real time, a test waits for something that
// should come before it gives up: only a guard against a hang, set far
// above what any honest run costs even on a machine with several jobs
// waiting for each core, so that it never fails a slow run. A wait never
// stands for a bound on the cost of work: a case that bounds cost
// measures CPU time, or drives the virtual clock. A hang past it is left
// to the time-out CTest gives each shard.
inline constexpr double kHangGuard = 600;

}
