/*
 * Checks that a LogCapture gathers the formatted lines logged from its construction to its
 * destruction, also when one capture lives inside another and when several threads log at once.
 */
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <thread>

namespace daymark {
namespace {

TEST(Log, CaptureCollectsFormattedLinesWhileItLives)
{
    NSLog("before any capture");
    std::vector<std::string> inner;
    LogCapture outer;
    {
        LogCapture capture;
        NSLog("Copy %@ from %@ to %@", "calDaymark.sqlite", "/app/calDaymark.sqlite", "/home/Documents/calDaymark.sqlite");
        NSLog("Err %d: %@", 5, "database is locked");
        inner = capture.lines();
    }
    NSLog("after the inner capture");
    EXPECT_EQ(inner,
        (std::vector<std::string> {
            "Copy calDaymark.sqlite from /app/calDaymark.sqlite to /home/Documents/calDaymark.sqlite",
            "Err 5: database is locked" }));
    // The outer capture holds both lines logged while the inner one lived and the one after it, 2
    // + 1 = 3; the line logged before it was built stays out.
    EXPECT_EQ(outer.lines().size(), 3u);
    EXPECT_TRUE(outer.contains("after the inner"));
    EXPECT_FALSE(outer.contains("before any capture"));
    outer.clear();
    EXPECT_TRUE(outer.lines().empty());
}

TEST(Log, LinesFromOtherThreadsAreCaptured)
{
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i)
                NSLog("thread %d line %d", t, i);
        });
    for (auto& thread : threads)
        thread.join();
    // The joins come first, so all 4 * 25 = 100 lines are logged before they are counted.
    EXPECT_EQ(capture.lines().size(), 100u);
    EXPECT_TRUE(capture.contains("thread 3 line 24"));
}

}
}
