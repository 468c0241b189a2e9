#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/World.h"
#include "tests/support/TestWorld.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace daymark {
namespace {

mode_t modeOf(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Runs the body under the common umask, under which the platform's own
// defaults would make files 0644 and folders 0755.
class PrivateFilesTest : public test::WorldTest {
protected:
    PrivateFilesTest() : m_umask(::umask(022)) { }
    ~PrivateFilesTest() override { ::umask(m_umask); }

private:
    mode_t m_umask;
};

TEST_F(PrivateFilesTest, EveryWriterMakesPrivateFilesAndFolders)
{
    const std::string base = world().documentsPath();
    NSFileManager& files = NSFileManager::defaultManager();
    ASSERT_TRUE(writeToFile(std::string_view("atomic"), base + "/atomic.json", true));
    ASSERT_TRUE(writeToFile(std::string_view("direct"), base + "/direct.json", false));
    ASSERT_TRUE(files.createDirectoryAtPath(base + "/a/b/c", true));
    ASSERT_TRUE(files.createDirectoryAtPath(base + "/single", false));
    ASSERT_TRUE(files.createFileAtPath(base + "/a/made.bin", Bytes { 1, 2 }));
    // A copy of a file readable by all (the package's) is the user's alone.
    const std::string shared = world().temporaryPath() + "/shared.txt";
    std::ofstream(shared) << "from the package";
    ::chmod(shared.c_str(), 0644);
    ASSERT_TRUE(files.copyItemAtPath(shared, base + "/copied.txt"));
    std::FILE* log = fopenPrivate(base + "/log.txt", "a");
    ASSERT_TRUE(log);
    std::fclose(log);

    struct Case {
        const char* path;
        mode_t mode;
    };
    const Case cases[] = {
        { "/atomic.json", 0600 },
        { "/direct.json", 0600 },
        { "/a", 0700 },
        { "/a/b", 0700 },
        { "/a/b/c", 0700 },
        { "/single", 0700 },
        { "/a/made.bin", 0600 },
        { "/copied.txt", 0600 },
        { "/log.txt", 0600 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(modeOf(base + c.path), c.mode);
    }
}

TEST_F(PrivateFilesTest, AHomeLeftReadableByOthersIsNarrowedAtStart)
{
    // A home written by an earlier build: folders 0755, files 0644 and 0664,
    // one file already narrower than 0600.
    const std::string home = world().temporaryPath() + "/old-home";
    std::filesystem::create_directories(home + "/Library/Preferences");
    std::filesystem::create_directories(home + "/Documents");
    std::ofstream(home + "/Library/Preferences/daymark.json") << "{}";
    std::ofstream(home + "/Documents/calDaymark.sqlite") << "";
    std::ofstream(home + "/Documents/readonly.txt") << "";
    for (const char* folder : { "", "/Library", "/Library/Preferences", "/Documents" })
        ::chmod((home + folder).c_str(), 0755);
    ::chmod((home + "/Library/Preferences/daymark.json").c_str(), 0644);
    ::chmod((home + "/Documents/calDaymark.sqlite").c_str(), 0664);
    ::chmod((home + "/Documents/readonly.txt").c_str(), 0444);
    // A link out of the home is not followed.
    const std::string outside = world().temporaryPath() + "/outside.txt";
    std::ofstream(outside) << "";
    ::chmod(outside.c_str(), 0644);
    std::filesystem::create_symlink(outside, home + "/Documents/link");

    {
        World::Settings settings;
        settings.home = home;
        settings.bundle = world().bundlePath();
        World started(settings);
    }

    struct Case {
        std::string path;
        mode_t mode;
    };
    const Case cases[] = {
        { home, 0700 },
        { home + "/Library", 0700 },
        { home + "/Library/Preferences", 0700 },
        { home + "/Documents", 0700 },
        { home + "/Library/Caches", 0700 },
        { home + "/Library/Preferences/daymark.json", 0600 },
        { home + "/Documents/calDaymark.sqlite", 0600 },
        { home + "/Documents/readonly.txt", 0400 },
        { outside, 0644 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(modeOf(c.path), c.mode);
    }
}

}
}
