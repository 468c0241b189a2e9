#include "platform/host/SdlHost.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestWorld.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace daymark {
namespace {

using SdlHostTest = test::WorldTest;

// A SIGTERM while the window runs closes it in order (the loop ends as a
// close does); once the loop is over, while the program closes its store
// and tears the window down, a SIGTERM ends the process, whatever that
// teardown waits on.
TEST_F(SdlHostTest, ASigtermClosesTheWindowAndThenEndsTheClosingProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::ScopedEnvironmentVariable driver("SDL_VIDEODRIVER", std::string("dummy"));
            SdlHost host;
            std::string error;
            if (!host.open(error))
                std::_Exit(2);
            std::raise(SIGTERM);
            host.run();
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}
}
