// The libFuzzer entry points of one target's executable: a world of its own
// (a temporary home removed at exit, the package the build made, Beijing
// time, zh_CN, a virtual clock), then the target's body per input.
//
// An input's cost is bounded in CPU time, not in the wall-clock time of
// libFuzzer's -timeout: on a shared machine an honest input may wait long
// for a core, and that waiting says nothing about the reader. With
// DAYMARK_FUZZ_CPU_SECONDS set, each input runs under a profiling timer
// (the user and system time of every thread of the process); an input
// past it aborts, which libFuzzer reports with the stack where the time
// went and keeps as a finding. DAYMARK_FUZZ_CPU_LOG names a file to which
// each input's CPU time is added, in milliseconds, a line per input in
// the order run.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/World.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

std::string g_home;
std::unique_ptr<daymark::ScopedWorld> g_world;

double g_cpuBound = 0;
int g_cpuLog = -1;

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void armCpuBound(double seconds)
{
    itimerval timer {};
    timer.it_value.tv_sec = static_cast<time_t>(seconds);
    timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - double(timer.it_value.tv_sec)) * 1e6);
    setitimer(ITIMER_PROF, &timer, nullptr);
}

void pastCpuBound(int)
{
    static const char message[] = "past the CPU-time bound of an input\n";
    // The target's own stderr may be closed (-close_fd_mask); the log is
    // where fuzz.sh looks.
    if (g_cpuLog >= 0)
        (void)!write(g_cpuLog, message, sizeof message - 1);
    (void)!write(2, message, sizeof message - 1);
    std::abort();
}

void setUpCpuBound()
{
    if (const char* log = std::getenv("DAYMARK_FUZZ_CPU_LOG"); log && *log) {
        g_cpuLog = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (g_cpuLog < 0)
            std::abort();
    }
    const char* bound = std::getenv("DAYMARK_FUZZ_CPU_SECONDS");
    if (!bound || !*bound)
        return;
    g_cpuBound = std::strtod(bound, nullptr);
    if (!(g_cpuBound > 0))
        std::abort();
    struct sigaction action {};
    action.sa_handler = pastCpuBound;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, nullptr);
}

void removeHome()
{
    g_world.reset();
    std::error_code error;
    std::filesystem::remove_all(g_home, error);
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "daymark-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    g_home = pattern;
    daymark::World::Settings settings;
    settings.home = g_home;
    const char* bundle = std::getenv("DAYMARK_BUNDLE");
    settings.bundle = bundle ? bundle : DAYMARK_FUZZ_BUNDLE;
    settings.timeZone = "Asia/Shanghai";
    settings.locale = "zh_CN";
    settings.clock = std::make_shared<daymark::VirtualClock>(1356055200.0);
    g_world = std::make_unique<daymark::ScopedWorld>(std::move(settings));
    std::atexit(removeHome);
    if (daymark::fuzz::fuzzTargets().size() != 1)
        std::abort();
    setUpCpuBound();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const double before = g_cpuLog >= 0 ? processCpuSeconds() : 0;
    if (g_cpuBound > 0)
        armCpuBound(g_cpuBound);
    daymark::fuzz::fuzzTargets().front().run(data, size);
    if (g_cpuBound > 0)
        armCpuBound(0);
    if (g_cpuLog >= 0)
        dprintf(g_cpuLog, "%.0f\n", (processCpuSeconds() - before) * 1000);
    return 0;
}
