#include "platform/foundation/Environment.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

TEST(Environment, AnEmptyValueIsSetButIsNoSetting)
{
    const char* name = "DAYMARK_TEST_ENVIRONMENT_EMPTY";
    {
        test::ScopedEnvironmentVariable empty(name, std::string());
        EXPECT_EQ(Environment::value(name), "");
        EXPECT_EQ(Environment::setting(name), std::nullopt);
    }
    EXPECT_EQ(Environment::value(name), std::nullopt);
    {
        test::ScopedEnvironmentVariable set(name, std::string("x"));
        EXPECT_EQ(Environment::setting(name), "x");
        bool listed = false;
        for (const auto& entry : Environment::entries())
            listed = listed || entry == std::string(name) + "=x";
        EXPECT_TRUE(listed);
    }
}

// Adding variables moves the C library's array of them; a thread reading
// a setting meanwhile (the app's threads reading a server host while a
// test points it at a fake) must neither crash nor miss the one it reads.
TEST(Environment, ReadersMeetEveryVariableWhileOthersComeAndGo)
{
    test::ScopedEnvironmentVariable steady("DAYMARK_TEST_ENVIRONMENT_STEADY", std::string("steady"));
    std::atomic<bool> done { false };
    std::atomic<int> misses { 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!done.load()) {
                if (Environment::setting("DAYMARK_TEST_ENVIRONMENT_STEADY") != "steady")
                    ++misses;
            }
        });
    for (int round = 0; round < 200; ++round) {
        const std::string name = "DAYMARK_TEST_ENVIRONMENT_" + std::to_string(round);
        Environment::set(name, std::string(64, 'v'));
        Environment::set(name, std::nullopt);
    }
    done = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(misses.load(), 0);
}

}
}
