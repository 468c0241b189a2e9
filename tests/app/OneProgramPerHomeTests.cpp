#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/Value.h"
#include "platform/host/InstanceSocket.h"
#include "tests/fakes/SilentPeer.h"
#include "tests/support/AnotherUser.h"
#include "tests/support/DaymarkProgram.h"
#include "tests/support/UnderCI.h"
#include "tests/support/VirtualDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <optional>
#include <poll.h>
#include <regex>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace daymark {
namespace {

namespace fs = std::filesystem;

using test::canPlayAnotherUser;
using test::ignoreXErrors;
using test::kOtherUser;
using test::Program;
using test::readFile;
using test::TemporaryFolder;
using test::threadsOf;
using test::VirtualDisplay;
using test::waitForExit;
using test::waitForWindow;

const char* missingAnotherUser(bool needed)
{
    return needed && !canPlayAnotherUser() ? "only root can make files of another user's here" : nullptr;
}

// "<folder>/home", made with the mode.
std::string makeHome(const TemporaryFolder& folder, mode_t mode)
{
    const std::string home = folder.path + "/home";
    EXPECT_TRUE(fs::create_directory(home));
    EXPECT_EQ(chmod(home.c_str(), mode), 0);
    return home;
}

bool storeMade(const std::string& home)
{
    return fs::exists(home + "/Documents/" + DatabaseManager::kCalDaymarkFile);
}

mode_t modeOf(const std::string& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A start must be sure that it is the only program on its home: whatever
// at the lock's path is not a regular file of this user's, it refuses,
// saying why, and makes nothing; the lock never goes through a link. Once
// the path is cleared, a start runs.
TEST(OneProgramPerHome, AStartThatCannotLockTheHomeRefusesToRun)
{
    struct Case {
        std::string name;
        // Puts something at the lock's path; the user the start runs as.
        std::function<void(const std::string& home, const std::string& lock)> make;
        std::string said;
        bool withoutOpeningEveryFile { false };
        bool needsAnotherUser { false };
    };
    const std::vector<Case> cases {
        { "a folder", [](const std::string&, const std::string& lock) { fs::create_directory(lock); }, "is a folder" },
        { "a dangling symbolic link",
            [](const std::string& home, const std::string& lock) { fs::create_symlink(home + "/elsewhere", lock); },
            "is a symbolic link" },
        { "a symbolic link to another file",
            [](const std::string& home, const std::string& lock) {
                std::ofstream(home + "/notes.txt") << "kept";
                chmod((home + "/notes.txt").c_str(), 0644);
                fs::create_symlink(home + "/notes.txt", lock);
            },
            "is a symbolic link" },
        { "another user's file",
            [](const std::string&, const std::string& lock) {
                std::ofstream(lock).put('x');
                EXPECT_EQ(chown(lock.c_str(), kOtherUser, kOtherUser), 0);
            },
            "belongs to another user", false, true },
        // Root opens any file, so the start is made without that power
        // when the test runs as root.
        { "a file this user cannot open",
            [](const std::string&, const std::string& lock) {
                std::ofstream(lock).put('x');
                EXPECT_EQ(chmod(lock.c_str(), 0), 0);
            },
            "Permission denied", geteuid() == 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!test::canRunHere(c.name, missingAnotherUser(c.needsAnotherUser)))
            continue;
        TemporaryFolder folder;
        const std::string home = makeHome(folder, 0700);
        const std::string lock = home + "/" + InstanceSocket::kHomeLockName;
        c.make(home, lock);
        const std::string notes = home + "/notes.txt";
        const std::string notesBefore = readFile(notes);
        const mode_t notesMode = modeOf(notes);
        Program::Options options;
        options.withoutOpeningEveryFile = c.withoutOpeningEveryFile;
        {
            Program refused(home, options);
            EXPECT_EQ(refused.exitStatus(), 1);
            const std::string said = refused.errors();
            EXPECT_NE(said.find("not starting"), std::string::npos) << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            EXPECT_NE(said.find(lock), std::string::npos) << said;
        }
        EXPECT_FALSE(storeMade(home));
        EXPECT_FALSE(fs::exists(home + "/Documents"));
        EXPECT_FALSE(fs::exists(home + "/elsewhere")) << "a dangling link made its target";
        EXPECT_EQ(readFile(notes), notesBefore);
        EXPECT_EQ(modeOf(notes), notesMode) << "the lock changed the file a link named";

        // Cleared, the path takes the lock of a start: the real program's
        // on the last row (a full launch costs seconds under the
        // sanitizers), the start's own steps on the others.
        fs::remove(lock);
        if (&c == &cases.back()) {
            Program runs(home, options);
            EXPECT_EQ(runs.runUntilShownThenTerminate(), 0) << runs.errors();
            EXPECT_TRUE(storeMade(home));
        } else {
            auto start = InstanceSocket::start(home, [&] { return InstanceSocket::sendShow(home); });
            EXPECT_EQ(start.outcome, InstanceSocket::Start::Outcome::Holder) << start.problem;
        }
        struct stat status { };
        ASSERT_EQ(lstat(lock.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
}

// The home holds the store, the lock, the socket and the push token: a
// start runs only in a home of its user's, which it narrows when others
// could write in it, and refuses another user's, writing nothing there.
TEST(OneProgramPerHome, AStartRunsOnlyInAHomeOfItsOwnUser)
{
    struct Case {
        std::string name;
        mode_t mode;
        bool anotherUsers;
        // The real program, or the start's own steps (a full launch costs
        // seconds under the sanitizers).
        bool program;
        bool runs;
    };
    const Case cases[] = {
        { "owned, 0700", 0700, false, false, true },
        { "owned, 0777, the program", 0777, false, true, true },
        { "owned, 0777, the start's steps", 0777, false, false, true },
        { "another user's, 0777", 0777, true, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!test::canRunHere(c.name, missingAnotherUser(c.anotherUsers)))
            continue;
        TemporaryFolder folder;
        const std::string home = makeHome(folder, c.mode);
        if (c.anotherUsers)
            ASSERT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
        if (!c.program) {
            auto start = InstanceSocket::start(home, [&] { return InstanceSocket::sendShow(home); });
            EXPECT_EQ(start.outcome, InstanceSocket::Start::Outcome::Holder) << start.problem;
        } else if (c.runs) {
            Program start(home, {});
            EXPECT_EQ(start.runUntilShownThenTerminate(), 0) << start.errors();
            EXPECT_TRUE(storeMade(home));
        } else {
            Program start(home, {});
            EXPECT_EQ(start.exitStatus(), 1);
            const std::string said = start.errors();
            EXPECT_NE(said.find(home + " belongs to another user"), std::string::npos) << said;
            EXPECT_NE(said.find("not starting"), std::string::npos) << said;
            EXPECT_TRUE(fs::is_empty(home)) << "something was written into another user's home";
        }
        EXPECT_EQ(modeOf(home), c.runs ? 0700u : c.mode);
    }
}

// A start on a home whose disk is full: nothing is in the way, there is no
// room (here for the push token), and the start says so instead of asking
// for a path to be cleared. The home lies on a small file system of its
// own, filled up, in a mount namespace of the child that runs the program.
TEST(OneProgramPerHome, AStartOnAFullDiskSaysTheDiskIsFull)
{
    if (!test::canRunHere("a full disk", geteuid() == 0 ? nullptr : "only root mounts a small file system here"))
        return;
    const char* program = std::getenv("DAYMARK_EXECUTABLE");
    ASSERT_TRUE(program) << "DAYMARK_EXECUTABLE is not set";
    TemporaryFolder folder;
    const std::string disk = folder.path + "/disk";
    const std::string home = disk + "/home";
    const std::string filler = disk + "/filler";
    const std::string errorsPath = folder.path + "/errors";
    ASSERT_TRUE(fs::create_directory(disk));
    // Everything the child needs, made before it forks: it makes plain
    // system calls only.
    std::vector<std::string> environment { "DAYMARK_HOME=" + home, "SDL_VIDEODRIVER=dummy" };
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        if (!text.starts_with("DAYMARK_HOME=") && !text.starts_with("SDL_VIDEODRIVER=")
            && !text.starts_with("DISPLAY="))
            environment.emplace_back(text);
    }
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string binary = program;
    char* argv[] = { binary.data(), nullptr };
    const std::string chunk(64 * 1024, 'f');
    int errors = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(errors, 0);
    pid_t child = fork();
    if (child == 0) {
        if (syscall(SYS_unshare, CLONE_NEWNS) != 0
            || syscall(SYS_mount, nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || syscall(SYS_mount, "tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0
            || syscall(SYS_mkdir, home.c_str(), 0700) != 0)
            syscall(SYS_exit_group, 125);
        int fill = static_cast<int>(syscall(SYS_open, filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        while (fill >= 0 && syscall(SYS_write, fill, chunk.data(), chunk.size()) > 0) { }
        syscall(SYS_dup2, errors, 2);
        syscall(SYS_execve, argv[0], argv, envp.data());
        syscall(SYS_exit_group, 127);
    }
    close(errors);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 125) << "the small file system could not be made";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = readFile(errorsPath);
    EXPECT_NE(said.find("is full"), std::string::npos) << said;
    EXPECT_NE(said.find("not starting"), std::string::npos) << said;
    EXPECT_EQ(said.find("remove what is at that path"), std::string::npos) << said;
}

// A listener of another user's in the home (put there while it was open to
// all) hears nothing: not a link, not a show, not a push with a token that
// it wrote itself. The start that finds it takes the home itself.
TEST(OneProgramPerHome, NothingIsHandedToAnotherUsersListener)
{
    if (!test::canRunHere("a listener of another user's", missingAnotherUser(true)))
        return;
    TemporaryFolder folder;
    ASSERT_EQ(chmod(folder.path.c_str(), 0711), 0);
    const std::string home = makeHome(folder, 0777);
    const std::string path = InstanceSocket::socketPath(home);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.data(), path.size());
    int heard[2];
    ASSERT_EQ(pipe2(heard, O_CLOEXEC), 0);
    int listening[2];
    ASSERT_EQ(pipe2(listening, O_CLOEXEC), 0);
    pid_t other = fork();
    if (other == 0) {
        // Plain system calls only: see Program.
        if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setgid, kOtherUser) != 0
            || syscall(SYS_setuid, kOtherUser) != 0)
            syscall(SYS_exit_group, 3);
        long fd = syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0);
        syscall(SYS_umask, 0);
        if (syscall(SYS_bind, fd, &address, sizeof(address)) != 0 || syscall(SYS_listen, fd, 8) != 0)
            syscall(SYS_exit_group, 4);
        syscall(SYS_write, listening[1], "l", 1);
        // Everything that reaches it, from every connection, to the test.
        while (true) {
            long connection = syscall(SYS_accept, fd, nullptr, nullptr);
            char buffer[512];
            long got;
            while ((got = syscall(SYS_read, connection, buffer, sizeof(buffer))) > 0)
                syscall(SYS_write, heard[1], buffer, got);
            syscall(SYS_close, connection);
        }
    }
    close(listening[1]);
    close(heard[1]);
    char ready = 0;
    ASSERT_EQ(read(listening[0], &ready, 1), 1) << "the other user's listener did not start";
    close(listening[0]);
    // Its own token, in a file of its own.
    const std::string tokenPath = InstanceSocket::pushTokenPath(home);
    std::ofstream(tokenPath) << std::string(64, 'a') << "\n";
    ASSERT_EQ(chown(tokenPath.c_str(), kOtherUser, kOtherUser), 0);

    EXPECT_EQ(InstanceSocket::sendURL(path, "daymark://sync?u=alice"), InstanceSocket::SendResult::NoInstance);
    EXPECT_EQ(InstanceSocket::sendShow(home), InstanceSocket::SendResult::NoInstance);
    EXPECT_EQ(
        InstanceSocket::sendPush(home, *Value::fromJson(R"({"type":"2"})")), InstanceSocket::SendResult::NoInstance);
    {
        // A start with a link takes the home itself, narrowed to its own,
        // and listens there in its own right.
        auto start
            = InstanceSocket::start(home, [&] { return InstanceSocket::sendURL(path, "daymark://sync?u=alice"); });
        EXPECT_EQ(start.outcome, InstanceSocket::Start::Outcome::Holder) << start.problem;
        auto listener = InstanceSocket::listenForHome(home);
        ASSERT_TRUE(listener);
        EXPECT_EQ(InstanceSocket::sendShow(home), InstanceSocket::SendResult::Delivered);
    }
    kill(other, SIGKILL);
    waitForExit(other);
    std::string received;
    char buffer[512];
    ssize_t got;
    while ((got = read(heard[0], buffer, sizeof(buffer))) > 0)
        received.append(buffer, static_cast<std::size_t>(got));
    close(heard[0]);
    EXPECT_EQ(received, "") << "another user's listener heard this";
}

// The home's own paths cannot be turned against the program. A home too
// deep for a socket address still gets its listener (a later start hands
// over to it); a stray listener of this user's that takes connections and
// never reads keeps no start waiting while no one holds the home; and
// whatever sits where the program keeps its socket or its own folders (a
// folder, a symbolic link, another user's folder) makes a start refuse at
// once, saying why, before it writes anything.
TEST(OneProgramPerHome, TheHomesOwnPathsCannotBeTurnedAgainstIt)
{
    using Make = std::function<void(const std::string& home, const std::string& elsewhere)>;
    auto linkTo = [](const char* name) {
        return [name](const std::string& home, const std::string& elsewhere) {
            fs::create_directories(fs::path(home + name).parent_path());
            fs::create_directory_symlink(elsewhere, home + name);
        };
    };
    // The stray listeners, closed once the cases are done.
    std::vector<int> strays;
    // A store kept elsewhere through a link of the user's at its path in
    // Documents (the file itself there, or nothing: the other disk gone).
    auto storeLinkedTo = [](const char* name, const char* target, bool withFile) {
        return [=](const std::string& home, const std::string& elsewhere) {
            fs::create_directories(home + "/Documents");
            if (withFile) {
                const char* bundle = std::getenv("DAYMARK_BUNDLE");
                ASSERT_TRUE(bundle) << "DAYMARK_BUNDLE is not set";
                fs::copy_file(std::string(bundle) + "/" + name, elsewhere + "/" + target);
            }
            fs::create_symlink(elsewhere + "/" + target, home + "/Documents/" + name);
        };
    };
    // The link of a store that could not be opened, left as it was:
    // nothing made in its place.
    auto linkStays = [](const char* name) {
        return [name](const std::string& home, const std::string&) {
            const std::string path = home + "/Documents/" + name;
            EXPECT_TRUE(fs::is_symlink(path));
            EXPECT_FALSE(fs::exists(path));
        };
    };
    struct Case {
        std::string name;
        Make make;
        // Empty: the program runs.
        std::string said;
        bool deep { false };
        bool needsAnotherUser { false };
        // What else must hold while the program runs (for one refused: once
        // it ended, in place of no store made).
        std::function<void(const std::string& home, const std::string& elsewhere)> after {};
    };
    const std::vector<Case> cases {
        { "a home too deep for a socket address", [](const std::string&, const std::string&) {}, "", true },
        { "a listener that takes connections and never reads, the home free",
            [&strays](const std::string& home, const std::string&) {
                const std::string path = InstanceSocket::socketPath(home);
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                std::memcpy(address.sun_path, path.data(), path.size());
                // Its connections are completed by the kernel and never
                // read.
                int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                strays.push_back(fd);
                EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
                EXPECT_EQ(listen(fd, 8), 0);
            },
            "" },
        { "a folder at the socket's path",
            [](const std::string& home, const std::string&) { fs::create_directory(InstanceSocket::socketPath(home)); },
            "daymark.sock is a folder" },
        { "Documents a symbolic link", linkTo("/Documents"), "/Documents is a symbolic link" },
        { "Library a symbolic link", linkTo("/Library"), "/Library is a symbolic link" },
        { "Library/Caches a symbolic link", linkTo("/Library/Caches"), "/Library/Caches is a symbolic link" },
        { "a folder of the program's in Library a symbolic link", linkTo("/Library/SyncML"),
            "/Library/SyncML is a symbolic link" },
        { "tmp a symbolic link", linkTo("/tmp"), "/tmp is a symbolic link" },
        // A link of the user's own to a file of theirs on another disk is
        // where they keep the store: opened there, its log beside it.
        { "the store a link to a file of the user's elsewhere",
            storeLinkedTo(DatabaseManager::kCalDaymarkFile, "kept.sqlite", true), "", false, false,
            [](const std::string& home, const std::string& elsewhere) {
                EXPECT_TRUE(fs::is_symlink(home + "/Documents/" + DatabaseManager::kCalDaymarkFile))
                    << "never replaced by a file of its own";
                EXPECT_TRUE(fs::exists(elsewhere + "/kept.sqlite-wal")) << "opened where the link leads";
                EXPECT_TRUE(fs::exists(elsewhere + "/kept.sqlite" + DatabaseManager::kOpenedBySuffix));
            } },
        { "the plug-in store a link to a file of the user's elsewhere",
            storeLinkedTo(DatabaseManager::kPluginsFile, "plugins-kept.sqlite", true), "", false, false,
            [](const std::string& home, const std::string& elsewhere) {
                EXPECT_TRUE(fs::is_symlink(home + "/Documents/" + DatabaseManager::kPluginsFile));
                EXPECT_TRUE(fs::exists(elsewhere + "/plugins-kept.sqlite-wal")) << "opened where the link leads";
            } },
        // No window over no store: a store that cannot be opened stops the
        // start, saying why, and is never made anew in its place.
        { "the store a link to nothing (the other disk gone)",
            storeLinkedTo(DatabaseManager::kCalDaymarkFile, "gone.sqlite", false),
            std::string("Documents/") + DatabaseManager::kCalDaymarkFile + " is a link to ", false, false,
            linkStays(DatabaseManager::kCalDaymarkFile) },
        { "the plug-in store a link to nothing",
            storeLinkedTo(DatabaseManager::kPluginsFile, "gone.sqlite", false),
            std::string("Documents/") + DatabaseManager::kPluginsFile + " is a link to ", false, false,
            linkStays(DatabaseManager::kPluginsFile) },
        { "the store a folder",
            [](const std::string& home, const std::string&) {
                fs::create_directories(home + "/Documents/" + DatabaseManager::kCalDaymarkFile);
            },
            std::string(DatabaseManager::kCalDaymarkFile) + " is not a regular file", false, false,
            [](const std::string& home, const std::string&) {
                EXPECT_TRUE(fs::is_empty(home + "/Documents/" + DatabaseManager::kCalDaymarkFile));
            } },
        { "Library a file",
            [](const std::string& home, const std::string&) { std::ofstream(home + "/Library") << "x"; },
            "/Library is not a folder" },
        { "Library/Preferences another user's folder",
            [](const std::string& home, const std::string&) {
                fs::create_directories(home + "/Library/Preferences");
                EXPECT_EQ(chown((home + "/Library/Preferences").c_str(), kOtherUser, kOtherUser), 0);
            },
            "/Library/Preferences belongs to another user", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!test::canRunHere(c.name, missingAnotherUser(c.needsAnotherUser)))
            continue;
        TemporaryFolder folder;
        std::string home = makeHome(folder, 0700);
        if (c.deep) {
            home += "/" + std::string(120, 'd');
            ASSERT_TRUE(fs::create_directory(home));
            ASSERT_GE(InstanceSocket::socketPath(home).size(), sizeof(sockaddr_un {}.sun_path));
        }
        const std::string elsewhere = folder.path + "/elsewhere";
        ASSERT_TRUE(fs::create_directory(elsewhere));
        c.make(home, elsewhere);
        Program start(home, {});
        if (c.said.empty()) {
            ASSERT_TRUE(start.waitForFirstFrame()) << start.errors();
            // A plain second start hands over to it and ends.
            Program second(home, {});
            EXPECT_EQ(second.exitStatus(), 0) << second.errors();
            if (c.after)
                c.after(home, elsewhere);
            EXPECT_EQ(start.runUntilShownThenTerminate(), 0) << start.errors();
            EXPECT_TRUE(storeMade(home));
        } else {
            EXPECT_EQ(start.exitStatus(), 1);
            const std::string said = start.errors();
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            EXPECT_NE(said.find("not starting"), std::string::npos) << said;
            EXPECT_FALSE(start.framesShown()) << "no window was shown";
            if (c.after)
                c.after(home, elsewhere);
            else
                EXPECT_FALSE(storeMade(home));
            EXPECT_TRUE(fs::is_empty(elsewhere)) << "something was written through the link";
        }
    }
    for (int fd : strays)
        close(fd);
}

// A listener that never takes a connection, or takes it and never answers
// (a stopped or hung program), gets no hand-over stuck: the sender gives
// up once its deadline passes, and says the listener did not answer.
TEST(OneProgramPerHome, AHandOverToAListenerThatDoesNotAnswerEnds)
{
    struct Case {
        const char* name;
        bool queueFull;
    };
    const Case cases[] = { { "its queue full", true }, { "taken, never answered", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string path = InstanceSocket::socketPath(folder.path);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // A queue of one connection; it never accepts.
        ASSERT_EQ(listen(listener, 0), 0);
        int waiting = -1;
        if (c.queueFull) {
            waiting = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_EQ(connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        }
        EXPECT_EQ(InstanceSocket::sendURL(path, "daymark://sync", std::chrono::milliseconds(300)),
            InstanceSocket::SendResult::NoAnswer);
        if (waiting >= 0)
            close(waiting);
        close(listener);
    }
}

// A holder of the home that starts listening only after 7 s (a launch on a
// loaded machine) still gets the link of a start made meanwhile; a holder
// that lets the home go makes the waiting start the holder; one that never
// listens gets a start that gives up, saying so, rather than one that
// hangs. The clock is the test's.
TEST(OneProgramPerHome, AStartWaitsForTheHolderOfTheHomeToListen)
{
    struct Case {
        const char* name;
        // What the holder does once 7 s have passed.
        enum class Then { Listens, LetsGo, Nothing } then;
        InstanceSocket::Start::Outcome outcome;
        InstanceSocket::SendResult handedOver;
    };
    using Outcome = InstanceSocket::Start::Outcome;
    using SendResult = InstanceSocket::SendResult;
    const Case cases[] = {
        { "listens", Case::Then::Listens, Outcome::HandedOver, SendResult::Delivered },
        { "lets the home go", Case::Then::LetsGo, Outcome::Holder, SendResult::NoInstance },
        { "never listens", Case::Then::Nothing, Outcome::HandedOver, SendResult::NoAnswer },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string home = folder.path;
        std::optional<InstanceSocket::HomeClaim> holder = InstanceSocket::HomeClaim::claim(home);
        ASSERT_EQ(holder->state(), InstanceSocket::HomeClaim::State::Held);
        std::mutex mutex;
        std::vector<std::string> links;
        std::unique_ptr<InstanceSocket> listener;
        auto now = std::chrono::steady_clock::time_point();
        const auto start = now;
        bool acted = false;
        InstanceSocket::Waiting waiting {
            [&] { return now; },
            [&](std::chrono::milliseconds pause) {
                now += pause;
                if (acted || now - start < std::chrono::seconds(7))
                    return;
                acted = true;
                if (c.then == Case::Then::Listens) {
                    listener
                        = InstanceSocket::listen(InstanceSocket::socketPath(home), "", [&](const std::string& url) {
                              std::lock_guard lock(mutex);
                              links.push_back(url);
                          });
                    ASSERT_TRUE(listener);
                } else if (c.then == Case::Then::LetsGo) {
                    holder.reset();
                }
            },
        };
        auto result = InstanceSocket::start(
            home, [&] { return InstanceSocket::sendURL(InstanceSocket::socketPath(home), "daymark://sync?u=bo"); },
            waiting);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.handedOver, c.handedOver);
        EXPECT_EQ(result.claim.has_value(), c.outcome == Outcome::Holder);
        EXPECT_GE(now - start, std::chrono::seconds(7));
        std::lock_guard lock(mutex);
        EXPECT_EQ(links,
            c.then == Case::Then::Listens ? std::vector<std::string> { "daymark://sync?u=bo" }
                                          : std::vector<std::string> {});
    }
}

// How the program said it ended, on its own clock: the seconds from its
// quit to the home closed in order, or to its cutting itself off.
struct SaidEnd {
    bool said { false };
    bool cut { false };
    double seconds { 0 };
};

SaidEnd endSaid(const std::string& errors)
{
    static const std::regex orderly(R"(the home closed in order ([0-9.]+) s after)");
    static const std::regex cut(R"(still closing ([0-9.]+) s after .*; ended without closing the home in order)");
    std::smatch found;
    if (std::regex_search(errors, found, cut))
        return { true, true, std::stod(found[1]) };
    if (std::regex_search(errors, found, orderly))
        return { true, false, std::stod(found[1]) };
    return {};
}

// The store made by a run that ended in order, its header then broken as
// a crash would leave it: the next start repairs it.
void makeBrokenStore(const std::string& home)
{
    {
        Program first(home, {});
        ASSERT_EQ(first.runUntilShownThenTerminate(), 0) << first.errors();
    }
    const std::string store = home + "/Documents/" + DatabaseManager::kCalDaymarkFile;
    int fd = open(store.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string garbage(100, '\x5a');
    ASSERT_EQ(pwrite(fd, garbage.data(), garbage.size(), 0), ssize_t(garbage.size()));
    close(fd);
}

// The files a repair set aside as the damaged store's.
int keptDamagedStores(const std::string& home)
{
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(home + "/Documents")) {
        const std::string name = entry.path().filename().string();
        kept += name.starts_with(std::string(DatabaseManager::kCalDaymarkFile) + ".corrupt-") && !name.ends_with("-wal")
            && !name.ends_with("-shm") && !name.ends_with("-journal");
    }
    return kept;
}

// Waits, up to a bound that only ends a broken case, until the path is
// there; false when it never came or the process ended first.
bool waitForPath(const std::string& path, pid_t pid)
{
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool there = false;
    for (int turn = 0; turn < 120'000 && !(there = fs::exists(path)); ++turn) {
        pollfd ending { pidfd, POLLIN, 0 };
        if (poll(&ending, 1, 1) > 0)
            break;
    }
    close(pidfd);
    return there || fs::exists(path);
}

// Every way the program is ended closes its home in order, as a close of
// the window does: the store's log folded back in and its clean-exit mark
// left, the socket and the push token gone, the home free for the next
// start, and the exit status 0. That holds for a window destroyed by
// another X client (a window manager's force-close), for the X connection
// killed (xkill), for SIGHUP (the terminal closed) as for SIGTERM, for a
// second signal right after the first, and for a SIGTERM while a request
// waits on a server that never answers: no end waits on the network.
// Whatever any thread is doing, the process ends within the bound of its
// quit, counted on its own clock from the signal (or the window's end): a
// main thread held inside a call that never returns, or a repair of the
// store held at any of its steps, is cut off by the program itself; that
// end keeps the home usable: the socket and the push token go, the store
// carries no clean-exit mark, and the next start (which checks the store,
// and takes a repair up again) runs and closes in order.
TEST(OneProgramPerHome, EveryWayOfEndingClosesTheHomeInOrder)
{
    enum class End { DestroyWindow, KillClient, Signals };
    // What the program is doing when the end comes.
    enum class Doing {
        Running, // its first frame shown
        WaitingOnServer, // a request waits on a server that never answers
        WaitingOnLookUp, // a request waits on a name server that never answers
        Claimed, // the home just claimed, the launch to come
        OpeningStore, // launching, its store made
        Held, // a thread held for good where `hold` says (the program's seam)
    };
    struct Case {
        const char* name;
        End end;
        std::vector<int> signals;
        Doing doing;
        const char* said;
        // Where the program holds a thread for good: then its quit cannot
        // close the home in order and it cuts itself off.
        const char* hold { nullptr };
        // A store with its header broken, for the start to repair.
        bool brokenStore { false };
    };
    const Case cases[] = {
        { "its window destroyed from outside", End::DestroyWindow, {}, Doing::Running,
            "the window system reported an error; closing" },
        { "its X client killed", End::KillClient, {}, Doing::Running,
            "the connection to the display was lost; closing" },
        { "SIGTERM", End::Signals, { SIGTERM }, Doing::Running, "" },
        { "SIGHUP", End::Signals, { SIGHUP }, Doing::Running, "" },
        { "SIGTERM, then SIGINT and SIGHUP right after", End::Signals, { SIGTERM, SIGINT, SIGHUP }, Doing::Running,
            "" },
        { "SIGTERM while a request waits on a server that never answers", End::Signals, { SIGTERM },
            Doing::WaitingOnServer, "" },
        { "SIGTERM while a request waits on a name server that never answers", End::Signals, { SIGTERM },
            Doing::WaitingOnLookUp, "" },
        { "SIGTERM once the home is claimed, before the launch", End::Signals, { SIGTERM }, Doing::Claimed, "" },
        { "SIGINT during the launch, the store made", End::Signals, { SIGINT }, Doing::OpeningStore, "" },
        { "SIGTERM, the main thread held inside a call that never returns", End::Signals, { SIGTERM }, Doing::Held,
            "", "main-thread" },
        { "SIGTERM during a repair, the refresh from the server asked", End::Signals, { SIGTERM }, Doing::Held, "",
            "repair-refresh-requested", true },
        { "SIGINT during a repair, the store salvaged", End::Signals, { SIGINT }, Doing::Held, "", "repair-salvaged",
            true },
        { "SIGHUP during a repair, the damaged store set aside", End::Signals, { SIGHUP }, Doing::Held, "",
            "repair-set-aside", true },
    };
    // From the quit (the signal, or the window system's news of the
    // window's end) to the process's end, as the program counts it: a quit
    // ends the program within 2 s whatever it is doing. The waits here only
    // end a broken case.
    constexpr double kBoundSeconds = 2.0;
    constexpr int kHangGuardSeconds = 120;
    const char* silentResolver = std::getenv("DAYMARK_SILENT_RESOLVER");
    VirtualDisplay display;
    // The home with a broken store that the repair rows start from, made
    // once (a launch costs seconds under the sanitizers).
    std::optional<TemporaryFolder> broken;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The X client's ends need a display.
        if (c.end != End::Signals
            && !test::canRunHere(
                c.name, display.name().empty() ? "no virtual display: Xvfb is not installed" : nullptr))
            continue;
        if (c.doing == Doing::WaitingOnLookUp
            && !test::canRunHere(c.name, silentResolver ? nullptr : "DAYMARK_SILENT_RESOLVER is not set"))
            continue;
        TemporaryFolder folder;
        const std::string home = makeHome(folder, 0700);
        const std::string lookUps = folder.path + "/look-ups";
        std::optional<test::SilentPeer> silent;
        // The signals' rows on SDL's own driver, as the other cases'
        // windows are.
        Program::Options options { {}, c.end == End::Signals ? std::string() : display.name(), {} };
        constexpr const char* kServers[]
            = { "API", "WEB", "SYNC", "CHANGE_POLL", "SUBSCRIPTION", "PLUGIN_DATA", "CONTENT", "DOWNLOAD", "WEATHER" };
        if (c.doing == Doing::WaitingOnServer) {
            silent.emplace();
            for (const char* name : kServers)
                options.environment.push_back(std::string("DAYMARK_HOST_") + name + "=" + silent->host());
        }
        if (c.doing == Doing::WaitingOnLookUp) {
            for (const char* name : kServers)
                options.environment.push_back(std::string("DAYMARK_HOST_") + name + "=" + name + ".hang.test");
            options.environment.push_back(std::string("LD_PRELOAD=") + silentResolver);
            options.environment.push_back("DAYMARK_SILENT_RESOLVER_MARK=" + lookUps);
        }
        const std::string held = folder.path + "/held";
        if (c.hold) {
            options.environment.push_back(std::string("DAYMARK_TEST_HOLD=") + c.hold);
            options.environment.push_back("DAYMARK_TEST_HOLD_MARK=" + held);
        }
        if (c.brokenStore && !broken) {
            broken.emplace();
            makeBrokenStore(makeHome(*broken, 0700));
            if (HasFatalFailure())
                return;
        }
        if (c.brokenStore)
            fs::copy(broken->path + "/home", home, fs::copy_options::recursive);
        Program program(home, options);
        const std::string store = home + "/Documents/" + DatabaseManager::kCalDaymarkFile;
        switch (c.doing) {
        case Doing::Held:
            ASSERT_TRUE(waitForPath(held, program.pid())) << program.errors();
            break;
        case Doing::Claimed:
            ASSERT_TRUE(waitForPath(InstanceSocket::socketPath(home), program.pid())) << program.errors();
            break;
        case Doing::OpeningStore:
            ASSERT_TRUE(waitForPath(store, program.pid())) << program.errors();
            break;
        default:
            ASSERT_TRUE(program.waitForFirstFrame()) << program.errors();
        }
        if (c.doing == Doing::WaitingOnServer)
            ASSERT_TRUE(silent->waitForClient()) << "no request went out";
        if (c.doing == Doing::WaitingOnLookUp)
            ASSERT_TRUE(waitForPath(lookUps, program.pid())) << "no look-up went out";
        if (c.end == End::Signals) {
            for (int signal : c.signals)
                kill(program.pid(), signal);
        } else {
            Display* x = XOpenDisplay(display.name().c_str());
            ASSERT_TRUE(x);
            XSetErrorHandler(ignoreXErrors);
            const Window window = waitForWindow(x, program.pid());
            ASSERT_NE(window, 0u) << "the window never showed";
            if (c.end == End::DestroyWindow)
                XDestroyWindow(x, window);
            else
                XKillClient(x, window);
            XSync(x, False);
            XCloseDisplay(x);
        }

        EXPECT_EQ(program.exitStatus(kHangGuardSeconds), 0) << program.errors();
        const std::string errors = program.errors();
        EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
        // The bound holds on the program's own clock, by its design: a
        // close in order that a busy machine slows past it is cut off too.
        const SaidEnd end = endSaid(errors);
        ASSERT_TRUE(end.said) << errors;
        EXPECT_LE(end.seconds, kBoundSeconds) << errors;
        if (c.hold)
            EXPECT_TRUE(end.cut) << "a held thread let the home close? " << errors;
        // A quit before the launch opened the store leaves none; every
        // store made is closed in order, or, cut off, left for the next
        // start to check.
        if (c.doing != Doing::Claimed && !c.brokenStore)
            EXPECT_TRUE(storeMade(home));
        if (storeMade(home) && !end.cut) {
            EXPECT_FALSE(fs::exists(store + "-wal")) << "the store's log was not folded back in";
            EXPECT_TRUE(fs::exists(store + DatabaseManager::kCleanExitSuffix)) << "no clean-exit mark";
        }
        if (storeMade(home) && end.cut)
            EXPECT_FALSE(fs::exists(store + DatabaseManager::kCleanExitSuffix)) << "a cut-off run vouched for its store";
        EXPECT_FALSE(fs::exists(InstanceSocket::socketPath(home)));
        EXPECT_FALSE(fs::exists(InstanceSocket::pushTokenPath(home)));
        EXPECT_EQ(InstanceSocket::HomeClaim::claim(home).state(), InstanceSocket::HomeClaim::State::Held);
        if (!end.cut)
            continue;
        // The next start runs on what the cut left, and ends in order; a
        // repair cut short is taken up again and done once.
        Program next(home, {});
        EXPECT_EQ(next.runUntilShownThenTerminate(), 0) << next.errors();
        const SaidEnd nextEnd = endSaid(next.errors());
        EXPECT_LE(nextEnd.seconds, kBoundSeconds) << next.errors();
        if (!nextEnd.cut)
            EXPECT_TRUE(fs::exists(store + DatabaseManager::kCleanExitSuffix)) << next.errors();
        if (c.brokenStore)
            EXPECT_EQ(keptDamagedStores(home), 1);
        for (const auto& entry : fs::directory_iterator(home + "/Documents"))
            EXPECT_EQ(entry.path().string().find(".salvage"), std::string::npos) << entry.path();
    }
}


// Whether a thread of the process waits to open a FIFO, or the process
// holds the file at path open (a FIFO it could block on reading).
bool waitsOn(pid_t pid, const std::string& path)
{
    std::error_code error;
    const std::string proc = "/proc/" + std::to_string(pid);
    for (const auto& task : fs::directory_iterator(proc + "/task", error)) {
        std::string wchan = readFile(task.path() / "wchan");
        if (wchan.starts_with("wait_for_partner") || wchan.starts_with("fifo_open"))
            return true;
    }
    for (const auto& fd : fs::directory_iterator(proc + "/fd", error)) {
        if (fs::read_symlink(fd.path(), error) == path)
            return true;
    }
    return false;
}

// Nothing the program opens in its home is waited on: a FIFO put where any
// of its files goes (every file a run leaves there) is refused with a word
// that names it, and the program goes on to its window (or, where it cannot
// run without that file, refuses to start and says why); a quit then ends
// it within its bound.
TEST(OneProgramPerHome, AFifoAtAnyHomeFileIsRefusedAndNeverWaitedOn)
{
    TemporaryFolder made;
    const std::string madeHome = makeHome(made, 0700);
    {
        Program first(madeHome, {});
        ASSERT_EQ(first.runUntilShownThenTerminate(), 0) << first.errors();
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(madeHome)) {
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), madeHome).string());
    }
    ASSERT_GE(files.size(), 4u);
    for (const auto& relative : files) {
        SCOPED_TRACE(relative);
        TemporaryFolder folder;
        const std::string home = makeHome(folder, 0700);
        fs::copy(madeHome, home, fs::copy_options::recursive);
        const std::string fifo = home + "/" + relative;
        ASSERT_TRUE(fs::remove(fifo));
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Program program(home, {});
        const bool shown = program.waitForFirstFrame();
        bool waitedOn = false;
        if (shown) {
            waitedOn = waitsOn(program.pid(), fifo);
            kill(program.pid(), SIGTERM);
        }
        const int status = program.exitStatus();
        const std::string errors = program.errors();
        EXPECT_FALSE(waitedOn) << threadsOf(program.pid());
        // Refused with a word; or never read by this run: left as it is (a
        // copy of the package's tables opened when a screen first needs
        // it), or replaced whole by the program's own write of that file.
        const fs::file_type type = fs::symlink_status(fifo).type();
        if (errors.find(fifo) == std::string::npos)
            EXPECT_TRUE(shown && (type == fs::file_type::fifo || type == fs::file_type::regular))
                << "refused without a word? " << errors;
        if (shown) {
            EXPECT_EQ(status, 0) << errors;
            const SaidEnd end = endSaid(errors);
            ASSERT_TRUE(end.said) << errors;
            EXPECT_LE(end.seconds, 2.0) << errors;
            EXPECT_EQ(InstanceSocket::HomeClaim::claim(home).state(), InstanceSocket::HomeClaim::State::Held);
        } else {
            EXPECT_EQ(status, 1) << errors;
            EXPECT_NE(errors.find("not starting"), std::string::npos) << errors;
        }
    }
}
}
}
