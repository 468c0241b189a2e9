#include "platform/host/QuitSignals.h"
#include "platform/host/SdlHost.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestWorld.h"

#include <SDL.h>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace daymark {
namespace {

using SdlHostTest = test::WorldTest;

// A quit signal (SIGTERM, SIGINT, SIGHUP alike) while the window runs
// closes it in order (the loop ends as a close does); the signals that come
// while the program then closes its home are held, and once the home is
// closed a signal ends the process at once with status 0, whatever the
// rest of the teardown waits on.
TEST_F(SdlHostTest, AQuitSignalClosesTheWindowAndEndsTheProgramOnceItsHomeIsClosed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int signals[] = { SIGTERM, SIGINT, SIGHUP };
    for (int signal : signals) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                test::ScopedEnvironmentVariable driver("SDL_VIDEODRIVER", std::string("dummy"));
                QuitSignals::install(SdlHost::requestQuit);
                SdlHost host;
                std::string error;
                if (!host.open(error))
                    std::_Exit(2);
                // As the desktop sends them: to the process, whichever
                // thread takes them.
                kill(getpid(), signal);
                host.run();
                for (int held : signals)
                    kill(getpid(), held);
                QuitSignals::homeClosed();
                std::raise(signal);
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}
}
