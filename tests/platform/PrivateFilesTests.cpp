/*
 * Checks who can read and replace the files the program keeps. Writers must make files 0600 and
 * folders 0700 whatever the umask, and must not follow a link or wait on a FIFO found at their
 * path. Starting a World narrows an existing home, and makeOwnHome decides whether a folder may
 * serve as the home at all. The last test forks, to show that two processes replacing one file do
 * not disturb each other. Modes are read back from the file system after each step.
 */
#include "platform/foundation/DatabasePages.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/World.h"
#include "platform/kits/Analytics.h"
#include "platform/syncml/SQLiteKeyValueStore.h"
#include "tests/support/TestWorld.h"
#include "tests/support/UnderCI.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace daymark {
namespace {

// Gives the permission bits with setuid, setgid and sticky, or 0 when the path cannot be examined,
// which matches none of the modes expected in this file. lstat looks at a link itself and not at
// its target.
mode_t modeOf(const std::string& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Runs the body under the common umask, under which the platform's own
// defaults would make files 0644 and folders 0755.
class PrivateFilesTest : public test::WorldTest {
protected:
    PrivateFilesTest()
        : m_umask(::umask(022))
    {
    }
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
    // Creates a, a/b and a/b/c in one call; the table below asks 0700 of the folders in between as
    // well as of the last one.
    ASSERT_TRUE(files.createDirectoryAtPath(base + "/a/b/c", true));
    ASSERT_TRUE(files.createDirectoryAtPath(base + "/single", false));
    ASSERT_TRUE(files.createFileAtPath(base + "/a/made.bin", Bytes { 1, 2 }));
    // A copy of a file readable by all (the package's) is the user's alone.
    const std::string shared = world().temporaryPath() + "/shared.txt";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the mode is changed and the file copied.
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
    // With the 022 mask a plain open or mkdir would give 0644 and 0755, so a writer that leaves
    // the mode to the defaults fails its row.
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

// A symbolic link planted where the program keeps a file of its own (the
// analytics log, a store, the sync's caches) is never written through: the
// file it points at keeps its bytes and its mode. A FIFO planted there is
// never waited on (its open would wait for good for the other end): every
// writer and reader refuses it at once, with a word, and leaves it there.
TEST_F(PrivateFilesTest, ALinkOrAFifoPlantedInTheHomeIsNeverWrittenThroughNorWaitedOn)
{
    const std::string outside = world().temporaryPath() + "/someone-elses.txt";
    // One way of reaching a file: the path where the link or FIFO is planted, and a call that
    // would normally open it. The readers in the table go through the same field as the writers.
    struct Case {
        const char* name;
        std::string path;
        std::function<void(const std::string&)> write;
    };
    const std::string documents = world().documentsPath();
    // The analytics row ignores its argument, because the log's place is fixed under the home; the
    // test plants its trap at that place. Rows whose call reports success or failure check the
    // refusal themselves, and the rest are judged by what happens to the outside file.
    const std::vector<Case> cases {
        { "the analytics log", world().home() + "/" + Analytics::logPath,
            [](const std::string&) { Analytics::shared().event("Calendar", "Month"); } },
        { "a log appended to", documents + "/appended.log",
            [](const std::string& path) {
                if (std::FILE* file = fopenPrivate(path, "ab")) {
                    std::fputs("line\n", file);
                    std::fclose(file);
                }
            } },
        { "a file written in place", documents + "/direct.json",
            [](const std::string& path) { writeToFile(std::string_view("new"), path, false); } },
        { "a file made private", documents + "/made.bin", [](const std::string& path) { ensurePrivateFile(path); } },
        { "a store", documents + "/store.sqlite",
            [](const std::string& path) {
                SqliteDatabase database(path);
                EXPECT_FALSE(database.open(SqliteDatabase::OpenMode::ReadWriteCreate));
            } },
        { "a store's log beside it", documents + "/logged.sqlite-wal",
            [](const std::string& path) {
                // Cuts the 4 characters of "-wal" off, so "logged.sqlite-wal" gives the store
                // "logged.sqlite". The trap sits on the log beside the store, and opening the
                // store must still be refused.
                SqliteDatabase database(path.substr(0, path.size() - 4));
                EXPECT_FALSE(database.open(SqliteDatabase::OpenMode::ReadWriteCreate));
            } },
        { "the sync's cache", documents + "/signatures.sql",
            [](const std::string& path) {
                SQLiteKeyValueStore store("schedule", "id", "modified", path);
                EXPECT_FALSE(store.isOpen());
            } },
        { "a home file read", documents + "/read.json",
            [](const std::string& path) { EXPECT_FALSE(stringWithContentsOfOwnFile(path)); } },
        { "a store's pages read", documents + "/pages.sqlite",
            [](const std::string& path) { EXPECT_FALSE(DatabasePages::hasSoundHeader(path)); } },
    };
    for (const bool fifo : { false, true }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fifo ? ", a FIFO" : ", a link"));
            // Written afresh for each case, so damage done by one case cannot show up in the next.
            std::ofstream(outside) << "kept";
            ::chmod(outside.c_str(), 0644);
            // The folder may not exist yet, and the link or FIFO can only be made inside one that
            // does.
            std::filesystem::create_directories(std::filesystem::path(c.path).parent_path());
            // mkfifo and create_symlink both fail when the name is taken, so a file already at the
            // path has to go first.
            std::filesystem::remove(c.path);
            if (fifo)
                ASSERT_EQ(::mkfifo(c.path.c_str(), 0600), 0);
            else
                std::filesystem::create_symlink(outside, c.path);
            // Begins after the trap is set, so a mention of the path comes from the call under
            // test.
            LogCapture log;
            c.write(c.path);
            if (fifo) {
                // symlink_status looks without opening, which matters here because opening a FIFO
                // to read can block. It shows the FIFO was neither deleted nor replaced by a
                // regular file.
                EXPECT_EQ(std::filesystem::symlink_status(c.path).type(), std::filesystem::file_type::fifo);
                EXPECT_TRUE(log.contains(c.path)) << "refused without a word";
            }
            // Reads the target by its own path. It must still hold "kept" with mode 0644: a write
            // through the link would change the bytes, and a chmod through it the mode.
            std::ifstream kept(outside);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
            EXPECT_EQ(modeOf(outside), 0644u);
            std::filesystem::remove(c.path);
        }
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
    // Following this link while narrowing would turn the outside file's 0644 into 0600; the last
    // row of the table would show it.
    std::filesystem::create_symlink(outside, home + "/Documents/link");

    {
        World::Settings settings;
        settings.home = home;
        settings.bundle = world().bundlePath();
        // Starting the World is the step under test. It ends again at the brace, and the modes are
        // read after that.
        World started(settings);
    }

    struct Case {
        std::string path;
        mode_t mode;
    };
    // Narrowing takes the group and other bits away and leaves the owner's: 0664 becomes 0600, and
    // 0444 becomes 0400 rather than being widened to 0600. Library/Caches was not made above, so
    // the World creates it, also as 0700.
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

// The program's home is the user's own: made 0700 when missing, narrowed
// when others could write in it, refused when it is not a folder or is
// another user's (then left as it was).
TEST_F(PrivateFilesTest, TheHomeMustBeTheUsersOwn)
{
    // make prepares the path, taken is the answer expected of makeOwnHome, and modeAfter is the
    // mode the path must have afterwards, whether it was accepted or refused.
    struct Case {
        std::string name;
        std::function<void(const std::string& home)> make;
        bool taken;
        mode_t modeAfter;
        std::string said;
        bool needsRoot { false };
    };
    // The 0775 and 0755 rows show where the line lies: a home others can write in is narrowed to
    // 0700, while one they can merely read keeps its 0755. Refused paths keep their mode too, 0600
    // for the file and 0777 for the other user's folder.
    const std::vector<Case> cases {
        { "missing, with the folder above it", [](const std::string&) {}, true, 0700, "" },
        { "the user's, 0700",
            [](const std::string& home) {
                std::filesystem::create_directories(home);
                ::chmod(home.c_str(), 0700);
            },
            true, 0700, "" },
        { "the user's, 0775",
            [](const std::string& home) {
                std::filesystem::create_directories(home);
                ::chmod(home.c_str(), 0775);
            },
            true, 0700, "" },
        { "the user's, 0755",
            [](const std::string& home) {
                std::filesystem::create_directories(home);
                ::chmod(home.c_str(), 0755);
            },
            true, 0755, "" },
        { "a file",
            [](const std::string& home) {
                std::filesystem::create_directories(std::filesystem::path(home).parent_path());
                std::ofstream(home) << "x";
                ::chmod(home.c_str(), 0600);
            },
            false, 0600, "is not a folder" },
        { "another user's, 0777",
            [](const std::string& home) {
                std::filesystem::create_directories(home);
                ::chmod(home.c_str(), 0777);
                EXPECT_EQ(::chown(home.c_str(), 65534, 65534), 0);
            },
            false, 0777, "belongs to another user (uid 65534)", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // CI runs as root: there the other user's folder must be made.
        if (c.needsRoot && ::geteuid() != 0) {
            test::canRunHere(c.name, "only root can make a folder of another user's here");
            continue;
        }
        // The position in the table, worked out from the element's address, gives each case its
        // own folder. Nothing creates "homes/0" beforehand, so in the first case the folder above
        // the home is missing as well.
        const std::string home = world().temporaryPath() + "/homes/" + std::to_string(&c - cases.data()) + "/daymark";
        c.make(home);
        std::string problem;
        EXPECT_EQ(makeOwnHome(home, problem), c.taken);
        EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
        // A problem must be given exactly when the home is refused, so an accepted home may not
        // leave a message behind.
        EXPECT_EQ(problem.empty(), c.taken) << problem;
        EXPECT_EQ(modeOf(home), c.modeAfter);
    }
}

// Two processes replacing the same file at once (the window and a
// `--screenshot` run share a home): each one's sweep of what killed writers
// left must spare the other's temporary, so both commits succeed and the
// file holds whichever renamed last.
TEST_F(PrivateFilesTest, TwoProcessesReplacingOneFileBothSucceedAndTheLastWins)
{
    const std::string path = world().documentsPath() + "/shared.json";
    // Puts a file in place, so that both writers replace one instead of creating it.
    ASSERT_TRUE(writeFileAtomically(path, "before"));
    struct Case {
        const char* name;
        // Whether the child stops with its temporary filled while the
        // parent writes the whole file, or the other way round.
        bool childWaits;
    };
    const Case cases[] = { { "the parent commits while the child's temporary is open", true },
        { "the child commits while the parent's temporary is open", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two one-way signals: the child says through "filled" that its temporary is written, and
        // the parent says through "resume" that the child may commit. Pipes made before the fork
        // are shared by both processes.
        int filled[2], resume[2];
        ASSERT_EQ(::pipe(filled), 0);
        ASSERT_EQ(::pipe(resume), 0);
        AtomicFileWriter parentWriter(path);
        // In the second case the parent's temporary has to be open and filled before the child
        // exists, so that the child's whole open, write and commit falls within its lifetime.
        if (!c.childWaits) {
            ASSERT_GE(parentWriter.open(), 0);
            ASSERT_TRUE(parentWriter.writeAll("parent"));
        }
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char byte = 0;
            AtomicFileWriter writer(path);
            bool ok = writer.open() >= 0 && writer.writeAll("child");
            // Stops between filling and committing. The one byte read from "resume" arrives after
            // the parent has replaced the file, so the child's rename comes last.
            if (c.childWaits)
                ok = ok && ::write(filled[1], &byte, 1) == 1 && ::read(resume[0], &byte, 1) == 1;
            ::_exit(ok && writer.commit() ? 0 : 1);
        }
        char byte = 0;
        if (c.childWaits) {
            ASSERT_EQ(::read(filled[0], &byte, 1), 1);
            // This whole write runs while the child's temporary lies beside the file. A sweep that
            // took it for a leftover would make the child's commit fail.
            EXPECT_TRUE(writeFileAtomically(path, "parent"));
            ASSERT_EQ(::write(resume[1], &byte, 1), 1);
        }
        int status = 0;
        // A signal can interrupt waitpid with EINTR, in which case the wait is repeated.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's commit failed";
        // Comes after the child has ended, so the parent's rename is the later one and the file
        // must say "parent".
        if (!c.childWaits)
            EXPECT_TRUE(parentWriter.commit());
        EXPECT_EQ(stringWithContentsOfFile(path), c.childWaits ? "child" : "parent");
        // Neither writer may leave its temporary behind once both have committed.
        for (const auto& entry : std::filesystem::directory_iterator(world().documentsPath()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("shared.json.tmp-")) << entry.path();
        for (int fd : { filled[0], filled[1], resume[0], resume[1] })
            ::close(fd);
    }
}

}
}
