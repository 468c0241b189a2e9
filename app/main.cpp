#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/StoreAdmission.h"
#include "app/AppInfo.h"
#include "app/DaymarkAppDelegate.h"
#include "app/LaunchScreenshot.h"
#include "app/UserStores.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/foundation/WorldEnding.h"
#include "platform/host/InstanceSocket.h"
#include "platform/host/QuitSignals.h"
#include "platform/host/SdlHost.h"
#include "platform/host/StartRefusal.h"
#include "platform/kits/LocalNotifications.h"
#include "sync/SyncServiceManager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

using daymark::InstanceSocket;

constexpr const char* kRefusedTitle = "Daymark 未能启动";

// A start that does not run says why on the error output and in a dialog
// (see refuseStart): a start from the desktop has no terminal.
void refuse(const std::string& errorText, const std::string& words)
{
    daymark::refuseStart(errorText, kRefusedTitle, words);
}

std::string storeWords(const daymark::StoreRefusal& refusal)
{
    using Kind = daymark::StoreRefusal::Kind;
    const std::string store = daymark::userStoreName(refusal.fileName);
    std::string words;
    switch (refusal.kind) {
    case Kind::NotWritable:
        words = store
            + "只能读取，无法写入（文件或它所在的磁盘、文件夹是只读的）。为免您输入的内容无法保存，Daymark "
              "未启动，数据库未作任何改动。请让它可以写入（或把它复制到可以写入的位置）后重新启动。";
        break;
    case Kind::NotOwn:
        words = "放在" + store
            + "位置上的文件不是 Daymark 的数据库（缺少它的数据表），可能放错了文件。为免写坏这个文件，Daymark "
              "未启动，文件未作任何改动。请放回正确的文件，或移走这个文件以从空白数据库开始，然后重新启动。";
        break;
    case Kind::CannotOpen:
        words = store
            + "无法打开。为免您输入的内容丢失，Daymark "
              "未启动。请放回该文件，或移走该路径上的内容以从空白数据库开始，然后重新启动。";
        break;
    }
    return words + "\n\n（" + refusal.problem + "）";
}

// The exit status once a running instance answered what was handed to it
// (or did not answer); none when no instance runs and this process is to
// start.
std::optional<int> handedOver(InstanceSocket::SendResult result, const std::string& home, const char* what)
{
    switch (result) {
    case InstanceSocket::SendResult::Delivered:
        return 0;
    case InstanceSocket::SendResult::Refused:
        refuse(std::string("the running instance refused the ") + what, "正在运行的 Daymark 没有接受这次请求。");
        return 1;
    case InstanceSocket::SendResult::NoAnswer:
        refuse("another daymark holds " + home + " and does not answer; the " + what + " was not handed over",
            "另一个 Daymark 正在使用这些数据，但没有响应，这次请求没有交给它。请关闭它后重新启动。\n\n（" + home
                + "）");
        return 1;
    case InstanceSocket::SendResult::NoInstance:
        break;
    }
    return std::nullopt;
}

// A seam for the tests of the quit's bound: DAYMARK_TEST_HOLD names a place
// where a thread is held for good inside a call that never returns, as one
// stuck inside a library would be, and DAYMARK_TEST_HOLD_MARK the file made
// once it is held. "main-thread": the main thread, at its loop's first
// turn; "repair-refresh-requested", "repair-salvaged", "repair-set-aside":
// the store's repair, after that step.
[[noreturn]] void holdForGood()
{
    if (auto mark = daymark::Environment::value("DAYMARK_TEST_HOLD_MARK")) {
        const int fd = daymark::openPrivateFile(*mark, O_WRONLY);
        if (fd >= 0)
            ::close(fd);
    }
    for (;;)
        ::pause();
}

void installTestHold()
{
    const auto where = daymark::Environment::value("DAYMARK_TEST_HOLD");
    if (!where)
        return;
    const std::string_view place(*where);
    using Step = daymark::DatabaseManager::RepairStep;
    const std::pair<std::string_view, Step> steps[] = {
        { "repair-refresh-requested", Step::RefreshRequested },
        { "repair-salvaged", Step::Salvaged },
        { "repair-set-aside", Step::SetAside },
    };
    if (place == "main-thread")
        daymark::dispatchMainAsync([] { holdForGood(); });
    for (const auto& [name, step] : steps) {
        if (place == name) {
            daymark::DatabaseManager::setRepairStepHook([held = step](Step done) {
                if (done == held)
                    holdForGood();
            });
        }
    }
}

}

int main(int argc, char** argv)
{
    std::string screenshotPath;
    std::string url;
    std::optional<daymark::Value> push;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", daymark::AppInfo::name(), daymark::AppInfo::version());
            return 0;
        }
        if (std::strcmp(argv[i], "--screenshot") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "daymark: --screenshot needs a file name\n");
                return 2;
            }
            screenshotPath = argv[++i];
        } else if (std::strcmp(argv[i], "--push") == 0) {
            // The push channel of the user's own programs (a link cannot
            // name options): the payload as the server would send it.
            if (i + 1 >= argc) {
                std::fprintf(stderr, "daymark: --push needs a JSON object\n");
                return 2;
            }
            push = daymark::Value::fromJson(argv[++i]);
            if (!push || !push->isDictionary()) {
                std::fprintf(stderr, "daymark: --push takes a JSON object\n");
                return 2;
            }
        } else if (argv[i][0] != '-' && url.empty()) {
            url = argv[i];
        }
    }
    if (!url.empty() && !daymark::InstanceSocket::isAcceptableURL(url)) {
        std::fprintf(stderr, "daymark: not a daymark: URL of at most %zu bytes: %.60s%s\n",
            daymark::InstanceSocket::kMaxLineLength, url.c_str(), url.size() > 60 ? "…" : "");
        return 2;
    }
    const std::string home = daymark::World::settingsFromEnvironment().home;
    // Everything of a run, and the lock, the socket and the push token that
    // keep it one program per home, lives in the home: it must be a folder
    // that no other user owns or may write in.
    if (std::string problem; !daymark::makeOwnHome(home, problem)) {
        refuse(problem + "; not starting", "Daymark 的数据文件夹无法使用，Daymark 未启动。\n\n（" + problem + "）");
        return 1;
    }
    // Its own folders in it too, before anything is written there.
    if (std::string problem; !daymark::homeFoldersAreOwn(home, problem)) {
        refuse(
            problem + "; not starting, so that nothing of the program's goes elsewhere (move it away and start again)",
            "Daymark 数据文件夹中的文件夹不属于您，为免数据写到别处，Daymark 未启动。请移走它后重新启动。\n\n（"
                + problem + "）");
        return 1;
    }
    // `daymark <url>` (the desktop's handler of "daymark:" links) hands the
    // URL to an instance running on this home, `daymark --push <JSON>` the
    // push through its push channel, and a plain `daymark` asks it to
    // bring its window forward: then this process is done. With none
    // running this one starts, opening the URL or taking the push as the
    // launch's.
    auto handOver = [&] {
        if (!url.empty())
            return InstanceSocket::sendURL(InstanceSocket::socketPath(home), url);
        if (push)
            return InstanceSocket::sendPush(home, *push);
        return InstanceSocket::sendShow(home);
    };
    const char* handed = !url.empty() ? "URL" : push ? "push" : "request to show its window";
    // One program per home: two would share the store, the defaults and
    // the sync's configuration. The home is claimed before any of it is
    // opened, and a start that cannot be sure of holding it does not run.
    // The holder listens at once, so that nothing handed over while it
    // launches is lost. A screenshot is a look at the first screen, never
    // the running instance, and takes no part.
    std::optional<InstanceSocket::HomeClaim> claim;
    std::unique_ptr<InstanceSocket> listener;
    if (screenshotPath.empty()) {
        auto start = InstanceSocket::start(home, handOver);
        if (start.outcome == InstanceSocket::Start::Outcome::Failed) {
            refuse("cannot be sure that no other daymark runs on " + home + " (" + start.problem
                    + "); not starting, so that two never share its data",
                "无法确认没有另一个 Daymark 在使用这些数据，为免两者同时改动数据，Daymark 未启动。\n\n（" + home + "："
                    + start.problem + "）");
            return 1;
        }
        if (auto status = handedOver(start.handedOver, home, handed))
            return *status;
        claim = std::move(start.claim);
        // From here on every request to end closes the home in order, or,
        // when that does not end in time, ends the process: then the
        // socket and the push token, which only this holder uses, go
        // with it.
        daymark::QuitSignals::install(
            [] {
                daymark::markCurrentWorldEnding();
                daymark::SdlHost::requestQuit();
            },
            [socket = InstanceSocket::socketPath(home), token = InstanceSocket::pushTokenPath(home)] {
                ::unlink(socket.c_str());
                ::unlink(token.c_str());
            });
        // Later starts wait for the holder to listen: a holder that cannot
        // would keep every one of them waiting, so it does not run.
        std::string problem;
        int failure = 0;
        listener = InstanceSocket::listenForHome(home, &*claim, &problem, &failure);
        if (!listener && (failure == ENOSPC || failure == EDQUOT)) {
            // Nothing is in the way: there is no room.
            refuse("the disk that holds " + home + " is full (" + problem
                    + "); not starting: make room on it and start again",
                "存放 Daymark 数据的磁盘已满，Daymark 未启动。请腾出存储空间后重新启动。\n\n（" + home + "）");
            return 1;
        }
        if (!listener) {
            refuse("cannot take the links and starts that come later on " + home + " (" + problem
                    + "); not starting, so that none of them waits on this one (remove what is at that path and "
                      "start again)",
                "Daymark 无法接收之后的启动和链接，未启动。请移走该路径上的内容后重新启动。\n\n（" + problem + "）");
            return 1;
        }
    } else if (!url.empty() || push) {
        if (auto status = handedOver(handOver(), home, handed))
            return *status;
    }
    std::optional<daymark::World> world(std::in_place, daymark::World::settingsFromEnvironment());
    daymark::World::install(&*world);
    daymark::RunLoop::main().becomeMainThread();
    installTestHold();
    // Only the run that holds the home vouches for its store at its end: a
    // screenshot beside the running program must not.
    daymark::DatabaseManager::setHoldsHome(claim && claim->state() == daymark::InstanceSocket::HomeClaim::State::Held);
    daymark::SyncServiceManager::initEnviroment();
    // Alarms due while the app runs show on the desktop as well; the title
    // is the one the in-app alert has.
    daymark::LocalNotificationCenter::shared().setDesktopPresenter(daymark::desktopNotificationPresenter("提醒"));
    // The end of a run: threads joined, the store and the defaults closed
    // (the world's services end in order), and only then the home let go,
    // so that a start that follows finds everything closed.
    auto closeHome = [&] {
        if (!world)
            return;
        world->shutdown();
        daymark::World::install(nullptr);
        world.reset();
        listener.reset();
        claim.reset();
        daymark::QuitSignals::homeClosed();
    };
    // No window over no store: the user's stores are opened (checked, and
    // repaired when damaged) before the window, and a start that cannot
    // open one says why and ends, rather than take what is typed nowhere.
    // A quit that came before this opens nothing more.
    if (screenshotPath.empty() && !daymark::currentWorldIsEnding()) {
        if (auto refusal = daymark::openEveryUserStore()) {
            closeHome();
            refuse("a store of yours cannot be opened: " + refusal->problem
                    + "; not starting, so that nothing you enter is lost (put the file back, or remove what is at "
                      "that path to start from an empty store, and start again)",
                storeWords(*refusal));
            return 1;
        }
    }
    int status = 0;
    if (screenshotPath.empty()) {
        status = daymark::UIApplicationMain(std::make_shared<daymark::DaymarkAppDelegate>(), url,
            push.value_or(daymark::Value()), { std::move(listener), closeHome });
    } else if (!daymark::writeLaunchScreenshot(screenshotPath)) {
        std::fprintf(stderr, "daymark: cannot write the screenshot to %s\n", screenshotPath.c_str());
        status = 1;
    }
    closeHome();
    return status;
}
