/*
 * Exercises the file layer: the application's folders, the path helpers, the file manager's
 * operations and whole-file reads and writes. The path helpers work on text alone, while the other
 * tests act on real files in the caches folder of the fixture's world. Failures are reported
 * through false or an empty optional, so many checks pair a call that works with a close variant
 * that must be refused.
 */
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace daymark {
namespace {

class Files : public test::WorldTest {
protected:
    NSFileManager& files() { return NSFileManager::defaultManager(); }
    // Test files live in the caches folder, which has to start empty: the atomic write test
    // compares its complete listing.
    std::string at(const std::string& name) { return world().cachesPath() + "/" + name; }
    // A failed ASSERT_TRUE leaves only this helper, not the test that called it, so the test goes
    // on and its later checks fail too.
    void put(const std::string& name, std::string_view contents) { ASSERT_TRUE(writeToFile(contents, at(name), false)); }
};

TEST_F(Files, FoldersOfTheApplication)
{
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true),
        std::vector<std::string> { world().documentsPath() });
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true),
        std::vector<std::string> { world().cachesPath() });
    // Unlike the other folders, the temporary one is given with a trailing slash, so a file name
    // can be appended directly.
    EXPECT_EQ(NSTemporaryDirectory(), world().temporaryPath() + "/");
    // Starts as false, so the true expected below can only have been set by the call.
    bool isDirectory = false;
    EXPECT_TRUE(files().fileExistsAtPath(world().documentsPath(), isDirectory));
    EXPECT_TRUE(isDirectory);
}

TEST_F(Files, PathHelpers)
{
    // Joining leaves exactly one slash whether or not the folder already ends in one. An empty
    // folder adds none, so the result stays relative.
    EXPECT_EQ(stringByAppendingPathComponent("/a/b/", "c.sqlite"), "/a/b/c.sqlite");
    EXPECT_EQ(stringByAppendingPathComponent("/", "c"), "/c");
    EXPECT_EQ(stringByAppendingPathComponent("", "c"), "c");
    EXPECT_EQ(lastPathComponent("/a/FeedCache/2013-01-01/"), "2013-01-01");
    EXPECT_EQ(stringByDeletingLastPathComponent("/a/b.png"), "/a");
    // The parent of a top-level item is the root itself, not empty text.
    EXPECT_EQ(stringByDeletingLastPathComponent("/a"), "/");
    EXPECT_EQ(pathExtension("/a/ring.aiff"), "aiff");
    // Only the last component is searched for an extension; the dot in the folder name a.b does
    // not count.
    EXPECT_EQ(pathExtension("/a.b/noext"), "");
    EXPECT_EQ(stringByDeletingPathExtension("/a/ring.aiff"), "/a/ring");
}

TEST_F(Files, CopyMoveAndRemoveFilesAndFolders)
{
    put("one.txt", "一");
    ASSERT_TRUE(files().createDirectoryAtPath(at("FeedCache/2013-01-01"), true));
    put("FeedCache/2013-01-01/feed.cache", "feed");

    struct Case {
        const char* name;
        bool result;
    };
    // The operations run while this table is being filled, from top to bottom, and the loop below
    // only reports their results. Each row relies on what the earlier ones left behind: two.txt
    // must be copied before it can be moved to moved.txt, and FeedMoved is removed once with
    // success and then again with failure. Reordering or inserting rows changes the outcomes.
    const Case cases[] = {
        { "copy a file", files().copyItemAtPath(at("one.txt"), at("two.txt")) },
        { "copy onto an existing file fails", !files().copyItemAtPath(at("one.txt"), at("two.txt")) },
        { "copy a missing file fails", !files().copyItemAtPath(at("none.txt"), at("three.txt")) },
        { "copy a folder", files().copyItemAtPath(at("FeedCache"), at("FeedCopy")) },
        { "move a file", files().moveItemAtPath(at("two.txt"), at("moved.txt")) },
        { "move onto an existing file fails", !files().moveItemAtPath(at("one.txt"), at("moved.txt")) },
        { "move a folder", files().moveItemAtPath(at("FeedCopy"), at("FeedMoved")) },
        { "remove a folder with contents", files().removeItemAtPath(at("FeedMoved")) },
        { "remove a missing item fails", !files().removeItemAtPath(at("FeedMoved")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.result);
    }
    // These contents came from one.txt by way of two.txt. The refused move onto moved.txt must
    // have left both its source and its target in place.
    EXPECT_EQ(stringWithContentsOfFile(at("moved.txt")), "一");
    EXPECT_EQ(stringWithContentsOfFile(at("one.txt")), "一");
    EXPECT_FALSE(files().fileExistsAtPath(at("two.txt")));
    EXPECT_FALSE(files().fileExistsAtPath(at("FeedCopy")));
    EXPECT_FALSE(files().fileExistsAtPath(at("FeedMoved")));
    // Copying, moving and deleting the copy must not touch the original folder.
    EXPECT_EQ(stringWithContentsOfFile(at("FeedCache/2013-01-01/feed.cache")), "feed");
}

TEST_F(Files, DirectoriesAndTheirContents)
{
    // The flag decides two things. Without it a missing parent is a failure, here the folder a,
    // and so is a folder that already exists; with it parents are created and an existing folder
    // counts as success.
    EXPECT_FALSE(files().createDirectoryAtPath(at("a/b"), false));
    EXPECT_TRUE(files().createDirectoryAtPath(at("a/b"), true));
    EXPECT_TRUE(files().createDirectoryAtPath(at("a/b"), true));
    EXPECT_FALSE(files().createDirectoryAtPath(at("a/b"), false));
    ASSERT_TRUE(files().createFileAtPath(at("a/z.db"), Bytes { 1, 2 }));
    ASSERT_TRUE(files().createFileAtPath(at("a/m.db"), Bytes {}));
    // The listing is sorted by name, although z.db was created before m.db, and holds bare names
    // with subfolders included.
    EXPECT_EQ(files().contentsOfDirectoryAtPath(at("a")), (std::vector<std::string> { "b", "m.db", "z.db" }));
    // A missing folder gives no listing at all, which differs from an empty one. A path that leads
    // to a file is treated the same way.
    EXPECT_FALSE(files().contentsOfDirectoryAtPath(at("none")).has_value());
    EXPECT_FALSE(files().contentsOfDirectoryAtPath(at("a/z.db")).has_value());
    EXPECT_EQ(dataWithContentsOfFile(at("a/z.db")), (Bytes { 1, 2 }));
    // Starts as true, so the call has to clear it for a plain file.
    bool isDirectory = true;
    EXPECT_TRUE(files().fileExistsAtPath(at("a/z.db"), isDirectory));
    EXPECT_FALSE(isDirectory);
}

TEST_F(Files, AtomicWriteReplacesWholeFilesAndLeavesNoTemporaries)
{
    put("weather.xml", "old");
    ASSERT_TRUE(writeToFile(std::string_view("new contents"), at("weather.xml"), true));
    EXPECT_EQ(stringWithContentsOfFile(at("weather.xml")), "new contents");
    // A folder where the file should go: the write fails and nothing is left.
    ASSERT_TRUE(files().createDirectoryAtPath(at("taken"), false));
    EXPECT_FALSE(writeToFile(std::string_view("x"), at("taken"), true));
    EXPECT_FALSE(writeToFile(std::string_view("x"), at("no/such/folder.txt"), true));
    EXPECT_FALSE(dataWithContentsOfFile(at("taken")).has_value());
    // Comparing the full listing catches a temporary file left by any of the writes above, and
    // shows that the failed write did not create the folder "no".
    EXPECT_EQ(files().contentsOfDirectoryAtPath(world().cachesPath()),
        (std::vector<std::string> { "taken", "weather.xml" }));
}

}
}
