/*
 * Checks that a test world installs itself as the current world with its own folders, time zone
 * and hand-driven clock, that services live as long as their world, and that shutdown hooks run
 * once, newest first.
 */
#include "tests/support/TestWorld.h"

#include <filesystem>

namespace daymark {
namespace {

struct Counter {
    int value { 0 };
};

struct NeedsWorld {
    explicit NeedsWorld(World& world) : home(world.home()) { }
    std::string home;
};

TEST(World, TestWorldIsInstalledWithItsFoldersAndClock)
{
    test::TestWorld testWorld;
    World& world = World::current();
    EXPECT_EQ(&world, &testWorld.world());
    for (const auto& folder : { world.documentsPath(), world.cachesPath(), world.preferencesPath() })
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    EXPECT_EQ(world.timeZone(), "Asia/Shanghai");
    EXPECT_DOUBLE_EQ(world.clock().now(), 1356055200.0);
    testWorld.clock().advance(1.5);
    EXPECT_DOUBLE_EQ(world.clock().now(), 1356055201.5);
}

TEST(World, ServicesAreSharedWithinAWorldAndFreshInTheNext)
{
    {
        test::TestWorld testWorld;
        World::current().service<Counter>().value = 7;
        EXPECT_EQ(World::current().service<Counter>().value, 7);
        EXPECT_EQ(World::current().service<NeedsWorld>().home, testWorld.home());
    }
    test::TestWorld next;
    EXPECT_EQ(World::current().service<Counter>().value, 0);
}

TEST(World, ShutdownHooksRunOnceInReverseOrder)
{
    // Declared outside the world's scope so the hooks can still write to it while the world is
    // torn down. It is compared only afterwards, so a second run by the destructor would show as
    // 2, 1, 2, 1.
    std::vector<int> order;
    {
        test::TestWorld testWorld;
        testWorld.world().addShutdownHook([&] { order.push_back(1); });
        testWorld.world().addShutdownHook([&] { order.push_back(2); });
        testWorld.world().shutdown();
    }
    EXPECT_EQ(order, (std::vector<int> { 2, 1 }));
}

}
}
