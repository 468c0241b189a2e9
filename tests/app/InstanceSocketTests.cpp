#include "Library/CalendarLib/DatabaseManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/host/InstanceSocket.h"
#include "platform/host/UIApplication.h"
#include "platform/ui/UIAlertView.h"
#include "tests/support/AnotherUser.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/UnderCI.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace daymark {
namespace {

using DaymarkAppDelegateTest = test::LaunchedAppTest;

// Runs `daymark <arguments>` on the case's home and returns its exit
// status, pumping the main loop meanwhile so that what it hands over is
// taken.
int runSecondInstance(const std::string& home, const std::vector<std::string>& arguments,
    const std::function<void()>& afterStart = nullptr)
{
    const char* program = std::getenv("DAYMARK_EXECUTABLE");
    if (!program) {
        ADD_FAILURE() << "DAYMARK_EXECUTABLE is not set";
        return -1;
    }
    std::vector<std::string> environment { "DAYMARK_HOME=" + home };
    for (auto& entry : Environment::entries()) {
        if (!entry.starts_with("DAYMARK_HOME="))
            environment.push_back(std::move(entry));
    }
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string programCopy = program;
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv { programCopy.data() };
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return -1;
    }
    if (afterStart)
        afterStart();
    int status = -1;
    bool ended = RunLoop::main().runUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, test::kHangGuard);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One program per home: a plain second start on a home that a running
// instance holds hands over to it, which brings its window forward, and
// exits; so it does when the holder is not listening yet as it starts. A
// screenshot takes no part.
TEST_F(DaymarkAppDelegateTest, ASecondStartOnTheHomeBringsTheRunningOneForwardAndExits)
{
    const std::string home = w().world().home();
    auto claim = InstanceSocket::HomeClaim::claim(home);
    ASSERT_EQ(claim.state(), InstanceSocket::HomeClaim::State::Held);
    EXPECT_EQ(InstanceSocket::HomeClaim::claim(home).state(), InstanceSocket::HomeClaim::State::HeldByAnother);
    int broughtForward = 0;
    UIApplication::sharedApplication().setBringToFrontHandler([&] { ++broughtForward; });
    std::unique_ptr<InstanceSocket> listener;
    auto listen = [&] {
        listener = InstanceSocket::listenForApplication(w().world());
        ASSERT_TRUE(listener);
    };
    struct Case {
        const char* name;
        bool listeningBefore;
    };
    const Case cases[] = { { "listening already", true }, { "listening once the second start runs", false } };
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listener.reset();
        if (c.listeningBefore)
            listen();
        EXPECT_EQ(runSecondInstance(home, {}, c.listeningBefore ? std::function<void()>() : listen), 0);
        ++expected;
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return broughtForward == expected; }, test::kHangGuard));
    }
    const std::string shot = home + "/shot.png";
    EXPECT_EQ(runSecondInstance(home, { "--screenshot", shot }), 0);
    EXPECT_EQ(access(shot.c_str(), F_OK), 0);
    host().runUntilIdle();
    EXPECT_EQ(broughtForward, expected) << "a screenshot hands nothing over";
    UIApplication::sharedApplication().setBringToFrontHandler(nullptr);
}

// The files in the folder that a repair leaves: a file moved aside, a
// salvaged copy.
std::vector<std::string> repairFilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".corrupt-") != std::string::npos || name.find(".salvage") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

// The store with every page after its first overwritten, its log folded
// in first, so that what a reader finds there is damage.
void damageStore(const std::string& store)
{
    {
        SqliteDatabase db(store);
        ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        ASSERT_TRUE(db.executeStatements("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    std::fstream file(store, std::ios::binary | std::ios::in | std::ios::out);
    unsigned char header[18] = {};
    file.read(reinterpret_cast<char*>(header), sizeof(header));
    std::size_t pageSize = (header[16] << 8) | header[17];
    if (pageSize == 1)
        pageSize = 65536;
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(store));
    ASSERT_GT(size, pageSize);
    file.seekp(static_cast<std::streamoff>(pageSize));
    const std::string garbage(size - pageSize, '\xff');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(file.good());
}

// A screenshot beside the running program that holds the home names
// itself nowhere beside the store, leaves no clean-exit mark, and never
// repairs, moves or renames the store, even one damaged while the holder
// runs: the holder goes on writing into the file at the path. Were the
// holder then killed, a mark of the screenshot's would vouch for a file
// the holder may have left damaged.
TEST_F(DaymarkAppDelegateTest, AScreenshotBesideTheRunningOneNeverVouchesForTheStore)
{
    const std::string home = w().world().home();
    auto claim = InstanceSocket::HomeClaim::claim(home);
    ASSERT_EQ(claim.state(), InstanceSocket::HomeClaim::State::Held);
    const std::string documents = w().world().documentsPath();
    const std::string store = documents + "/" + DatabaseManager::kCalDaymarkFile;
    auto contents = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    auto inode = [](const std::string& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    const std::string holder = contents(store + DatabaseManager::kOpenedBySuffix);
    ASSERT_FALSE(holder.empty()) << "the running program named itself as it opened the store";
    struct Case {
        const char* name;
        bool damaged;
    };
    const Case cases[] = { { "the store sound", false }, { "the store is damaged while the holder runs", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.damaged)
            damageStore(store);
        const auto opened = inode(store);
        EXPECT_EQ(runSecondInstance(home, { "--screenshot", home + "/shot.png" }), 0);
        EXPECT_EQ(inode(store), opened) << "the store at the path is still the one the holder opened";
        EXPECT_EQ(repairFilesIn(documents), std::vector<std::string> {}) << "nothing was moved aside or salvaged";
        EXPECT_EQ(contents(store + DatabaseManager::kOpenedBySuffix), holder);
        EXPECT_EQ(access((store + DatabaseManager::kCleanExitSuffix).c_str(), F_OK), -1);
    }
}

// A link from the desktop reaches the running instance as a link, a push
// from the user's own `daymark --push` as a push; a link that says "push"
// stays a link, and does nothing.
TEST_F(DaymarkAppDelegateTest, LinksAndPushesFromASecondInstanceReachTheRunningOne)
{
    // The running one holds the home, as every running instance does.
    auto claim = InstanceSocket::HomeClaim::claim(w().world().home());
    ASSERT_EQ(claim.state(), InstanceSocket::HomeClaim::State::Held);
    auto listener = InstanceSocket::listenForApplication(w().world());
    ASSERT_TRUE(listener);
    // One instance per home: a second listener on it is refused.
    EXPECT_EQ(InstanceSocket::listenForApplication(w().world()), nullptr);
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value("3001"), "userid");
    const std::string notice = R"({"type":"12","userId":"3001","aps":{"alert":{"body":"服务器通知"}}})";
    auto noticeShown = [&] {
        for (auto& alert : host().findAll<UIAlertView>()) {
            if (alert->isVisible() && alert->title() == "通知" && alert->message() == "服务器通知")
                return true;
        }
        return false;
    };

    EXPECT_EQ(runSecondInstance(w().world().home(), { "daymark://push?payload=" + percentEncode(notice) }), 0);
    host().runUntilIdle();
    EXPECT_FALSE(noticeShown()) << "a link is never a push";

    EXPECT_EQ(runSecondInstance(w().world().home(), { "--push", notice }), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return noticeShown(); }, test::kHangGuard));

    defaults.setObject(Value(true), "isBingGoogleAccount");
    EXPECT_EQ(runSecondInstance(w().world().home(), { "daymark://bind?gmail=sam@example.com" }), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return defaults.stringForKey("google").has_value(); }, test::kHangGuard));
    EXPECT_EQ(defaults.stringForKey("google"), std::optional<std::string>("sam@example.com"));
    EXPECT_FALSE(defaults.boolForKey("isBingGoogleAccount"));
}

// The holder of the home listens as soon as it holds it: what later starts
// hand over while it launches is taken at once, and reaches the
// application, in the order given, once it is up.
TEST_F(DaymarkAppDelegateTest, HandOversTakenWhileLaunchingReachTheApplicationOnceItIsUp)
{
    const std::string home = w().world().home();
    std::vector<std::string> seen;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    UIApplication::sharedApplication().setBringToFrontHandler(
        [&] { seen.push_back("show, google " + defaults.stringForKey("google").value_or("none")); });
    defaults.setObject(Value(true), "isBingGoogleAccount");
    auto listener = InstanceSocket::listenForHome(home);
    ASSERT_TRUE(listener);
    EXPECT_EQ(InstanceSocket::sendShow(home), InstanceSocket::SendResult::Delivered);
    EXPECT_EQ(InstanceSocket::sendURL(InstanceSocket::socketPath(home), "daymark://bind?gmail=sam@example.com"),
        InstanceSocket::SendResult::Delivered);
    EXPECT_EQ(InstanceSocket::sendShow(home), InstanceSocket::SendResult::Delivered);
    host().runUntilIdle();
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(defaults.stringForKey("google").has_value()) << "a link reached the application before it was up";

    listener->deliverToApplication(w().world());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 2; }, test::kHangGuard));
    EXPECT_EQ(seen, (std::vector<std::string> { "show, google none", "show, google sam@example.com" }));
    // Once up, what comes is delivered as it comes.
    EXPECT_EQ(InstanceSocket::sendShow(home), InstanceSocket::SendResult::Delivered);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 3; }, test::kHangGuard));
    UIApplication::sharedApplication().setBringToFrontHandler(nullptr);
}

TEST(InstanceSocket, OnlyBoundedLinksAndPushesWithTheTokenFromThisUserAreTaken)
{
    char folder[] = "/tmp/daymark-socket-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string path = InstanceSocket::socketPath(folder);
    const std::string tokenPath = InstanceSocket::pushTokenPath(folder);
    std::mutex mutex;
    std::vector<std::string> taken;
    auto listener = InstanceSocket::listen(
        path, tokenPath,
        [&](const std::string& url) {
            std::lock_guard lock(mutex);
            taken.push_back("link " + url);
        },
        [&](const Value& payload) {
            std::lock_guard lock(mutex);
            taken.push_back("push " + payload.toJson());
        });
    ASSERT_TRUE(listener);
    std::string token;
    std::getline(std::ifstream(tokenPath), token);
    ASSERT_EQ(token.size(), 64u);

    struct Case {
        std::string name;
        std::string line;
        std::string taken; // empty: refused
    };
    const std::string longest = "daymark://sync?u=" + std::string(InstanceSocket::kMaxLineLength - 17, 'a');
    const std::string payload = R"({"type":"2"})";
    const std::vector<Case> cases {
        { "a daymark: URL", "daymark://sync?u=alice", "link daymark://sync?u=alice" },
        { "the longest line", longest, "link " + longest },
        { "a link that says push", "daymark://push?payload=" + payload, "link daymark://push?payload=" + payload },
        { "a push with the token", "push " + token + " " + payload, "push " + payload },
        { "a push with another token", "push " + std::string(64, '0') + " " + payload, "" },
        { "a push without a token", "push " + payload, "" },
        { "a push of no object", "push " + token + " [1]", "" },
        { "one byte too long", longest + "a", "" },
        { "far too long", "daymark://" + std::string(100000, 'b'), "" },
        { "another scheme", "https://example.com/", "" },
        { "a control byte", "daymark://sync?u=a\rb", "" },
        { "empty", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t before = 0;
        {
            std::lock_guard lock(mutex);
            before = taken.size();
        }
        EXPECT_EQ(InstanceSocket::sendURL(path, c.line),
            c.taken.empty() ? InstanceSocket::SendResult::Refused : InstanceSocket::SendResult::Delivered);
        std::lock_guard lock(mutex);
        ASSERT_EQ(taken.size(), before + (c.taken.empty() ? 0 : 1));
        if (!c.taken.empty())
            EXPECT_EQ(taken.back(), c.taken);
    }
    // The sender's side reads the token itself.
    EXPECT_EQ(InstanceSocket::sendPush(folder, *Value::fromJson(payload)), InstanceSocket::SendResult::Delivered);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(taken.back(), "push " + payload);
    }
    struct stat tokenInfo {};
    ASSERT_EQ(stat(tokenPath.c_str(), &tokenInfo), 0);
    EXPECT_EQ(tokenInfo.st_mode & 0777, 0600u);

    // The user's only: the file carries no bits for others, and a process
    // of another user cannot connect.
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    if (test::canPlayAnotherUser()) {
        // The folder open to others' lookups, so that only the socket's own
        // bits (and the credentials check) stand in the way.
        ASSERT_EQ(chmod(folder, 0711), 0);
        pid_t child = fork();
        if (child == 0) {
            // Plain system calls only between fork and _exit: no library
            // (nor sanitizer) lock that another thread held may be taken.
            if (syscall(SYS_setgid, test::kOtherUser) != 0 || syscall(SYS_setuid, test::kOtherUser) != 0)
                _exit(3);
            long fd = syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            for (std::size_t i = 0; i < path.size() && i < sizeof(address.sun_path) - 1; ++i)
                address.sun_path[i] = path[i];
            _exit(syscall(SYS_connect, fd, &address, sizeof(address)) == 0 ? 1 : 0);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user connected";
    } else {
        // CI runs as root: there the other user's attempt must run.
        test::canRunHere("another user's connection", "only root can play another user here");
    }
    // Closing removes the socket and the token; nothing answers there any
    // more.
    listener.reset();
    EXPECT_EQ(InstanceSocket::sendURL(path, "daymark://sync"), InstanceSocket::SendResult::NoInstance);
    EXPECT_EQ(InstanceSocket::sendPush(folder, *Value::fromJson(payload)), InstanceSocket::SendResult::NoInstance);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_NE(access(tokenPath.c_str(), F_OK), 0);
    rmdir(folder);
}

}
}
