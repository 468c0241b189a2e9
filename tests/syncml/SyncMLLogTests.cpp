/*
 * Writes lines through the shared SyncMLLog and reads the file back from disk to see what arrived.
 * The fixture points the log at a folder of the test's own world before each test, so the file
 * that is read is the one just written.
 */
#include "platform/syncml/SyncMLLog.h"
#include "tests/support/TestWorld.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace daymark {
namespace {

std::string readFile(const std::string& path)
{
    // Binary mode keeps line ends as they were written. A file that cannot be opened reads as an
    // empty string.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class SyncMLLogTest : public test::WorldTest {
protected:
    void SetUp() override
    {
        folder = world().cachesPath() + "/logs";
        std::filesystem::create_directories(folder);
        SyncMLLog::instance().setLogPath(folder);
    }
    std::string folder;
};

TEST_F(SyncMLLogTest, LevelsFilterLines)
{
    struct Case {
        const char* name;
        int level;
        bool error, info, debug;
    };
    const Case cases[] = {
        { "error", 0, true, false, false },
        { "info", 1, true, true, false },
        { "debug", 2, true, true, true },
    };
    auto& log = SyncMLLog::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a line left by an earlier level could hide that the current one failed to
        // write it.
        log.reset();
        log.setLevel(c.level);
        log.error("e %d", 1);
        log.info("i %s", "two");
        log.debug("d");
        std::string text = readFile(folder + "/synclog.html");
        EXPECT_EQ(text.find("[ERROR] - e 1") != std::string::npos, c.error);
        EXPECT_EQ(text.find("[INFO] - i two") != std::string::npos, c.info);
        EXPECT_EQ(text.find("[DEBUG] - d") != std::string::npos, c.debug);
    }
}

TEST_F(SyncMLLogTest, ResetEmptiesTheFileAndLinesCarryTheClockTime)
{
    auto& log = SyncMLLog::instance();
    EXPECT_EQ(log.logFilePath(), folder + "/synclog.html");
    log.setLevel(LogLevel::Info);
    log.info("before");
    log.reset();
    EXPECT_EQ(readFile(log.logFilePath()), "");
    log.info("after");
    // The whole file is compared, so "before" must be gone and the time must be the test world's,
    // not the real one.
    EXPECT_EQ(readFile(log.logFilePath()), "2012-12-21 02:00:00 GMT [INFO] - after\n");
}

TEST_F(SyncMLLogTest, AFileRemovedAndResetStartsAgain)
{
    auto& log = SyncMLLog::instance();
    log.info("old");
    std::filesystem::remove(log.logFilePath());
    // The file no longer exists here, so reset has to manage without it and later lines must reach
    // a new file at the same path.
    log.reset();
    log.info("new");
    EXPECT_EQ(readFile(log.logFilePath()).find("old"), std::string::npos);
    EXPECT_NE(readFile(log.logFilePath()).find("new"), std::string::npos);
}

}
}
