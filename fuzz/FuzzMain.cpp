// The libFuzzer entry points of one target's executable: a world of its own
// (a temporary home removed at exit, the package the build made, Beijing
// time, zh_CN, a virtual clock), then the target's body per input.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/World.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

std::string g_home;
std::unique_ptr<daymark::ScopedWorld> g_world;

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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    daymark::fuzz::fuzzTargets().front().run(data, size);
    return 0;
}
