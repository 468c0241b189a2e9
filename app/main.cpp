#include "app/AppInfo.h"
#include "platform/foundation/World.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", daymark::AppInfo::name(), daymark::AppInfo::version());
            return 0;
        }
    }
    daymark::World world(daymark::World::settingsFromEnvironment());
    daymark::World::install(&world);
    // The window and the run loop arrive with the interface layer.
    world.shutdown();
    daymark::World::install(nullptr);
    return 0;
}
