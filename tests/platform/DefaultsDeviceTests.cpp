/*
 * Checks that the device reports a fixed version and model, and an identifier that is made once
 * for each home folder and read back later.
 */
#include "platform/foundation/Device.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/UUID.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

TEST(Device, FixedVersionAndModel)
{
    test::TestWorld world;
    EXPECT_EQ(UIDevice::currentDevice().systemVersion(), "5.0");
    EXPECT_EQ(UIDevice::currentDevice().model(), "iPhone");
}

TEST(Device, IdentifierIsMadeOnceAndKeptAcrossLaunches)
{
    test::TestWorld first;
    std::string identifier = UIDevice::currentDevice().uniqueIdentifier();
    EXPECT_TRUE(isUUIDString(identifier));
    EXPECT_EQ(UIDevice::currentDevice().uniqueIdentifier(), identifier);

    // A later launch on the same home reads it back.
    World::Settings settings;
    // Sharing the first world's home stands in for a relaunch: the new world can match the
    // identifier only through what was stored there.
    settings.home = first.home();
    settings.bundle = first.world().bundlePath();
    {
        ScopedWorld relaunch(settings);
        EXPECT_EQ(UIDevice::currentDevice().uniqueIdentifier(), identifier);
    }

    // Another device (another home) has another identifier.
    test::TestWorld other;
    EXPECT_NE(UIDevice::currentDevice().uniqueIdentifier(), identifier);
}

}
}
