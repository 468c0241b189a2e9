/*
 * Checks the UUID strings the program makes and the function that recognises one. Making them is
 * held to shape and to no repeats, on one thread and across four.
 */
#include "platform/foundation/UUID.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

namespace daymark {
namespace {

TEST(Uuid, UpperCaseVersionFourInGroupsOf8_4_4_4_12)
{
    // The third group opens with the version, 4. The fourth opens with the variant bits 10, hence
    // 8 to B (1000 to 1011).
    const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        std::string uuid = createUUIDString();
        ASSERT_TRUE(std::regex_match(uuid, shape)) << uuid;
        ASSERT_TRUE(isUUIDString(uuid));
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 500u);
}

TEST(Uuid, ThreadsDoNotRepeatEachOther)
{
    // Each thread appends to its own list, so no lock is needed; the lists are read only after the
    // joins.
    std::vector<std::string> made[4];
    std::vector<std::thread> threads;
    for (auto& list : made)
        threads.emplace_back([&list] {
            for (int i = 0; i < 200; ++i)
                list.push_back(createUUIDString());
        });
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> all;
    for (const auto& list : made)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 800u);
}

TEST(Uuid, ShapeCheck)
{
    // Lower case is accepted although createUUIDString writes upper case.
    EXPECT_TRUE(isUUIDString("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_FALSE(isUUIDString("0F8FAD5BD9CB469FA16570867728950E"));
    EXPECT_FALSE(isUUIDString("0F8FAD5B-D9CB-469F-A165-70867728950G"));
    EXPECT_FALSE(isUUIDString(""));
}

}
}
